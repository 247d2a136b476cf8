// The order in which a file is made whole before anyone can see it under
// its name: the bytes into a temporary file beside it, flushed to the
// disk, the file closed, and only then renamed over the target; after a
// failure at any step, the temporary is removed and the target is as it
// was.  Free of Windows: the front end (windows/files.cpp) gives the steps.
#ifndef TARVIK_CORE_WHOLE_FILE_H
#define TARVIK_CORE_WHOLE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

constexpr std::uint32_t kErrorDiskFull = 112;            // ERROR_DISK_FULL
constexpr std::size_t kWholeFileChunk = std::size_t(1) << 20;  // bytes a write

// `steps` gives, each returning 0 or the Windows error:
//   create()                       the temporary, new
//   write(data, size, &written)    one chunk of at most kWholeFileChunk
//   flush()                        to the disk
//   close()
//   rename()                       the temporary over the target
// and remove() (the temporary, after a failure).  A write that takes fewer
// bytes than it was given, without an error, is a full disk.  The error of
// the first step that failed, or 0 when the file is in place.
template <typename Steps>
std::uint32_t write_then_publish(Steps &steps, const std::string &bytes) {
    std::uint32_t error = steps.create();
    if (error != 0) return error;
    for (std::size_t at = 0; at < bytes.size() && error == 0;) {
        const std::size_t chunk = bytes.size() - at > kWholeFileChunk ? kWholeFileChunk : bytes.size() - at;
        std::size_t written = 0;
        error = steps.write(bytes.data() + at, chunk, &written);
        if (error == 0 && written != chunk) error = kErrorDiskFull;
        at += written;
    }
    if (error == 0) error = steps.flush();
    const std::uint32_t closed = steps.close();
    if (error == 0) error = closed;
    if (error == 0) error = steps.rename();
    if (error != 0) steps.remove();
    return error;
}

}  // namespace cli

#endif
