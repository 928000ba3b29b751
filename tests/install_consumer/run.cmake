# Installs the engine from the build tree into a fresh prefix, then
# configures, builds and runs the consumer project against that prefix.
#   cmake -DBUILD_DIR=<engine build> -DWORK_DIR=<scratch> -DCXX=<compiler>
#         [-DGENERATOR=<generator>] -P run.cmake
foreach(var BUILD_DIR WORK_DIR CXX)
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
step("configuring the consumer" ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK_DIR}/build
     -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
     -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON)
step("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
step("running the consumer" ${WORK_DIR}/build/veldspire_consumer ${WORK_DIR}/missing.vdb)
