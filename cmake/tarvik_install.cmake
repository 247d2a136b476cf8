# What `cmake --install` lays out, and the release zip that CPack makes
# from it:
#   bin/                 tarvik.dll, tarvik.exe, tarvik-board.exe (stripped)
#   bin/sim/             tarvik.dll, the simulated variant
#   lib/                 libtarvik.dll.a (MinGW), tarvik.lib (MSVC), tarvik.def
#   lib/cmake/tarvik/    the CMake package: find_package(tarvik)
#   include/             tarvik.h
#   share/tarvik/        declarations for VB6/VBA; python/tarvik/, the Python
#                        package with both DLLs (bindings/python)
#   share/doc/tarvik/    README, change log, licence, third-party notices;
#                        docs/ with the guide and the pinout
# The release zip holds the component "runtime"; the debug information
# (<binary>.debug, component "debug") goes into a second zip,
# tarvik-<version>-win32-debug.zip, and SHA256SUMS lists both.
include(CMakePackageConfigHelpers)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)

install(FILES $<TARGET_FILE:tarvik_simulated> DESTINATION bin/sim)
install(FILES ${PROJECT_SOURCE_DIR}/module/tarvik.def DESTINATION lib)
install(FILES
  $<TARGET_FILE:tarvik>.debug $<TARGET_FILE:tarvik_cli>.debug $<TARGET_FILE:tarvik_board>.debug
  DESTINATION bin COMPONENT debug)
install(FILES $<TARGET_FILE:tarvik_simulated>.debug DESTINATION bin/sim COMPONENT debug)
# The framework entry points (bin/compat), and the 64-bit room (bin/x64):
# the simulated DLL with its import libraries, and its entry points.
foreach(name inpout32 dlportio)
  install(FILES $<TARGET_FILE:tarvik_compat_${name}> DESTINATION bin/compat)
  install(FILES $<TARGET_FILE:tarvik_compat_${name}>.debug DESTINATION bin/compat COMPONENT debug)
endforeach()
if(TARGET tarvik_x64)
  set(x64 ${CMAKE_BINARY_DIR}/bin/x64)
  install(FILES ${x64}/sim/tarvik.dll DESTINATION bin/x64/sim)
  # The Python package's too, for a 64-bit Python's load(simulated=True).
  install(FILES ${x64}/sim/tarvik.dll DESTINATION share/tarvik/python/tarvik/sim/x64 COMPONENT runtime)
  install(FILES ${x64}/sim/tarvik.dll.debug DESTINATION bin/x64/sim COMPONENT debug)
  install(FILES ${x64}/compat/inpoutx64.dll ${x64}/compat/dlportio.dll DESTINATION bin/x64/compat)
  install(FILES ${x64}/compat/inpoutx64.dll.debug ${x64}/compat/dlportio.dll.debug DESTINATION bin/x64/compat
          COMPONENT debug)
  install(FILES ${CMAKE_BINARY_DIR}/lib/x64/sim/libtarvik.dll.a ${CMAKE_BINARY_DIR}/lib/x64/sim/tarvik.lib
          DESTINATION lib/x64)
endif()

install(TARGETS tarvik EXPORT tarvikTargets
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib)
install(FILES ${TARVIK_MSVC_IMPLIB} DESTINATION lib)
install(TARGETS tarvik_cli tarvik_board RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/include/tarvik.h DESTINATION include)
install(EXPORT tarvikTargets NAMESPACE tarvik:: DESTINATION lib/cmake/tarvik)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tarvikConfig.cmake.in
  ${CMAKE_BINARY_DIR}/tarvikConfig.cmake
  INSTALL_DESTINATION lib/cmake/tarvik)
# The version check also rejects 64-bit projects: the DLL is 32-bit.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tarvikConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tarvikConfig.cmake ${CMAKE_BINARY_DIR}/tarvikConfigVersion.cmake
  DESTINATION lib/cmake/tarvik)

install(FILES ${PROJECT_SOURCE_DIR}/bindings/vb/tarvik.bas DESTINATION share/tarvik/vb)
# The README links docs/..., so the docs keep that folder beside it.
install(FILES
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES
  DESTINATION share/doc/tarvik)
install(FILES
  ${PROJECT_SOURCE_DIR}/docs/guide.md
  ${PROJECT_SOURCE_DIR}/docs/pinout.svg
  ${PROJECT_SOURCE_DIR}/docs/trace-gtkwave.png
  ${PROJECT_SOURCE_DIR}/docs/board.png
  DESTINATION share/doc/tarvik/docs)

include(${CMAKE_CURRENT_LIST_DIR}/release/msi.cmake)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VENDOR "tarvik developers")
set(CPACK_PACKAGE_FILE_NAME "tarvik-${PROJECT_VERSION}-win32")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime debug)
set(CPACK_ARCHIVE_RUNTIME_FILE_NAME "tarvik-${PROJECT_VERSION}-win32")
set(CPACK_ARCHIVE_DEBUG_FILE_NAME "tarvik-${PROJECT_VERSION}-win32-debug")
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/release/checksums.cmake)
# What the post-build step needs: its normalizer, the date, and the other
# files of the release that SHA256SUMS lists (the wheels).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(CPACK_TARVIK_PYTHON ${Python3_EXECUTABLE})
set(CPACK_TARVIK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TARVIK_SOURCE_DATE_EPOCH ${TARVIK_SOURCE_DATE_EPOCH})
set(CPACK_TARVIK_RELEASE_FILES ${TARVIK_WHEEL} ${TARVIK_WHEEL64} ${TARVIK_MSI})
set(CPACK_ARCHIVE_THREADS 1)
include(CPack)
