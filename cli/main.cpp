// tarvik.exe: probe, inspect and drive a parallel port by line name.
#include <windows.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "commands.h"
#include "emulator.h"
#include "numbers.h"
#include "parallel_port.h"

namespace {

const char kExitCodes[] =
    "Exit codes: 0 success, 1 the operation failed (driver unreachable, a self-test\n"
    "wire failed), 2 usage error (nothing was touched).";

// "Strobe, D0, ..., Select_In", from the line table.
std::string line_names(bool outputs, bool inputs) {
    std::string names;
    for (const tarvik::lines::Line &l : tarvik::lines::kLines) {
        if (l.output ? !outputs : !inputs) continue;
        names += (names.empty() ? "" : ", ") + std::string(l.name);
    }
    return names;
}

// The loopback plug's wiring, from the simulated plug and the line table.
std::string plug_text() {
    std::string text = "Loopback plug for 'selftest' (a DB-25 male plug wired pin to pin):\n";
    for (const tarvik::sim::ParallelPort::Wire &w : tarvik::sim::ParallelPort::kLoopbackPlug) {
        const char *from = "", *to = "";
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

std::string footer() {
    return std::string(kExitCodes) + "\n\nLines (names in any case):\n  outputs: " +
           line_names(true, false) + "\n  inputs:  " + line_names(false, true) +
           " (read only)\n\n" + plug_text() +
           "\n\n--simulate runs every command against a parallel port simulated inside this\n"
           "process, with the loopback plug fitted; no driver or hardware is needed.";
}

CLI::Validator number_check(unsigned max, const char *what) {
    return CLI::Validator(
        [max, what](std::string &word) {
            unsigned ignored;
            return cli::parse_number(word, max, what, &ignored);
        },
        what == std::string("address") ? "ADDR" : "VALUE");
}

unsigned to_number(const std::string &word, unsigned max) {
    unsigned number = 0;
    cli::parse_number(word, max, "number", &number);
    return number;
}

const CLI::Validator kLineCheck(
    [](std::string &word) {
        return cli::find_line(word) != nullptr
                   ? std::string()
                   : "'" + word + "' is not a line (" + line_names(true, true) + ")";
    },
    "LINE");

// The simulated port: the DLL's device opens succeed, and its IN/OUT
// instructions reach a parallel port at `base` with the loopback plug.
struct Simulation {
    tarvik::sim::Machine machine;
    std::unique_ptr<tarvik::sim::ParallelPort> port;
};

bool start_simulation(Simulation &sim, unsigned base, int broken_wire) {
    sim.machine.set_logging(false);
    sim.port.reset(new tarvik::sim::ParallelPort(static_cast<std::uint16_t>(base)));
    sim.port->plug_loopback(true);
    if (broken_wire != 0 && !sim.port->break_wire(broken_wire)) {
        std::fprintf(stderr, "tarvik: pin %d is not on the loopback plug\n", broken_wire);
        return false;
    }
    sim.machine.attach(sim.port.get());
    std::string error;
    if (!tarvik::sim::win32::attach(GetModuleHandleA("tarvik.dll"), sim.machine,
                                    tarvik::sim::win32::Opens::kSimulated, &error)) {
        std::fprintf(stderr, "tarvik: cannot simulate: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app("Probe, inspect and drive a PC parallel port through tarvik.dll.", "tarvik");
    app.footer(footer());
    app.require_subcommand(1);

    std::string base_word = "0x378";
    bool simulate = false;
    int broken_wire = 0;
    app.add_option("--base", base_word, "The port's base I/O address, 0 to 0xFFFF (LPT1: 0x378)")
        ->check(number_check(0xFFFF, "address"))
        ->type_name("ADDR")
        ->capture_default_str();
    app.add_flag("--simulate", simulate, "Use a simulated port (with the loopback plug)");
    // For the tests: the simulated plug with the wire at this pin cut.
    app.add_option("--simulate-broken-wire", broken_wire)->group("")->type_name("PIN");

    CLI::App *probe = app.add_subcommand(
        "probe", "Is the giveio driver reachable? Exit 0 if so, 1 (with the reason) if not");
    bool json = false;
    CLI::App *status = app.add_subcommand("status", "All 17 lines: pin, name, register, direction, level");
    status->add_flag("--json", json, "Print JSON for scripts");

    std::string line_word;
    CLI::App *get = app.add_subcommand("get", "Print the level of one line");
    get->add_option("LINE", line_word, "The line's name")->required()->check(kLineCheck);

    std::string set_line_word, level_word;
    CLI::App *set = app.add_subcommand("set", "Drive an output line high or low");
    set->add_option("LINE", set_line_word, "An output line's name")->required()->check(kLineCheck);
    set->add_option("LEVEL", level_word, "high or low")
        ->required()
        ->check(CLI::IsMember({"high", "low"}, CLI::ignore_case));

    std::string address_word, value_word;
    const auto add_address = [&address_word](CLI::App *command) {
        command->add_option("ADDR", address_word, "The port, 0 to 0xFFFF")
            ->required()
            ->check(number_check(0xFFFF, "address"));
    };
    CLI::App *read = app.add_subcommand("read", "Read one byte from any I/O port");
    add_address(read);
    CLI::App *write = app.add_subcommand("write", "Write one byte to any I/O port");
    add_address(write);
    write->add_option("VALUE", value_word, "The byte, 0 to 0xFF")
        ->required()
        ->check(number_check(0xFF, "value"));
    CLI::App *data = app.add_subcommand("data", "Set all eight data lines (D0..D7) at once");
    data->add_option("VALUE", value_word, "The byte, 0 to 0xFF; bit n drives Dn")
        ->required()
        ->check(number_check(0xFF, "value"));

    unsigned interval = 100, count = 0;
    CLI::App *watch = app.add_subcommand(
        "watch", "Print the status lines whenever they change, until Ctrl+C or --count samples");
    watch->add_option("--interval", interval, "Milliseconds between samples")
        ->check(CLI::Range(1u, 3600000u))
        ->type_name("MS")
        ->capture_default_str();
    watch->add_option("--count", count, "Stop after this many samples (0: never)")
        ->type_name("N")
        ->capture_default_str();

    CLI::App *selftest = app.add_subcommand(
        "selftest", "Loopback-plug test: drive each wired output both ways, check its input");
    CLI::App *list = app.add_subcommand("list", "The parallel ports Windows knows, with I/O bases");

    for (CLI::App *command : app.get_subcommands({})) command->footer(kExitCodes);
    selftest->footer(plug_text() + "\n\n" + kExitCodes);
    probe->footer(std::string(
        "The reason comes from the tool's own CreateFileA and GetLastError: the device\n"
        "does not exist, access was denied, or another Windows error.\n\n") + kExitCodes);
    // Unknown words are kept, so that the error can name them.
    app.allow_extras();

    try {
        app.parse(argc, argv);
        if (!app.remaining().empty()) {
            std::fprintf(stderr, "tarvik: '%s' is not a command or option; see tarvik --help\n",
                         app.remaining().front().c_str());
            return cli::kUsage;
        }
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        if (!app.remaining().empty()) {
            std::fprintf(stderr, "tarvik: '%s' is not a command or option; see tarvik --help\n",
                         app.remaining().front().c_str());
            return cli::kUsage;
        }
        std::fprintf(stderr, "tarvik: %s\n", e.what());
        return cli::kUsage;
    }

    const unsigned base = to_number(base_word, 0xFFFF);
    const tarvik::lines::Line *set_line = nullptr;
    if (*set) {
        set_line = cli::find_line(set_line_word);
        if (!set_line->output) {
            std::fprintf(stderr, "tarvik: '%s' is an input line; only output lines can be set\n",
                         set_line_word.c_str());
            return cli::kUsage;
        }
    }

    Simulation simulation;
    if (simulate && !start_simulation(simulation, base, broken_wire)) return cli::kUsage;

    if (*probe) return cli::probe(simulate);
    if (*status) return cli::status(base, json);
    if (*get) return cli::get(base, *cli::find_line(line_word));
    if (*set) {
        return cli::set(base, *set_line, CLI::detail::to_lower(level_word) == "high");
    }
    if (*read) return cli::read(to_number(address_word, 0xFFFF));
    if (*write) return cli::write(to_number(address_word, 0xFFFF), to_number(value_word, 0xFF));
    if (*data) return cli::data(base, to_number(value_word, 0xFF));
    if (*watch) return cli::watch(base, interval, count);
    if (*selftest) return cli::selftest(base);
    if (*list) return cli::list(simulate, base);
    return cli::kUsage;
}
