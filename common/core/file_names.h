// Output paths and file errors, as pure code tested on the host: which
// names are DOS devices rather than files, and a Windows file error's
// cause in a few words.
#ifndef TARVIK_CORE_FILE_NAMES_H
#define TARVIK_CORE_FILE_NAMES_H

#include <cstdint>
#include <string>

namespace cli {

// The DOS device that the path's final component names (CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9 and COM or LPT with a superscript
// one to three, in any case, in any folder, after a drive, with or without
// an extension, a colon, trailing dots or spaces), upper-cased; "" for a
// file name.  Writing to such a name reaches the device, and no file is
// made; reading from one can wait for ever.
std::string dos_device_name(const std::string &path);

// What a Windows error means for a file being written or read: "the disk
// is full", "access is denied", "the folder does not exist", "it is a
// folder, not a file", "the name is too long or not valid"; "" for others.
std::string file_error_cause(std::uint32_t code);

}  // namespace cli

#endif
