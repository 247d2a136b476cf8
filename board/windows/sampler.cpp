// The worker thread: every call into tarvik.dll is made here, sampling on
// a deadline (the port's three registers, and on the simulated port every
// change from its trace), and the actions the window asks for, between
// samples; and why the port cannot be reached, when it cannot.
#include "front.h"

namespace front {

namespace {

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

}  // namespace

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

        {
            Lock lock(&g_board.shared->lock);
            health = g_board.shared->health;
        }
        if (board::diagnose_now(first, was_reachable, ok)) diagnose_into(&health, any_fault);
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

}  // namespace front
