# Shared build settings for the project's own targets.

# The tools that only the tests use (GoogleTest, twine, GTKWave's vcd2fst,
# sigrok-cli, clang and lld-link): building tarvik needs none of them.  A
# test whose tool is missing is left out with a warning; CI (scripts/test.sh)
# sets TARVIK_REQUIRE_TEST_TOOLS, so that there no test is left out silently.
option(TARVIK_REQUIRE_TEST_TOOLS "Fail the configure when a tool a test needs is missing" OFF)

# tarvik_find_test_tool(VAR "what is left out without it" NAMES...): VAR is
# the tool's path, or false when it is missing (and allowed to be).
function(tarvik_find_test_tool var left_out)
  find_program(${var} NAMES ${ARGN})
  if(NOT ${var})
    if(TARVIK_REQUIRE_TEST_TOOLS)
      message(FATAL_ERROR "${ARGV2} not found, and TARVIK_REQUIRE_TEST_TOOLS is on: it is needed for ${left_out}")
    endif()
    message(WARNING "${ARGV2} not found: ${left_out} left out")
  endif()
endfunction()

# How tarvik.dll's code is generated (src/tarvik_dll.cpp, one translation
# unit), and the benchmark's i686 build of the same sources: small code, and
# no unwind tables (no exception crosses the library).
set(TARVIK_DLL_CODE_OPTIONS -Os -fomit-frame-pointer -mpreferred-stack-boundary=2 -mno-accumulate-outgoing-args -mpush-args
    -mno-stack-arg-probe
    -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-unwind-tables -fno-ident -g)

# tarvik.exe and the libraries it links, on Windows: nothing there throws or
# catches (out of memory ends the tool, as it would anyway), so it carries
# no unwind tables; unused functions are dropped at link time.
#   - Constructors are emitted as the usual complete and base entry points:
#     the single shared body that GCC makes otherwise sits in a section of
#     its own that the PE linker never merges, so each file kept a copy.
#   - No parameter-splitting clones: they are local to their file, and the
#     same std::string member was cloned in every file that used it.
#   - No run-time type information (nothing asks a type its name), except
#     in the libraries with classes that the tests derive from and cast
#     (KEEP_TYPE_INFO): a vtable without it fails a cast made elsewhere.
set(TARVIK_SMALL_CODE_OPTIONS
    "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/../ground/runtime/string_templates.h"
    -ffunction-sections -fdata-sections -fno-exceptions -fno-declone-ctor-dtor -fno-ipa-sra
    -fno-asynchronous-unwind-tables -fno-unwind-tables)
#   - Objects also carry their code for link-time optimisation, beside the
#     usual code (fat objects): the programs are linked with it
#     (tarvik_optimised_program), every other binary and test with the
#     usual code.
function(tarvik_small_code target)
  if(WIN32)
    target_compile_options(${target} PRIVATE ${TARVIK_SMALL_CODE_OPTIONS} -flto -ffat-lto-objects)
    if(NOT "KEEP_TYPE_INFO" IN_LIST ARGN)
      target_compile_options(${target} PRIVATE -fno-rtti)
    endif()
  endif()
endfunction()

# tarvik.exe and tarvik-board.exe: optimised as one whole at link time,
# which shares the std::string code that every file would otherwise make
# for itself, and drops what no command reaches (about an eighth of each).
# The code made at link time keeps the build's paths mapped as compiled
# code does, and the link's partitions are made in one fixed way, so that
# two builds give the same bytes.
function(tarvik_optimised_program target)
  if(WIN32)
    set_target_properties(${target} PROPERTIES TARVIK_WHOLE_PROGRAM ON)
    target_link_options(${target} PRIVATE -flto=1 -flto-partition=one -Os -fno-exceptions
      -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
  endif()
endfunction()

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
