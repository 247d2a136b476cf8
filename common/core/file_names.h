// Output paths and file errors, as pure code tested on the host: which
// names are DOS devices rather than files, and a Windows file error's
// cause in a few words.
#ifndef TARVIK_CORE_FILE_NAMES_H
#define TARVIK_CORE_FILE_NAMES_H

#include <cstdint>
#include <string>

namespace cli {

// The DOS device that the path's final component names (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, in any case, with or without an extension, with
// trailing dots or spaces), upper-cased; "" for a file name.  Writing to
// such a name reaches the device, and no file is made.
std::string dos_device_name(const std::string &path);

// What a Windows error means for a file being written or read: "the disk
// is full", "access is denied", "the folder does not exist", "it is a
// folder, not a file", "the name is too long or not valid"; "" for others.
std::string file_error_cause(std::uint32_t code);

}  // namespace cli

#endif
