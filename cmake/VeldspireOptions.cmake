# Compile options shared by every target of the project.
add_library(veldspire_options INTERFACE)
target_compile_options(veldspire_options INTERFACE -Wall -Wextra)
if(VELDSPIRE_WERROR)
  target_compile_options(veldspire_options INTERFACE -Werror)
endif()
if(VELDSPIRE_SANITIZE)
  # The link flag alone is what users of an installed sanitized library need.
  set(VELDSPIRE_SANITIZER_LINK_FLAG -fsanitize=address,undefined)
  set(_veldspire_san ${VELDSPIRE_SANITIZER_LINK_FLAG} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(veldspire_options INTERFACE ${_veldspire_san})
  target_link_options(veldspire_options INTERFACE ${_veldspire_san})
  # Code that speaks to the sanitizer runtime asks for this name: gcc and
  # clang name sanitized builds differently.
  target_compile_definitions(veldspire_options INTERFACE VELDSPIRE_ADDRESS_SANITIZER)
endif()
# Clang's sanitizers leave the functions of cmake/sanitizer_ignore.txt (a
# library header's fault) unchecked; gcc has no such list and does not make
# that report.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (VELDSPIRE_SANITIZE OR VELDSPIRE_FUZZ))
  target_compile_options(veldspire_options INTERFACE
                         "-fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/sanitizer_ignore.txt")
endif()
# ThreadSanitizer build of the test binaries whose code shares state between
# threads (see scripts/test.sh). TSan cannot be combined with ASan.
option(VELDSPIRE_TSAN "Build with ThreadSanitizer" OFF)
if(VELDSPIRE_TSAN)
  if(VELDSPIRE_SANITIZE)
    message(FATAL_ERROR "VELDSPIRE_TSAN and VELDSPIRE_SANITIZE cannot be used together")
  endif()
  set(_veldspire_tsan -fsanitize=thread -fno-omit-frame-pointer)
  # Code of a target whose VELDSPIRE_NO_TSAN property is set (an engine area
  # that shares no state between threads, see VELDSPIRE_TSAN_AREAS) is
  # compiled without the instrumentation: ThreadSanitizer still sees the
  # locks and threads it uses, and the threaded code that calls it runs
  # several times faster.
  target_compile_options(veldspire_options INTERFACE
                         "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:VELDSPIRE_NO_TSAN>>>:-fsanitize=thread>" -fno-omit-frame-pointer)
  target_link_options(veldspire_options INTERFACE ${_veldspire_tsan})
  target_compile_definitions(veldspire_options INTERFACE VELDSPIRE_THREAD_SANITIZER)
endif()
# The engine areas whose code shares state between threads, compiled with
# ThreadSanitizer in a VELDSPIRE_TSAN build; empty: every area.
set(VELDSPIRE_TSAN_AREAS "" CACHE STRING "Engine areas instrumented by ThreadSanitizer (empty: all)")

# Compile flags for the code that only exercises the engine: the test
# binaries, their support library, the fuzz replay and the benchmarks. The
# test build gives -Og -g0: that code is mostly large test bodies whose full
# optimisation under the sanitizers costs far more compile time than it
# saves at run time, while the engine keeps the build type's optimisation.
# Its line tables cost about a twentieth of its compile time and only name
# test lines in sanitizer reports; the engine keeps them. Sanitizers stay
# on for it.
set(VELDSPIRE_TEST_CODE_FLAGS "" CACHE STRING "Extra compile flags for test, fuzz-replay and benchmark code (e.g. -Og)")
add_library(veldspire_test_code_options INTERFACE)
separate_arguments(_veldspire_test_code_flags UNIX_COMMAND "${VELDSPIRE_TEST_CODE_FLAGS}")
target_compile_options(veldspire_test_code_options INTERFACE ${_veldspire_test_code_flags})

# Unity builds: each area's and each test binary's sources are compiled in
# batches of a few files, which parses the shared headers once per batch
# instead of once per file. Batches stay small so that two cores still have
# enough jobs to share. A file that must stay apart sets
# SKIP_UNITY_BUILD_INCLUSION.
option(VELDSPIRE_UNITY_BUILD "Compile the engine areas and the test binaries in unity batches" OFF)
# The engine areas' files are smaller than the test files and include more
# of the same engine headers: their batches hold four times as many (each
# doubling saved about a tenth of the areas' compile time, against batches
# of eight and then of sixteen).
set(VELDSPIRE_UNITY_BATCH_SIZE 8 CACHE STRING "Number of source files per unity batch (the engine areas: four times as many; the test code: twice as many)")
# veldspire_unity_build(<target> [<factor>]): batches of <factor> times the
# batch size.
function(veldspire_unity_build target)
  if(VELDSPIRE_UNITY_BUILD)
    set(factor 1)
    if(ARGC GREATER 1)
      set(factor ${ARGV1})
    endif()
    math(EXPR size "${VELDSPIRE_UNITY_BATCH_SIZE} * ${factor}")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()
# The test code (the test binaries and their support library) is compiled
# without optimisation, so a batch's time is mostly the parse of the engine
# headers its files include: batches twice the size parse them half as
# often. A file-local name (in an anonymous namespace) must therefore be
# unique among the files of a test binary.
# veldspire_test_unity_build(<target>): the test code's batches.
function(veldspire_test_unity_build target)
  veldspire_unity_build(${target} 2)
endfunction()

# Precompiled headers for the test code: GoogleTest and the standard
# headers that most test files include are parsed once per test target
# instead of once per unity batch (about three seconds of compile time a
# batch with clang). Only the engine's own headers stay out, so that a test
# file still names what it uses of the engine. gcc reads its precompiled
# files about as slowly as it parses the headers: scripts/test.sh turns
# them on for the clang builds only.
option(VELDSPIRE_TEST_PCH "Precompile GoogleTest and common standard headers for the test targets" OFF)
# veldspire_test_pch(<target> [headers...]): with the target's own heavy
# library headers (Qt's) as further arguments.
function(veldspire_test_pch target)
  if(VELDSPIRE_TEST_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN}
      <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
      <fstream> <functional> <limits> <map> <memory> <random> <set> <sstream> <string> <thread> <utility> <vector>)
  endif()
endfunction()

# veldspire_check_only(<target>): the OBJECT library <target> is compiled
# as a check only, with warnings as errors where the build sets them, but
# no code is generated and nothing is linked: for code the test build
# compiles but never runs (the benchmarks, which their own build makes and
# runs) and for the header check. Without ccache, whose cache has no use
# for such compiles.
function(veldspire_check_only target)
  target_compile_options(${target} PRIVATE -fsyntax-only)
  set_target_properties(${target} PROPERTIES
    CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/veldspire_check_only.sh
    C_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/veldspire_check_only.sh)
endfunction()

# veldspire_add_area(<area> SOURCES ... [LIBRARIES ...]): one object library
# per engine area. The areas are linked into the single library
# VeldspireCore (engine/CMakeLists.txt), since a few named services call
# from a lower area into a higher one. Every header in the area's folder is
# compiled on its own by veldspire_header_check; those of the public API
# are installed (engine/CMakeLists.txt).
# The third-party LIBRARIES become link dependencies of VeldspireCore.
set_property(GLOBAL PROPERTY VELDSPIRE_AREAS "")
set_property(GLOBAL PROPERTY VELDSPIRE_AREA_LIBRARIES "")
function(veldspire_add_area area)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(veldspire_${area} OBJECT ${ARG_SOURCES})
  target_include_directories(veldspire_${area} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(veldspire_${area} PUBLIC veldspire_options ${ARG_LIBRARIES})
  veldspire_unity_build(veldspire_${area} 4)
  if(VELDSPIRE_TSAN AND VELDSPIRE_TSAN_AREAS AND NOT area IN_LIST VELDSPIRE_TSAN_AREAS)
    set_target_properties(veldspire_${area} PROPERTIES VELDSPIRE_NO_TSAN ON)
  endif()
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set_property(GLOBAL PROPERTY VELDSPIRE_HEADERS_${area} ${headers})
  foreach(library ${ARG_LIBRARIES})
    if(NOT library MATCHES "^veldspire_")
      set_property(GLOBAL APPEND PROPERTY VELDSPIRE_AREA_LIBRARIES ${library})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VELDSPIRE_AREAS ${area})
endfunction()

# The tests that run longest, longest first. With several jobs CTest starts
# the tests of highest COST first; without the timings of an earlier run (a
# fresh build folder, as in continuous integration) it would start them in
# the order they are defined, and the last long one would run alone while
# the other cores wait.
set(VELDSPIRE_LONG_TESTS app_route_closing app_find_closing tools_routes tools app_part1 app_part2 app_part3 app_part4 app_part5 app_part6
    routing import navigation
    app_scale2 framework draw graphics mapdata)
function(veldspire_test_cost test)
  list(FIND VELDSPIRE_LONG_TESTS ${test} index)
  if(index GREATER_EQUAL 0)
    list(LENGTH VELDSPIRE_LONG_TESTS count)
    math(EXPR cost "${count} - ${index}")
    set_tests_properties(${test} PROPERTIES COST ${cost})
  endif()
endfunction()

# veldspire_support_closure(<variable> <file>...): the test support
# sources (tests/support) that the files use: those of the support headers
# they include, directly or through other headers and support sources (a
# header's source has its name; a source without a header of its own
# belongs to the support headers it includes). Each file read is a
# dependency of the configuration, so that a new include is seen.
function(veldspire_support_closure variable)
  set(support ${PROJECT_SOURCE_DIR}/tests/support)
  file(GLOB all_sources ${support}/*.cpp)
  list(REMOVE_ITEM all_sources ${support}/veldspire_test_main.cpp)
  set(pending ${ARGN})
  set(seen)
  set(sources)
  set(headerless)
  foreach(source ${all_sources})
    string(REGEX REPLACE "\\.cpp$" ".h" header ${source})
    if(NOT EXISTS ${header})
      list(APPEND headerless ${source})
    endif()
  endforeach()
  while(pending)
    while(pending)
      list(POP_FRONT pending file)
      if(file IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${file})
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
      veldspire_local_includes(headers ${file})
      foreach(header ${headers})
        list(APPEND pending ${header})
        string(REGEX REPLACE "\\.h$" ".cpp" source ${header})
        if(source IN_LIST all_sources)
          list(APPEND pending ${source})
          list(APPEND sources ${source})
        endif()
      endforeach()
    endwhile()
    # A source without a header of its own, once a header it includes is
    # used.
    foreach(source ${headerless})
      if(NOT source IN_LIST sources)
        veldspire_local_includes(headers ${source})
        foreach(header ${headers})
          if(header IN_LIST seen AND header MATCHES "/tests/support/")
            list(APPEND pending ${source})
            list(APPEND sources ${source})
            break()
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# veldspire_local_includes(<variable> <file>): the test headers that the
# file includes: support headers ("support/...") and those beside it.
function(veldspire_local_includes variable file)
  get_filename_component(folder ${file} DIRECTORY)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(headers)
  foreach(line ${lines})
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" name "${line}")
    if(name MATCHES "^support/")
      list(APPEND headers ${PROJECT_SOURCE_DIR}/tests/${name})
    elseif(NOT name MATCHES "/" AND EXISTS ${folder}/${name})
      list(APPEND headers ${folder}/${name})
    endif()
  endforeach()
  set(${variable} ${headers} PARENT_SCOPE)
endfunction()

# veldspire_link_test_support(<target> [MAIN] [THREAD_STAGE]): links the
# test support library, with MAIN the main function of the area binaries
# as well. A THREAD_STAGE binary of a ThreadSanitizer build (one that the
# test command's thread stage builds: an area's threaded binary, the
# renderers' and the view-closing one) links the support library of only
# the support files that the thread stage's binaries use
# (tests/CMakeLists.txt), which their files register here.
function(veldspire_link_test_support target)
  cmake_parse_arguments(ARG "MAIN;THREAD_STAGE" "" "" ${ARGN})
  set(suffix)
  if(VELDSPIRE_TSAN AND ARG_THREAD_STAGE)
    set(suffix _threaded)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      set_property(GLOBAL APPEND PROPERTY VELDSPIRE_THREAD_STAGE_FILES ${source})
    endforeach()
  endif()
  target_link_libraries(${target} PRIVATE veldspire_test_support${suffix})
  if(ARG_MAIN)
    target_link_libraries(${target} PRIVATE veldspire_test_main${suffix})
  endif()
endfunction()

# veldspire_add_test_area(<area> SOURCES ... [THREADED ...] [LIBRARIES ...]):
# one test binary per area. In a ThreadSanitizer build, the THREADED files
# (those of the SOURCES whose tests run code on more than one thread) make a
# second, smaller binary <area>_threaded_tests with the CTest test
# <area>_threaded: the test command builds and runs only it when the tests
# that the address stage recorded as threaded are all in it (see
# scripts/test.sh), which spares compiling the area's other test files under
# ThreadSanitizer.
function(veldspire_add_test_area area)
  cmake_parse_arguments(ARG "" "" "SOURCES;THREADED;LIBRARIES" ${ARGN})
  set(binaries ${area})
  foreach(file ${ARG_THREADED})
    if(NOT file IN_LIST ARG_SOURCES)
      message(FATAL_ERROR "the threaded test file ${file} is not among the ${area} tests' sources")
    endif()
  endforeach()
  if(VELDSPIRE_TSAN AND ARG_THREADED)
    list(APPEND binaries ${area}_threaded)
  endif()
  foreach(binary ${binaries})
    if(binary STREQUAL area)
      add_executable(${binary}_tests ${ARG_SOURCES})
    else()
      add_executable(${binary}_tests ${ARG_THREADED})
    endif()
    target_link_libraries(${binary}_tests PRIVATE VeldspireCore veldspire_test_code_options GTest::gtest ${ARG_LIBRARIES})
    if(binary STREQUAL area)
      veldspire_link_test_support(${binary}_tests MAIN)
    else()
      veldspire_link_test_support(${binary}_tests MAIN THREAD_STAGE)
    endif()
    veldspire_test_unity_build(${binary}_tests)
    veldspire_test_pch(${binary}_tests)
    add_test(NAME ${binary} COMMAND ${binary}_tests --gtest_brief=1)
    veldspire_test_cost(${binary})
    # A race can leave a container looping for ever: a test that runs far
    # longer than any of them does fails instead of holding up the run.
    set_tests_properties(${binary} PROPERTIES TIMEOUT 1200
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
  endforeach()
endfunction()

# veldspire_area_test_binaries(<area> <variable>): the area's test targets,
# the threaded one included where the build makes it.
function(veldspire_area_test_binaries area variable)
  set(targets ${area}_tests)
  if(TARGET ${area}_threaded_tests)
    list(APPEND targets ${area}_threaded_tests)
  endif()
  set(${variable} ${targets} PARENT_SCOPE)
endfunction()

# veldspire_keep_test_offline(<area>): the area's test binary sends a
# request that would leave the machine to a proxy on a closed loopback port,
# where it fails at once; the loopback test servers are reached directly.
function(veldspire_keep_test_offline area)
  set(proxy http://127.0.0.1:1)
  set(tests ${area})
  if(TEST ${area}_threaded)
    list(APPEND tests ${area}_threaded)
  endif()
  set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT
    "http_proxy=${proxy};https_proxy=${proxy};HTTPS_PROXY=${proxy};ALL_PROXY=${proxy};all_proxy=${proxy}"
    "NO_PROXY=127.0.0.1,localhost,::1;no_proxy=127.0.0.1,localhost,::1")
endfunction()
