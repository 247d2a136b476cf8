// tarvik sim ...: the other end of the cable for the simulated port that
// every program using bin\sim\tarvik.dll shares.  What a program would do
// (set, read, write, data, selftest, pulse) goes through the simulated
// DLL's exports; what the attached device and the bench do (drive, plug,
// driver, base, reset) and what an observer sees (status, get, watch,
// trace) work on the shared state directly, so they leave no trace of
// their own.
#include <windows.h>

#include <cstdio>

#include "core/json.h"
#include "core/file_names.h"
#include "core/line_names.h"
#include "groups.h"
#include "codes.h"
#include "shared_pc.h"
#include "vcd.h"
#include "windows/console.h"
#include "windows/files.h"
#include "windows/library.h"
#include "windows/text.h"

namespace cli {

namespace {

using tarvik::lines::kLineCount;
using tarvik::lines::kLines;
using tarvik::sim::SharedPcLock;
using tarvik::sim::SharedState;

}  // namespace

// Builds the message for a lock that another thread or process keeps. A held_ms of 0 leaves the
// duration out, and a holder_pid of 0 names the thread alone.
std::string held_text(const tarvik::sim::MapFailure &f) {
    std::string how_long;
    if (f.held_ms != 0) {
        // Cut to tenths, not rounded: 2570 ms gives 2570 / 1000 = 2 and 570 / 100 = 5, so " for
        // 2.5 s".
        how_long = " for " + std::to_string(f.held_ms / 1000) + "." + std::to_string(f.held_ms % 1000 / 100) + " s";
    }
    return "the simulated PC is held by " +
           (f.holder_pid != 0 ? "process " + std::to_string(f.holder_pid) + " (thread " + std::to_string(f.holder_thread) + ")"
                              : "thread " + std::to_string(f.holder_thread)) +
           ", which has not given its lock up" + how_long +
           ": it is stopped or stuck; nothing was changed, and the state is kept as that process has it (once the "
           "process ends, the lock is taken over)";
}

namespace {

// Why the shared memory cannot be mapped, with its file and Windows' words.
std::string no_shared_pc() {
    // Called right after with_state has returned false, to turn the failure kept by the simulated
    // PC into text for the user.
    const tarvik::sim::MapFailure f = tarvik::sim::shared_pc_failure();
    // Has to come first: the closing advice below, to remove the file, would be wrong for a file
    // that is in use and merely locked.
    if (f.busy) return held_text(f);
    std::string text = "the simulated PC's shared memory cannot be mapped";
    if (f.path.empty()) return text + ": the temporary folder cannot be found (" + windows_error_text(f.error) + ")";
    text += ": its file " + f.path;
    // 0xFFFFFFFF is what Windows returns when the attributes cannot be read. It has every bit set,
    // so without the first test such a file would be reported as a folder.
    if (f.attributes != 0xFFFFFFFF && (f.attributes & 0x10 /* FILE_ATTRIBUTE_DIRECTORY */)) {
        text += " is a folder, not a file";
    } else if (f.attributes != 0xFFFFFFFF && (f.attributes & 0x1 /* FILE_ATTRIBUTE_READONLY */)) {
        text += " is read-only";
    } else {
        const std::string cause = file_error_cause(f.error);
        text += " cannot be used" + (cause.empty() ? std::string() : ": " + cause);
    }
    return text + " (" + windows_error_text(f.error) + "); remove it, and tarvik makes it again";
}

// Runs `f` on the locked shared state; false when it cannot be mapped.
template <typename F>
bool with_state(F f) {
    // The lock lasts until this function returns, so `f` runs wholly under it. Callers copy what
    // they need into locals and print afterwards, which keeps other programs from waiting on
    // console or file output. Nothing in `f` runs when the mapping fails, so those locals keep
    // their starting values.
    SharedPcLock lock;
    if (lock.state() == nullptr) return false;
    const std::string warning = tarvik::sim::shared_pc_warning();
    if (!warning.empty()) {
        std::fprintf(stderr, "tarvik: warning: %s\n", warning.c_str());
    }
    f(lock.state());
    return true;
}

// The base the sim commands use: --base when given, else the simulated port's.
unsigned sim_base(const Context &c) {
    // An explicit --base wins without touching the shared state. Otherwise the port's base is
    // copied under a lock of its own, and c.base remains the answer when the state cannot be
    // mapped, since the result of with_state is not needed here.
    if (c.parsed.has("--base")) return c.base;
    unsigned base = c.base;
    with_state([&](SharedState *s) { base = s->port.base; });
    return base;
}

// Has the shape show_status and show_watch take for reading pins; the base and the flag play no
// part, as the state holds a single port. `levels` must have room for kLineCount entries and is
// left untouched on failure.
bool read_shared(unsigned, int *levels, bool) {
    std::uint32_t pins = 0;
    if (!with_state([&](SharedState *s) { pins = tarvik::sim::pin_levels(*s); })) return false;
    // Pin numbers start at 1 and bits at 0, so pin 10 is found at bit 9. The result is indexed by
    // position in kLines, not by pin number.
    for (int i = 0; i < kLineCount; ++i) levels[i] = (pins >> (kLines[i].pin - 1)) & 1u;
    return true;
}

// Taking the handler as a template argument makes a separate plain function for each port command,
// so that simulated() can return it as an ordinary Handler with nothing captured.
template <Handler H>
int through_simulated_library(const Context &c) {
    // The library has to be chosen before H runs, because the port handlers make their calls
    // through lib(). When it cannot be used, the command ends here and H is never entered.
    const std::string error = use_simulated_library();
    if (!error.empty()) return fail(c.parsed, error);
    // The context is rebuilt because c.base does not follow the simulated port: after 'sim base
    // 0x0278', a command without --base must use 0x0278.
    const Context sim{c.parsed, sim_base(c)};
    return H(sim);
}

int status(const Context &c) {
    bool driver = false, plug = false;
    // Both values are copied under one lock, so they describe the same moment. The pin levels are
    // fetched separately, through read_shared.
    if (!with_state([&](SharedState *s) {
            driver = s->driver_present != 0;
            plug = s->port.plugged;
        })) {
        return fail(c.parsed, no_shared_pc());
    }
    const Context sim{c.parsed, sim_base(c)};
    // Kept out of the JSON form, where a plain text line ahead of the object would make the output
    // unparsable.
    if (!c.parsed.has("--json")) {
        print("simulated port: driver %s, plug %s\n", driver ? "present" : "missing",
                    plug ? "loopback" : "none");
    }
    // Must be set before show_status is called. The text starts with a comma because it is a
    // fragment to follow members already in a JSON object, not an object itself.
    port::g_status_extra_json = std::string(", \"driver\": \"") + (driver ? "present" : "missing") +
                                "\", \"plug\": \"" + (plug ? "loopback" : "none") + "\"";
    return port::show_status(sim, read_shared);
}

int get(const Context &c) {
    // The result is dereferenced untested, so the argument must already be a known line name. It
    // must also refer into kLines itself: the subtraction below turns its address into the index
    // for `levels`.
    const tarvik::lines::Line &line = *find_line(c.parsed.args[0]);
    int levels[kLineCount];
    if (!read_shared(0, levels, false)) return fail(c.parsed, no_shared_pc());
    print("%s (pin %d): %s\n", line.name, line.pin,
                levels[&line - kLines] == 1 ? "high" : "low");
    return kSuccess;
}

// What programs get while the simulated driver is missing: watch says so,
// as it shows the pins, which the device side still sees.
std::string driver_note(bool *normal) {
    // Starts as true so that a state that cannot be mapped is not mistaken for a missing driver.
    bool present = true;
    with_state([&](SharedState *s) { present = s->driver_present != 0; });
    *normal = present;
    return present ? "note: the simulated driver is present again"
                   : "note: the simulated driver is missing: programs using bin\\sim\\tarvik.dll get -1; "
                     "'tarvik sim driver present' brings it back";
}

int watch(const Context &c) {
    // The base is settled once, before watching starts. The levels still follow the port if it is
    // moved meanwhile, since read_shared ignores the base.
    const Context sim{c.parsed, sim_base(c)};
    return port::show_watch(sim, read_shared, driver_note);
}

int drive(const Context &c) {
    const tarvik::lines::Line &line = *find_line(c.parsed.args[0]);
    const std::string &level = c.parsed.args[1];
    // -1 stands for released, 1 for high and 0 for low. Low is simply what remains, which relies
    // on the choice rule in sim_commands admitting just these three words.
    const int value = level == "release" ? -1 : level == "high" ? 1 : 0;
    int reads = -1;
    int wired_from = 0;  // the output pin the plug wires to this input, if any
    if (!with_state([&](SharedState *s) {
            // Driving and reading back happen under the same lock, so `reads` shows the pin as
            // this call left it, before another program can change anything.
            tarvik::sim::drive_pin(s, line.pin, value, tarvik::sim::monotonic_ns(),
                                   tarvik::sim::process_id());
            reads = static_cast<int>((tarvik::sim::pin_levels(*s) >> (line.pin - 1)) & 1u);
            if (s->port.plugged) {
                // input_of and kLoopbackPlug are parallel: entry w of one gives the input pin a
                // wire reaches, entry w of the other the output pin it comes from. Broken wires
                // are passed over, as they decide nothing.
                for (std::size_t w = 0; w < s->port.input_of.size(); ++w) {
                    if (s->port.input_of[w] == line.pin && !s->port.broken[w]) {
                        wired_from = tarvik::sim::ParallelPort::kLoopbackPlug[w].output_pin;
                    }
                }
            }
        })) {
        return fail(c.parsed, no_shared_pc());
    }
    print("%s (pin %d): %s by the attached device\n", line.name, line.pin,
                value < 0 ? "released" : value ? "driven high" : "driven low");
    // 0 can mean "no wire" because pins are numbered from 1.
    if (wired_from != 0) {
        const char *output = "";
        for (const tarvik::lines::Line &l : kLines) {
            if (l.pin == wired_from) output = l.name;
        }
        // The line above goes to standard output and the warning to standard error; without the
        // flush, the warning could appear first.
        flush_output();
        std::fprintf(stderr,
                     "tarvik: warning: the loopback plug wires %s (pin %d) to %s (pin %d), so the plug "
                     "decides it: it reads %s; 'tarvik sim plug none' lets the device drive it\n",
                     line.name, line.pin, output, wired_from, reads ? "high" : "low");
    } else if (value < 0) {
        // Reached only for a release with no intact wire to the pin. A pin driven high or low
        // needs no such line, as the one above already gives its level.
        print("%s (pin %d): reads %s, as nothing drives it\n", line.name, line.pin,
                    reads ? "high" : "low");
    }
    return kSuccess;
}

int plug(const Context &c) {
    const bool loopback = c.parsed.args[0] == "loopback";
    if (!with_state([&](SharedState *s) {
            tarvik::sim::set_plug(s, loopback, tarvik::sim::monotonic_ns(), tarvik::sim::process_id());
        })) {
        return fail(c.parsed, no_shared_pc());
    }
    print("simulated port: plug %s\n", loopback ? "loopback" : "none");
    return kSuccess;
}

int driver(const Context &c) {
    const bool present = c.parsed.args[0] == "present";
    // Only this flag changes. Unlike plug and base, no time or process id is passed on, and the
    // pins and the trace stay as they are.
    if (!with_state([&](SharedState *s) { s->driver_present = present ? 1 : 0; })) {
        return fail(c.parsed, no_shared_pc());
    }
    print("simulated driver: %s\n", present ? "present" : "missing");
    return kSuccess;
}

int base(const Context &c) {
    // The cast to 16 bits below loses nothing, because the ADDR rule in sim_commands limits the
    // number to 0xFFFF.
    const unsigned base = static_cast<unsigned>(c.parsed.numbers.at("ADDR"));
    if (!with_state([&](SharedState *s) {
            tarvik::sim::set_base(s, static_cast<std::uint16_t>(base), tarvik::sim::monotonic_ns(),
                                  tarvik::sim::process_id());
        })) {
        return fail(c.parsed, no_shared_pc());
    }
    print("simulated port: base 0x%04X\n", base);
    return kSuccess;
}

int reset(const Context &c) {
    if (!with_state([](SharedState *s) { tarvik::sim::reset(s); })) return fail(c.parsed, no_shared_pc());
    // These defaults are written out by hand, here and in the summary of 'sim reset'; a change to
    // what tarvik::sim::reset restores has to be made in both texts too.
    print("simulated PC: power-on state (driver present, port at 0x0378, no plug, trace empty)\n");
    return kSuccess;
}

// Any kind other than a read or a write is named "pins", so a new kind added to TraceRecord would
// show up under that name until it gets a case here.
const char *kind_name(std::uint8_t kind) {
    switch (kind) {
        case tarvik::sim::TraceRecord::kIn: return "in";
        case tarvik::sim::TraceRecord::kOut: return "out";
        default: return "pins";
    }
}

int trace(const Context &c) {
    const Parsed &p = c.parsed;
    // The options are checked before the state is touched, so a usage error never costs the user
    // any records, even with --clear.
    if (p.has("--vcd") && p.has("--json")) return fail(p, "--vcd and --json cannot be combined", kUsage);
    if (p.has("--vcd") && p.options.at("--vcd").empty()) {
        return fail(p, "--vcd needs a file name, not an empty word", kUsage);
    }
    if (p.has("--vcd")) {
        const std::string refused = check_output_path(p.options.at("--vcd"));
        if (!refused.empty()) return fail(p, "--vcd: " + refused + " (nothing was written)", kUsage);
    }
    // The trace is copied out under the lock, and all formatting and file writing below works on
    // the copy. Every form of the report therefore shows one moment, while programs go on writing
    // to the ring.
    tarvik::sim::Trace t;
    if (!with_state([&](SharedState *s) { t = tarvik::sim::read_trace(*s, tarvik::sim::monotonic_ns()); })) {
        return fail(p, no_shared_pc());
    }
    if (!t.counter_problem.empty()) {
        std::fprintf(stderr, "tarvik: warning: the simulated PC's trace does not add up: %s\n",
                     t.counter_problem.c_str());
    }
    // The records are cleared only once they have been reported, and only
    // those: any written meanwhile stay.
    const auto clear_reported = [&]() {
        if (p.has("--clear")) with_state([&](SharedState *s) { tarvik::sim::clear_trace_until(s, t.end); });
    };
    if (p.has("--json")) {
        print("{\"dropped\": %llu, \"torn\": %llu, \"mistimed\": %llu, \"counter_problem\": %s, \"reads\": %llu, "
              "\"start_pins\": %u, \"start_data\": %u, \"records\": [",
              static_cast<unsigned long long>(t.dropped), static_cast<unsigned long long>(t.torn),
              static_cast<unsigned long long>(t.mistimed),
              t.counter_problem.empty() ? "null" : json_string(t.counter_problem).c_str(),
              static_cast<unsigned long long>(t.reads), static_cast<unsigned>(t.start_pins),
              static_cast<unsigned>(t.start_data));
        // The comma goes before each record but the first, so the list needs no special end, and
        // an empty trace still gives a valid empty array.
        for (std::size_t i = 0; i < t.records.size(); ++i) {
            const tarvik::sim::TraceRecord &r = t.records[i];
            print("%s\n  {\"time_ns\": %llu, \"pid\": %u, \"op\": \"%s\", \"port\": %u, "
                        "\"value\": %u, \"pins\": %u, \"data\": %u}",
                        i == 0 ? "" : ",", static_cast<unsigned long long>(r.time_ns),
                        static_cast<unsigned>(r.pid), kind_name(r.kind),
                        static_cast<unsigned>(r.port), static_cast<unsigned>(r.value),
                        static_cast<unsigned>(r.pins), static_cast<unsigned>(r.data));
        }
        print("\n]}\n");
        // Pushes the buffered records out before they are removed from the ring.
        flush_output();
        clear_reported();
        return kSuccess;
    }
    if (p.has("--vcd")) {
        const std::string text = tarvik::sim::trace_to_vcd(t, tarvik::sim::line_wires(),
                                                            std::string("tarvik ") + TARVIK_VERSION + " simulated port");
        // A failed write returns before clear_reported is reached, so --clear leaves the records
        // in place for another try.
        const std::string error = write_file_whole(p.options.at("--vcd"), text, "the trace");
        if (!error.empty()) return fail(p, error);
    }
    const unsigned long long n = t.records.size();
    print("trace: %llu record%s", n, n == 1 ? "" : "s");
    if (!t.records.empty()) {
        // The span runs from the first record to the last: 2,500,000 ns apart prints as 2.500 ms,
        // and a single record as 0.000 ms. The times are unsigned, so this needs the records in
        // time order.
        print(" over %.3f ms",
                    static_cast<double>(t.records.back().time_ns - t.records.front().time_ns) / 1e6);
    }
    if (t.dropped > 0) {
        print(", %llu older records dropped by the ring", static_cast<unsigned long long>(t.dropped));
    }
    // Left out when the counters do not add up, since the warning on standard error has then
    // already told the user about the trace's state.
    if (t.torn > 0 && t.counter_problem.empty()) {
        print(", %llu left out (being written when their writer ended)", static_cast<unsigned long long>(t.torn));
    }
    if (t.mistimed > 0) {
        print(", %llu left out (their times cannot be: before the trace began, before the record ahead of them, "
              "or later than now)", static_cast<unsigned long long>(t.mistimed));
    }
    if (p.has("--vcd")) print(", written to %s", p.options.at("--vcd").c_str());
    // n counts the records reported above, so those left out as torn or mistimed are not part of
    // this figure.
    if (p.has("--clear")) print("; cleared %llu record%s", n, n == 1 ? "" : "s");
    print("\n");
    flush_output();
    clear_reported();
    return kSuccess;
}

}  // namespace

// Stands outside the unnamed namespace so that other source files can call it. The trace and the
// port's base come from the same lock and so belong together. On failure only `error` is written.
bool read_simulated_trace(tarvik::sim::Trace *trace, std::uint16_t *data_port, std::string *error) {
    if (!with_state([&](SharedState *s) {
            *trace = tarvik::sim::read_trace(*s, tarvik::sim::monotonic_ns());
            *data_port = s->port.base;
        })) {
        *error = no_shared_pc();
        return false;
    }
    return true;
}

namespace {

// The event codes in the trace, as an amplifier's trigger input sees them.
int codes(const Context &c) {
    const Parsed &p = c.parsed;
    tarvik::sim::Trace t;
    std::uint16_t data_port = 0;
    // The base is taken with the trace, so that the decoder is told the address the port had when
    // the records were copied.
    if (!with_state([&](SharedState *s) {
            t = tarvik::sim::read_trace(*s, tarvik::sim::monotonic_ns());
            data_port = s->port.base;
        })) {
        return fail(p, no_shared_pc());
    }
    // --base: the codes a program wrote to another address, where the
    // simulated port is not: what a card there would have put on its lines.
    const bool elsewhere = p.has("--base") && static_cast<std::uint16_t>(p.numbers.at("--base")) != data_port;
    // With the port at 0x0378, --base 0x0278 makes `elsewhere` true and only writes to 0x0278 are
    // decoded. --base 0x0378 names the port itself and gives the same decoding as no --base.
    const std::uint16_t port = p.has("--base") ? static_cast<std::uint16_t>(p.numbers.at("--base")) : data_port;
    CodeSource source;
    source.name = "simulated trace";
    char lines[96];
    if (elsewhere) {
        std::snprintf(lines, sizeof lines, "the values written to 0x%04X (the simulated port is at 0x%04X)", port,
                      data_port);
    } else {
        std::snprintf(lines, sizeof lines, "D0-D7 (data register 0x%04X)", data_port);
    }
    source.lines = lines;
    // The time of the first record serves as the origin; an empty trace has no first record, hence
    // the test before front().
    source.origin_ns = t.records.empty() ? 0 : t.records.front().time_ns;
    source.dropped = t.dropped;
    source.torn = t.torn;
    source.mistimed = t.mistimed;
    source.counter_problem = t.counter_problem;
    source.simulated = true;
    source.writes = tarvik::sim::writes_by_address(t);
    source.reads = t.reads;
    source.port = port;
    // The lambda holds references to t, port and data_port, which live in this function, so
    // `source` must not be used after codes returns.
    source.feed = [&](tarvik::sim::CodeDecoder &decoder, std::string *) {
        return elsewhere ? tarvik::sim::decode_writes(t, port, decoder) : tarvik::sim::decode_trace(t, data_port, decoder);
    };
    return report_codes(p, source);
}

// Maps a port command's bare name to its simulated handler. The first group goes through the DLL,
// the last three read the shared state. nullptr means the command has no simulated form, and
// sim_commands then leaves it out.
Handler simulated(const std::string &name) {
    if (name == "set") return through_simulated_library<port::set>;
    if (name == "read") return through_simulated_library<port::read>;
    if (name == "write") return through_simulated_library<port::write>;
    if (name == "data") return through_simulated_library<port::data>;
    if (name == "selftest") return through_simulated_library<port::selftest>;
    if (name == "pulse") return through_simulated_library<port::pulse>;
    if (name == "trigger") return through_simulated_library<port::trigger>;
    if (name == "probe") return through_simulated_library<port::probe>;
    if (name == "status") return status;
    if (name == "get") return get;
    if (name == "watch") return watch;
    return nullptr;
}

}  // namespace

std::vector<Command> sim_commands() {
    std::vector<Command> rows;
    // The port commands, on the simulated port.
    for (Command c : port::rows()) {
        // The lookup has to precede the renaming below: simulated() knows "set", not "sim set".
        // `c` is a copy, so the rows of the real port commands are not altered.
        c.run = simulated(c.name);
        if (c.run == nullptr) continue;
        c.needs_library = false;  // the simulated one, loaded by the command
        c.name = "sim " + c.name;
        c.summary += " (simulated port)";
        rows.push_back(c);
    }
    Command c;

    // Each entry starts from a fresh Command, or the arguments, options and details of the one
    // before would carry over.
    c = Command();
    c.name = "sim drive";
    c.summary = "Drive an input pin as the attached device would, or release it";
    c.details = "A released pin floats high, unless the loopback plug wires it to an output: the\n"
                "plug then decides it, and drive says so.";
    // drive relies on this rule: it dereferences what find_line returns without a test.
    c.args = {{"LINE", "An input line's name", line(ValueRule::kInputLine)},
              {"LEVEL", "high, low or release",
               choice({"high", "low", "release"})}};
    c.run = drive;
    rows.push_back(c);

    c = Command();
    c.name = "sim plug";
    c.summary = "Fit the loopback plug, or take it off";
    c.args = {{"PLUG", "loopback or none", choice({"loopback", "none"})}};
    c.run = plug;
    rows.push_back(c);

    c = Command();
    c.name = "sim driver";
    c.summary = "Make the simulated driver present or missing";
    c.args = {{"STATE", "present or missing", choice({"present", "missing"})}};
    c.run = driver;
    rows.push_back(c);

    c = Command();
    c.name = "sim base";
    c.summary = "Move the simulated port to another base address";
    c.args = {{"ADDR", "The base, 0 to 0xFFFF", number(0, 0xFFFF)}};
    c.run = base;
    rows.push_back(c);

    c = Command();
    c.name = "sim trace";
    c.summary = "The record of every port access: a summary, a VCD file or JSON";
    // That --vcd and --json exclude each other is not expressed in this table; trace checks it
    // when it runs.
    c.options = {{"--vcd", "FILE", "Write the pin levels over time as a value change dump", {}},
                 {"--json", "", "Print the raw records as JSON", {}},
                 {"--clear", "", "Empty the trace afterwards", {}}};
    c.details = "Open the VCD in GTKWave (gtkwave FILE) or PulseView (File > Import > Value\n"
                "Change Dump). The ring keeps the newest 131072 writes and pin changes; reads\n"
                "change no pin and are counted, not recorded.";
    c.run = trace;
    rows.push_back(c);

    c = Command();
    c.name = "sim codes";
    c.summary = "The event codes in the trace: onset, value, width, and what an amplifier would miss";
    c.options = code_check_options();
    // Put at the front so that --base comes ahead of the options shared through
    // code_check_options.
    c.options.insert(c.options.begin(),
                     {"--base", "ADDR", "Read the codes written to ADDR, where the simulated port is not "
                                        "(default: its data register)", number(0, 0xFFFF)});
    c.details = std::string("Reads the data register's history in the trace (tarvik sim trace --clear\n"
                            "starts a new one), and counts the data writes at every address. ") +
                kCodeCheckDetails;
    c.run = codes;
    rows.push_back(c);

    c = Command();
    c.name = "sim reset";
    c.summary = "Back to the power-on state: driver present, 0x378, no plug, empty trace";
    c.run = reset;
    rows.push_back(c);
    return rows;
}

}  // namespace cli
