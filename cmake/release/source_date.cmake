# The release's one date, from the source rather than the clock, so that
# two builds of one commit give the same bytes: SOURCE_DATE_EPOCH when the
# environment sets it, else the commit's time, else 1980-01-01 (the first
# time a zip can hold).  TARVIK_SOURCE_DATE_EPOCH is in seconds since 1970.
if(TARVIK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  # given (the 64-bit room takes the date of the build around it)
elseif(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TARVIK_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  set(TARVIK_SOURCE_DATE_EPOCH "")
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE TARVIK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
  if(NOT TARVIK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(TARVIK_SOURCE_DATE_EPOCH 315532800)
  endif()
endif()
