// tarvik-board.exe: the thin Windows front end of the pin board.  A worker
// thread makes every call into tarvik.dll (sampling on a deadline, and the
// actions the window asks for); the window turns input into actions
// (board/core) and replays each frame's drawing commands with GDI into an
// off-screen bitmap, painted in WM_PAINT only.
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "board.h"
#include "capture.h"
#include "core/command_line.h"
#include "core/driver_facts.h"
#include "core/file_names.h"
#include "core/json.h"
#include "shared_pc.h"
#include "vcd.h"
#include "windows/console.h"
#include "windows/diagnosis.h"
#include "windows/files.h"
#include "windows/internal_error.h"
#include "windows/library.h"
#include "windows/text.h"
#include "windows/timer.h"

#ifndef TARVIK_VERSION
#define TARVIK_VERSION "unknown"
#endif

namespace {

const UINT kSampled = WM_APP + 1;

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
                           "trace --vcd's, sigrok's, GTKWave's), paused, the whole of it in view", {}},
        // For the benchmark: the sampling and painting figures, written at close.
        {"--stats", "FILE", "", {}, true},
    };
    p.footer = "Keys: Tab or the arrows move the focus, Space toggles the focused output (on\n"
               "the simulated port, cycles an input: high, low, released), 0-7 toggle D0-D7;\n"
               "the data field takes a byte (Enter writes it); Enter or Space presses the\n"
               "focused button; p pauses the strip (sampling goes on) and again returns to\n"
               "live, s saves the strip as VCD; on the simulated port, l fits or removes the\n"
               "loopback plug and m makes the driver missing or present.\n"
               "The strip: the wheel or a drag scrolls back and on, and with the strip focused\n"
               "the arrows do; Ctrl+wheel, + and - zoom about the mouse (about the cursors when\n"
               "both are set), f fits the whole history; Home goes to the oldest, End to live;\n"
               "a click sets cursor A, a shift-click B, 1 and 2 set them at the mouse, a drag\n"
               "moves one, and Esc clears them.\n"
               "Exit codes: 0 closed, 1 the library is missing or wrong, 2 usage error.";
    return p;
}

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

// What the worker and the window share, under one lock.
struct Shared {
    CRITICAL_SECTION lock;
    board::History history;
    board::Registers now;
    board::Health health;
    board::Bench bench;
    std::vector<board::Action> actions;
    std::string failure;  // what the last refused action said, for the window to show
    Shared(std::size_t capacity, std::int64_t gap_ns) : history(capacity, gap_ns) { InitializeCriticalSection(&lock); }
    ~Shared() { DeleteCriticalSection(&lock); }
};

struct Lock {
    CRITICAL_SECTION *cs;
    explicit Lock(CRITICAL_SECTION *c) : cs(c) { EnterCriticalSection(cs); }
    ~Lock() { LeaveCriticalSection(cs); }
};

struct Board {
    bool simulated = false;
    unsigned base = 0x378;
    unsigned interval_ms = 20;
    std::int64_t span_ns = 10000000000;
    std::string vcd_on_close;
    std::string stats_file;
    std::vector<double> paint_ms;
    std::vector<double> paused_paint_ms;  // frames of a paused view (scrolled and zoomed)
    std::int64_t first_sample_ns = 0, last_sample_ns = 0;
    std::int64_t samples = 0;
    Shared *shared = nullptr;
    volatile LONG stopping = 0;  // the worker is told to end
    HANDLE worker = NULL;
    double worker_cpu_ms = 0;  // the worker's CPU time, which it counts as it ends
    HWND window = NULL;
    HANDLE window_made = NULL;  // set once CreateWindow has returned (the window or NULL)
    HANDLE library_ready = NULL;  // set once the port's library is loaded and its faults guarded (or not: stopping)
    board::Ui ui;
    board::Layout layout;
    bool close_refused = false;  // the strip could not be written at the first close
    int exit_code = 0;
    // --open: the capture shown instead of a port (its name), and its end.
    std::string capture;
    std::int64_t capture_end_ns = 0;
};

Board g_board;

// The board's now: the clock's, or where it shows a capture, the capture's
// last time stamp (the file's own clock, which stands still).
std::int64_t board_now() { return g_board.capture.empty() ? cli::timer::now_ns() : g_board.capture_end_ns; }

// A press of the left button over the strip: a click sets a cursor, a
// drag moves the view, or, begun on a cursor, moves that cursor (0 A, 1 B;
// -1 none).
struct Drag {
    bool active, moved;
    int from_x, last_x;
    int cursor;
} g_drag = {false, false, 0, 0, -1};

// Carries out one action on the worker thread (all DLL calls are made
// there); what failed, in words, or "".
std::string perform(const board::Action &a) {
    bool faulted = false;
    int result = 0;
    switch (a.kind) {
        case board::Action::kSetLine: {
            const cli::Library::Exports &e = cli::lib().lines[a.line];
            result = cli::console::guarded_port_read(a.level ? e.on : e.off, g_board.base, &faulted);
            break;
        }
        case board::Action::kWriteData:
            result = cli::console::guarded_port_write(cli::lib().Write_Port_Bit, g_board.base, a.byte, &faulted);
            break;
        case board::Action::kDrive:
        case board::Action::kPlug:
        case board::Action::kDriver: {
            // The bench, as tarvik sim drive, plug and driver change it.
            tarvik::sim::SharedPcLock lock;
            tarvik::sim::SharedState *s = lock.state();
            if (s == nullptr) break;
            if (a.kind == board::Action::kDrive) {
                tarvik::sim::drive_pin(s, a.pin, a.level, tarvik::sim::monotonic_ns(), tarvik::sim::process_id());
            } else if (a.kind == board::Action::kPlug) {
                tarvik::sim::set_plug(s, a.level != 0, tarvik::sim::monotonic_ns(), tarvik::sim::process_id());
            } else {
                s->driver_present = a.level != 0 ? 1 : 0;
            }
            break;
        }
        default: break;
    }
    if (result >= 0 && !faulted) return "";
    return board::refused_text(a, faulted);
}

// Why the port cannot be reached, for the status bar: the reason and the
// diagnosis' first finding (gathered only when reachability changes).
void diagnose_into(board::Health *h, bool no_access) {
    h->no_access = no_access;
    if (g_board.simulated) {
        board::simulated_driver_missing(h);
        return;
    }
    std::uint32_t error = 0;
    h->reason.clear();
    if (!cli::device_opens(&h->reason, &error) && h->reason.empty()) h->reason = "the device does not open";
    const cli::DriverFacts facts = cli::facts_now();
    const std::vector<cli::Finding> findings = cli::diagnose(facts);
    h->finding = findings.empty() ? "" : findings[0].text;
    h->remedy = findings.empty() ? "" : findings[0].remedy;
}

bool stopping() { return g_board.stopping != 0; }

// The first frame, made on the worker from the first sample while the
// window system makes the window: most of a first paint is text, and the
// window's making is tens of milliseconds in which its thread draws
// nothing.  The window's thread waits for it (take_first_frame) before it
// lays out, paints or ticks, and then owns the painter alone.
struct FirstFrame {
    HANDLE ready = NULL;  // set when the worker is done with it, made or not
    HANDLE sized = NULL;  // set once w and h are known (the screen's scale met)
    bool taken = false;   // the window's thread has waited for it
    bool used = false;    // its layout has been taken by a WM_SIZE
    int w = 1000, h = 700;  // the client area it is made for, which the window is made with: the
                            // design's size at the screen's scale, within the work area
    double dpi_scale = 1.0;
    board::Layout layout;
    board::Ui ui;  // the view at start, copied before the worker began
} g_first;

void make_first_frame();

// A client area of w x h at 96 DPI, at `scale`, no larger than the screen's
// work area leaves for it (its frame and title bar outside it).
SIZE scaled_size(int w, int h, double scale) {
    RECT work = {0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    const int most_w = work.right - work.left - (frame.right - frame.left);
    const int most_h = work.bottom - work.top - (frame.bottom - frame.top);
    SIZE out;
    out.cx = static_cast<int>(w * scale + 0.5);
    out.cy = static_cast<int>(h * scale + 0.5);
    if (most_w > 0 && out.cx > most_w) out.cx = std::max(w, most_w);
    if (most_h > 0 && out.cy > most_h) out.cy = std::max(h, most_h);
    return out;
}

void take_first_frame() {
    if (g_first.taken) return;
    WaitForSingleObject(g_first.ready, INFINITE);
    g_first.taken = true;
}

// A thread's CPU time so far, in ms.  (Under Wine another thread's reads 0
// once it has ended: the worker counts its own as it ends.)
double thread_cpu_ms(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0.0;
    const auto ms = [](const FILETIME &t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

DWORD WINAPI sample_loop(LPVOID) {
    // Whatever ends this thread, the window's thread is not left waiting
    // for a first frame; and its CPU time is kept for the figures.
    struct Done {
        ~Done() {
            g_board.worker_cpu_ms = thread_cpu_ms(GetCurrentThread());
            SetEvent(g_first.ready);
        }
    } done;
    // The screen first (its driver loads with the first use, some tens of
    // milliseconds under Wine): the scale the first frame is made at.
    {
        HDC screen = GetDC(NULL);
        const int dpi = screen != NULL ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen != NULL) ReleaseDC(NULL, screen);
        g_first.dpi_scale = dpi > 0 ? dpi / 96.0 : 1.0;
        const SIZE size = scaled_size(1000, 700, g_first.dpi_scale);
        g_first.w = size.cx;
        g_first.h = size.cy;
        SetEvent(g_first.sized);
    }
    // A capture: nothing to sample; the first frame is made from the file.
    if (!g_board.capture.empty()) {
        make_first_frame();
        return 0;
    }
    WaitForSingleObject(g_board.library_ready, INFINITE);
    if (stopping()) return 0;
    HWND window = NULL;  // known once CreateWindow has returned
    bool told = false;   // the window has heard of the registers
    const std::int64_t period = static_cast<std::int64_t>(g_board.interval_ms) * 1000000;
    const std::int64_t start = cli::timer::now_ns();
    bool was_reachable = true, first = true;
    std::uint64_t trace_cursor = 0;  // the simulated port's records read so far
    std::int64_t rate_said_at = 0;
    board::Registers posted;
    double rate = 0;
    // The samples taken and the time, once a second for the last four
    // seconds, for the rate (over one second, a millisecond's jitter moves
    // it by a tenth).
    struct Mark {
        std::int64_t taken, t;
    } marks[5];
    int marks_kept = 0;
    std::int64_t taken = 0;
    for (std::int64_t n = 0;; ++n) {
        // Sample n is due at start + n x interval: the rate does not drift.
        if (!cli::timer::wait_until_or_stopped(start + n * period, stopping)) return 0;
        std::vector<board::Action> actions;
        {
            Lock lock(&g_board.shared->lock);
            actions.swap(g_board.shared->actions);
        }
        std::string failure;
        for (const board::Action &a : actions) {
            const std::string refused = perform(a);
            if (!refused.empty()) failure = refused;
        }
        if (!failure.empty()) {
            {
                Lock lock(&g_board.shared->lock);
                g_board.shared->failure = failure;
            }
            if (window != NULL) PostMessageW(window, kSampled, 0, 0);
        }

        // Three reads: the registers at base, base + 1 and base + 2.
        board::Registers r;
        bool faulted = false, any_fault = false;
        int bytes[3];
        bool ok = true;
        for (unsigned i = 0; i < 3 && ok; ++i) {
            bytes[i] = cli::console::guarded_port_read(cli::lib().Read_Port_Bit, (g_board.base + i) & 0xFFFF, &faulted);
            any_fault |= faulted;
            ok = bytes[i] >= 0 && !faulted;
        }
        r.valid = ok;
        if (ok) {
            r.data = static_cast<std::uint8_t>(bytes[0]);
            r.status = static_cast<std::uint8_t>(bytes[1]);
            r.control = static_cast<std::uint8_t>(bytes[2]);
        }
        std::int64_t t = cli::timer::now_ns();
        ++taken;

        board::Bench bench;
        // On the simulated port: every change since the last sample, from the
        // trace, and the pins as they are now, read together under its lock.
        tarvik::sim::Trace changes;
        std::uint32_t pins_now = 0;
        bool traced = false;
        if (g_board.simulated) {
            tarvik::sim::SharedPcLock lock;
            if (const tarvik::sim::SharedState *s = lock.state()) {
                if (first) trace_cursor = s->trace_written;  // what came before is not the board's to show
                changes = tarvik::sim::read_trace_from(*s, trace_cursor, tarvik::sim::monotonic_ns());
                trace_cursor = changes.end;
                traced = s->port.base == g_board.base;
                pins_now = tarvik::sim::pin_levels(*s);
                bench.plugged = s->port.plugged;
                bench.driver_present = s->driver_present != 0;
                for (int pin = 1; pin <= board::kPins && pin <= tarvik::sim::ParallelPort::kLastPin; ++pin) {
                    bench.driven[static_cast<std::size_t>(pin)] = s->port.driven[static_cast<std::size_t>(pin)];
                }
            }
        }
        // In the trace's order: after every record read, so that the pins now
        // are the newest sample.
        if (traced) t = cli::timer::now_ns();
        board::Health health;
        bool changed = first || ok != was_reachable;
        {
            Lock lock(&g_board.shared->lock);
            health = g_board.shared->health;
        }
        if (changed && !ok) diagnose_into(&health, any_fault);
        health.simulated = g_board.simulated;
        health.base = g_board.base;
        health.reachable = ok;
        health.nothing_answers = board::nothing_answers(r);
        // The rate, said once a second (a figure that changed at every sample
        // would redraw the status bar each frame).
        if (first || t - rate_said_at >= 1000000000) {
            rate_said_at = t;
            if (marks_kept == 5) {
                std::copy(marks + 1, marks + 5, marks);
                --marks_kept;
            }
            marks[marks_kept++] = {taken, t};
            rate = board::achieved_rate(marks[marks_kept - 1].taken - marks[0].taken, marks[0].t, t);
        }
        health.rate_hz = rate;
        {
            Lock lock(&g_board.shared->lock);
            g_board.shared->now = r;
            g_board.shared->health = health;
            g_board.shared->bench = bench;
            board::History &history = g_board.shared->history;
            // Recorded whether the view is paused or not: a pause holds the
            // strip still, and what comes meanwhile is there to scroll to.
            if (traced && ok) {
                board::follow_trace(history, changes, r);
                history.push({t, board::registers_from_pins(pins_now, r)}, true);
            } else {
                history.push({t, board::as_seen(r)});
            }
            if (g_board.samples++ == 0) g_board.first_sample_ns = t;
            g_board.last_sample_ns = t;
        }
        // The first frame from the first sample (before the next is due).
        if (first) {
            make_first_frame();
            SetEvent(g_first.ready);
        }
        if (window == NULL && WaitForSingleObject(g_board.window_made, 0) == WAIT_OBJECT_0) {
            if (g_board.window == NULL) return 0;
            window = g_board.window;
        }
        // The window hears of a change of the registers at once; the rest it
        // sees at its own pace (a timer moves the strip eight times a
        // second): a message per sample would cost more than the sample.
        if (window != NULL && (!told || r.valid != posted.valid || r.data != posted.data || r.status != posted.status ||
                               r.control != posted.control)) {
            posted = r;
            told = true;
            PostMessageW(window, kSampled, 0, 0);
        }
        was_reachable = ok;
        first = false;
    }
}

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

// The oldest time the history holds (now when it holds none).
std::int64_t oldest_ns() {
    Lock lock(&g_board.shared->lock);
    const board::History &h = g_board.shared->history;
    return h.size() > 0 ? h.at(0).time_ns : board_now();
}

// The widest the strip zooms out to: the whole history, and at least the
// span it started with.
std::int64_t longest_span(std::int64_t now) { return std::max(g_board.span_ns, now - oldest_ns()); }

// The strip moves eight times a second, or once a column where a column
// lasts longer (a long span): a tick with nothing to draw still costs a
// wake-up.
void set_strip_timer(HWND window) {
    const board::Plot plot = board::strip_plot(g_board.layout, g_board.ui.span_ns, 0);
    SetTimer(window, 1, static_cast<UINT>(std::max<std::int64_t>(125, plot.column_ns / 1000000)), NULL);
}

void dispatch(HWND window, const board::Action &a) {
    switch (a.kind) {
        case board::Action::kNone: return;
        case board::Action::kRedraw: break;
        case board::Action::kPause:
            if (!g_board.capture.empty()) return;  // a capture stands still
            board::toggle_pause(g_board.ui, board_now());
            break;
        case board::Action::kScroll:
            board::scroll_view(g_board.ui, board_now(), oldest_ns(), a.level * g_board.ui.span_ns / 10);
            break;
        case board::Action::kZoom: {
            const std::int64_t now = board_now();
            // About the cursors, else the time under the mouse, else the right edge.
            const board::Plot plot = board::strip_plot(g_board.layout, g_board.ui.span_ns, board::view_end(g_board.ui, now));
            const std::int64_t anchor = board::zoom_anchor(g_board.ui, plot, now, g_board.ui.cursor_x);
            board::zoom_view(g_board.ui, now, oldest_ns(), longest_span(now), a.level, anchor);
            set_strip_timer(window);
            break;
        }
        case board::Action::kFit:
            board::fit_view(g_board.ui, board_now(), oldest_ns());
            set_strip_timer(window);
            break;
        case board::Action::kCursor: {
            // At the mouse, over the strip.
            const std::int64_t now = board_now();
            const board::Plot plot = board::strip_plot(g_board.layout, g_board.ui.span_ns, board::view_end(g_board.ui, now));
            if (!plot.area.contains(g_board.ui.cursor_x, plot.area.y)) return;
            (a.level == 0 ? g_board.ui.cursor_a_ns : g_board.ui.cursor_b_ns) = board::time_at_x(plot, g_board.ui.cursor_x);
            g_board.ui.focus = board::kStripFocus;
            break;
        }
        case board::Action::kOldest: board::view_oldest(g_board.ui, board_now(), oldest_ns()); break;
        case board::Action::kLive:
            // A capture's End is its end, and it stays held.
            if (g_board.capture.empty()) board::view_live(g_board.ui);
            else g_board.ui.view_end_ns = g_board.capture_end_ns;
            break;
        case board::Action::kSave: save_as(window); break;
        default: {
            if (!g_board.capture.empty()) {
                g_board.ui.message = "a capture is shown: there is no port to drive";
                break;
            }
            Lock lock(&g_board.shared->lock);
            g_board.shared->actions.push_back(a);
        }
    }
    InvalidateRect(window, NULL, FALSE);
}

// The board's font at `px` pixels (fixed pitch, so that a measure of a
// text at one size scales to every other).
HFONT board_font(int px) {
    return CreateFontW(-px, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Courier New");
}

// An off-screen bitmap in this process's memory, with the board's font:
// drawing there needs no trip to the display.
struct Surface {
    HDC dc = NULL;
    HBITMAP bitmap = NULL;
    HGDIOBJ old_bitmap = NULL, old_font = NULL;
    int w = 0, h = 0;

    void make(HDC screen, int width, int height, HFONT font) {
        w = width > 0 ? width : 1;
        h = height > 0 ? height : 1;
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        dc = CreateCompatibleDC(screen);
        bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
        old_bitmap = SelectObject(dc, bitmap);
        old_font = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
    }
    void release() {
        if (dc == NULL) return;
        SelectObject(dc, old_bitmap);
        SelectObject(dc, old_font);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        DeleteObject(bitmap);
        DeleteDC(dc);
        dc = NULL;
    }
};

// The frame's three layers (board/core's draw_board, the plot's columns
// and the overlay), their font and the brushes and pens by colour, made
// once per window size:
//   board  the board as last drawn, drawn again only when its draw list
//          changes (text is most of a frame's cost, and most of it never
//          changes);
//   ring   the plot's columns, column k at x = k mod width, so that as time
//          passes only the new columns are drawn, none moved;
//   back   the three composed, copied to the window in one go: no flicker
//          (as time passes, only the columns under the overlay and the
//          axis's row are composed here, the rest copied from the ring;
//          an overlay that stands where the window shows it is left there,
//          and only the plot around it is copied).
struct Painter {
    Surface back, board, ring;
    HFONT font = NULL;
    int text_height = 0;
    int w = 0, h = 0;
    board::Scene board_scene;  // the scene the board layer shows
    std::vector<board::Draw> board_list;  // and its draws
    bool board_valid = false;
    board::PlotRing plot_ring;
    // The window shows an overlay over the plot (the cursor's readout, a
    // message): the next frame puts the axis's row back as the board drew
    // it, and the ring's copy covers the rest.
    bool overlay_shown = false;
    // The columns of the axis's row that the window shows an overlay over
    // (the cursor's time), [first, second): a tick puts back only these.
    std::pair<int, int> axis_span{0, 0};
    std::vector<board::Draw> last_overlay;  // the overlay WM_PAINT drew last
    std::vector<std::pair<std::uint32_t, HBRUSH>> brushes;
    std::vector<std::pair<std::uint32_t, HPEN>> pens;

    static COLORREF rgb(std::uint32_t c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }
    HBRUSH brush(std::uint32_t c) {
        for (const auto &b : brushes) {
            if (b.first == c) return b.second;
        }
        brushes.push_back({c, CreateSolidBrush(rgb(c))});
        return brushes.back().second;
    }
    HPEN pen(std::uint32_t c) {
        for (const auto &p : pens) {
            if (p.first == c) return p.second;
        }
        pens.push_back({c, CreatePen(PS_SOLID, 1, rgb(c))});
        return pens.back().second;
    }
    void replay(HDC dc, const std::vector<board::Draw> &list, int dx, int dy) {
        replay(dc, list.data(), list.data() + list.size(), dx, dy);
    }
    void replay(HDC dc, const board::Draw *from, const board::Draw *to, int dx, int dy) {
        for (const board::Draw *each = from; each != to; ++each) {
            const board::Draw &d = *each;
            RECT r = {d.r.x + dx, d.r.y + dy, d.r.x + d.r.w + dx, d.r.y + d.r.h + dy};
            switch (d.kind) {
                case board::Draw::kFill: FillRect(dc, &r, brush(d.color)); break;
                case board::Draw::kFrame: FrameRect(dc, &r, brush(d.color)); break;
                case board::Draw::kLine: {
                    // Both ends drawn (GDI leaves the last pixel out).
                    SelectObject(dc, pen(d.color));
                    MoveToEx(dc, r.left, r.top, NULL);
                    const int step_x = d.r.w > 0 ? 1 : d.r.w < 0 ? -1 : 0, step_y = d.r.h > 0 ? 1 : d.r.h < 0 ? -1 : 0;
                    LineTo(dc, r.right + step_x + (d.r.w == 0 && d.r.h == 0 ? 1 : 0), r.bottom + step_y);
                    break;
                }
                case board::Draw::kText: {
                    // One line, aligned in its box and clipped to it (the
                    // layout gives every text a box it fits): no layout pass.
                    SetTextColor(dc, rgb(d.color));
                    const std::wstring text = cli::widen(d.text);
                    SetTextAlign(dc, (d.align < 0 ? TA_LEFT : d.align > 0 ? TA_RIGHT : TA_CENTER) | TA_TOP | TA_NOUPDATECP);
                    const int x = d.align < 0 ? r.left : d.align > 0 ? r.right : (r.left + r.right) / 2;
                    RECT clip = r;
                    if (d.clip.w > 0) {
                        const RECT also = {d.clip.x + dx, d.clip.y + dy, d.clip.x + d.clip.w + dx, d.clip.y + d.clip.h + dy};
                        if (!IntersectRect(&clip, &r, &also)) break;
                    }
                    ExtTextOutW(dc, x, r.top + (d.r.h - text_height) / 2, ETO_CLIPPED, &clip, text.c_str(),
                                static_cast<UINT>(text.size()), NULL);
                    break;
                }
            }
        }
    }
    // The overlay's opaque panels (a fill and the draws inside it, such as
    // the cursor's readout), kept drawn: while a panel's draws stay the
    // same, it is copied, not drawn again (its text is most of its cost).
    struct Panel {
        std::vector<board::Draw> draws;  // from the panel's corner
        Surface surface;
        unsigned made = 0;  // which drawing of the board's panels it holds
    };
    Panel panels[4];  // the last few, the oldest made again first
    unsigned next_panel = 0, panels_made = 0;
    // An overlay in pieces, in its order: a kept panel (its draws [from,
    // to) of the list), or one draw on its own.
    struct Piece {
        std::size_t from, to;
        const Panel *panel;
    };
    std::vector<Piece> pieces(const std::vector<board::Draw> &list) {
        std::vector<Piece> out;
        for (std::size_t i = 0; i < list.size();) {
            const board::Draw &fill = list[i];
            std::size_t end = i + 1;
            const auto inside = [&fill](const board::Rect &r) {
                return r.x >= fill.r.x && r.y >= fill.r.y && r.x + r.w <= fill.r.x + fill.r.w &&
                       r.y + r.h <= fill.r.y + fill.r.h;
            };
            if (fill.kind == board::Draw::kFill) {
                while (end < list.size() && inside(board::draw_box(list[end]))) ++end;
            }
            if (end - i < 3 || fill.r.w <= 0 || fill.r.h <= 0) {  // not worth keeping (a box with a text is)
                out.push_back({i, i + 1, nullptr});
                ++i;
                continue;
            }
            // A panel kept is found by its draws from its corner, compared
            // where they stand (no copy made for a frame that finds one).
            const auto moved = [&fill](board::Draw d) {
                d.r.x -= fill.r.x;
                d.r.y -= fill.r.y;
                if (d.clip.w > 0) {
                    d.clip.x -= fill.r.x;
                    d.clip.y -= fill.r.y;
                }
                return d;
            };
            const auto same_here = [&fill](const board::Draw &kept, const board::Draw &here) {
                const board::Rect &c = here.clip;
                return kept.kind == here.kind && kept.color == here.color && kept.align == here.align &&
                       kept.r.x == here.r.x - fill.r.x && kept.r.y == here.r.y - fill.r.y && kept.r.w == here.r.w &&
                       kept.r.h == here.r.h && kept.clip.w == c.w && kept.clip.h == c.h &&
                       (c.w <= 0 || (kept.clip.x == c.x - fill.r.x && kept.clip.y == c.y - fill.r.y)) &&
                       kept.text == here.text;
            };
            Panel *kept = nullptr;
            for (Panel &panel : panels) {
                if (panel.draws.size() == end - i &&
                    std::equal(panel.draws.begin(), panel.draws.end(), list.begin() + static_cast<std::ptrdiff_t>(i),
                               same_here)) {
                    kept = &panel;
                }
            }
            if (kept == nullptr) {
                std::vector<board::Draw> draws;
                for (std::size_t k = i; k < end; ++k) draws.push_back(moved(list[k]));
                kept = &panels[next_panel++ % 4];
                kept->surface.release();
                kept->surface.make(back.dc, fill.r.w, fill.r.h, font);
                replay(kept->surface.dc, draws, 0, 0);
                kept->draws.swap(draws);
                kept->made = ++panels_made;
            }
            out.push_back({i, end, kept});
            i = end;
        }
        return out;
    }
    void replay_overlay(HDC dc, const std::vector<board::Draw> &list, const std::vector<Piece> &in_pieces) {
        for (const Piece &piece : in_pieces) {
            const board::Draw &first = list[piece.from];
            if (piece.panel != nullptr) {
                BitBlt(dc, first.r.x, first.r.y, first.r.w, first.r.h, piece.panel->surface.dc, 0, 0, SRCCOPY);
            } else {
                replay(dc, &first, &first + 1, 0, 0);
            }
        }
    }
    // The overlay as opaque boxes where it lies (its kept panels and its
    // fills, with what each holds), or false when a draw of it is not one
    // (a line, a frame or a text on its own lets what is under it show).
    struct Cover {
        board::Rect r;
        const Panel *panel;  // or a fill
        unsigned made;
        std::uint32_t color;
        bool operator==(const Cover &o) const {
            return r.x == o.r.x && r.y == o.r.y && r.w == o.r.w && r.h == o.r.h && panel == o.panel && made == o.made &&
                   color == o.color;
        }
    };
    static bool covers(const std::vector<board::Draw> &list, const std::vector<Piece> &in_pieces, std::vector<Cover> *out) {
        out->clear();
        for (const Piece &piece : in_pieces) {
            const board::Draw &first = list[piece.from];
            if (piece.panel == nullptr && first.kind != board::Draw::kFill) return false;
            out->push_back({first.r, piece.panel, piece.panel != nullptr ? piece.panel->made : 0,
                            piece.panel != nullptr ? 0 : first.color});
        }
        return true;
    }
    // What the window shows over the plot, as the last frame drew it: the
    // overlay's boxes, known only when that overlay was all boxes.
    std::vector<Cover> shown;
    bool shown_known = false;
    void overlay_drawn(const std::vector<board::Draw> &list, const std::vector<Piece> &in_pieces) {
        shown_known = covers(list, in_pieces, &shown);
        overlay_shown = !list.empty();
    }
    void make(HDC screen, int width, int height, const board::Layout &layout, std::int64_t span_ns) {
        release();
        font = board_font(layout.font);
        back.make(screen, width, height, font);
        board.make(screen, width, height, font);
        const board::Plot plot = board::strip_plot(layout, span_ns, 0);
        ring.make(screen, plot.area.w, plot.area.h, font);
        TEXTMETRICW metrics;
        text_height = GetTextMetricsW(back.dc, &metrics) ? metrics.tmHeight : layout.font;
        w = width;
        h = height;
        board_valid = false;
        shown_known = false;
        plot_ring.reset();
    }
    void release() {
        back.release();
        board.release();
        ring.release();
        if (font != NULL) DeleteObject(font);
        font = NULL;
        for (Panel &panel : panels) {
            panel.surface.release();
            panel.draws.clear();
        }
        for (const auto &b : brushes) DeleteObject(b.second);
        for (const auto &p : pens) DeleteObject(p.second);
        brushes.clear();
        pens.clear();
        w = h = 0;
    }
};

Painter g_painter;

// Text widths at any font size, for the layout and the frame alike:
// measured once at 100 px in the board's font, and scaled (the font's
// widths grow with its size).
int layout_measure(const std::string &text, int font) {
    static HDC dc = NULL;
    static std::vector<std::pair<std::string, int>> at_100;
    if (dc == NULL) {
        dc = CreateCompatibleDC(NULL);
        SelectObject(dc, board_font(100));
    }
    int width = -1;
    for (const auto &m : at_100) {
        if (m.first == text) width = m.second;
    }
    if (width < 0) {
        const std::wstring wide = cli::widen(text);
        SIZE size = {0, 0};
        GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        width = static_cast<int>(size.cx);
        if (at_100.size() >= 256) at_100.clear();
        at_100.push_back({text, width});
    }
    return (width * font + 99) / 100 + 1;
}

// 1.5 at 144 DPI (the board is DPI-aware: its pixels are the screen's).
double dpi_scale(HWND window) {
    HDC dc = GetDC(window);
    const int dpi = dc != NULL ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc != NULL) ReleaseDC(window, dc);
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

// What a frame draws, read under the worker's lock: the scene, the plot's
// new columns and the overlay.  The columns are taken from the history in
// place, not from a copy of it: the worker waits that long for its next push.
struct FrameParts {
    board::Scene scene;
    board::Plot plot;
    board::PlotUpdate update;
    std::vector<board::Draw> columns, overlay;
    // Columns that repeat the one before them (those of the first range, if
    // any), copied from it in the ring: at ring x, count of them, from ring
    // x `from`.
    struct Copy {
        int x, count, from;
    } copy = {0, 0, 0};
};

// The plot's new columns into the ring: those that repeat the column before
// them copied from it (a few calls, where drawing them is one per row),
// the rest drawn.
void draw_columns(const FrameParts &f) {
    Painter &p = g_painter;
    const board::Rect &a = f.plot.area;
    if (f.copy.count > 0) {
        const FrameParts::Copy &c = f.copy;
        // The column once, then what is copied so far doubled (Wine's
        // StretchBlt costs more than these few BitBlts).
        BitBlt(p.ring.dc, c.x, 0, 1, a.h, p.ring.dc, c.from, 0, SRCCOPY);
        for (int done = 1; done < c.count; done *= 2) {
            BitBlt(p.ring.dc, c.x + done, 0, std::min(done, c.count - done), a.h, p.ring.dc, c.x, 0, SRCCOPY);
        }
    }
    p.replay(p.ring.dc, f.columns, -a.x, -a.y);
}

board::Scene scene_of(const board::Ui &ui) {
    board::Scene scene;
    scene.ui = ui;
    scene.now_ns = board_now();
    scene.measure = layout_measure;  // as the layout fitted the font
    Lock lock(&g_board.shared->lock);
    scene.registers = g_board.shared->now;
    scene.health = g_board.shared->health;
    scene.bench = g_board.shared->bench;
    return scene;
}

board::Scene scene_now() { return scene_of(g_board.ui); }

FrameParts frame_parts(const board::Scene &scene, const board::Layout &layout) {
    FrameParts f;
    f.scene = scene;
    f.plot = board::strip_plot(layout, scene.ui.span_ns, board::scene_view_end(scene));
    Lock lock(&g_board.shared->lock);
    board::History &history = g_board.shared->history;
    f.update = g_painter.plot_ring.update(f.plot, history.take_changed_from(), history);
    const int w = f.plot.area.w;
    for (const board::PlotUpdate::Range &r : f.update.ranges) {
        // The column before the first range is in the ring and drawn: the
        // oldest shown or newer, and no range's.
        const std::int64_t before = r.first - 1;
        if (&r == &f.update.ranges.front() && before >= f.plot.newest - w + 1 &&
            board::columns_repeat(f.plot, history, r.first, r.count)) {
            f.copy = {r.x, r.count, static_cast<int>(((before % w) + w) % w)};
        } else {
            board::draw_plot_columns(f.columns, f.plot, history, r.first, r.count, f.plot.area.x + r.x);
        }
    }
    f.scene.history = &history;
    f.overlay = board::draw_overlay(layout, f.scene, f.plot);
    f.scene.history = nullptr;
    return f;
}

// The plot's pixels in box `r` (window coordinates, inside the plot),
// copied from the ring to `dc` in place: the plot's oldest column is at
// ring x oldest_x, so a box that passes the ring's end is two copies.
void ring_to(HDC dc, const FrameParts &f, const board::Rect &r) {
    const board::Rect &a = f.plot.area;
    if (r.w <= 0 || r.h <= 0) return;
    const int ring_from = (f.update.oldest_x + r.x - a.x) % a.w;
    const int first = std::min(r.w, a.w - ring_from);
    BitBlt(dc, r.x, r.y, first, r.h, g_painter.ring.dc, ring_from, r.y - a.y, SRCCOPY);
    if (first < r.w) BitBlt(dc, r.x + first, r.y, r.w - first, r.h, g_painter.ring.dc, 0, r.y - a.y, SRCCOPY);
}

// The plot's columns from window x `from` to `to`.
void ring_to(HDC dc, const FrameParts &f, int from, int to) {
    ring_to(dc, f, board::Rect{from, f.plot.area.y, to - from, f.plot.area.h});
}

// The plot's new columns into the ring, and into `dc` the plot's columns
// from window x `from` to `to`, the axis's row as the board drew it (the
// cursor's time was over it) and the overlay.
void draw_plot(HDC dc, const FrameParts &f, int from, int to) {
    Painter &p = g_painter;
    draw_columns(f);
    ring_to(dc, f, from, to);
    const board::Rect &axis = f.plot.axis;
    BitBlt(dc, axis.x, axis.y, axis.w, axis.h, p.board.dc, axis.x, axis.y, SRCCOPY);
    const std::vector<Painter::Piece> pieces = p.pieces(f.overlay);
    p.replay_overlay(dc, f.overlay, pieces);
    p.overlay_drawn(f.overlay, pieces);
}

void note_frame(std::int64_t started) {
    if (!g_board.stats_file.empty()) {
        const double ms = static_cast<double>(cli::timer::now_ns() - started) / 1e6;
        g_board.paint_ms.push_back(ms);
        if (g_board.ui.paused) g_board.paused_paint_ms.push_back(ms);
    }
}

// A whole frame composed off screen: the board layer drawn again where it
// looks different (all of it the first time), and the plot and the
// overlays composed in `back` over it.  `changed` grows by what of the
// board layer changed; the result is the part composed in `back`.
RECT compose(const FrameParts &f, const board::Layout &layout, int w, int h, RECT *changed) {
    Painter &p = g_painter;
    if (!p.board_valid || !board::same_board(f.scene, p.board_scene)) {
        std::vector<board::Draw> list = board::draw_board(layout, f.scene);
        const std::vector<board::Rect> damaged =
            p.board_valid ? board::damage(p.board_list, list, w, h) : std::vector<board::Rect>{board::Rect{0, 0, w, h}};
        // Only where the board looks different: every draw that meets a
        // damaged box, clipped to them.
        HRGN clip = CreateRectRgn(0, 0, 0, 0);
        for (const board::Rect &r : damaged) {
            HRGN box = CreateRectRgn(r.x, r.y, r.x + r.w, r.y + r.h);
            CombineRgn(clip, clip, box, RGN_OR);
            DeleteObject(box);
            const RECT rect = {r.x, r.y, r.x + r.w, r.y + r.h};
            UnionRect(changed, changed, &rect);
        }
        SelectClipRgn(p.board.dc, clip);
        std::vector<board::Draw> again;
        for (const board::Draw &d : list) {
            for (const board::Rect &r : damaged) {
                if (board::overlaps(board::draw_box(d), r)) {
                    again.push_back(d);
                    break;
                }
            }
        }
        p.replay(p.board.dc, again, 0, 0);
        SelectClipRgn(p.board.dc, NULL);
        DeleteObject(clip);
        p.board_list.swap(list);
        p.board_scene = f.scene;
        p.board_valid = true;
    }
    // The plot and the overlays (where the last frame's lay, a message box
    // reaching above the plot, and where this one's lies) are composed in
    // `back` over the board layer; the rest of what changed goes to the
    // window straight from the board layer.  Each pixel is written once,
    // and no copy of the whole board passes through `back`.
    const board::Rect &a = f.plot.area;
    RECT composed = {a.x, a.y, a.x + a.w, f.plot.axis.y + f.plot.axis.h};
    const std::vector<board::Draw> *overlays[] = {&p.last_overlay, &f.overlay};
    for (const std::vector<board::Draw> *overlay : overlays) {
        for (const board::Draw &d : *overlay) {
            const board::Rect r = board::draw_box(d);
            const RECT rect = {r.x, r.y, r.x + r.w, r.y + r.h};
            UnionRect(&composed, &composed, &rect);
        }
    }
    p.last_overlay = f.overlay;
    BitBlt(p.back.dc, composed.left, composed.top, composed.right - composed.left, composed.bottom - composed.top,
           p.board.dc, composed.left, composed.top, SRCCOPY);
    draw_plot(p.back.dc, f, a.x, a.x + a.w);
    const board::Rect axis_rows{a.x, a.y + a.h, a.w, f.plot.axis.y + f.plot.axis.h - (a.y + a.h)};
    p.axis_span = board::columns_under(f.overlay, axis_rows);
    return composed;
}

// The first frame, on the worker: the layout for the window's first size,
// and the frame composed from the first sample (see FirstFrame).
void make_first_frame() {
    HDC screen = GetDC(NULL);
    g_first.layout = board::make_layout(g_first.w, g_first.h, g_first.dpi_scale, layout_measure);
    g_painter.make(screen, g_first.w, g_first.h, g_first.layout, g_first.ui.span_ns);
    RECT changed = {0, 0, 0, 0};
    compose(frame_parts(scene_of(g_first.ui), g_first.layout), g_first.layout, g_first.w, g_first.h, &changed);
    g_painter.shown_known = false;  // composed, but not yet in the window
    if (screen != NULL) ReleaseDC(NULL, screen);
}

// A whole frame for WM_PAINT: composed (the board drawn again only where
// it changed), then copied to the window.
void paint(HWND window) {
    take_first_frame();
    const std::int64_t started = cli::timer::now_ns();
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    const int w = client.right > 0 ? client.right : 1, h = client.bottom > 0 ? client.bottom : 1;
    Painter &p = g_painter;
    if (p.back.dc == NULL || p.w != w || p.h != h) p.make(dc, w, h, g_board.layout, g_board.ui.span_ns);
    const FrameParts f = frame_parts(scene_now(), g_board.layout);
    // The part of the window to copy: what was asked for, and what changed.
    RECT changed = ps.rcPaint;
    const RECT composed = compose(f, g_board.layout, w, h, &changed);
    UnionRect(&changed, &changed, &composed);
    const RECT around[] = {
        {changed.left, changed.top, changed.right, composed.top},         // above
        {changed.left, composed.bottom, changed.right, changed.bottom},   // below
        {changed.left, composed.top, composed.left, composed.bottom},     // left
        {composed.right, composed.top, changed.right, composed.bottom},   // right
    };
    for (const RECT &r : around) {
        if (r.right > r.left && r.bottom > r.top) {
            BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, p.board.dc, r.left, r.top, SRCCOPY);
        }
    }
    BitBlt(dc, composed.left, composed.top, composed.right - composed.left, composed.bottom - composed.top, p.back.dc,
           composed.left, composed.top, SRCCOPY);
    EndPaint(window, &ps);
    note_frame(started);
}

// As time passes and nothing else changes (and as the mouse moves over the
// strip): the new columns and the overlay, and only the strip copied to the
// window, the rest left as it is; a frame where anything else changed is
// painted as WM_PAINT paints.
void tick(HWND window, bool cursor_moved = false) {
    take_first_frame();
    const std::int64_t started = cli::timer::now_ns();
    Painter &p = g_painter;
    const board::Scene scene = scene_now();
    if (p.back.dc == NULL || !p.board_valid || !board::same_board(scene, p.board_scene)) {
        InvalidateRect(window, NULL, FALSE);
        return;
    }
    if (!cursor_moved) {
        // Nothing new to draw (a long span's column lasts many ticks, and a
        // sample that repeats the last changes nothing drawn): no frame.
        const board::Plot plot = board::strip_plot(g_board.layout, scene.ui.span_ns, board::scene_view_end(scene));
        Lock lock(&g_board.shared->lock);
        if (!p.plot_ring.would_change(plot, g_board.shared->history.changed_from())) return;
    }
    const FrameParts f = frame_parts(scene, g_board.layout);
    // The window's own DC (CS_OWNDC: kept, not fetched for every tick).
    static HDC dc = GetDC(window);
    const board::Rect &a = f.plot.area;
    const std::vector<Painter::Piece> pieces = p.pieces(f.overlay);
    std::vector<Painter::Cover> boxes;
    if (Painter::covers(f.overlay, pieces, &boxes) && p.shown_known && boxes == p.shown) {
        // The overlay is all opaque boxes, each where the window shows it
        // and as it shows it (the cursor at rest, its readout the same):
        // the new columns, and only the plot around the boxes copied; the
        // boxes, and the axis's row beneath, are left as they are.
        draw_columns(f);
        std::vector<board::Rect> over;
        for (const Painter::Cover &c : boxes) over.push_back(c.r);
        for (const board::Rect &r : board::uncovered(a, over)) ring_to(dc, f, r);
        note_frame(started);
        return;
    }
    const std::pair<int, int> under = board::columns_under(f.overlay, a);
    // The plot's columns under the overlay and the axis's row composed off
    // screen, the rest of the ring copied straight to the window: each pixel
    // is written once, so the window never shows the plot without what lies
    // over it.
    const bool composed = !f.overlay.empty() || p.overlay_shown;
    // Below the plot, the axis's row: only where the overlay lies over it
    // now or lay last (the axis itself holds still between ticks).
    const board::Rect axis_rows{a.x, a.y + a.h, a.w, f.plot.axis.y + f.plot.axis.h - (a.y + a.h)};
    const std::pair<int, int> in_axis = board::columns_under(f.overlay, axis_rows);
    std::pair<int, int> axis = in_axis;
    if (p.axis_span.first < p.axis_span.second) {
        axis = in_axis.first < in_axis.second ? std::make_pair(std::min(in_axis.first, p.axis_span.first),
                                                               std::max(in_axis.second, p.axis_span.second))
                                              : p.axis_span;
    }
    p.axis_span = in_axis;
    if (composed) {
        draw_columns(f);
        ring_to(p.back.dc, f, under.first, under.second);
        BitBlt(p.back.dc, axis.first, axis_rows.y, axis.second - axis.first, axis_rows.h, p.board.dc, axis.first,
               axis_rows.y, SRCCOPY);
        p.replay_overlay(p.back.dc, f.overlay, pieces);
    } else {
        draw_columns(f);
    }
    p.overlay_drawn(f.overlay, pieces);
    ring_to(dc, f, a.x, under.first);
    BitBlt(dc, under.first, a.y, under.second - under.first, a.h, p.back.dc, under.first, a.y, SRCCOPY);
    ring_to(dc, f, under.second, a.x + a.w);
    if (composed && axis.first < axis.second) {
        BitBlt(dc, axis.first, axis_rows.y, axis.second - axis.first, axis_rows.h, p.back.dc, axis.first, axis_rows.y,
               SRCCOPY);
    }
    note_frame(started);
}

// The benchmark's figures: the samples taken and the rate achieved, and
// how long each frame took to paint (median and maximum, in ms).
void write_stats() {
    std::vector<double> paint = g_board.paint_ms, paused = g_board.paused_paint_ms;
    std::sort(paint.begin(), paint.end());
    std::sort(paused.begin(), paused.end());
    std::size_t history = 0;
    {
        Lock lock(&g_board.shared->lock);
        history = g_board.shared->history.size();
    }
    const double seconds = static_cast<double>(g_board.last_sample_ns - g_board.first_sample_ns) / 1e9;
    // And the view as it was left, with what its cursors measured.
    const board::Ui &ui = g_board.ui;
    const auto cursor = [](std::int64_t t) { return t == board::kNoCursor ? std::string("null") : std::to_string(t); };
    char paused_text[128];
    std::snprintf(paused_text, sizeof paused_text, "{\"count\": %u, \"median\": %.3f, \"max\": %.3f}",
                  static_cast<unsigned>(paused.size()), paused.empty() ? 0.0 : paused[paused.size() / 2],
                  paused.empty() ? 0.0 : paused.back());
    const std::string view = "{\"paused\": " + std::string(ui.paused ? "true" : "false") +
                             ", \"history_samples\": " + std::to_string(history) + ", \"paused_paint_ms\": " + paused_text +
                             ", \"span_ns\": " + std::to_string(ui.span_ns) + ", \"cursor_a_ns\": " + cursor(ui.cursor_a_ns) +
                             ", \"cursor_b_ns\": " + cursor(ui.cursor_b_ns) + ", \"message\": " + cli::json_string(ui.message) + "}";
    std::vector<char> text(view.size() + 512);
    std::snprintf(text.data(), text.size(),
                  "{\"samples\": %lld, \"seconds\": %.3f, \"rate_hz\": %.3f, \"requested_hz\": %.3f,\n"
                  " \"paint_ms\": {\"count\": %u, \"median\": %.3f, \"max\": %.3f},\n"
                  " \"view\": %s,\n"
                  " \"cpu_ms\": {\"sampling\": %.1f, \"window\": %.1f}}\n",
                  static_cast<long long>(g_board.samples), seconds,
                  seconds > 0 ? static_cast<double>(g_board.samples - 1) / seconds : 0.0,
                  1000.0 / g_board.interval_ms, static_cast<unsigned>(paint.size()),
                  paint.empty() ? 0.0 : paint[paint.size() / 2], paint.empty() ? 0.0 : paint.back(), view.c_str(),
                  g_board.worker_cpu_ms, thread_cpu_ms(GetCurrentThread()));
    cli::write_file_whole(g_board.stats_file, text.data(), "the figures");
}

board::Registers current() {
    Lock lock(&g_board.shared->lock);
    return g_board.shared->now;
}

board::Bench bench_now() {
    Lock lock(&g_board.shared->lock);
    return g_board.shared->bench;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_GETMINMAXINFO: {
            // No smaller than 800 x 560 of client area (at the screen's
            // scale, within its work area), where everything fits.
            const SIZE least = scaled_size(800, 560, dpi_scale(window));
            RECT r = {0, 0, least.cx, least.cy};
            AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
            MINMAXINFO *info = reinterpret_cast<MINMAXINFO *>(l);
            info->ptMinTrackSize.x = r.right - r.left;
            info->ptMinTrackSize.y = r.bottom - r.top;
            return 0;
        }
        case WM_PAINT: paint(window); return 0;
        case WM_SIZE: {
            // The first size is most often the one the first frame was made
            // for: its layout, as it was drawn with; else the painter's
            // layers are made again at the first paint.
            take_first_frame();
            const double scale = dpi_scale(window);
            if (!g_first.used && LOWORD(l) == g_first.w && HIWORD(l) == g_first.h && scale == g_first.dpi_scale) {
                g_board.layout = g_first.layout;
            } else {
                g_board.layout = board::make_layout(LOWORD(l), HIWORD(l), scale, layout_measure);
                if (!g_first.used) g_painter.release();
            }
            g_first.used = true;
            set_strip_timer(window);
            // Every pixel drawn again: nothing of the old size is left.
            InvalidateRect(window, NULL, FALSE);
            return 0;
        }
        case kSampled: {
            // A refused write, and a change of the pins, show at once.
            {
                Lock lock(&g_board.shared->lock);
                if (!g_board.shared->failure.empty()) {
                    g_board.ui.message.swap(g_board.shared->failure);
                    g_board.shared->failure.clear();
                    InvalidateRect(window, NULL, FALSE);
                }
            }
            static board::Registers shown;
            const board::Registers now = current();
            if (now.valid != shown.valid || now.data != shown.data || now.status != shown.status ||
                now.control != shown.control) {
                shown = now;
                InvalidateRect(window, NULL, FALSE);
            }
            return 0;
        }
        case WM_TIMER:
            // The strip moves eight times a second.
            tick(window);
            return 0;
        case WM_MOUSEWHEEL: {
            // Over the strip: the wheel scrolls, with Ctrl it zooms.
            POINT at = {static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
            ScreenToClient(window, &at);
            const board::Plot plot = board::strip_plot(g_board.layout, g_board.ui.span_ns, 0);
            if (!plot.area.contains(at.x, at.y)) return 0;
            const int notches = static_cast<short>(HIWORD(w)) / WHEEL_DELTA;
            if (notches == 0) return 0;
            board::Action a;
            a.kind = (LOWORD(w) & MK_CONTROL) != 0 ? board::Action::kZoom : board::Action::kScroll;
            a.level = notches > 0 ? 1 : -1;
            if (a.kind == board::Action::kScroll) a.level = -a.level;  // the wheel away: back in time
            g_board.ui.cursor_x = at.x;
            dispatch(window, a);
            return 0;
        }
        case WM_LBUTTONUP: {
            if (!g_drag.active) return 0;
            ReleaseCapture();
            g_drag.active = false;
            if (g_drag.moved || g_drag.cursor >= 0) return 0;
            // A click on the strip, not a drag: cursor A, or with Shift B, at
            // the column clicked; the row clicked is the one whose edges count.
            const int x = static_cast<short>(LOWORD(l)), y = static_cast<short>(HIWORD(l));
            const std::int64_t now = board_now();
            const board::Plot plot = board::strip_plot(g_board.layout, g_board.ui.span_ns, board::view_end(g_board.ui, now));
            const std::int64_t t = board::time_at_x(plot, x);
            if ((w & MK_SHIFT) != 0) {
                g_board.ui.cursor_b_ns = t;
            } else {
                g_board.ui.cursor_a_ns = t;
            }
            if (plot.row_h > 0) g_board.ui.cursor_row = std::max(0, std::min(board::kLineCount, (y - plot.strip_y) / plot.row_h));
            g_board.ui.focus = board::kStripFocus;
            InvalidateRect(window, NULL, FALSE);
            return 0;
        }
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE: {
            // The cursor over the plot: its time and levels, drawn at once.
            const board::Plot plot = board::strip_plot(g_board.layout, g_board.ui.span_ns, 0);
            const int x = static_cast<short>(LOWORD(l)), y = static_cast<short>(HIWORD(l));
            if (message == WM_MOUSEMOVE && g_drag.active && g_drag.cursor >= 0) {
                // Dragging a cursor: it follows the mouse, within the plot.
                const board::Plot view =
                    board::strip_plot(g_board.layout, g_board.ui.span_ns, board::view_end(g_board.ui, board_now()));
                const int at = std::max(view.area.x, std::min(view.area.x + view.area.w - 1, static_cast<int>(x)));
                (g_drag.cursor == 0 ? g_board.ui.cursor_a_ns : g_board.ui.cursor_b_ns) = board::time_at_x(view, at);
                g_drag.moved = true;
                InvalidateRect(window, NULL, FALSE);
            } else if (message == WM_MOUSEMOVE && g_drag.active) {
                // Dragging the strip moves the history under the mouse.
                if (std::abs(x - g_drag.from_x) >= 3) g_drag.moved = true;
                if (g_drag.moved && x != g_drag.last_x) {
                    board::scroll_view(g_board.ui, board_now(), oldest_ns(),
                                       static_cast<std::int64_t>(g_drag.last_x - x) * plot.column_ns);
                    g_drag.last_x = x;
                    InvalidateRect(window, NULL, FALSE);
                }
            }
            const int cursor = message == WM_MOUSEMOVE && plot.area.contains(x, y) ? x : -1;
            if (message == WM_MOUSEMOVE && cursor >= 0 && g_board.ui.cursor_x < 0) {
                TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, window, 0};
                TrackMouseEvent(&track);
            }
            if (cursor != g_board.ui.cursor_x) {
                g_board.ui.cursor_x = cursor;
                tick(window, true);
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            const int x = static_cast<short>(LOWORD(l)), y = static_cast<short>(HIWORD(l));
            if (board::strip_plot(g_board.layout, g_board.ui.span_ns, 0).area.contains(x, y)) {
                // A click or a drag, told apart when the button comes up; a
                // press on a cursor takes hold of it.
                const board::Plot view =
                    board::strip_plot(g_board.layout, g_board.ui.span_ns, board::view_end(g_board.ui, board_now()));
                g_drag = {true, false, x, x, board::cursor_at(g_board.ui, view, x)};
                if (g_drag.cursor >= 0) g_board.ui.focus = board::kStripFocus;
                SetCapture(window);
                return 0;
            }
            const board::Hit hit = board::hit_test(g_board.layout, x, y, g_board.simulated);
            dispatch(window, board::on_click(g_board.ui, hit, current(), bench_now()));
            return 0;
        }
        case WM_KEYDOWN: {
            board::Key key;
            switch (w) {
                case VK_TAB: key = GetKeyState(VK_SHIFT) < 0 ? board::Key::kBackTab : board::Key::kTab; break;
                case VK_LEFT: key = board::Key::kLeft; break;
                case VK_RIGHT: key = board::Key::kRight; break;
                case VK_UP: key = board::Key::kUp; break;
                case VK_DOWN: key = board::Key::kDown; break;
                case VK_SPACE: key = board::Key::kSpace; break;
                case VK_RETURN: key = board::Key::kEnter; break;
                case VK_ESCAPE: key = board::Key::kEscape; break;
                case VK_BACK: key = board::Key::kBackspace; break;
                case VK_HOME: key = board::Key::kHome; break;
                case VK_END: key = board::Key::kEnd; break;
                default: return DefWindowProcW(window, message, w, l);
            }
            dispatch(window, board::on_key(g_board.ui, key, 0, current(), bench_now(), &g_board.layout));
            return 0;
        }
        case WM_CHAR:
            if ((w > 0x20 && w < 0x7F) || w == 0x01) {  // (0x01: Ctrl+A)
                dispatch(window, board::on_key(g_board.ui, board::Key::kChar, static_cast<char>(w), current(), bench_now()));
            }
            return 0;
        case WM_CLOSE:
            // The strip is written while the board still samples: if it
            // cannot be, the window stays, says so, and offers Save VCD; a
            // second close leaves it unsaved, and the board exits 1.
            if (!g_board.vcd_on_close.empty() && !g_board.close_refused) {
                const std::string error = write_vcd(g_board.vcd_on_close);
                if (!error.empty()) {
                    g_board.close_refused = true;
                    g_board.exit_code = cli::kFailed;
                    g_board.ui.message = error + ": Save VCD (s) saves it elsewhere; closing again leaves it unsaved";
                    tell("tarvik-board: " + error, 1);
                    InvalidateRect(window, NULL, FALSE);
                    return 0;
                }
            }
            InterlockedExchange(&g_board.stopping, 1);
            WaitForSingleObject(g_board.worker, 5000);
            if (!g_board.stats_file.empty()) write_stats();
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            take_first_frame();
            g_painter.release();
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcW(window, message, w, l);
    }
}

}  // namespace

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
    if (parsed.has("--open")) {
        for (const char *port_only : {"--sim", "--base", "--interval"}) {
            if (parsed.has(port_only)) {
                return tell("tarvik-board: --open shows a file, not a port: " + std::string(port_only) +
                                " does not go with it",
                            cli::kUsage);
            }
        }
        const std::string path = parsed.options.at("--open");
        const std::string refused = open_capture(path, &capture);
        if (!refused.empty()) return tell("tarvik-board: cannot open '" + path + "': " + refused, cli::kUsage);
        g_board.capture = path;
        g_board.capture_end_ns = capture.end_ns;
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
    if (capture.history) {
        // The capture, paused, the whole of it in view, its times told
        // from its start; no port is read (every pin unknown), and the
        // status bar names the file.
        shared.history = std::move(*capture.history);
        shared.health.reachable = true;
        g_board.span_ns = std::max(board::kMinSpanNs, capture.end_ns - capture.first_ns);
        g_board.ui.span_ns = g_board.span_ns;
        g_board.ui.paused = true;
        g_board.ui.view_end_ns = capture.end_ns;
        g_board.ui.pause_ns = capture.first_ns;
        g_board.ui.capture = board::capture_line(g_board.capture, capture);
    }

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
    const std::wstring title = cli::widen(g_board.capture.empty() ? board::window_title(g_board.simulated, g_board.base)
                                                                   : "tarvik-board - " + g_board.capture + " (capture)");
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
