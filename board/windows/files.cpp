// The files of the board: the strip saved as a value change dump (Save
// VCD, and --vcd at close), and a capture opened (--open).
#include "front.h"

namespace front {

std::string vcd_text() {
    tarvik::sim::Trace trace;
    {
        Lock lock(&g_board.shared->lock);
        trace = board::history_trace(g_board.shared->history);
    }
    const std::string comment =
        g_board.capture.empty()
            ? board::sampling_comment(g_board.interval_ms, g_board.simulated)
            : "the capture '" + g_board.capture + "' as the board read it; x marks the lines not in it and where they were unknown";
    return tarvik::sim::trace_to_vcd(trace, tarvik::sim::line_wires(), std::string("tarvik-board ") + TARVIK_VERSION, comment);
}

// "" when the strip is in place at `path`, whole; else why not.
std::string write_vcd(const std::string &path) { return cli::write_file_whole(path, vcd_text(), "the strip"); }

// --open: the capture at `path` (UTF-8) read whole into `capture`; "" when
// it was, else why not.
std::string open_capture(const std::string &path, board::Capture *capture) {
    const std::wstring wide = cli::widen(path);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const std::string cause = cli::file_error_cause(error);
        return cause.empty() ? cli::windows_error_text(error) : cause + " (" + cli::windows_error_text(error) + ")";
    }
    DWORD read_error = 0;
    const tarvik::sim::ByteSource source = [&](char *buffer, std::size_t size) -> std::size_t {
        DWORD n = 0;
        if (read_error != 0) return 0;
        if (!ReadFile(file, buffer, static_cast<DWORD>(size), &n, NULL)) {
            read_error = GetLastError();
            return 0;
        }
        return n;
    };
    *capture = board::read_capture(source);
    CloseHandle(file);
    if (read_error != 0) return "it could not be read to its end: " + cli::windows_error_text(read_error);
    return capture->error;
}

void save_as(HWND window) {
    wchar_t file[MAX_PATH] = L"board.vcd";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window;
    ofn.lpstrFilter = L"Value change dump (*.vcd)\0*.vcd\0All files\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = L"vcd";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    // comdlg32 (and the half-dozen DLLs it brings) loads with the first
    // dialog, not as the board starts; it stays loaded from then on.
    typedef BOOL(WINAPI * SaveDialog)(OPENFILENAMEW *);
    static const SaveDialog dialog = [] {
        wchar_t system[MAX_PATH];
        const UINT n = GetSystemDirectoryW(system, MAX_PATH);
        const std::wstring path = (n > 0 && n < MAX_PATH ? std::wstring(system, n) : std::wstring(L"C:\\Windows\\System32")) +
                                  L"\\comdlg32.dll";
        HMODULE module = LoadLibraryW(path.c_str());
        return module == NULL ? nullptr
                              : reinterpret_cast<SaveDialog>(reinterpret_cast<void *>(GetProcAddress(module, "GetSaveFileNameW")));
    }();
    if (dialog == nullptr) {
        g_board.ui.message = "the file dialog is not available (comdlg32.dll cannot be loaded)";
        return;
    }
    // The window's message says how the save went (and replaces what an
    // earlier one said); stderr, where there is one, keeps each.
    if (dialog(&ofn)) {
        const std::string path = cli::narrow(file);
        const std::string error = write_vcd(path);
        g_board.ui.message = error.empty() ? "the strip was saved to '" + path + "'" : error;
        to_stderr("tarvik-board: " + g_board.ui.message);
    }
}

}  // namespace front
