# The browser build (emcmake cmake): the game and the runtime it uses, on
# the web backends of this folder, with the data set of a native build
# packed beside the page. Everything else of the tree stays native-only.
#
#   TIRVAN_WEB_DATA  share/tirvan of a native build (its data tools made it)
set(TIRVAN_WEB_DATA "" CACHE PATH "share/tirvan of a native build")
if(NOT TIRVAN_WEB_DATA OR NOT EXISTS ${TIRVAN_WEB_DATA}/windows/Tirvan.ini)
  message(FATAL_ERROR "TIRVAN_WEB_DATA must name the share/tirvan of a native build")
endif()

set(web_dir ${CMAKE_SOURCE_DIR}/platform/web)
set(web_flags -sASYNCIFY)
option(TIRVAN_WEB_ASSERTIONS "Emscripten's run-time checks in the page" OFF)
if(TIRVAN_WEB_ASSERTIONS)
  list(APPEND web_flags -sASSERTIONS=2)
endif()
include_directories(${CMAKE_SOURCE_DIR})

# The system voices' and Braille driver's headers only: their backends open
# the libraries at run time, which a page cannot, so they report none.
set(web_headers ${CMAKE_BINARY_DIR}/system-headers)
file(MAKE_DIRECTORY ${web_headers}/espeak-ng)
foreach(h espeak-ng/speak_lib.h libspeechd.h libspeechd_version.h speechd_types.h brlapi.h
          brlapi_constants.h brlapi_keycodes.h brlapi_param.h)
  foreach(root /usr/include /usr/include/speech-dispatcher)
    if(EXISTS ${root}/${h})
      configure_file(${root}/${h} ${web_headers}/${h} COPYONLY)
    endif()
  endforeach()
endforeach()

# The core and every backend the driver tables name, less SDL (no SDL in
# a page) and the simulated platform (tests only): a backend folder added
# to the tables is added here too.
file(GLOB platform_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.cpp)
foreach(part null drivers brlapi espeak speechd mbrola term headless web)
  file(GLOB part_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/${part}/*.cpp)
  list(APPEND platform_sources ${part_sources})
endforeach()
add_library(tirvan_platform STATIC ${platform_sources})
target_include_directories(tirvan_platform SYSTEM PUBLIC ${web_headers})
target_compile_definitions(tirvan_platform PRIVATE TIRVAN_MODULE_SUBDIR="lib/tirvan")

add_subdirectory(console)
set_target_properties(tirvan-console-demo PROPERTIES EXCLUDE_FROM_ALL ON)
add_subdirectory(braille)
add_subdirectory(speech)
add_subdirectory(diphone)
add_subdirectory(tts)
add_subdirectory(sapi)
add_subdirectory(game)

# The page: quelta.js, quelta.wasm and quelta.data beside index.html.
set(web_out ${CMAKE_BINARY_DIR}/site)
set_target_properties(quelta PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${web_out})
target_link_options(quelta PRIVATE ${web_flags} -sENVIRONMENT=web -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sTOTAL_STACK=1048576 -sASYNCIFY_STACK_SIZE=65536
  -sEXPORTED_RUNTIME_METHODS=[FS]
  --pre-js ${web_dir}/page/pre.js
  --preload-file ${TIRVAN_WEB_DATA}@/share/tirvan
  --exclude-file ${TIRVAN_WEB_DATA}/zemlar/ilvartts)
set_property(TARGET quelta APPEND PROPERTY LINK_DEPENDS ${web_dir}/page/pre.js)
foreach(f index.html quelta-page.js quelta.css)
  configure_file(${web_dir}/page/${f} ${web_out}/${f} COPYONLY)
endforeach()

# The wave-out contract in the browser (tests/web/waveout_test.cpp in its
# page), on GoogleTest built from Debian's sources.
set(gtest_root /usr/src/googletest/googletest)
if(EXISTS ${gtest_root}/src/gtest-all.cc)
  add_library(web_gtest STATIC ${gtest_root}/src/gtest-all.cc)
  target_include_directories(web_gtest SYSTEM PUBLIC ${gtest_root}/include PRIVATE ${gtest_root})
  target_compile_definitions(web_gtest PUBLIC GTEST_HAS_PTHREAD=0)
  set(web_tests_out ${CMAKE_BINARY_DIR}/site-tests)
  add_executable(waveout_test ${CMAKE_SOURCE_DIR}/tests/web/waveout_test.cpp)
  target_link_libraries(waveout_test PRIVATE web_gtest tirvan_platform)
  set_target_properties(waveout_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${web_tests_out})
  target_link_options(waveout_test PRIVATE ${web_flags} -sENVIRONMENT=web -sEXIT_RUNTIME=1
    -sALLOW_MEMORY_GROWTH=1 -sINVOKE_RUN=0 -sEXPORTED_RUNTIME_METHODS=[callMain]
    --pre-js ${web_dir}/page/pre.js)
  configure_file(${CMAKE_SOURCE_DIR}/tests/web/waveout.html ${web_tests_out}/index.html COPYONLY)
  configure_file(${web_dir}/page/quelta-page.js ${web_tests_out}/quelta-page.js COPYONLY)
endif()
