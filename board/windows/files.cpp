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
    // A recording an amplifier wrote, by its first bytes (or its name), on
    // a disk: read where its header points.
    {
        cli::OpenFiles keep;
        tarvik::recording::File file;
        file.name = path;
        std::string error;
        char head[64];
        if (cli::open_for_reading(path, &keep, &file.size, &file.read, &error) &&
            file.read(0, head, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, file.size))) &&
            tarvik::recording::detect(path, std::string(head, static_cast<std::size_t>(
                                                                 std::min<std::uint64_t>(sizeof head, file.size)))) !=
                tarvik::recording::Format::kUnknown) {
            const tarvik::recording::OpenBeside named = [&](const std::string &name, tarvik::recording::File *f,
                                                            std::string *why) {
                f->name = name;
                return cli::open_for_reading(cli::beside(path, name), &keep, &f->size, &f->read, why);
            };
            tarvik::recording::Recording r;
            error = tarvik::recording::open_recording(file, named, tarvik::recording::ReadOptions(), &r);
            if (!error.empty()) return error;
            *capture = board::read_recording_capture(file, r);
            return capture->error;
        }
    }
    // A value change dump, read once from its start (a pipe too).
    const std::wstring wide = cli::widen(path);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE) return cli::opening_error(GetLastError());
    DWORD read_error = 0;
    *capture = board::read_capture(cli::sequential_reader(file, &read_error));
    CloseHandle(file);
    if (read_error != 0) return "it could not be read to its end: " + cli::windows_error_text(read_error);
    return capture->error;
}

namespace {

// One of comdlg32's dialogs: the DLL (and the half-dozen it brings) loads
// with the first dialog, not as the board starts, and stays loaded.
typedef BOOL(WINAPI *FileDialog)(OPENFILENAMEW *);
FileDialog file_dialog(const char *name) {
    static const HMODULE module = [] {
        wchar_t system[MAX_PATH];
        const UINT n = GetSystemDirectoryW(system, MAX_PATH);
        const std::wstring path = (n > 0 && n < MAX_PATH ? std::wstring(system, n) : std::wstring(L"C:\\Windows\\System32")) +
                                  L"\\comdlg32.dll";
        return LoadLibraryW(path.c_str());
    }();
    return module == NULL ? nullptr : reinterpret_cast<FileDialog>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

}  // namespace

// The file dialog for a dump: Open's (`save` false) or Save's, at `file`
// (its first name, and the one chosen); false when it was cancelled, or
// is not there (which the window then says).
bool choose_dump(HWND window, bool save, wchar_t (&file)[MAX_PATH]) {
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window;
    ofn.lpstrFilter = L"Value change dump (*.vcd)\0*.vcd\0All files\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = save ? L"vcd" : NULL;
    ofn.Flags = save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    const FileDialog dialog = file_dialog(save ? "GetSaveFileNameW" : "GetOpenFileNameW");
    if (dialog == nullptr) {
        g_board.ui.message = "the file dialog is not available (comdlg32.dll cannot be loaded)";
        return false;
    }
    return dialog(&ofn) != FALSE;
}

std::string board_title() {
    return g_board.capture.empty() ? board::window_title(g_board.simulated, g_board.base)
                                   : "tarvik-board - " + g_board.capture + " (capture)";
}

void show_capture(const std::string &path, board::Capture *capture) {
    g_board.capture = path;
    g_board.capture_end_ns = capture->end_ns;
    g_board.span_ns = std::max(board::kMinSpanNs, capture->end_ns - capture->first_ns);
    {
        Lock lock(&g_board.shared->lock);
        g_board.shared->history = std::move(*capture->history);
        g_board.shared->now = board::Registers();
        g_board.shared->health = board::Health();
        g_board.shared->health.reachable = true;
        g_board.shared->bench = board::Bench();
        g_board.shared->actions.clear();
    }
    board::Ui &ui = g_board.ui;
    ui.simulated = false;
    ui.span_ns = g_board.span_ns;
    ui.paused = true;
    ui.view_end_ns = capture->end_ns;
    ui.pause_ns = capture->first_ns;
    ui.cursor_a_ns = ui.cursor_b_ns = board::kNoCursor;
    if (ui.focus > board::kSaveFocus && ui.focus != board::kStripFocus) ui.focus = board::kSaveFocus;
    ui.capture = board::capture_line(path, *capture);
    ui.message.clear();
}

void open_in_window(HWND window) {
    wchar_t file[MAX_PATH] = L"";
    if (!choose_dump(window, false, file)) return;
    const std::string path = cli::narrow(file);
    board::Capture capture;
    const std::string refused = open_capture(path, &capture);
    if (!refused.empty()) {
        // The port (or the capture) shown before stays.
        g_board.ui.message = "cannot open '" + path + "': " + refused;
        to_stderr("tarvik-board: " + g_board.ui.message);
        return;
    }
    // Sampling ends: the port is no longer what the board shows.  (A worker
    // still inside a call into the library after 5 s would go on sampling
    // into the capture: then the port stays shown.)
    InterlockedExchange(&g_board.stopping, 1);
    if (g_board.worker != NULL && WaitForSingleObject(g_board.worker, 5000) != WAIT_OBJECT_0) {
        g_board.ui.message = "the port's sampling did not end: '" + path + "' is not shown";
        to_stderr("tarvik-board: " + g_board.ui.message);
        return;
    }
    show_capture(path, &capture);
    SetWindowTextW(window, cli::widen(board_title()).c_str());
    release_painter();
    set_strip_timer(window);
}

void save_as(HWND window) {
    wchar_t file[MAX_PATH] = L"board.vcd";
    // The window's message says how the save went (and replaces what an
    // earlier one said); stderr, where there is one, keeps each.
    if (choose_dump(window, true, file)) {
        const std::string path = cli::narrow(file);
        const std::string error = write_vcd(path);
        g_board.ui.message = error.empty() ? "the strip was saved to '" + path + "'" : error;
        to_stderr("tarvik-board: " + g_board.ui.message);
    }
}

}  // namespace front
