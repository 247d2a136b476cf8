// tarvik.exe: probe, inspect and drive a parallel port by line name, look
// after the giveio driver, and work the simulated port.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "commands/groups.h"
#include "core/json.h"
#include "core/line_names.h"
#include "emulator.h"
#include "parallel_port.h"
#include "windows/console.h"
#include "windows/internal_error.h"
#include "windows/library.h"

#ifndef TARVIK_VERSION
// A build that defines the version itself keeps its own; this only lets the file compile without
// one.
#define TARVIK_VERSION "unknown"
#endif

namespace {

// Used in the footer of the general help and in that of each command's, so a change here reaches
// both. It has no newline at the end because the general footer adds its own.
const char kExitCodes[] =
    "Exit codes: 0 success, 1 the operation failed (driver unreachable, a self-test\n"
    "wire failed), 2 usage error, 3 needs administrator rights (nothing was touched\n"
    "for 2 and 3).";

// The loopback plug's wiring, from the simulated plug and the line table.
std::string plug_text() {
    std::string text = "Loopback plug for 'selftest' (a DB-25 male plug wired pin to pin):\n";
    for (const tarvik::sim::ParallelPort::Wire &w : tarvik::sim::ParallelPort::kLoopbackPlug) {
        const char *from = "", *to = "";
        // Joins the two tables by pin number: the wire gives the pins, the line table their names.
        // One pass finds both ends in whatever order they stand, and a pin the table lacks leaves
        // an empty name instead of a null pointer for the "%s" below.
        for (const tarvik::lines::Line &l : tarvik::lines::kLines) {
            if (l.pin == w.output_pin) from = l.name;
            if (l.pin == w.input_pin) to = l.name;
        }
        char row[80];
        std::snprintf(row, sizeof row, "  %s pin %d - pin %d %s\n", from, w.output_pin, w.input_pin,
                      to);
        text += row;
    }
    return text +
           "Each wire is driven high and low (the other outputs the opposite way) and\n"
           "its input must follow.";
}

cli::Program program() {
    cli::Program p;
    p.name = "tarvik";
    p.version = TARVIK_VERSION;
    p.summary = "Probe, inspect and drive a PC parallel port through tarvik.dll.";
    p.globals = {
        {"--base", "ADDR", "The port's base I/O address, 0 to 0xFFFF (default 0x378, LPT1)",
         cli::number(0, 0xFFFF)},
        {"--simulate", "", "Use a port simulated inside this process (loopback plug fitted)", {}},
        // For the tests: faults of the simulated plug, and its registers at exit.
        {"--simulate-broken-wire", "PIN", "", cli::number(0, 25), true},
        {"--simulate-crossed-wires", "", "", {}, true},
        {"--simulate-dump", "", "", {}, true},
        // For the tests: an internal error once the command is under way.
        {"--simulate-internal-error", "", "", {}, true},
    };
    for (auto group : {cli::port_commands(), cli::codes_commands(), cli::frameworks_commands(), cli::driver_commands(),
                       cli::sim_commands(), cli::recording_commands()}) {
        p.commands.insert(p.commands.end(), group.begin(), group.end());
    }
    p.group_summaries = {
        {"driver", "Look after the giveio driver: why it does not load, install, start, stop, uninstall."},
        {"sim", "Work the simulated port that every program using bin\\sim\\tarvik.dll shares."},
    };
    p.footer = std::string(kExitCodes) + "\n\nLines (names in any case):\n  outputs: " +
               cli::line_names(true, false) + "\n  inputs:  " + cli::line_names(false, true) +
               " (read only)\n\n" + plug_text() +
               "\n\n--simulate runs a command against a parallel port simulated inside this\n"
               "process; 'tarvik sim ...' works the simulated port that every program using\n"
               "bin\\sim\\tarvik.dll shares. If the driver is not reachable, run\n"
               "'tarvik driver status'.";
    p.command_footer = kExitCodes;
    return p;
}

// The in-process simulated port: the DLL's device opens succeed, and its
// IN/OUT instructions reach a parallel port at `base` with the loopback plug.
struct Simulation {
    tarvik::sim::Machine machine;
    // Owns the port; the machine is given only a plain pointer to it, so both stay together in one
    // object that must outlive the command.
    std::unique_ptr<tarvik::sim::ParallelPort> port;
    bool dump = false;

    ~Simulation() {
        // Runs however run returns after the set-up. There is no port when --simulate was not
        // given. The flush comes first so that the command's own output stands before the
        // registers, which go to stderr.
        if (dump && port) {
            cli::flush_output();
            // The status and control registers follow the data register: with base 0x378 they are
            // read at 0x379 and 0x37A. The casts bring the sums, which are ints, back to 16 bits.
            std::fprintf(stderr, "simulated registers: data 0x%02X status 0x%02X control 0x%02X\n",
                         port->read(port->base()), port->read(static_cast<std::uint16_t>(port->base() + 1)),
                         port->read(static_cast<std::uint16_t>(port->base() + 2)));
        }
    }
};

// Needs the library loaded already, because it attaches the simulated machine to the DLL's module.
// On false the message has been printed, and the caller only has to return its exit code.
bool start_simulation(Simulation &sim, const cli::Parsed &parsed, unsigned base) {
    sim.machine.set_logging(false);
    sim.port.reset(new tarvik::sim::ParallelPort(static_cast<std::uint16_t>(base)));
    sim.port->plug_loopback(true);
    const int broken = static_cast<int>(parsed.number_or("--simulate-broken-wire", 0));
    if (broken != 0 && !sim.port->break_wire(broken)) {
        std::fprintf(stderr, "tarvik: pin %d is not on the loopback plug\n", broken);
        return false;
    }
    if (parsed.has("--simulate-crossed-wires")) sim.port->cross_wires(0, 1);
    sim.dump = parsed.has("--simulate-dump");
    // `sim` keeps the ownership, so it must not go away while the DLL can still reach the port.
    sim.machine.attach(sim.port.get());
    std::string error;
    if (!tarvik::sim::win32::attach(cli::lib().module, sim.machine,
                                    tarvik::sim::win32::Opens::kSimulated, &error)) {
        std::fprintf(stderr, "tarvik: cannot simulate: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Settles usage errors, --version and --help before the library is loaded or the port touched, and
// only then sets up the simulation and runs the command.
static int run(int argc, wchar_t **argv) {
    cli::console::buffer_stdout();
    const cli::Program tool = program();
    std::vector<std::string> words;
    std::string error = cli::console::arguments(argc, argv, &words);
    cli::Parsed parsed;
    // Parsing is skipped if the arguments could not be taken in; both kinds of error end up in the
    // same variable and are reported in one place below.
    if (error.empty()) error = cli::parse(tool, words, &parsed);
    // The driver commands work on the real system, which --simulate leaves
    // alone.
    if (error.empty() && !parsed.help && !parsed.version && parsed.has("--simulate") &&
        parsed.command->name.compare(0, 7, "driver ") == 0) {
        error = "--simulate leaves the real system alone, and '" + parsed.command->name +
                "' works on the real giveio driver; 'tarvik sim driver present|missing' switches "
                "the simulated one (nothing was changed)";
    }
    // --json always gets JSON: a usage error too, beside its line on stderr.
    bool json = false;
    // Looks at the words themselves because a failed parse may leave nothing to ask. The test is
    // for a prefix, so --json with something attached counts too, and words after "--" are not
    // options.
    for (const std::string &w : words) {
        if (w == "--") break;
        json = json || w.compare(0, 6, "--json") == 0;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "tarvik: %s\n", error.c_str());
        if (json) cli::print("{\"error\": %s, \"usage\": true}\n", cli::json_string(error).c_str());
        cli::flush_output();
        return cli::kUsage;
    }
    if (parsed.command != nullptr) cli::set_internal_error_context("tarvik", parsed.command->name.c_str());
    cli::set_internal_error_json(json);
    // Comes before the help, so the version wins if both are set.
    if (parsed.version) {
        if (json) {
            cli::print("{\"name\": %s, \"version\": %s}\n", cli::json_string(tool.name).c_str(),
                       cli::json_string(tool.version).c_str());
        } else {
            cli::print("%s %s\n", tool.name.c_str(), tool.version.c_str());
        }
        return cli::kSuccess;
    }
    if (parsed.help) {
        if (json) {
            cli::print("{\"help\": %s}\n", cli::json_string(cli::help_text(tool, parsed)).c_str());
        } else {
            cli::print_text(cli::help_text(tool, parsed));
        }
        cli::flush_output();
        return cli::kSuccess;
    }
    if (json) cli::console::keep_library_output_apart();
    const unsigned base = static_cast<unsigned>(parsed.number_or("--base", 0x378));
    cli::console::install_fault_guard(parsed.has("--json"));

    // --simulate needs the DLL even for a command that does not, since the simulation is attached
    // to it. An empty string means the library was loaded.
    if (parsed.command->needs_library || parsed.has("--simulate")) {
        const std::string missing = cli::load_library();
        if (!missing.empty()) return cli::fail(parsed, missing);
    }
    // Declared here and not inside the condition so that it lives until run returns: the command
    // uses it, and its destructor prints the registers afterwards.
    Simulation simulation;
    if (parsed.has("--simulate") && !start_simulation(simulation, parsed, base)) return cli::kUsage;

    if (parsed.has("--simulate-internal-error")) {
        cli::print("{\"partial\": ");  // output under way, never to be whole
        cli::internal_error("a test asked for one");
    }
    const cli::Context context{parsed, base};
    const int code = parsed.command->run(context);
    cli::flush_output();
    return code;
}

// The work is in a function of its own so that its locals, the simulation with its dump among
// them, are gone before the final flush and check.
int wmain(int argc, wchar_t **argv) {
    const int code = run(argc, argv);
    // The output's last bytes reach the system here: a full disk or a
    // closed pipe is found now at the latest, and fails the command.
    cli::flush_output();
    const std::string failed = cli::output_failure();
    if (failed.empty()) return code;
    std::fprintf(stderr, "tarvik: %s\n", failed.c_str());
    // A failed write turns only a success into a failure; a command that had already failed keeps
    // its own code, which says more.
    return code == cli::kSuccess ? cli::kFailed : code;
}
