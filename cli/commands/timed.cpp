// The timed port commands: pulse (one line) and trigger (an event code on
// the data lines).  Both run their pulses through one engine on the timing
// core: the timer resolution raised and the priority time-critical for the
// run, each edge's time taken right after the write that makes it, each
// call issued early by the shortest latency measured, so that no pulse and
// no gap comes out shorter than asked.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/line_names.h"
#include "core/numbers.h"
#include "core/timing.h"
#include "groups.h"
#include "windows/console.h"
#include "windows/library.h"
#include "windows/timer.h"

namespace cli {
namespace port {

namespace {

struct PulseRun {
    std::vector<double> onset_us;  // each leading edge, from the first
    std::vector<double> width_us;  // edge to edge
    // What each width can have been, from when the calls that made its two
    // edges began and ended: each edge lies somewhere within its call
    // (early_issue_ns).
    std::vector<double> width_min_us, width_max_us;
    std::vector<double> gap_us;    // each trailing edge to the next leading one
    bool failed = false;           // an export returned -1
    bool interrupted = false;      // Ctrl+C: between pulses, or a second one in the middle of one
    double resolution_ms = 0;      // the timer resolution in effect
};

// `open` makes each pulse's leading edge and `close` its trailing one;
// each returns false when its export failed.  `gap_ns` runs from a pulse's
// trailing edge to the next one's leading edge.
template <typename Open, typename Close>
PulseRun run_pulses(Open open, Close close, std::int64_t width_ns, std::int64_t gap_ns, unsigned long count) {
    PulseRun run;
    console::catch_interrupt();
    const timer::FineResolution fine;
    const timer::RaisedPriority priority;
    run.resolution_ms = static_cast<double>(timer::resolution_ns()) / 1e6;
    // A first call into a library pays its one-time set-up; these, which
    // touch no port, pay it before the first edge.
    for (int i = 0; i < 3; ++i) lib().Test_Tarvik();
    // Where in a call its write lies is not known: no call is issued
    // early, so that no code and no gap comes out short.
    const std::int64_t early = early_issue_ns(kAfterWriteNotKnown);
    std::int64_t first = 0, next = timer::now_ns(), trailing = 0;
    for (unsigned long n = 0; n < count; ++n) {
        if (n > 0 && !timer::wait_until(next - early, true, true)) {
            run.interrupted = true;
            break;
        }
        const std::int64_t call = timer::now_ns();
        if (!open()) {
            run.failed = true;
            break;
        }
        const std::int64_t leading = timer::now_ns();
        if (n == 0) first = leading;
        if (n > 0) run.gap_us.push_back(static_cast<double>(leading - trailing) / 1000);
        // A second Ctrl+C ends the hold early, and the closing write is
        // still made.
        if (!timer::wait_until_or_urgent(leading + width_ns - early)) run.interrupted = true;
        const std::int64_t closing = timer::now_ns();
        if (!close()) {
            run.failed = true;
            // The code is on the lines: it counts, its end unknown.
            run.onset_us.push_back(static_cast<double>(leading - first) / 1000);
            break;
        }
        trailing = timer::now_ns();
        run.onset_us.push_back(static_cast<double>(leading - first) / 1000);
        run.width_us.push_back(static_cast<double>(trailing - leading) / 1000);
        run.width_min_us.push_back(static_cast<double>(closing + early - leading) / 1000);
        run.width_max_us.push_back(static_cast<double>(trailing - call) / 1000);
        if (run.interrupted) break;
        next = trailing + gap_ns;
    }
    return run;
}

// The runs whose bounds say they were off: shorter than asked even at
// their longest, or longer than the tolerance even at their shortest.
unsigned off_target(const PulseRun &run, double asked_us) {
    unsigned off = 0;
    for (std::size_t i = 0; i < run.width_min_us.size(); ++i) {
        if (run.width_max_us[i] < asked_us || run.width_min_us[i] > asked_us + width_tolerance_us(asked_us)) ++off;
    }
    return off;
}

// The widths line, the bounds line, the resolution line, and a note when
// some were off; `noun` is "pulse" or "code".
void print_widths(const PulseRun &run, double asked_us, const char *noun) {
    const WidthSummary s = summarise_widths(run.width_us, asked_us);
    print("achieved width: min %.1f us, median %.1f us, 99th percentile %.1f us, max %.1f us\n", s.min,
          s.median, s.p99, s.max);
    if (!run.width_min_us.empty()) {
        print("width bounds: every %s at least %.1f us, none over %.1f us\n", noun,
              *std::min_element(run.width_min_us.begin(), run.width_min_us.end()),
              *std::max_element(run.width_max_us.begin(), run.width_max_us.end()));
    }
    print("timer resolution in effect: %.1f ms\n", run.resolution_ms);
    const unsigned off = off_target(run, asked_us);
    if (off > 0) {
        print("note: %u of %u %ss were shorter than asked or more than %.1f us longer\n", off,
              static_cast<unsigned>(run.width_us.size()), noun, width_tolerance_us(asked_us));
    }
    if (run.interrupted) {
        const std::size_t n = run.width_us.size();
        print("stopped by Ctrl+C after %u %s%s\n", static_cast<unsigned>(n), noun, n == 1 ? "" : "s");
    }
}

// The driver went away in the middle of a run: what was sent before.
std::string lost_text(const Parsed &p, const PulseRun &run, const char *noun) {
    const std::size_t sent = run.onset_us.size();
    if (sent == 0) return unreachable_text(p);
    const bool left_on = run.width_us.size() < sent;
    std::string text = std::string(port::on_simulated_port(p) ? "the simulated driver" : "the giveio driver") +
                       " went away in the middle of the run: " + std::to_string(sent) + " " + noun +
                       (sent == 1 ? " was" : "s were") + " sent before it did" +
                       (left_on ? ", the last one left on, since its reset could not be written" : "") +
                       ", and nothing after; " +
                       (port::on_simulated_port(p) ? "'tarvik sim driver present' brings it back"
                                                   : "'tarvik driver status' says why");
    return text;
}

}  // namespace

int pulse(const Context &c) {
    const tarvik::lines::Line &line = *find_line(c.parsed.args[0]);
    const Number width = c.parsed.number_or("--width", 1000);
    const Number count = c.parsed.number_or("--count", 1);
    const Number gap = c.parsed.number_or("--gap", 1000);
    const Library::Exports &e = lib().of(line);
    const int rest = e.read(c.base);
    if (rest < 0) return driver_unreachable(c.parsed);
    const LineExport to_pulse = rest == 1 ? e.off : e.on;
    const LineExport to_rest = rest == 1 ? e.on : e.off;
    const unsigned base = c.base;
    const PulseRun run = run_pulses([&] { return to_pulse(base) >= 0; }, [&] { return to_rest(base) >= 0; },
                                    static_cast<std::int64_t>(width) * 1000, static_cast<std::int64_t>(gap) * 1000,
                                    count);
    if (run.failed && run.onset_us.empty()) return driver_unreachable(c.parsed);
    print("%s (pin %d): %u pulse%s %s for %u us, from %s\n", line.name, line.pin,
          static_cast<unsigned>(run.width_us.size()), run.width_us.size() == 1 ? "" : "s",
          rest == 1 ? "low" : "high", static_cast<unsigned>(width), rest == 1 ? "high" : "low");
    print_widths(run, width, "pulse");
    if (run.failed) return fail(c.parsed, lost_text(c.parsed, run, "pulse"));
    return kSuccess;
}

std::string trigger_usage(const Parsed &p) {
    const Number reset = p.number_or("--reset", 0);
    const bool previous = p.has("--reset") && p.options.at("--reset") == "previous";
    if (previous || reset != p.numbers.at("CODE")) return "";
    char text[120];
    std::snprintf(text, sizeof text, "CODE 0x%02X is the reset value: writing it would make no edge (nothing was written)",
                  static_cast<unsigned>(reset));
    return text;
}

int trigger(const Context &c) {
    const Parsed &p = c.parsed;
    const unsigned code = p.numbers.at("CODE");
    const Number width = p.number_or("--width", 5000);
    const Number count = p.number_or("--count", 1);
    const Number gap = p.number_or("--gap", 1000);
    const bool json = p.has("--json");
    // --reset: a byte, or 'previous' (trigger_usage has checked a byte).
    const bool previous = p.has("--reset") && p.options.at("--reset") == "previous";
    Number reset = previous ? 0 : p.number_or("--reset", 0);
    const unsigned base = c.base;
    if (previous) {
        const int byte = lib().Read_Port_Bit(base);
        if (byte < 0) return driver_unreachable(p);
        reset = static_cast<Number>(byte);
    }
    if (reset == code) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "CODE 0x%02X is the reset value%s: writing it would make no edge (nothing was written)",
                      code, previous ? " (the data lines hold it now)" : "");
        return fail(p, text, kUsage);
    }
    const PulseRun run = run_pulses([&] { return lib().Write_Port_Bit(base, code) >= 0; },
                                    [&] { return lib().Write_Port_Bit(base, reset) >= 0; },
                                    static_cast<std::int64_t>(width) * 1000, static_cast<std::int64_t>(gap) * 1000,
                                    count);
    if (json) {
        // The codes sent, also when the driver went away in the middle; then
        // with the error and what tarvik.dll wrote.  Every time in
        // microseconds, to a tenth.
        const WidthSummary s = summarise_widths(run.width_us, width);
        print("{\"code\": %u, \"reset\": %u, \"width_asked_us\": %u, \"gap_asked_us\": %u, \"count\": %u, "
              "\"interrupted\": %s,\n"
              " \"timer_resolution_ms\": %.1f,\n"
              " \"widths_us\": {\"min\": %.1f, \"median\": %.1f, \"p99\": %.1f, \"max\": %.1f}, \"off\": %u,\n"
              " \"codes\": [",
              code, static_cast<unsigned>(reset), static_cast<unsigned>(width), static_cast<unsigned>(gap),
              static_cast<unsigned>(run.onset_us.size()), run.interrupted ? "true" : "false", run.resolution_ms,
              s.min, s.median, s.p99, s.max, off_target(run, width));
        const auto us = [&](double v) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", v);
            return std::string(text);
        };
        for (std::size_t i = 0; i < run.onset_us.size(); ++i) {
            const bool whole = i < run.width_us.size();
            print("%s\n  {\"code\": %u, \"onset_us\": %s, \"width_us\": %s, \"width_min_us\": %s, "
                  "\"width_max_us\": %s, \"gap_before_us\": %s%s}",
                  i == 0 ? "" : ",", code, us(run.onset_us[i]).c_str(), whole ? us(run.width_us[i]).c_str() : "null",
                  whole ? us(run.width_min_us[i]).c_str() : "null", whole ? us(run.width_max_us[i]).c_str() : "null",
                  i == 0 ? "null" : us(run.gap_us[i - 1]).c_str(), whole ? "" : ", \"still_on\": true");
        }
        if (!run.failed) {
            print("\n]}\n");
            return kSuccess;
        }
        const std::string library = console::library_output();
        print("\n],\n \"error\": %s%s}\n", json_string(lost_text(p, run, "code")).c_str(),
              library.empty() ? "" : (", \"library_output\": " + json_string(library)).c_str());
        flush_output();
        return kFailed;
    }
    if (run.failed && run.onset_us.empty()) return driver_unreachable(p);
    print("D7..D0 (pins 9..2): %u code%s 0x%02X for %u us, each reset to 0x%02X%s\n",
          static_cast<unsigned>(run.width_us.size()), run.width_us.size() == 1 ? "" : "s", code,
          static_cast<unsigned>(width), static_cast<unsigned>(reset), previous ? " (the value before)" : "");
    print_widths(run, width, "code");
    if (run.failed) return fail(p, lost_text(p, run, "code"));
    return kSuccess;
}

}  // namespace port
}  // namespace cli
