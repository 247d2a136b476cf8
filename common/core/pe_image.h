// What tarvik.exe checks in a Windows image before it trusts it: a driver
// file before install copies it, and tarvik.dll before it is loaded, from
// the file's bytes alone.  Pure code, tested on the host.
#ifndef TARVIK_CLI_PE_IMAGE_H
#define TARVIK_CLI_PE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// Whether `image` (the file's bytes) is a whole native-subsystem PE image
// for i386, the kind of file a 32-bit kernel driver is: its headers, every
// section's raw data within the file, the sections within its size of
// image, and its checksum right where it sets one.  "" when it is, else
// which check failed, in words.
std::string check_driver_image(const std::string &image);

// The PE checksum of `image`, whose checksum field is at `checksum_at`.
std::uint32_t pe_checksum(const std::string &image, std::size_t checksum_at);

// Whether `image` (the file's bytes) is a whole 32-bit i386 DLL, which a
// 32-bit process can load: its kind, then the same checks of the whole
// image as a driver's.  "" when it is, else what is wrong with it ("it is a
// 64-bit DLL (machine 0x8664); tarvik-board.exe needs ...", "it is cut off:
// ...").  `program`: the file name of the program that loads it.
std::string check_library_image(const std::string &image, const std::string &program = "tarvik.exe");

// The value of `key` ("InternalName", "FileDescription") in a version
// resource (the bytes of a VS_VERSIONINFO block), as UTF-8; "" when the
// block has no such string.  Only ASCII keys are looked for.
std::string version_value(const std::string &block, const std::string &key);

}  // namespace cli

#endif
