// What the rooms of tarvik-board's Windows front end share: the state
// the worker and the window hold under one lock, the first frame, and the
// functions each room gives the others.  The rooms:
//   main.cpp     the program's options, its words to the user, start-up
//   sampler.cpp  the worker thread: every call into tarvik.dll, sampling on
//                a deadline, the actions the window asks for
//   files.cpp    the strip saved as a value change dump, a capture opened
//   painter.h    the frame's layers off screen, and GDI's replay of the
//                drawing commands into them
//   frames.cpp   what a frame draws, composed and copied to the window; the
//                first frame; the benchmark's figures
//   window.cpp   the window's messages, turned into actions (board/core)
// The rules themselves (layout, input, history, view, drawing commands)
// are board/core's, free of Windows.
#ifndef TARVIK_BOARD_FRONT_H
#define TARVIK_BOARD_FRONT_H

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
#include "windows/open_files.h"
#include "windows/text.h"
#include "windows/timer.h"

#ifndef TARVIK_VERSION
#define TARVIK_VERSION "unknown"
#endif

namespace front {

const UINT kSampled = WM_APP + 1;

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
};

// main.cpp
extern Board g_board;
// The board's now: the clock's, or where it shows a capture, the capture's
// last time stamp (the file's own clock, which stands still).
std::int64_t board_now();
// A line on stderr when there is one (a console, a pipe); false if not.
bool to_stderr(const std::string &text);
// Words for the user: on stderr when there is one, else in a message box.
int tell(const std::string &text, int code);

// sampler.cpp
DWORD WINAPI sample_loop(LPVOID);
// A thread's CPU time so far, in ms.
double thread_cpu_ms(HANDLE thread);

// files.cpp
std::string vcd_text();
// "" when the strip is in place at `path`, whole; else why not.
std::string write_vcd(const std::string &path);
// Save VCD: the file dialog, then the strip written where it says.
void save_as(HWND window);
// --open: the capture at `path` (UTF-8) read whole into `capture`; "" when
// it was, else why not.
std::string open_capture(const std::string &path, board::Capture *capture);
// The capture shown in place of the port, paused, the whole of it in view,
// its times told from its start; no port is read (every pin unknown) or
// driven, and the status bar names the file.  The history is taken from
// `capture`.  With the worker sampling, call it on the window's thread
// once the worker has ended.
void show_capture(const std::string &path, board::Capture *capture);
// Open (o): a capture chosen in the file dialog, shown in place of the
// port (sampling ends), or, where it cannot be read, the reason said.
void open_in_window(HWND window);
// The window's title: the port and library, or the capture shown.
std::string board_title();

// frames.cpp
extern FirstFrame g_first;
void take_first_frame();
void make_first_frame();
int layout_measure(const std::string &text, int font);
// 1.5 at 144 DPI (the board is DPI-aware: its pixels are the screen's).
double dpi_scale(HWND window);
void paint(HWND window);
void tick(HWND window, bool cursor_moved = false);
void write_stats();
// The painter's layers let go (the window's size changed, or it closes).
void release_painter();

// window.cpp
SIZE scaled_size(int w, int h, double scale);
std::int64_t oldest_ns();
std::int64_t longest_span(std::int64_t now);
void set_strip_timer(HWND window);
void dispatch(HWND window, const board::Action &a);
board::Registers current();
board::Bench bench_now();
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);

}  // namespace front

#endif
