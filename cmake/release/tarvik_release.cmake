# What makes a Windows binary of ours a release binary:
#   tarvik_version_resource(target file description internal type)
#       a VERSIONINFO resource from the project's version (windres)
#   tarvik_split_debug(target)
#       the DWARF moves to <binary>.debug beside it, linked back with
#       --add-gnu-debuglink, and the binary is stripped
#   tarvik_link_map(target)
#       a linker map <binary>.map, from which the notices test reads the
#       archives that went into the binary

function(tarvik_version_resource target file description internal type)
  set(TARVIK_RC_FILE ${file})
  set(TARVIK_RC_DESCRIPTION ${description})
  set(TARVIK_RC_INTERNAL ${internal})
  set(TARVIK_RC_TYPE ${type})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/release/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

find_program(TARVIK_OBJCOPY NAMES ${TARVIK_MINGW_PREFIX}-objcopy REQUIRED)

# objcopy writes a PE file's time stamp afresh: SOURCE_DATE_EPOCH makes it
# the source's date, not the build's.
function(tarvik_split_debug target)
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TARVIK_SOURCE_DATE_EPOCH} ${TARVIK_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${objcopy} --strip-all $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -E chdir $<TARGET_FILE_DIR:${target}>
            ${objcopy} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    COMMENT "Debug information of $<TARGET_FILE_NAME:${target}> into $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
endfunction()

function(tarvik_link_map target)
  target_link_options(${target} PRIVATE "-Wl,-Map=$<TARGET_FILE:${target}>.map")
endfunction()
