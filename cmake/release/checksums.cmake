# CPack's post-build step: the zips made byte for byte the same from the
# same files (normalize_zip.py), then SHA256SUMS beside them in the format
# of sha256sum (so `sha256sum -c SHA256SUMS` checks them), listing every
# file of the release: both zips, and the wheels and the installer package,
# which are copied beside the zips when they are made elsewhere.
# CPACK_PACKAGE_FILES names the zips just made, before CPack copies them
# into CPACK_PACKAGE_DIRECTORY.
execute_process(COMMAND ${CPACK_TARVIK_PYTHON} ${CPACK_TARVIK_SOURCE_DIR}/cmake/release/normalize_zip.py
                        ${CPACK_TARVIK_SOURCE_DATE_EPOCH} ${CPACK_PACKAGE_FILES}
                RESULT_VARIABLE normalized)
if(NOT normalized EQUAL 0)
  message(FATAL_ERROR "the release zips could not be normalized")
endif()
set(sums "")
foreach(file IN LISTS CPACK_PACKAGE_FILES CPACK_TARVIK_RELEASE_FILES)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file}, a file of the release, was not made")
  endif()
  file(SHA256 "${file}" hash)
  get_filename_component(name "${file}" NAME)
  string(APPEND sums "${hash}  ${name}\n")
  if(file IN_LIST CPACK_TARVIK_RELEASE_FILES AND NOT EXISTS "${CPACK_PACKAGE_DIRECTORY}/${name}")
    file(COPY "${file}" DESTINATION "${CPACK_PACKAGE_DIRECTORY}")
  endif()
endforeach()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${sums}")
