# Installs the engine from the build tree into a fresh prefix, checks the
# installed headers, then configures, builds and runs the example program
# render_map against that prefix.
#   cmake -DBUILD_DIR=<engine build> -DWORK_DIR=<scratch> -DCXX=<compiler>
#         -DSOURCE_DIR=<source tree> -DMAKETOWN=<maketown>
#         [-DGENERATOR=<generator>] -P run.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR WORK_DIR CXX SOURCE_DIR MAKETOWN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT DEFINED GENERATOR)
  set(GENERATOR Ninja)
endif()

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "install consumer: ${what} failed (${code})")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
step("installing the engine" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
     --component VeldspireCore)

# The public headers only: no internal header, no header of the OpenGL ES
# back end (its library is not installed), and each compiles with the
# installed headers alone.
set(include_dir ${WORK_DIR}/prefix/include/veldspire)
file(GLOB_RECURSE headers RELATIVE ${include_dir} ${include_dir}/*.h)
if(NOT "framework/veldspire_framework.h" IN_LIST headers)
  message(FATAL_ERROR "install consumer: the framework's header is not installed")
endif()
foreach(header ${headers})
  if(header MATCHES "_internal\\.h$" OR header MATCHES "^gpu/")
    message(FATAL_ERROR "install consumer: ${header} is installed")
  endif()
  step("compiling ${header} alone" ${CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I${include_dir}
       -include ${header} -x c++ /dev/null)
endforeach()

step("configuring the consumer" ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK_DIR}/build
     -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
     -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON -DRENDER_MAP_SOURCE=${SOURCE_DIR}/examples/render_map.cpp)
step("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
step("writing the sample town" ${MAKETOWN} ${WORK_DIR}/town.vdm1)
step("drawing the map" ${WORK_DIR}/build/render_map ${WORK_DIR}/town.vdm1 ${SOURCE_DIR}/style/standard.vdstyle
     ${WORK_DIR}/town.png 320 200 8000)
step("checking the image with pngcheck" pngcheck -q ${WORK_DIR}/town.png)
