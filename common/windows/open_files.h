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

// Why a file could not be opened, from Windows' error: the cause in words
// where one is known, with Windows' own text ("the folder does not exist
// (error 3, ...)"), else Windows' text alone.
std::string opening_error(std::uint32_t code);

// Reads `h` in order from where it stands: fills `buffer` with up to
// `size` bytes and returns how many, 0 at the end.  A failed read returns
// 0 from then on, its Windows error in *error; `*count`, where given,
// counts the bytes read.
std::function<std::size_t(char *buffer, std::size_t size)> sequential_reader(HANDLE h, DWORD *error,
                                                                            std::uint64_t *count = nullptr);

// The path that a name in the header at `header_path` stands for: the
// name itself where it is absolute, else the name in the header's folder.
std::string beside(const std::string &header_path, const std::string &name);

}  // namespace cli

#endif
