// tarvik-board.exe: the thin Windows front end of the pin board.  A worker
// thread makes every call into tarvik.dll (sampling on a deadline, and the
// actions the window asks for); the window turns input into actions
// (board/core) and replays each frame's drawing commands with GDI into an
// off-screen bitmap, painted in WM_PAINT only.  The rooms are named in
// front.h; this one holds the program's options, its words to the user,
// and start-up.
#include "front.h"

namespace front {

namespace {

cli::Program program() {
    cli::Program p;
    p.name = "tarvik-board";
    p.version = TARVIK_VERSION;
    p.summary = "A live pin board for a PC parallel port: every line's register bit and level,\n"
                "clickable outputs, and a recording of the last seconds.";
    p.globals = {
        {"--sim", "", "Use the simulated library, sim\\tarvik.dll beside this program", {}},
        {"--base", "ADDR", "The port's base I/O address, 0 to 0xFFFF (default 0x378)", cli::number(0, 0xFFFF)},
        {"--interval", "MS", "Milliseconds between samples, 5 to 1000 (default 20)", cli::number(5, 1000)},
        {"--span", "S", "Seconds of history in the strip, 1 to 600 (default 10)", cli::number(1, 600)},
        {"--vcd", "FILE", "When the window closes, save the strip as a value change dump", {}},
        {"--open", "FILE", "Show a capture instead of a port: a value change dump (the board's own, tarvik sim\n"
                           "trace --vcd's, sigrok's, GTKWave's) or a recording tarvik codes reads, paused,\n"
                           "the whole of it in view", {}},
        // For the benchmark: the sampling and painting figures, written at close.
        {"--stats", "FILE", "", {}, true},
    };
    p.footer = "Keys: Tab or the arrows move the focus, Space toggles the focused output (on\n"
               "the simulated port, cycles an input: high, low, released), 0-7 toggle D0-D7;\n"
               "the data field takes a byte (Enter writes it); Enter or Space presses the\n"
               "focused button; p pauses the strip (sampling goes on) and again returns to\n"
               "live, s saves the strip as VCD, o opens a capture in place of the port; on the\n"
               "simulated port, l fits or removes the loopback plug and m makes the driver\n"
               "missing or present.\n"
               "The strip: the wheel or a drag scrolls back and on, and with the strip focused\n"
               "the arrows do; Ctrl+wheel, + and - zoom about the mouse (about the cursors when\n"
               "both are set), f fits the whole history; Home goes to the oldest, End to live;\n"
               "a click sets cursor A, a shift-click B, 1 and 2 set them at the mouse, a drag\n"
               "moves one, and Esc clears them.\n"
               "Exit codes: 0 closed, 1 the library is missing or wrong, 2 usage error (a capture\n"
               "that --open cannot read included).";
    return p;
}

}  // namespace

// A line on stderr when there is one (a console, a pipe); false if not.
bool to_stderr(const std::string &text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == NULL || err == INVALID_HANDLE_VALUE || GetFileType(err) == FILE_TYPE_UNKNOWN) return false;
    const std::string line = text + "\n";
    DWORD written = 0;
    WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, NULL);
    return true;
}

// Words for the user: on stderr when there is one, else in a message box.
int tell(const std::string &text, int code) {
    if (!to_stderr(text)) MessageBoxW(NULL, cli::widen(text).c_str(), L"tarvik-board", code == 0 ? MB_OK : MB_ICONERROR);
    return code;
}

// The help and the version: on stdout, or in a message box without one.
int say(const std::string &text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != NULL && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
        DWORD written = 0;
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, NULL);
        return cli::kSuccess;
    }
    MessageBoxW(NULL, cli::widen(text).c_str(), L"tarvik-board", MB_OK);
    return cli::kSuccess;
}

Board g_board;

// The board's now: the clock's, or where it shows a capture, the capture's
// last time stamp (the file's own clock, which stands still).
std::int64_t board_now() { return g_board.capture.empty() ? cli::timer::now_ns() : g_board.capture_end_ns; }

}  // namespace front

using namespace front;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
    cli::set_internal_error_context("tarvik-board", "");
    const cli::Program tool = program();
    std::vector<std::string> words;
    std::string error = cli::console::arguments(__argc, __wargv, &words);
    cli::Parsed parsed;
    if (error.empty()) error = cli::parse(tool, words, &parsed);
    if (!error.empty()) return tell("tarvik-board: " + error, cli::kUsage);
    if (parsed.version) return say(tool.name + " " + tool.version + "\n");
    if (parsed.help) return say(cli::help_text(tool, parsed));

    g_board.simulated = parsed.has("--sim");
    g_board.base = parsed.number_or("--base", 0x378);
    g_board.interval_ms = parsed.number_or("--interval", 20);
    g_board.span_ns = static_cast<std::int64_t>(parsed.number_or("--span", 10)) * 1000000000;
    if (parsed.has("--vcd")) g_board.vcd_on_close = parsed.options.at("--vcd");
    if (parsed.has("--stats")) g_board.stats_file = parsed.options.at("--stats");
    board::Capture capture;
    std::string path_of_capture;
    if (parsed.has("--open")) {
        for (const char *port_only : {"--sim", "--base", "--interval"}) {
            if (parsed.has(port_only)) {
                return tell("tarvik-board: --open shows a file, not a port: " + std::string(port_only) +
                                " does not go with it",
                            cli::kUsage);
            }
        }
        path_of_capture = parsed.options.at("--open");
        const std::string refused = open_capture(path_of_capture, &capture);
        if (!refused.empty()) return tell("tarvik-board: cannot open '" + path_of_capture + "': " + refused, cli::kUsage);
        g_board.capture = path_of_capture;
    }
    // Both are written only at close: where they cannot be, nothing starts,
    // so that no recording is made only to be lost.
    for (const std::string *path : {&g_board.vcd_on_close, &g_board.stats_file}) {
        const std::string refused = path->empty() ? std::string() : cli::check_output_place(*path);
        if (!refused.empty()) {
            return tell("tarvik-board: cannot save " + std::string(path == &g_board.vcd_on_close ? "the strip" : "the figures") +
                            " to '" + *path + "': " + refused + " (nothing was started)",
                        cli::kUsage);
        }
    }
    g_board.ui.simulated = g_board.simulated;

    // Sharp text on screens scaled above 100 % (Vista and later).
    typedef BOOL(WINAPI * SetDpiAware)();
    if (SetDpiAware aware = reinterpret_cast<SetDpiAware>(
            reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDPIAware")))) {
        aware();
    }
    const std::int64_t period_ns = static_cast<std::int64_t>(g_board.interval_ms) * 1000000;
    // Room for every sample of the span and a marker for each gap, and on
    // the simulated port for the trace's records too (16 bytes each).
    // The history to scroll back through: at least 262,144 samples (87 min
    // at 20 ms), and the trace's records besides on the simulated port.
    const std::size_t records = g_board.simulated ? 1u << 18 : 0;
    const std::size_t samples = std::max<std::size_t>(static_cast<std::size_t>(g_board.span_ns / period_ns) * 2 + 16, 1u << 18);
    Shared shared(capture.history ? 1 : samples + records, 2 * period_ns);
    g_board.ui.span_ns = g_board.span_ns;
    g_board.shared = &shared;
    if (capture.history) show_capture(path_of_capture, &capture);

    // The worker starts now: while this thread loads the port's library and
    // makes the window, it meets the screen, takes the first sample and
    // makes the first frame from it, then samples on.
    g_first.ui = g_board.ui;
    g_first.ready = CreateEventW(NULL, TRUE, FALSE, NULL);
    g_first.sized = CreateEventW(NULL, TRUE, FALSE, NULL);
    g_board.library_ready = CreateEventW(NULL, TRUE, FALSE, NULL);
    g_board.window_made = CreateEventW(NULL, TRUE, FALSE, NULL);
    g_board.worker = CreateThread(NULL, 0, sample_loop, NULL, 0, NULL);
    const auto stop_worker = [] {
        InterlockedExchange(&g_board.stopping, 1);
        SetEvent(g_board.library_ready);
        SetEvent(g_board.window_made);
        WaitForSingleObject(g_board.worker, 5000);
    };
    if (g_board.capture.empty()) {
        const std::string missing = g_board.simulated ? cli::use_simulated_library() : cli::require_real_library();
        if (!missing.empty()) {
            stop_worker();
            return tell("tarvik-board: " + missing, cli::kFailed);
        }
        // tarvik.dll writes its failure line to the C runtime's stdout at every
        // call that finds no driver: that is the board's to show, not its stdout's.
        std::freopen("NUL", "w", stdout);
        cli::console::install_fault_guard(false);
    }
    SetEvent(g_board.library_ready);

    WNDCLASSW wc = {};
    wc.style = CS_OWNDC;  // one DC for the window's life: the strip's ticks draw straight into it
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.lpszClassName = L"tarvik-board";
    RegisterClassW(&wc);
    WaitForSingleObject(g_first.sized, 5000);  // (the worker meets the screen first of all)
    RECT size = {0, 0, g_first.w, g_first.h};  // the client area the first frame is made for
    AdjustWindowRect(&size, WS_OVERLAPPEDWINDOW, FALSE);
    const std::wstring title = cli::widen(board_title());
    g_board.window = CreateWindowW(L"tarvik-board", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                                   size.right - size.left, size.bottom - size.top, NULL, NULL, instance, NULL);
    if (g_board.window == NULL) {
        stop_worker();
        return tell("tarvik-board: the window cannot be created", cli::kFailed);
    }
    SetEvent(g_board.window_made);
    ShowWindow(g_board.window, show);
    UpdateWindow(g_board.window);
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return g_board.exit_code;
}
