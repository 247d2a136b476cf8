// The commands: all port work goes through tarvik.dll's exports.
#include "commands.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "parallel_port.h"
#include "port_list.h"
#include "tarvik.h"

namespace cli {

namespace {

using tarvik::lines::Line;
using tarvik::lines::kLineCount;
using tarvik::lines::kLines;

// Shared shape of the per-line exports: each takes the port's base address and returns an int,
// where a negative value means the driver was not reached. For the read exports, any other result
// is the line's level.
typedef int(TARVIK_CALL *LineExport)(unsigned int);

// The exports of each line, in the line table's order.
struct LineExports {
    // Null in the rows of input lines, as is off, so a caller must know the line is an output
    // before calling through either.
    LineExport on;
    LineExport off;
    LineExport read;
};
// Token pasting builds the export names from the table's line name: a line X becomes X_On, X_Off
// and Read_X. Renaming a line in the table therefore needs exports of the matching names, or this
// stops compiling.
#define TARVIK_CLI_OUTPUT(line, reg, mask, inv, pin, on, off, read) \
    {&line##_On, &line##_Off, &Read_##line},
#define TARVIK_CLI_INPUT(line, reg, mask, inv, pin, read) {nullptr, nullptr, &Read_##line},
const LineExports kLineExports[] = {TARVIK_LINE_TABLE(TARVIK_CLI_OUTPUT, TARVIK_CLI_INPUT)};
#undef TARVIK_CLI_OUTPUT
#undef TARVIK_CLI_INPUT
// The array takes its size from the table expansion, so this catches a missing or extra row. It
// does not check the order, which exports_of relies on.
static_assert(sizeof kLineExports / sizeof kLineExports[0] == kLineCount, "one row per line");

// Finds the row by pointer distance from the start of kLines, so the argument must be a reference
// to an element of kLines itself. A copied Line would give a meaningless index.
const LineExports &exports_of(const Line &line) { return kLineExports[&line - kLines]; }

// Anything other than 1 reads as "low", including a negative failure code, so callers test for
// failure first.
const char *level_name(int level) { return level == 1 ? "high" : "low"; }

// Flushes stdout first, so output already printed by the command comes before the error when both
// streams go to the same place.
int driver_unreachable() {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "tarvik: the giveio driver is not reachable, so no port was touched; "
                 "'tarvik probe' says why\n");
    return kFailed;
}

// Why "\\.\giveio" does not open, from the tool's own CreateFileA (the DLL
// sets no last-error value).
std::string open_failure_reason() {
    HANDLE h = CreateFileA("\\\\.\\giveio", GENERIC_READ, 0, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    // The handle is closed at once because the share mode is 0: while it stayed open, no further
    // open of the device could succeed.
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return "\\\\.\\giveio opened on a second try: the driver may just have started";
    }
    const DWORD error = GetLastError();
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "the device \\\\.\\giveio does not exist: the driver is not installed, "
                   "or not started";
        case ERROR_ACCESS_DENIED:
            return "access to \\\\.\\giveio was denied: the driver refused the open, or "
                   "security software blocks it";
        case ERROR_SHARING_VIOLATION:
            return "\\\\.\\giveio is held open by another process, and it opens without "
                   "sharing (Windows error 32)";
        default: {
            // Zero-filled, so if FormatMessageA finds no text the message stays empty and only the
            // error number is reported.
            char text[256] = {0};
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                           error, 0, text, sizeof text - 1, NULL);
            std::string message = text;
            // System messages end in a line break, which would split the one-line reason. The cast
            // matters because isspace is undefined for negative char values.
            while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
                message.pop_back();
            }
            return "opening \\\\.\\giveio failed with Windows error " + std::to_string(error) +
                   (message.empty() ? "" : ": " + message);
        }
    }
}

struct Sample {
    int levels[kLineCount];
};

// Reads every line; false when the driver is unreachable.
bool read_all(unsigned base, Sample *sample, bool inputs_only) {
    for (int i = 0; i < kLineCount; ++i) {
        // Skipped outputs keep this 0, so two samples taken with inputs_only never differ in an
        // output line. After a false return the sample is only partly filled and must not be used.
        sample->levels[i] = 0;
        if (inputs_only && kLines[i].output) continue;
        const int level = kLineExports[i].read(base);
        if (level < 0) return false;
        sample->levels[i] = level;
    }
    return true;
}

}  // namespace

const Line *find_line(const std::string &word) {
    for (const Line &line : kLines) {
        const std::string name = line.name;
        // Equal lengths are required before comparing, which rules out prefix matches and keeps
        // word[i] in range.
        if (name.size() != word.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(name[i])) ==
                   std::tolower(static_cast<unsigned char>(word[i]));
        }
        if (same) return &line;
    }
    return nullptr;
}

int probe(bool simulated) {
    const bool reachable = Test_Tarvik() == 0;
    std::printf("giveio driver: %s%s\n", reachable ? "reachable" : "not reachable",
                simulated ? " (simulated)" : "");
    if (!reachable) std::printf("reason: %s\n", open_failure_reason().c_str());
    std::printf("note: the giveio driver serves only 32-bit processes on 32-bit Windows\n");
    return reachable ? kSuccess : kFailed;
}

int status(unsigned base, bool json) {
    Sample sample;
    // All lines are read before anything is printed, so an unreachable driver leaves no
    // half-written table or JSON on stdout.
    if (!read_all(base, &sample, false)) return driver_unreachable();
    if (json) {
        std::printf("{\"base\": \"0x%04X\", \"lines\": [\n", base);
        for (int i = 0; i < kLineCount; ++i) {
            const Line &l = kLines[i];
            std::printf("  {\"pin\": %d, \"line\": \"%s\", \"register\": \"%s\", "
                        "\"direction\": \"%s\", \"level\": \"%s\"}%s\n",
                        l.pin, l.name, tarvik::lines::register_name(l.reg),
                        l.output ? "output" : "input", level_name(sample.levels[i]),
                        i + 1 < kLineCount ? "," : "");
        }
        std::printf("]}\n");
        return kSuccess;
    }
    std::printf("port 0x%04X\n", base);
    std::printf("%3s  %-10s %-9s %-10s %s\n", "pin", "line", "register", "direction", "level");
    for (int i = 0; i < kLineCount; ++i) {
        const Line &l = kLines[i];
        std::printf("%3d  %-10s %-9s %-10s %s\n", l.pin, l.name,
                    tarvik::lines::register_name(l.reg), l.output ? "output" : "input",
                    level_name(sample.levels[i]));
    }
    return kSuccess;
}

int get(unsigned base, const Line &line) {
    const int level = exports_of(line).read(base);
    if (level < 0) return driver_unreachable();
    std::printf("%s (pin %d): %s\n", line.name, line.pin, level_name(level));
    return kSuccess;
}

// The line must be an output, since the on and off pointers are null for inputs.
int set(unsigned base, const Line &line, bool high) {
    const LineExports &e = exports_of(line);
    if ((high ? e.on : e.off)(base) < 0) return driver_unreachable();
    std::printf("%s (pin %d): set %s\n", line.name, line.pin, high ? "high" : "low");
    return kSuccess;
}

int read(unsigned address) {
    const int byte = Read_Port_Bit(address);
    if (byte < 0) return driver_unreachable();
    std::printf("0x%04X: 0x%02X (%d)\n", address, static_cast<unsigned>(byte), byte);
    return kSuccess;
}

int write(unsigned address, unsigned value) {
    if (Write_Port_Bit(address, value) < 0) return driver_unreachable();
    std::printf("0x%04X <- 0x%02X\n", address, value);
    return kSuccess;
}

int data(unsigned base, unsigned value) {
    // Writes the whole data register, so all eight lines change together: 0x81 drives D7 (pin 9)
    // and D0 (pin 2) high and the other six low.
    if (Write_Port_Bit(base, value) < 0) return driver_unreachable();
    std::printf("D7..D0 (pins 9..2) <- 0x%02X\n", value);
    return kSuccess;
}

namespace {
// Set by the handler and polled by watch's loop, which run on different threads. It is not cleared
// again, so a later watch in the same process would end at once.
volatile LONG g_interrupted = 0;
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        InterlockedExchange(&g_interrupted, 1);
        // TRUE marks the event as handled, so Windows does not end the process and watch can
        // return normally. Other events, such as closing the console, go on to the next handler.
        return TRUE;
    }
    return FALSE;
}
}  // namespace

// A count of 0 runs until Ctrl+C or Ctrl+Break. Otherwise count is the number of samples, not of
// printed lines, since a line appears only for the first sample and after a change.
int watch(unsigned base, unsigned interval_ms, unsigned count) {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    Sample previous;
    bool first = true;
    for (unsigned n = 0; (count == 0 || n < count) && g_interrupted == 0; ++n) {
        // Waits between samples but not before the first: a count of 3 sleeps twice. The interrupt
        // flag is tested only at the top of the loop, so a Ctrl+C during the sleep still lets this
        // pass finish.
        if (n > 0) Sleep(interval_ms);
        Sample now;
        if (!read_all(base, &now, true)) return driver_unreachable();
        bool changed = first;
        // On the first pass changed is already true, so the short circuit keeps the still
        // uninitialised previous from being read.
        for (int i = 0; i < kLineCount; ++i) changed = changed || now.levels[i] != previous.levels[i];
        if (changed) {
            SYSTEMTIME t;
            GetLocalTime(&t);
            std::printf("%02u:%02u:%02u.%03u", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
            for (int i = 0; i < kLineCount; ++i) {
                if (!kLines[i].output) std::printf("  %s=%s", kLines[i].name, level_name(now.levels[i]));
            }
            std::printf("\n");
            // Without the flush, changes would sit in the buffer when stdout is a pipe or a file.
            std::fflush(stdout);
        }
        previous = now;
        first = false;
    }
    return kSuccess;
}

int selftest(unsigned base) {
    using tarvik::sim::ParallelPort;
    struct Wire {
        const Line *output;
        const Line *input;
    };
    std::vector<Wire> wires;
    // Turns the plug's pin pairs into line table entries. Both pins of each pair must appear in
    // kLines, and the input and output must be of the right kind, because the pointers are used
    // below without a check.
    for (const ParallelPort::Wire &w : ParallelPort::kLoopbackPlug) {
        Wire wire{nullptr, nullptr};
        for (const Line &l : kLines) {
            if (l.pin == w.output_pin) wire.output = &l;
            if (l.pin == w.input_pin) wire.input = &l;
        }
        wires.push_back(wire);
    }
    // Taken before any line is driven, so the data register can be put back after the test. It
    // also shows early whether the driver answers.
    const int saved = Read_Port_Bit(base);
    if (saved < 0) return driver_unreachable();

    std::printf("loopback self-test at 0x%04X\n", base);
    int passed = 0;
    for (const Wire &wire : wires) {
        std::string failure;
        // Both levels are needed: an input stuck high passes the first round and fails the second,
        // giving "driven low, read high".
        for (bool high : {true, false}) {
            // The other outputs go the other way, so a crossed or shorted
            // wire shows up too.
            for (const Wire &other : wires) {
                const LineExports &e = exports_of(*other.output);
                // Both loops walk the same vector by reference, so comparing addresses identifies
                // the wire under test. When it is driven high all others go low; if its input were
                // really joined to another output, it would read low and fail.
                const bool level = &other == &wire ? high : !high;
                if ((level ? e.on : e.off)(base) < 0) return driver_unreachable();
            }
            const int read = exports_of(*wire.input).read(base);
            if (read < 0) return driver_unreachable();
            if (read != (high ? 1 : 0)) {
                failure += std::string(failure.empty() ? "" : "; ") + "driven " +
                           (high ? "high" : "low") + ", read " + level_name(read);
            }
        }
        std::printf("%-2s (pin %d) -> %-6s (pin %2d): %s%s%s\n", wire.output->name,
                    wire.output->pin, wire.input->name, wire.input->pin,
                    failure.empty() ? "pass" : "FAIL (", failure.c_str(),
                    failure.empty() ? "" : ")");
        if (failure.empty()) ++passed;
    }
    Write_Port_Bit(base, static_cast<unsigned>(saved));
    std::printf("%d of %u wires pass\n", passed, static_cast<unsigned>(wires.size()));
    return passed == static_cast<int>(wires.size()) ? kSuccess : kFailed;
}

int list(bool simulated, unsigned simulated_base) {
    if (simulated) {
        // The range covers three consecutive registers: base 0x0378 prints 0x0378-0x037A. The mask
        // keeps the end within 16 bits, so 0xFFFF would wrap to 0x0001.
        std::printf("LPT1  0x%04X-0x%04X  simulated parallel port (--simulate)\n", simulated_base,
                    (simulated_base + 2) & 0xFFFF);
        return kSuccess;
    }
    const std::vector<KnownPort> ports = list_parallel_ports();
    if (ports.empty()) {
        std::printf("No parallel ports found: Windows lists no LPT port on this machine.\n"
                    "(USB-to-parallel adapters have no I/O registers and cannot be used.)\n");
        // Finding no ports is a valid answer, not a failure, so scripts see success here.
        return kSuccess;
    }
    for (const KnownPort &port : ports) {
        std::printf("%-5s", port.name.c_str());
        if (port.io_ranges.empty()) std::printf(" (no I/O range assigned)");
        for (const auto &range : port.io_ranges) {
            std::printf(" 0x%04X-0x%04X", range.first, range.second);
        }
        std::printf("  %s\n", port.description.c_str());
    }
    return kSuccess;
}

}  // namespace cli
