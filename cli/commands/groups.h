// The command groups of tarvik.exe, one file each.  Each returns its rows
// of the one command table that main.cpp parses with.
//   port.cpp    probe, status, get, set, read, write, data, watch,
//               selftest, list: the port through tarvik.dll
//   timed.cpp   pulse, trigger: edges timed by the timing core
//   driver.cpp  driver status|install|start|stop|uninstall: the giveio service
//   sim.cpp     sim ...: the simulated port shared by every process
//   codes.cpp   codes FILE, and the report that sim codes shares
//   recording.cpp  codes RECORDING [--sent SOURCE], sim record: what an
//               amplifier recorded, and what it would have
#ifndef TARVIK_CLI_GROUPS_H
#define TARVIK_CLI_GROUPS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codes.h"
#include "shared_pc.h"
#include "core/command_line.h"

namespace cli {

std::vector<Command> port_commands();
std::vector<Command> driver_commands();
std::vector<Command> sim_commands();
std::vector<Command> codes_commands();
std::vector<Command> frameworks_commands();
std::vector<Command> recording_commands();  // sim record

// What an amplifier recorded (recording.cpp): whether FILE is a recording
// by its first bytes and name, and `codes` on it.
bool is_recording(const std::string &path, const std::string &head);
int codes_recording(const Context &c);
// The codes options that are a recording's (--sent, --channel, --mask,
// --annotations), for the codes command's rows.
std::vector<Option> recording_code_options();

// Who holds the simulated PC's lock past the bound, in words (sim.cpp).
std::string held_text(const tarvik::sim::MapFailure &f);

// The simulated port's trace and its data register's address; false and
// why not when the shared state cannot be mapped (sim.cpp).
bool read_simulated_trace(tarvik::sim::Trace *trace, std::uint16_t *data_port, std::string *error);

// An event-code history to report (codes.cpp): where it comes from, which
// lines carry the codes, its clock's origin, what it lost, and how to feed
// it to a decoder (which it finishes, returning the summary; *error is set
// when the history cannot be read).
struct CodeSource {
    std::string name;   // "simulated trace" or the file
    std::string lines;  // "D0-D7 (data register 0x0378)"
    std::uint64_t origin_ns = 0;
    std::uint64_t dropped = 0, torn = 0;
    // The simulated trace's records left out for an impossible time, and
    // what its counters say wrongly ("" when they agree).
    std::uint64_t mistimed = 0;
    std::string counter_problem;
    // The simulated trace's own account: its data writes by address, the
    // reads it counted, and the address the codes were read at.
    bool simulated = false;
    std::vector<tarvik::sim::WritesAt> writes;
    std::uint64_t reads = 0;
    std::uint16_t port = 0;
    std::function<tarvik::sim::CodeSummary(tarvik::sim::CodeDecoder &, std::string *error)> feed;
};
// The options of both code checks, their help, and the one report.
std::vector<Option> code_check_options();
extern const char kCodeCheckDetails[];
int report_codes(const Parsed &parsed, const CodeSource &source);
// The decoder's options that --sample-rate and --baseline give.
tarvik::sim::CodeOptions code_options(const Parsed &parsed);

// The port commands' handlers, which `tarvik sim ...` runs on the simulated
// library.
namespace port {
int probe(const Context &c);
int status(const Context &c);
int get(const Context &c);
int set(const Context &c);
int read(const Context &c);
int write(const Context &c);
int data(const Context &c);
int watch(const Context &c);
int selftest(const Context &c);
int pulse(const Context &c);     // commands/timed.cpp
int trigger(const Context &c);   // commands/timed.cpp
// trigger's words that the rows cannot check: a CODE that is the reset value.
std::string trigger_usage(const Parsed &p);
// Reads the 17 levels (or only the inputs) into levels[]; false when the
// driver is unreachable.  status and watch take their levels from one.
typedef bool (*ReadLevels)(unsigned base, int *levels, bool inputs_only);
// For watch: a line about the port's state, printed when it changes (but
// not at the start when the state is the normal one), such as the
// simulated driver gone missing.
typedef std::string (*WatchNote)(bool *normal);
int show_status(const Context &c, ReadLevels read_levels);
int show_watch(const Context &c, ReadLevels read_levels, WatchNote note = nullptr);
// The options and arguments of those commands, for the sim group's rows.
std::vector<Command> rows();
// Extra JSON fields that status --json adds after "base" (", \"x\": 1").
extern std::string g_status_extra_json;
// Whether `tarvik sim ...` runs the command on the simulated port.
bool on_simulated_port(const Parsed &parsed);
}  // namespace port

// The one way commands report a failure: a line on stderr, or
// {"error": ...} on stdout for --json, with what tarvik.dll wrote to its
// stdout as "library_output" (usage errors, kUsage, always on stderr, as
// the parser's, and then with "usage": true on stdout for --json).
// Returns kFailed (or `code`).
int fail(const Parsed &parsed, const std::string &message, int code = kFailed);
// An unreachable driver, with the remedy for the port in use: the real
// one ('tarvik driver status'), or the simulated one ('tarvik sim driver
// present').
int driver_unreachable(const Parsed &parsed);
std::string unreachable_text(const Parsed &parsed);

}  // namespace cli

#endif
