/*
 * Opens files by UTF-8 path and hands back closures that read them, either at any offset or in
 * order from the handle's current position. The closures hold a bare handle and never close it:
 * those from open_for_reading work only while the OpenFiles they were opened into lives.
 */
#include "windows/open_files.h"

#include "core/file_names.h"
#include "windows/text.h"

namespace cli {

bool open_for_reading(const std::string &path, OpenFiles *keep, std::uint64_t *size, ReadAt *read,
                      std::string *error) {
    const std::wstring wide = widen(path);
    // CreateFileW refuses a folder with a mere access error, so folders are caught first; a failed
    // query falls through so that CreateFileW supplies the reason.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *error = "'" + path + "' is a folder, not a file";
        return false;
    }
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        *error = "cannot open '" + path + "': " + opening_error(GetLastError());
        return false;
    }
    // Stored before the checks below, so their early returns leave the closing to *keep.
    keep->handles.push_back(h);
    if (GetFileType(h) != FILE_TYPE_DISK) {
        *error = "'" + path + "' is not a file on a disk: a recording is read where its header points";
        return false;
    }
    LARGE_INTEGER length;
    if (!GetFileSizeEx(h, &length)) {
        *error = "cannot tell the size of '" + path + "': " + windows_error_text(GetLastError());
        return false;
    }
    *size = static_cast<std::uint64_t>(length.QuadPart);
    *read = [h](std::uint64_t at, char *buffer, std::size_t n) {
        // The seek moves the handle's single file position, so calls on one handle must not
        // overlap.
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(at);
        if (!SetFilePointerEx(h, to, NULL, FILE_BEGIN)) return false;
        while (n > 0) {
            DWORD got = 0;
            // ReadFile takes a 32-bit count: 3 GiB goes as three reads of 1 GiB, if each is
            // filled.
            const DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
            // Zero bytes means the file ended early; the buffer may then be partly filled.
            if (!ReadFile(h, buffer, want, &got, NULL) || got == 0) return false;
            buffer += got;
            n -= got;
        }
        return true;
    };
    return true;
}

std::string opening_error(std::uint32_t code) {
    const std::string cause = file_error_cause(code);
    return cause.empty() ? windows_error_text(code) : cause + " (" + windows_error_text(code) + ")";
}

std::function<std::size_t(char *, std::size_t)> sequential_reader(HANDLE h, DWORD *error, std::uint64_t *count) {
    return [h, error, count](char *buffer, std::size_t size) -> std::size_t {
        DWORD n = 0;
        // *error must start at 0, or nothing is ever read.
        if (*error != 0) return 0;
        if (!ReadFile(h, buffer, static_cast<DWORD>(size), &n, NULL)) {
            *error = GetLastError();
            return 0;
        }
        if (count != nullptr) *count += n;
        return n;
    };
}

std::string beside(const std::string &header_path, const std::string &name) {
    const bool absolute = name.size() > 1 && (name[1] == ':' || name[0] == '\\' || name[0] == '/');
    if (absolute) return name;
    const std::size_t slash = header_path.find_last_of("\\/");
    // The slash is kept: "C:\rec\a.hdr" with "b.dat" gives "C:\rec\b.dat"; without one, the name
    // stays relative.
    return (slash == std::string::npos ? "" : header_path.substr(0, slash + 1)) + name;
}

}  // namespace cli
