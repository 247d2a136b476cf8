# Checks the built tarvik.dll from outside, with objdump:
#   cmake -DOBJDUMP=... -DDLL=... -DIMPLIB=... -P check_dll.cmake
# PE32 for i386, imports only KERNEL32.dll and msvcrt.dll, exactly 48
# undecorated exported names, and the import library beside it.
foreach(file IN ITEMS "${DLL}" "${IMPLIB}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "missing: ${file}")
  endif()
endforeach()

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
if(NOT dump MATCHES "file format pei-i386")
  message(FATAL_ERROR "not a PE32 i386 image")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(SORT imports)
if(NOT imports STREQUAL "DLL Name: KERNEL32.dll;DLL Name: msvcrt.dll")
  message(FATAL_ERROR "unexpected imports: ${imports}")
endif()

string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
string(SUBSTRING "${dump}" ${start} -1 names)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" exported "${names}")
list(LENGTH exported count)
if(NOT count EQUAL 48)
  message(FATAL_ERROR "expected 48 exported names, found ${count}")
endif()
if(names MATCHES "@[0-9]")
  message(FATAL_ERROR "an exported name is decorated")
endif()
message(STATUS "tarvik.dll: PE32 i386, imports KERNEL32.dll and msvcrt.dll, 48 undecorated exports")
