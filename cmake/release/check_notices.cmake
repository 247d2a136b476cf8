# Every part that the linker put into a shipped binary is named in
# THIRD-PARTY-NOTICES.  The parts come from the binaries' linker maps.
#   -DNOTICES=file -DMAPS=a.map;b.map
file(READ "${NOTICES}" notices)
# Archive or object file -> the part's name in the notices ("" for ours).
set(part_libgcc "libgcc")
set(part_libgcc_eh "libgcc")
set(part_libstdc++ "libstdc++")
set(part_libpthread "winpthreads")
set(part_libwinpthread "winpthreads")
foreach(runtime libmingw32 libmingwex libmoldname libmsvcrt libkernel32 libadvapi32 libsetupapi
        libshell32 libuuid libuser32 libgdi32 libcomdlg32 libcfgmgr32 libversion crt2 crt2u dllcrt2
        crtbegin crtend)
  set(part_${runtime} "MinGW-w64 runtime")
endforeach()
set(part_crtbegin "libgcc")
set(part_crtend "libgcc")
set(failures "")
foreach(map IN LISTS MAPS)
  file(STRINGS "${map}" lines REGEX "\\.(a|o)\\)?")
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "([^ /()]+)\\.a\\(")
      list(APPEND found "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^LOAD .*/([^ /]+)\\.o$")
      list(APPEND found "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  foreach(item IN LISTS found)
    # Ours, and the objects that link-time optimisation makes of ours (the
    # programs' code optimised as one whole: libraries of others are not
    # compiled that way, and are named by their archives as ever).
    if(item MATCHES "^libtarvik" OR item MATCHES "^CMakeFiles" OR item MATCHES "\\.ltrans[0-9]*\\.ltrans$")
      continue()
    endif()
    if(NOT DEFINED part_${item})
      string(APPEND failures "${map}: links ${item}, which no notice covers\n")
    endif()
    string(FIND "${notices}" "${part_${item}}" at)
    if(at EQUAL -1)
      string(APPEND failures "${map}: links ${item} (${part_${item}}), not named in the notices\n")
    endif()
  endforeach()
  message(STATUS "${map}: ${found}")
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
