# Installs the build into a fresh prefix, configures and builds the consumer
# project against it with MinGW, and runs the result under Wine.
#   -DBUILD_DIR -DWORK -DSOURCE_DIR -DTOOLCHAIN -DEMULATOR
file(REMOVE_RECURSE "${WORK}")
function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

step(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK}/prefix")
step(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK}/build" -G Ninja
     --toolchain "${TOOLCHAIN}" -DCMAKE_PREFIX_PATH=${WORK}/prefix -DCMAKE_BUILD_TYPE=Release)
step(${CMAKE_COMMAND} --build "${WORK}/build")
step(${EMULATOR} "${WORK}/build/app.exe")
if(NOT step_output MATCHES "Test_Tarvik 1, LibMain 1, Read_Busy -1")
  message(FATAL_ERROR "unexpected output:\n${step_output}")
endif()
message(STATUS "${step_output}")
