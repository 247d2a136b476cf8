# The installer package for managed PCs, tarvik-<version>-x86.msi: the
# release zip's files (the component "runtime", installed into a stage
# folder), packaged by make_msi.py with wixl and msibuild (Debian's
# msitools).  TARVIK_MSI is its path, empty where msitools is missing.
find_program(TARVIK_WIXL wixl)
find_program(TARVIK_MSIBUILD msibuild)
set(TARVIK_MSI "")
if(NOT TARVIK_WIXL OR NOT TARVIK_MSIBUILD)
  if(TARVIK_REQUIRE_TEST_TOOLS)
    message(FATAL_ERROR "wixl and msibuild not found, and TARVIK_REQUIRE_TEST_TOOLS is on: they make the installer package")
  endif()
  message(WARNING "wixl and msibuild not found (packages wixl and msitools): no installer package")
  return()
endif()
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(TARVIK_MSI ${CMAKE_BINARY_DIR}/tarvik-${PROJECT_VERSION}-x86.msi)
set(stage ${CMAKE_BINARY_DIR}/msi-stage)
add_custom_target(msi ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${stage} --component runtime
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/make_msi.py ${stage} ${TARVIK_MSI}
          ${PROJECT_VERSION} ${TARVIK_SOURCE_DATE_EPOCH}
  BYPRODUCTS ${TARVIK_MSI}
  COMMENT "Installer package tarvik-${PROJECT_VERSION}-x86.msi"
  VERBATIM)
# Everything the runtime component installs is built first.
add_dependencies(msi tarvik tarvik_cli tarvik_board tarvik_simulated tarvik_compat_inpout32 tarvik_compat_dlportio
  wheel)
if(TARGET tarvik_x64)
  add_dependencies(msi tarvik_x64)
endif()
