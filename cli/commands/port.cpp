// The port commands: every port access goes through the current library's
// exports (the linked tarvik.dll, or the simulated one under `tarvik sim`).
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "core/json.h"
#include "core/line_names.h"
#include "groups.h"
#include "parallel_port.h"
#include "windows/console.h"
#include "windows/diagnosis.h"
#include "windows/library.h"
#include "windows/port_list.h"
#include "windows/text.h"
#include "windows/timer.h"

namespace cli {

using tarvik::lines::kLineCount;
using tarvik::lines::kLines;
using tarvik::lines::Line;

// With --json an ordinary failure goes to stdout only, as JSON; without it, to stderr only. A
// usage error with --json goes to both. The message is passed as a %s argument, so a percent sign
// in a file name or address cannot be taken for a format.
int fail(const Parsed &parsed, const std::string &message, int code) {
    flush_output();
    // Usage errors go to stderr, as the parser's own do, and with --json to
    // stdout too, as JSON; whatever tarvik.dll wrote goes in it.
    if (!parsed.has("--json") || code == kUsage) std::fprintf(stderr, "tarvik: %s\n", message.c_str());
    if (parsed.has("--json")) {
        const std::string library = console::library_output();
        // The optional parts carry their own leading comma, so the object stays valid JSON
        // whichever are absent. The joined string behind c_str() is a temporary, which lives until
        // the end of this whole statement; storing that pointer in a variable first would leave it
        // dangling.
        print("{\"error\": %s%s%s}\n", json_string(message).c_str(), code == kUsage ? ", \"usage\": true" : "",
              library.empty() ? "" : (", \"library_output\": " + json_string(library)).c_str());
        flush_output();
    }
    return code;
}

std::string unreachable_text(const Parsed &parsed) {
    if (port::on_simulated_port(parsed)) {
        // The export failed because another process kept the lock past the bound?
        const tarvik::sim::MapFailure holder = tarvik::sim::shared_pc_holder();
        if (holder.busy) return held_text(holder);
        return "the simulated driver is missing, so no port was touched; 'tarvik sim driver present' brings it back";
    }
    return "the giveio driver is not reachable, so no port was touched; 'tarvik driver status' says why";
}

int driver_unreachable(const Parsed &parsed) { return fail(parsed, unreachable_text(parsed)); }

namespace port {

// Inserted verbatim after the base value by show_status, so it has to be set before that call and
// must begin with a comma. Empty adds nothing.
std::string g_status_extra_json;

namespace {

// Everything but 1 reads as low, a negative failure code included, so callers check for a level
// below 0 before they come here.
const char *level_name(int level) { return level == 1 ? "high" : "low"; }

// The result of find_line is dereferenced with no null check: the command's row must declare this
// argument with the line() rule, so that an unknown name is refused before the handler runs.
const Line &line_arg(const Context &c, std::size_t i) { return *find_line(c.parsed.args[i]); }

// Reads every line (or only the inputs) through the library's exports;
// false when the driver is unreachable.
bool read_through_library(unsigned base, int *levels, bool inputs_only) {
    // The library's lines[] and kLines share one index, so entry i of both must be the same line.
    // With inputs_only the outputs are left at 0, which means "not read" and not "low"; a caller
    // has to skip them. After a false return the later entries have not been written at all.
    for (int i = 0; i < kLineCount; ++i) {
        levels[i] = 0;
        if (inputs_only && kLines[i].output) continue;
        const int level = lib().lines[i].read(base);
        if (level < 0) return false;
        levels[i] = level;
    }
    return true;
}

}  // namespace

bool on_simulated_port(const Parsed &parsed) {
    // The space in "sim " is part of the test: "sim watch" matches, while a name that merely
    // starts with the same three letters does not. A null command, as when no command was
    // recognised, counts as the real port.
    return parsed.command != nullptr && parsed.command->name.compare(0, 4, "sim ") == 0;
}

// Where the loaded library is the simulated variant, a line that says so:
// its answers are about no real port.
void say_if_simulated_library(const Parsed &parsed) {
    if (lib().simulated && !on_simulated_port(parsed)) {
        print("library: %s is the simulated variant: it reaches no real port\n", lib().path.c_str());
    }
}

// Tells three states apart: the device does not open, it opens but a port read faults, or it opens
// and the read goes through. Only the last one exits 0.
int probe(const Context &c) {
    const bool simulated = on_simulated_port(c.parsed);
    const bool opens = lib().Test_Tarvik() == 0;
    bool faulted = false;
    // Opening the device does not prove that port access was granted, so one byte is really read
    // at the base. The read is tried only after a successful open; otherwise faulted stays false
    // and the branches below rely on opens alone.
    if (opens) console::guarded_port_read(lib().Read_Port_Bit, c.base, &faulted);
    const char *where = c.parsed.has("--simulate") ? " (simulated)"
                        : simulated || lib().simulated ? " (simulated driver)" : "";
    if (opens && !faulted) {
        print("giveio driver: reachable%s\n", where);
    } else if (opens) {
        print("giveio driver: opens, but grants no port access\n"
                    "reason: a port read through tarvik.dll faulted: the device is not the giveio "
                    "driver's, or the driver file is a wrong or incompatible build\n");
    } else if (simulated || lib().simulated) {
        print("giveio driver: not reachable%s\nreason: the simulated driver is missing; "
                    "'tarvik sim driver present' brings it back\n", where);
    } else {
        std::string reason;
        std::uint32_t error = 0;
        // The library reports only that it failed, so the device is opened again here to learn
        // why. If this second attempt succeeds there is no error to quote, and the reason is
        // replaced by one that explains the disagreement.
        if (device_opens(&reason, &error)) {
            reason = "\\\\.\\giveio opened on a second try: the driver may just have started";
        }
        print("giveio driver: not reachable\nreason: %s\n", reason.c_str());
    }
    say_if_simulated_library(c.parsed);
    if (!simulated) {
        print("note: the giveio driver serves only 32-bit processes on 32-bit Windows; "
                    "'tarvik driver status' checks the whole set-up\n");
    }
    return opens && !faulted ? kSuccess : kFailed;
}

int status(const Context &c) { return show_status(c, read_through_library); }

// Shared by the plain and the simulated status commands, which differ in the reader they pass. The
// reader's address also tells which one is running: the library probe and the note about a
// simulated library apply only to read_through_library.
int show_status(const Context &c, ReadLevels read_levels) {
    const bool json = c.parsed.has("--json");
    // With --json the probe comes first, so that the DLL's failure line
    // never lands in front of the JSON.
    if (json && read_levels == read_through_library && lib().Test_Tarvik() != 0) {
        return driver_unreachable(c.parsed);
    }
    int levels[kLineCount];
    // All levels are read before the first line is printed, so a driver that fails halfway never
    // leaves half a table or an unfinished JSON object on stdout.
    if (!read_levels(c.base, levels, false)) return driver_unreachable(c.parsed);
    if (json) {
        print("{\"base\": \"0x%04X\"%s, \"lines\": [\n", c.base, g_status_extra_json.c_str());
        for (int i = 0; i < kLineCount; ++i) {
            const Line &l = kLines[i];
            // JSON allows no comma after the last element: with 17 lines, i = 15 still gets one
            // (16 < 17) and i = 16 gets none.
            print("  {\"pin\": %d, \"line\": \"%s\", \"register\": \"%s\", "
                        "\"direction\": \"%s\", \"level\": \"%s\"}%s\n",
                        l.pin, l.name, tarvik::lines::register_name(l.reg),
                        l.output ? "output" : "input", level_name(levels[i]),
                        i + 1 < kLineCount ? "," : "");
        }
        print("]}\n");
        return kSuccess;
    }
    if (read_levels == read_through_library) say_if_simulated_library(c.parsed);
    print("port 0x%04X\n", c.base);
    print("%3s  %-10s %-9s %-10s %s\n", "pin", "line", "register", "direction", "level");
    for (int i = 0; i < kLineCount; ++i) {
        const Line &l = kLines[i];
        print("%3d  %-10s %-9s %-10s %s\n", l.pin, l.name,
                    tarvik::lines::register_name(l.reg), l.output ? "output" : "input",
                    level_name(levels[i]));
    }
    return kSuccess;
}

int get(const Context &c) {
    const Line &line = line_arg(c, 0);
    const int level = lib().of(line).read(c.base);
    if (level < 0) return driver_unreachable(c.parsed);
    print("%s (pin %d): %s\n", line.name, line.pin, level_name(level));
    return kSuccess;
}

int set(const Context &c) {
    const Line &line = line_arg(c, 0);
    const bool high = c.parsed.args[1] == "high";
    const Library::Exports &e = lib().of(line);
    // Picks one of the line's two exports and calls it. The row's kOutputLine rule keeps input
    // lines out, and its choice of high or low means that a word other than "high" is "low".
    if ((high ? e.on : e.off)(c.base) < 0) return driver_unreachable(c.parsed);
    print("%s (pin %d): set %s\n", line.name, line.pin, high ? "high" : "low");
    return kSuccess;
}

int read(const Context &c) {
    const unsigned address = static_cast<unsigned>(c.parsed.numbers.at("ADDR"));
    // The result stays a signed int until the failure check, because a negative value means an
    // unreachable driver; cast to unsigned first, it could no longer be told from data. A byte of
    // 0x78 at 0x0378 prints as "0x0378: 0x78 (120)".
    const int byte = lib().Read_Port_Bit(address);
    if (byte < 0) return driver_unreachable(c.parsed);
    print("0x%04X: 0x%02X (%d)\n", address, static_cast<unsigned>(byte), byte);
    return kSuccess;
}

int write(const Context &c) {
    const unsigned address = static_cast<unsigned>(c.parsed.numbers.at("ADDR"));
    const unsigned value = static_cast<unsigned>(c.parsed.numbers.at("VALUE"));
    if (lib().Write_Port_Bit(address, value) < 0) return driver_unreachable(c.parsed);
    print("0x%04X <- 0x%02X\n", address, value);
    return kSuccess;
}

int data(const Context &c) {
    const unsigned value = static_cast<unsigned>(c.parsed.numbers.at("VALUE"));
    // The base address is the data register itself, so one write changes all eight lines together,
    // where set changes one line per call. For example 0x05 drives D0 and D2 high, pins 2 and 4,
    // and the other six low.
    if (lib().Write_Port_Bit(c.base, value) < 0) return driver_unreachable(c.parsed);
    print("D7..D0 (pins 9..2) <- 0x%02X\n", value);
    return kSuccess;
}

int watch(const Context &c) { return show_watch(c, read_through_library); }

// Samples the inputs at a fixed interval and prints a line only when one differs from the sample
// before. A change that comes and goes between two samples is not seen.
int show_watch(const Context &c, ReadLevels read_levels, WatchNote note) {
    const unsigned long interval = c.parsed.number_or("--interval", 100);
    const unsigned long count = c.parsed.number_or("--count", 0);
    // Has to come before the loop, so that Ctrl+C ends the wait below and the command returns
    // normally instead of being killed.
    console::catch_interrupt();
    int previous[kLineCount] = {0};
    std::string previous_note;
    // Sample n is due at start + n x interval, whatever the samples before
    // it cost, so the period does not drift.
    const std::int64_t start = timer::now_ns();
    unsigned long n = 0;
    for (; count == 0 || n < count; ++n) {
        // The first sample is taken at once. The cast makes the whole product 64-bit: unsigned
        // long has 32 bits on Windows, and at the default 100 ms the nanoseconds would already
        // overflow at n = 43 (4,300,000,000). The wait precedes sample n, so on an interrupt n is
        // exactly the number of samples completed.
        if (n > 0 && !timer::wait_until(start + static_cast<std::int64_t>(n) * interval * 1000000, false, true)) {
            print("stopped by Ctrl+C after %lu sample%s\n", n, n == 1 ? "" : "s");
            break;
        }
        bool normal = true;
        // Asked for before the levels are read, so that a note about a missing driver is already
        // out when the read below fails and ends the command. Without a callback the note stays
        // empty and is never printed.
        const std::string now_note = note != nullptr ? note(&normal) : std::string();
        if (now_note != previous_note && !(n == 0 && normal)) {
            print("%s\n", now_note.c_str());
            flush_output();
        }
        // Remembered even when it was not printed; otherwise the normal note held back at the
        // first sample would appear at the second.
        previous_note = now_note;
        int now[kLineCount];
        if (!read_levels(c.base, now, true)) return driver_unreachable(c.parsed);
        // The first sample always prints, to show the starting levels. After that only inputs are
        // compared, since the reader leaves the output entries unread.
        bool changed = n == 0;
        for (int i = 0; i < kLineCount; ++i) {
            if (!kLines[i].output) changed = changed || now[i] != previous[i];
        }
        if (changed) {
            // Taken after the read, so the time is that of the sample that showed the change; the
            // change itself can be up to about one interval older.
            SYSTEMTIME t;
            GetLocalTime(&t);
            print("%02u:%02u:%02u.%03u", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
            for (int i = 0; i < kLineCount; ++i) {
                if (!kLines[i].output) print("  %s=%s", kLines[i].name, level_name(now[i]));
            }
            print("\n");
            // Pushed out at once, so that a program reading through a pipe sees the change when it
            // happens and not when a buffer fills.
            flush_output();
        }
        std::copy(now, now + kLineCount, previous);
    }
    return kSuccess;
}

// Drives each output of the loopback plug high and then low and compares the input wired to it. A
// wrong level fails that wire and the test goes on; an unreachable driver ends the test.
int selftest(const Context &c) {
    using tarvik::sim::ParallelPort;
    // One connection of the plug, as pointers into kLines. Both must be found by the pin search
    // below, because the test dereferences them unchecked: a pin in the plug's table has to exist
    // in kLines.
    struct Wire {
        const Line *output;
        const Line *input;
    };
    std::vector<Wire> wires;
    for (const ParallelPort::Wire &w : ParallelPort::kLoopbackPlug) {
        Wire wire{nullptr, nullptr};
        // Iterates by reference because the addresses are kept; a copy would leave the pointers
        // aimed at a dead loop variable.
        for (const Line &l : kLines) {
            if (l.pin == w.output_pin) wire.output = &l;
            if (l.pin == w.input_pin) wire.input = &l;
        }
        wires.push_back(wire);
    }
    const unsigned base = c.base;
    // Must be read before the first output is driven, for it is the value restored at the end. It
    // also finds an unreachable driver before anything has been changed or printed.
    const int saved = lib().Read_Port_Bit(base);
    if (saved < 0) return driver_unreachable(c.parsed);

    print("loopback self-test at 0x%04X\n", base);
    int passed = 0;
    for (const Wire &wire : wires) {
        std::string failure;
        for (bool high : {true, false}) {
            // The other outputs go the other way, so a crossed or shorted
            // wire shows up too.
            for (const Wire &other : wires) {
                const Library::Exports &e = lib().of(*other.output);
                // The wire under test is recognised by address, which works because both loops
                // refer to elements of the same vector. While it is driven high the others are
                // low, and the reverse in the second pass, so an input that follows a neighbour
                // reads the wrong level.
                const bool level = &other == &wire ? high : !high;
                if ((level ? e.on : e.off)(base) < 0) return driver_unreachable(c.parsed);
            }
            const int read = lib().of(*wire.input).read(base);
            if (read < 0) return driver_unreachable(c.parsed);
            if (read != (high ? 1 : 0)) {
                // Collects both directions in one text, so the pattern shows the kind of failure:
                // an input stuck high gives only "driven low, read high", while an inverted one
                // gives "driven high, read low; driven low, read high".
                failure += std::string(failure.empty() ? "" : "; ") + "driven " +
                           (high ? "high" : "low") + ", read " + level_name(read);
            }
        }
        print("%-2s (pin %d) -> %-6s (pin %2d): %s%s%s\n", wire.output->name,
                    wire.output->pin, wire.input->name, wire.input->pin,
                    failure.empty() ? "pass" : "FAIL (", failure.c_str(),
                    failure.empty() ? "" : ")");
        if (failure.empty()) ++passed;
    }
    // Puts back the data register's byte from before the test.
    lib().Write_Port_Bit(base, static_cast<unsigned>(saved));
    print("%d of %u wires pass\n", passed, static_cast<unsigned>(wires.size()));
    return passed == static_cast<int>(wires.size()) ? kSuccess : kFailed;
}

const char kTimingDetails[] =
    "Timed with the performance counter, with the timer resolution raised to 1 ms\n"
    "while it runs; each width is counted from edge to edge, and neither a width nor\n"
    "a gap comes out shorter than asked. The report gives the widths achieved (min,\n"
    "median, 99th percentile, max), their bounds (each edge lies within the call\n"
    "that made it: width_min_us and width_max_us in JSON) and the timer resolution,\n"
    "and says so when one is shorter than asked or longer by more than 10 % or\n"
    "100 us (the larger). If the driver goes away in the middle, the ones sent\n"
    "before are reported, and the exit is 1. No CPU time is reported: Windows\n"
    "counts a process's CPU time in timer ticks of 10 to 16 ms, too coarse for the\n"
    "codes of one run; the benchmark measures it from outside.";

std::vector<Command> rows() {
    // One definition for both rows that take --json here, status and trigger, so their help cannot
    // drift apart.
    const Option json{"--json", "", "Print JSON for scripts", {}};
    std::vector<Command> rows;
    Command c;

    c = Command();
    c.name = "probe";
    c.summary = "Is the giveio driver reachable? Exit 0 if so, 1 (with the reason) if not";
    c.details = "The reason comes from the tool's own CreateFileA and GetLastError: the device\n"
                "does not exist, access was denied, or another Windows error.";
    c.run = probe;
    rows.push_back(c);

    // The assignment clears what the previous row set. Without it options, details or a check
    // would carry over: get, for instance, would accept status's --json.
    c = Command();
    c.name = "status";
    c.summary = "All 17 lines: pin, name, register, direction, level";
    c.options = {json};
    c.run = status;
    rows.push_back(c);

    c = Command();
    c.name = "get";
    c.summary = "Print the level of one line";
    c.args = {{"LINE", "The line's name", line()}};
    c.run = get;
    rows.push_back(c);

    c = Command();
    c.name = "set";
    c.summary = "Drive an output line high or low";
    c.args = {{"LINE", "An output line's name", line(ValueRule::kOutputLine)},
              {"LEVEL", "high or low", choice({"high", "low"})}};
    c.run = set;
    rows.push_back(c);

    c = Command();
    c.name = "read";
    c.summary = "Read one byte from any I/O port";
    c.args = {{"ADDR", "The port, 0 to 0xFFFF", number(0, 0xFFFF)}};
    c.run = read;
    rows.push_back(c);

    c = Command();
    c.name = "write";
    c.summary = "Write one byte to any I/O port";
    c.args = {{"ADDR", "The port, 0 to 0xFFFF", number(0, 0xFFFF)},
              {"VALUE", "The byte, 0 to 0xFF", number(0, 0xFF)}};
    c.run = write;
    rows.push_back(c);

    c = Command();
    c.name = "data";
    c.summary = "Set all eight data lines (D0..D7) at once";
    c.args = {{"VALUE", "The byte, 0 to 0xFF; bit n drives Dn", number(0, 0xFF)}};
    c.run = data;
    rows.push_back(c);

    c = Command();
    c.name = "watch";
    c.summary = "Print the status lines when they change, until Ctrl+C or N samples";
    // The lower bound of 1 keeps the sampling loop from running without a pause, and the largest
    // --count is the largest value a 32-bit unsigned long holds.
    c.options = {{"--interval", "MS", "Milliseconds between samples, 1 to 3600000 (default 100)",
                  number(1, 3600000)},
                 {"--count", "N", "Stop after N samples (default 0: never)", number(0, 0xFFFFFFFFul)}};
    c.details = "Ctrl+C stops it at once, and it exits 0.";
    c.run = watch;
    rows.push_back(c);

    c = Command();
    c.name = "selftest";
    c.summary = "Loopback-plug test: drive each wired output both ways, check its input";
    c.run = selftest;
    rows.push_back(c);

    c = Command();
    c.name = "pulse";
    c.summary = "Pulse an output line: the opposite level for US microseconds, then back";
    c.args = {{"LINE", "An output line's name", line(ValueRule::kOutputLine)}};
    c.options = {{"--width", "US", "Microseconds at the opposite level (default 1000)",
                  number(1, 3600000000ul)},
                 {"--count", "N", "Number of pulses (default 1)", number(1, 1000000)},
                 {"--gap", "US", "Microseconds from one pulse's end to the next one's start (default 1000)",
                  number(0, 3600000000ul)}};
    c.details = kTimingDetails;
    c.run = pulse;
    rows.push_back(c);

    c = Command();
    c.name = "trigger";
    c.summary = "Send an event code on D0-D7: CODE for US microseconds, then the reset value";
    c.args = {{"CODE", "The code, 0 to 0xFF", number(0, 0xFF)}};
    c.options = {{"--width", "US", "Microseconds the code is held (default 5000)", number(1, 3600000000u)},
                 {"--reset", "VALUE|previous", "What follows the code: a byte (default 0), or 'previous' for\n"
                                      "                       the data lines' value before the first code",
                  number_or_word(0, 0xFF, {"previous"})},
                 {"--count", "N", "Number of codes (default 1)", number(1, 1000000)},
                 {"--gap", "US", "Microseconds from one code's reset to the next code's onset (default\n"
                                  "                       1000)",
                  number(0, 3600000000u)},
                 json};
    // The std::string is needed for the + to join the texts: two plain string pointers cannot be
    // added.
    c.details = std::string("Writes the data register with Write_Port_Bit, as an EEG or MEG amplifier's\n"
                            "trigger input expects. CODE equal to the reset value makes no edge and is\n"
                            "refused. Ctrl+C stops after the code being held is reset, and exits 0; a\n"
                            "second Ctrl+C ends the hold at once, with the reset written. tarvik sim codes\n"
                            "(or tarvik codes FILE) checks the codes with --baseline set to the reset value.\n") +
                kTimingDetails;
    c.run = trigger;
    // The number rules look at one value at a time; comparing CODE with --reset needs both, so it
    // is done by this extra check.
    c.check = trigger_usage;
    rows.push_back(c);
    // Set in one place, and by reference so that the rows themselves change. A row added above
    // gets the flag too, which it needs if its handler calls lib().
    for (Command &row : rows) row.needs_library = true;
    return rows;
}

}  // namespace port

namespace {

int list(const Context &c) {
    if (c.parsed.has("--simulate")) {
        // The range covers the port's three registers: a base of 0x0378 prints 0x0378-0x037A. The
        // mask keeps the end within 16 bits, so a base of 0xFFFF gives 0x0001 rather than five
        // digits.
        print("LPT1  0x%04X-0x%04X  simulated parallel port (--simulate)\n", c.base,
                    (c.base + 2) & 0xFFFF);
        return kSuccess;
    }
    const std::vector<KnownPort> ports = list_parallel_ports();
    // Finding no port is an answer and not a failure, so the exit is still 0; a script has to look
    // at the text.
    if (ports.empty()) {
        print("No parallel ports found: Windows lists no LPT port on this machine.\n"
                    "(USB-to-parallel adapters have no I/O registers and cannot be used.)\n");
        return kSuccess;
    }
    for (const KnownPort &port : ports) {
        print("%-5s", port.name.c_str());
        // A port without resources is still listed, since Windows knows it, and its description
        // follows on the same line; a port with several ranges prints them all.
        if (port.io_ranges.empty()) print(" (no I/O range assigned)");
        for (const auto &range : port.io_ranges) {
            print(" 0x%04X-0x%04X", range.first, range.second);
        }
        print("  %s\n", port.description.c_str());
    }
    return kSuccess;
}

}  // namespace

std::vector<Command> port_commands() {
    // list is added after port::rows() has flagged its rows, so it does not carry needs_library:
    // it asks Windows, not the library. It is also absent from the rows offered to the sim group.
    std::vector<Command> rows = port::rows();
    Command c;
    c.name = "list";
    c.summary = "The parallel ports Windows knows, with their I/O bases";
    c.run = list;
    rows.push_back(c);
    return rows;
}

}  // namespace cli
