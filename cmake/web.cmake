# The browser build (configured with emcmake by scripts/web.sh): the demo rooms as they are,
# the web host, the bench of druml-tool, and libxmp compiled to WebAssembly from its source.
set(DRUML_XMP_PREFIX "" CACHE PATH "libxmp built for WebAssembly (include/ and lib/)")
if(NOT EXISTS "${DRUML_XMP_PREFIX}/lib/libxmp.a")
  message(FATAL_ERROR "DRUML_XMP_PREFIX must hold libxmp built for WebAssembly; "
                      "scripts/web.sh builds it")
endif()

# Every room under src/ but the hosts and the programs, so a room added for the native build
# is in the page's module too.
set(_web_src)
file(GLOB _rooms LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*)
foreach(_room ${_rooms})
  get_filename_component(_name ${_room} NAME)
  if(IS_DIRECTORY ${_room} AND NOT _name STREQUAL "host" AND NOT _name STREQUAL "app")
    file(GLOB _s CONFIGURE_DEPENDS ${_room}/*.cpp)
    list(APPEND _web_src ${_s})
  endif()
endforeach()
file(GLOB _web_host CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/web_*.cpp)
list(APPEND _web_src ${_web_host} ${CMAKE_SOURCE_DIR}/src/app/web_main.cpp
     ${CMAKE_SOURCE_DIR}/src/app/data_dir.cpp
     ${CMAKE_SOURCE_DIR}/src/app/show_chapters.cpp
     ${CMAKE_SOURCE_DIR}/src/app/tool_bench.cpp
     ${CMAKE_SOURCE_DIR}/src/app/tool_common.cpp
     ${CMAKE_SOURCE_DIR}/src/app/tool_help.cpp
     ${CMAKE_SOURCE_DIR}/src/app/tool_options.cpp)

add_executable(druml ${_web_src})
set_target_properties(druml PROPERTIES SUFFIX ".js")
target_include_directories(druml PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}
                           ${DRUML_XMP_PREFIX}/include)
# XMP_SYM_VISIBILITY: xmp.h then marks its exports by visibility instead of including
# emscripten.h inside its extern "C" block, which C++ cannot take.
target_compile_definitions(druml PRIVATE DRUML_DEFAULT_PACK="/data" XMP_SYM_VISIBILITY)
# WebAssembly SIMD (every current browser has it) lets the compiler vectorize the integer loops
# of the span fillers; float expressions keep their order, so the frames stay the same.
target_compile_options(druml PRIVATE -O3 -msimd128 -msse2 -mnontrapping-fptoint -fexceptions)
target_link_libraries(druml PRIVATE ${DRUML_XMP_PREFIX}/lib/libxmp.a)
# Asyncify lets the demo's blocking loop return to the browser at its yield points (see
# docs/web.md); the page starts main itself once the pack is in place and a gesture came.
target_link_options(druml PRIVATE
  -O3
  -fexceptions
  -sASYNCIFY=1
  "-sASYNCIFY_IMPORTS=[\"druml_wait_frame\",\"druml_pause\",\"druml_halt\"]"
  -sASYNCIFY_STACK_SIZE=65536
  # The draw pass calls its observers through pointers, which Asyncify must assume may yield,
  # so it would instrument every face's path; they are null in the page, and nothing on that
  # path yields.
  "-sASYNCIFY_REMOVE=[\"*DrawListedFace*\",\"*ClipProjected*\",\"*EmitAffine*\"]"
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=67108864
  -sTOTAL_STACK=1048576
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=0
  -sFORCE_FILESYSTEM=1
  -sENVIRONMENT=web
  # A factory (createDruml) instead of one global module, so Replay starts a fresh show from
  # the compiled module and the pack the page already holds.
  -sMODULARIZE=1
  -sEXPORT_NAME=createDruml
  "-sEXPORTED_FUNCTIONS=[\"_main\",\"_WebKey\",\"_WebShowSeconds\",\"_WebChapterIndex\",\"_WebChaptersJson\",\"_WebSeek\",\"_WebSetPaused\"]"
  "-sEXPORTED_RUNTIME_METHODS=[\"FS\",\"callMain\",\"UTF8ToString\"]")
