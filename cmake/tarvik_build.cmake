# Shared build settings for the project's own targets.

# Warnings are errors on every target of ours (not on GoogleTest's).
function(tarvik_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -pedantic -Werror)
  if(TARVIK_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# Windows programs are linked fully statically so that Wine needs no MinGW
# runtime DLLs next to them.
function(tarvik_windows_program target)
  if(WIN32)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()

# Runs a Windows test program under Wine in one of the two private prefixes
# (see cmake/wine-run): "plain", where \\.\giveio does not exist, or
# "mapped", where it opens.
function(tarvik_add_wine_test name prefix)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "TARVIK_WINE_ROOT=${CMAKE_BINARY_DIR}/wine;TARVIK_WINE_PREFIX=${prefix}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
