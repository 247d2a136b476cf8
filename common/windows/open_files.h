// Files read where asked, at any offset (a recording may be larger than
// 4 GB), kept open while a command or a window reads them; and the file a
// header names, found beside it.  The readers of recordings
// (recording/recording.h) read through these.
#ifndef TARVIK_COMMON_OPEN_FILES_H
#define TARVIK_COMMON_OPEN_FILES_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cli {

// Fills `buffer` with the `size` bytes at `offset`; false when they cannot
// all be read.
typedef std::function<bool(std::uint64_t offset, char *buffer, std::size_t size)> ReadAt;

// The files opened, closed when it ends.
struct OpenFiles {
    std::vector<HANDLE> handles;
    OpenFiles() = default;
    OpenFiles(const OpenFiles &) = delete;
    OpenFiles &operator=(const OpenFiles &) = delete;
    ~OpenFiles() {
        for (HANDLE h : handles) CloseHandle(h);
    }
};

// `path` (UTF-8) opened for reading, kept open in *keep: true with its size
// and its reader, or false and why not, in a sentence that names the path
// (a folder, a file that is not on a disk, Windows' own reason).
bool open_for_reading(const std::string &path, OpenFiles *keep, std::uint64_t *size, ReadAt *read,
                      std::string *error);

// The path that a name in the header at `header_path` stands for: the
// name itself where it is absolute, else the name in the header's folder.
std::string beside(const std::string &header_path, const std::string &name);

}  // namespace cli

#endif
