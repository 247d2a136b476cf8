// Files that the tools write are whole or absent: each is written to a
// temporary file in the same folder, flushed to the disk, and renamed into
// place; a failure at any point leaves no file under the final name, and a
// file already there untouched.
#ifndef TARVIK_COMMON_FILES_H
#define TARVIK_COMMON_FILES_H

#include <cstdint>
#include <string>

namespace cli {

// "" when `path` (UTF-8) may be written, else why not, as a usage error:
// it names a DOS device, or a folder.  Checked before any work is done.
std::string check_output_path(const std::string &path);

// The same, and more, for a file written only later (the board's --vcd,
// at close): its folder exists and takes a new file, tried now with a
// temporary file that is removed at once.  "" when it can be written.
std::string check_output_place(const std::string &path);

// Writes `bytes` to `path` as described above; "" when it is in place, else
// a sentence that names the path, the cause and Windows' own text ("cannot
// write 'x.vcd': the disk is full (error 112, ...)").  `what` names the
// contents: "the trace".
std::string write_file_whole(const std::string &path, const std::string &bytes, const std::string &what);
// The same, giving the Windows error of the step that failed, or 0.
std::uint32_t write_whole(const std::string &path, const std::string &bytes);

}  // namespace cli

#endif
