# CPack's post-build step: SHA256SUMS beside the release zips, in the
# format of sha256sum (so `sha256sum -c SHA256SUMS` checks them).
# CPACK_PACKAGE_FILES names the zips just made, before CPack copies them
# into CPACK_PACKAGE_DIRECTORY.
set(sums "")
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  file(SHA256 "${zip}" hash)
  get_filename_component(name "${zip}" NAME)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${sums}")
