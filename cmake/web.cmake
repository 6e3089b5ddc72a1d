# The browser build (emscripten): the libraries come from scripts/web-deps.sh's prefix, built
# from Debian's sources at the desktop's versions, under the names the desktop build uses.
if(NOT KUBELO_WEB_DEPS)
  message(FATAL_ERROR "KUBELO_WEB_DEPS must name the prefix scripts/web-deps.sh built (scripts/web.sh sets it)")
endif()

function(kubelo_web_library name)
  add_library(${name} INTERFACE IMPORTED)
  set(libs)
  foreach(lib ${ARGN})
    list(APPEND libs ${KUBELO_WEB_DEPS}/lib/lib${lib}.a)
  endforeach()
  set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${libs}" INTERFACE_INCLUDE_DIRECTORIES
                                                                                "${KUBELO_WEB_DEPS}/include")
endfunction()

kubelo_web_library(PkgConfig::SDL2 SDL2)
set_property(TARGET PkgConfig::SDL2 APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${KUBELO_WEB_DEPS}/include/SDL2)
kubelo_web_library(PkgConfig::SDL2TTF SDL2_ttf harfbuzz freetype)
kubelo_web_library(PkgConfig::VORBIS vorbisfile vorbis ogg)
kubelo_web_library(PkgConfig::DEFLATE deflate)
kubelo_web_library(ZLIB::ZLIB z)
kubelo_web_library(PNG::PNG png16)
target_link_libraries(PNG::PNG INTERFACE ZLIB::ZLIB)
add_library(Threads::Threads INTERFACE IMPORTED)
# Online play needs UDP, which a page cannot send: ENet's operations all fail here.
add_library(kubelo_web_enet STATIC ${CMAKE_SOURCE_DIR}/web/enet_unavailable.c)
target_include_directories(kubelo_web_enet SYSTEM PUBLIC ${KUBELO_WEB_DEPS}/include)
add_library(PkgConfig::ENET ALIAS kubelo_web_enet)
add_library(PkgConfig::TOMLPP INTERFACE IMPORTED)
set_target_properties(PkgConfig::TOMLPP PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${KUBELO_WEB_DEPS}/include"
                                                   INTERFACE_COMPILE_DEFINITIONS "TOML_HEADER_ONLY=1")

# Wasm SIMD, with emscripten's SSE2 header over it for the blitter and the PNG filters.
add_compile_options(-msimd128 -msse2)

# The program for the page: kubelo.js and kubelo.wasm. The main loop runs as on the desktop;
# its waits (the frame pacer's sleep, a paused window) return to the browser through Asyncify,
# which rewrites only the functions on the way from main to such a wait.
function(kubelo_web_program target)
  set_target_properties(${target} PROPERTIES SUFFIX ".js")
  target_link_options(${target} PRIVATE
    -sASYNCIFY=1 -sASYNCIFY_IGNORE_INDIRECT=1 -sASYNCIFY_STACK_SIZE=65536
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sMAXIMUM_MEMORY=1073741824
    -sTOTAL_STACK=1048576 -sEXIT_RUNTIME=1 -sINVOKE_RUN=0 -sENVIRONMENT=web
    -sDISABLE_EXCEPTION_CATCHING=0
    --js-library=${CMAKE_SOURCE_DIR}/src/platform/web_library.js
    "-sEXPORTED_FUNCTIONS=_main,_malloc,_free,_kubelo_suspend,_kubelo_touch,_kubelo_late_files,_htons,_ntohs"
    "-sEXPORTED_RUNTIME_METHODS=FS,callMain,UTF8ToString,addRunDependency,removeRunDependency")
endfunction()

# The archive reader turns an allocation that a damaged archive asks for into a failed load;
# that one file is built to catch what it throws (elsewhere catching costs every call).
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/archive/vfs.cpp PROPERTIES COMPILE_OPTIONS
                                                                               -sDISABLE_EXCEPTION_CATCHING=0)
