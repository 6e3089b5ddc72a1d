# The installed game and its Debian package (needs the data archives in build/dat).
add_test(NAME install_and_package
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND}
                 ${CMAKE_CPACK_COMMAND} ${PROJECT_VERSION} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/title_then_end.txt)
set_tests_properties(install_and_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)

# The recorded games of tests/replays still play the same.
add_test(NAME replay_regression COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/replay_regression.sh $<TARGET_FILE:kubelo>
                                        ${CMAKE_CURRENT_SOURCE_DIR}/replays)
