# What `cmake --install` lays out, and the release zip that CPack makes
# from it:
#   bin/                 tarvik.dll, tarvik.exe
#   lib/                 libtarvik.dll.a (MinGW), tarvik.lib (MSVC)
#   lib/cmake/tarvik/    the CMake package: find_package(tarvik)
#   include/             tarvik.h
#   share/tarvik/        declarations for VB6/VBA and Python
#   share/doc/tarvik/    README, guide, pinout, licence
include(CMakePackageConfigHelpers)

install(TARGETS tarvik EXPORT tarvikTargets
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib)
install(FILES ${TARVIK_MSVC_IMPLIB} DESTINATION lib)
install(TARGETS tarvik_cli RUNTIME DESTINATION bin)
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
install(FILES ${PROJECT_SOURCE_DIR}/bindings/python/tarvik.py DESTINATION share/tarvik/python)
install(FILES
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/docs/guide.md
  ${PROJECT_SOURCE_DIR}/docs/pinout.svg
  DESTINATION share/doc/tarvik)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VENDOR "tarvik developers")
set(CPACK_PACKAGE_FILE_NAME "tarvik-${PROJECT_VERSION}-win32")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
