#include "windows/files.h"

#include <windows.h>

#include <cwchar>

#include "core/file_names.h"
#include "core/whole_file.h"
#include "windows/text.h"

namespace cli {

namespace {

std::string failure(const std::string &path, const std::string &what, DWORD code) {
    const std::string cause = file_error_cause(code);
    // What is under the name now: the file that was there (never touched
    // before the rename), or nothing.
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    const bool kept = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return "cannot write " + what + " to '" + path + "': " + (cause.empty() ? std::string() : cause + " (") +
           windows_error_text(code) + (cause.empty() ? "" : ")") +
           (kept ? "; the file already there is as it was" : "; no file was left there");
}

const wchar_t kPartialSuffix[] = L".tarvik-partial";

// A file being written is first "~NAME.PID.tarvik-partial" beside NAME; a
// writer killed before its rename leaves one behind.  Those whose process
// no longer runs are removed by the next write into the folder.
void remove_partial_files(const std::wstring &folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"~*" + kPartialSuffix).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring file = found.cFileName;
        // The index where the suffix starts; the -1 leaves out the array's terminating null. In
        // "~trace.vcd.1f4.tarvik-partial" end is 14 and the last dot before it is at 10, so the id
        // is "1f4", process 500.
        const std::size_t end = file.size() - (sizeof kPartialSuffix / sizeof kPartialSuffix[0] - 1);
        const std::size_t dot = file.rfind(L'.', end - 1);
        if (dot == std::wstring::npos || dot + 1 >= end) continue;
        // The writer's id in hex (by hand: msvcrt of XP exports no wcstoul).
        unsigned long pid = 0;
        bool hex = true;
        for (std::size_t k = dot + 1; k < end && hex; ++k) {
            const wchar_t c = file[k];
            const int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'A' && c <= L'F' ? c - L'A' + 10
                              : c >= L'a' && c <= L'f' ? c - L'a' + 10 : -1;
            // Tested before the shift: a value up to 0x0FFFFFFF can take one more hex digit and
            // still fit in 32 bits. A longer number is no process id, and the file is left alone.
            hex = digit >= 0 && pid <= 0x0FFFFFFFul;
            pid = pid << 4 | static_cast<unsigned long>(digit < 0 ? 0 : digit);
        }
        if (!hex) continue;
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
        bool runs = false;
        if (process != NULL) {
            // Opening the process does not prove that it runs, since its object outlives it while
            // someone holds a handle. A wait of 0 ms that times out does prove it.
            runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
            CloseHandle(process);
        } else {
            runs = GetLastError() == ERROR_ACCESS_DENIED;  // someone else's: leave it
        }
        if (!runs && pid != GetCurrentProcessId()) DeleteFileW((folder + file).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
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
    // INVALID_FILE_ATTRIBUTES has every bit set and would pass for a folder, so it is ruled out
    // first. A path that does not exist yet is accepted.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "'" + path + "' is a folder, not a file";
    }
    return "";
}

// Tries the folder by creating a file in it, without touching the target. Returns "" when the
// folder takes one, otherwise the reason.
std::string check_output_place(const std::string &path) {
    const std::string refused = check_output_path(path);
    if (!refused.empty()) return refused;
    std::wstring full(32768, L'\0');
    wchar_t *name = nullptr;
    const DWORD n = GetFullPathNameW(widen(path).c_str(), 32768, &full[0], &name);
    // A result of 32768 or more means that the path did not fit; name is null when the path ends
    // in a backslash and so names no file.
    if (n == 0 || n >= 32768 || name == nullptr) return "'" + path + "' is not a file name";
    const std::wstring folder(full.c_str(), static_cast<std::size_t>(name - full.c_str()));
    const std::string shown = narrow(folder);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return "its folder '" + shown + "' does not exist";
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return "'" + shown + "' is not a folder";
    std::wstring pid;
    // Takes the lowest hex digit first and puts each in front: 500 gives 4, f, 1 and so "1f4". The
    // pid.empty() test makes an id of 0 come out as "0".
    for (DWORD id = GetCurrentProcessId(); pid.empty() || id != 0; id >>= 4) {
        pid.insert(pid.begin(), L"0123456789abcdef"[id & 15]);
    }
    const std::wstring probe = folder + L"~" + name + L"." + pid + kPartialSuffix;
    // CREATE_NEW never overwrites a file, and FILE_FLAG_DELETE_ON_CLOSE removes the probe with its
    // handle, even if the process ends early.
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS) return "";  // one of this id's is there: the folder takes files
        return "its folder '" + shown + "' takes no new file: " + windows_error_text(error);
    }
    CloseHandle(file);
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
    remove_partial_files(folder);
    // A name that says what it is, and whose: "~trace.vcd.1f4.tarvik-partial".
    std::wstring pid;
    for (DWORD id = GetCurrentProcessId(); pid.empty() || id != 0; id >>= 4) {
        pid.insert(pid.begin(), L"0123456789abcdef"[id & 15]);
    }
    const std::wstring temp = folder + L"~" + name + L"." + pid + kPartialSuffix;
    // Share mode 0 keeps others out of the file while it is being written.
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        // Left by an earlier process of this id: not one that runs now.
        DeleteFileW(temp.c_str());
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    }
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    // The file operations in the form write_then_publish takes them. The struct only refers to
    // temp and target, which must outlive it, and has no destructor: the handle is closed by
    // close() alone.
    struct Steps {
        HANDLE file;
        const std::wstring &temp, &target;
        std::uint32_t create() { return 0; }  // made above, where a stale one is handled
        std::uint32_t write(const char *data, std::size_t size, std::size_t *written) {
            DWORD n = 0;
            const BOOL ok = WriteFile(file, data, static_cast<DWORD>(size), &n, NULL);
            *written = n;
            // A failed write whose last error is 0 would look like success to the caller, so it is
            // reported as a full disk.
            return ok ? 0 : GetLastError() != 0 ? GetLastError() : kErrorDiskFull;
        }
        std::uint32_t flush() { return FlushFileBuffers(file) ? 0 : GetLastError(); }
        // Has to come before rename(): the handle was opened without sharing, and Windows refuses
        // to move a file held that way.
        std::uint32_t close() { return CloseHandle(file) ? 0 : GetLastError(); }
        // Replaces an existing target, and returns only when the move has reached the disk.
        std::uint32_t rename() {
            return MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       ? 0
                       : GetLastError();
        }
        void remove() { DeleteFileW(temp.c_str()); }
    } steps{file, temp, target};
    return write_then_publish(steps, bytes);
}

std::string write_file_whole(const std::string &path, const std::string &bytes, const std::string &what) {
    const std::string refused = check_output_path(path);
    if (!refused.empty()) return "cannot write " + what + ": " + refused;
    const std::uint32_t error = write_whole(path, bytes);
    // "" means that the file was written; anything else is a message for the user.
    return error == 0 ? std::string() : failure(path, what, error);
}

}  // namespace cli
