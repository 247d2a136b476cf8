# Makes the release zip with CPack, as the README says, and checks what it holds.
#   -DBUILD_DIR -DWORK
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND cpack --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
file(GLOB zips "${WORK}/tarvik-*-win32.zip")
list(LENGTH zips count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one zip in ${WORK}, found: ${zips}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zips} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list ${zips}")
endif()
foreach(entry IN ITEMS
    bin/tarvik.dll bin/tarvik.exe include/tarvik.h lib/libtarvik.dll.a lib/tarvik.lib
    lib/cmake/tarvik/tarvikConfig.cmake share/tarvik/vb/tarvik.bas share/tarvik/python/tarvik.py
    share/doc/tarvik/README.md share/doc/tarvik/guide.md share/doc/tarvik/pinout.svg
    share/doc/tarvik/LICENSE)
  if(NOT listing MATCHES "/${entry}\n")
    message(FATAL_ERROR "the zip lacks ${entry}:\n${listing}")
  endif()
endforeach()
message(STATUS "${zips} holds everything")
