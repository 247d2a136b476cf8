#include "windows/files.h"

#include <windows.h>

#include "core/file_names.h"
#include "windows/text.h"

namespace cli {

namespace {

std::string failure(const std::string &path, const std::string &what, DWORD code) {
    const std::string cause = file_error_cause(code);
    return "cannot write " + what + " to '" + path + "': " + (cause.empty() ? std::string() : cause + " (") +
           windows_error_text(code) + (cause.empty() ? "" : ")") + "; no file was left there";
}

}  // namespace

std::string check_output_path(const std::string &path) {
    if (path.empty()) return "the file name is empty";
    const std::string device = dos_device_name(path);
    if (!device.empty()) {
        return "'" + path + "' names the device " + device + ", not a file: Windows sends what is written there to " +
               "the device; choose another name";
    }
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "'" + path + "' is a folder, not a file";
    }
    return "";
}

std::uint32_t write_whole(const std::string &path, const std::string &bytes) {
    const std::wstring target = widen(path);
    // The temporary file beside the target, so that the rename stays on one volume.
    std::wstring full(32768, L'\0');
    wchar_t *name = nullptr;
    const DWORD n = GetFullPathNameW(target.c_str(), 32768, &full[0], &name);
    if (n == 0) return GetLastError();
    if (n >= 32768 || name == nullptr) return ERROR_FILENAME_EXCED_RANGE;
    const std::wstring folder(full.c_str(), static_cast<std::size_t>(name - full.c_str()));
    std::wstring temp(32768 + 16, L'\0');
    if (GetTempFileNameW(folder.c_str(), L"trv", 0, &temp[0]) == 0) return GetLastError();
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        DeleteFileW(temp.c_str());
        return error;
    }
    DWORD error = 0;
    for (std::size_t at = 0; at < bytes.size() && error == 0;) {
        const DWORD chunk = static_cast<DWORD>(bytes.size() - at > (1u << 20) ? (1u << 20) : bytes.size() - at);
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + at, chunk, &written, NULL)) {
            error = GetLastError() != 0 ? GetLastError() : ERROR_DISK_FULL;
        } else if (written != chunk) {
            error = ERROR_DISK_FULL;  // a short write, without an error: the disk took no more
        }
        at += written;
    }
    if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    if (error == 0 && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
    }
    if (error != 0) DeleteFileW(temp.c_str());
    return error;
}

std::string write_file_whole(const std::string &path, const std::string &bytes, const std::string &what) {
    const std::string refused = check_output_path(path);
    if (!refused.empty()) return "cannot write " + what + ": " + refused;
    const std::uint32_t error = write_whole(path, bytes);
    return error == 0 ? std::string() : failure(path, what, error);
}

}  // namespace cli
