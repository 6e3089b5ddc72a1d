# Writes the version source of the game: the release number from the project and, when the
# sources are a git checkout, the revision they were built from (with "-dirty" for local
# changes). Run at every build; the file is rewritten only when the text changes, so an
# unchanged revision rebuilds nothing.
#
#   cmake -DSOURCE_DIR=... -DINPUT=version.cpp.in -DOUTPUT=version.cpp -DVERSION=x.y.z -P version.cmake
set(revision "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12
    OUTPUT_VARIABLE revision
    RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(NOT result EQUAL 0)
    set(revision "")
  endif()
  # Only characters that are safe inside a C string literal.
  string(REGEX REPLACE "[^A-Za-z0-9._+-]" "" revision "${revision}")
endif()
if(revision STREQUAL "")
  set(KUBELO_VERSION_TEXT "${VERSION}")
else()
  set(KUBELO_VERSION_TEXT "${VERSION} (${revision})")
endif()
configure_file(${INPUT} ${OUTPUT} @ONLY)
