# Extra link libraries of individual benchmarks.
if(TARGET archive_bench)
  target_link_libraries(archive_bench PRIVATE ZLIB::ZLIB)
endif()
