# Compile options shared by every target of the project.
add_library(veldspire_options INTERFACE)
target_compile_options(veldspire_options INTERFACE -Wall -Wextra)
if(VELDSPIRE_WERROR)
  target_compile_options(veldspire_options INTERFACE -Werror)
endif()
if(VELDSPIRE_SANITIZE)
  set(_veldspire_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(veldspire_options INTERFACE ${_veldspire_san})
  target_link_options(veldspire_options INTERFACE ${_veldspire_san})
endif()
# ThreadSanitizer build of the test binaries whose code shares state between
# threads (see scripts/test.sh). TSan cannot be combined with ASan.
option(VELDSPIRE_TSAN "Build with ThreadSanitizer" OFF)
if(VELDSPIRE_TSAN)
  if(VELDSPIRE_SANITIZE)
    message(FATAL_ERROR "VELDSPIRE_TSAN and VELDSPIRE_SANITIZE cannot be used together")
  endif()
  set(_veldspire_tsan -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(veldspire_options INTERFACE ${_veldspire_tsan})
  target_link_options(veldspire_options INTERFACE ${_veldspire_tsan})
endif()

# veldspire_add_area(<area> SOURCES ...): one object library per engine area.
# The areas are linked into the single library VeldspireCore, since a few
# named services call from a lower area into a higher one.
set_property(GLOBAL PROPERTY VELDSPIRE_AREAS "")
function(veldspire_add_area area)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(veldspire_${area} OBJECT ${ARG_SOURCES})
  target_include_directories(veldspire_${area} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(veldspire_${area} PUBLIC veldspire_options ${ARG_LIBRARIES})
  set_property(GLOBAL APPEND PROPERTY VELDSPIRE_AREAS ${area})
endfunction()

# veldspire_add_test_area(<area> SOURCES ...): one test binary per area.
function(veldspire_add_test_area area)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${area}_tests ${ARG_SOURCES})
  target_link_libraries(${area}_tests PRIVATE VeldspireCore veldspire_test_support
                        GTest::gtest veldspire_test_main ${ARG_LIBRARIES})
  add_test(NAME ${area} COMMAND ${area}_tests --gtest_brief=1)
  # A race can leave a container looping for ever: a test that runs far
  # longer than any of them does fails instead of holding up the run.
  set_tests_properties(${area} PROPERTIES TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
endfunction()

# veldspire_keep_test_offline(<area>): the area's test binary sends a
# request that would leave the machine to a proxy on a closed loopback port,
# where it fails at once; the loopback test servers are reached directly.
function(veldspire_keep_test_offline area)
  set(proxy http://127.0.0.1:1)
  set_property(TEST ${area} APPEND PROPERTY ENVIRONMENT
    "http_proxy=${proxy};https_proxy=${proxy};HTTPS_PROXY=${proxy};ALL_PROXY=${proxy};all_proxy=${proxy}"
    "NO_PROXY=127.0.0.1,localhost,::1;no_proxy=127.0.0.1,localhost,::1")
endfunction()
