// The command groups of tarvik.exe, one file each.  Each returns its rows
// of the one command table that main.cpp parses with.
//   port.cpp    probe, status, get, set, read, write, data, watch,
//               selftest, pulse, list: the port through tarvik.dll
//   driver.cpp  driver status|install|start|stop|uninstall: the giveio service
//   sim.cpp     sim ...: the simulated port shared by every process
#ifndef TARVIK_CLI_GROUPS_H
#define TARVIK_CLI_GROUPS_H

#include <string>
#include <vector>

#include "core/command_line.h"

namespace cli {

std::vector<Command> port_commands();
std::vector<Command> driver_commands();
std::vector<Command> sim_commands();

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
int pulse(const Context &c);
// Reads the 17 levels (or only the inputs) into levels[]; false when the
// driver is unreachable.  status and watch take their levels from one.
typedef bool (*ReadLevels)(unsigned base, int *levels, bool inputs_only);
int show_status(const Context &c, ReadLevels read_levels);
int show_watch(const Context &c, ReadLevels read_levels);
// The options and arguments of those commands, for the sim group's rows.
std::vector<Command> rows();
// Extra JSON fields that status --json adds after "base" (", \"x\": 1").
extern std::string g_status_extra_json;
// Why \\.\giveio does not open, from the tool's own CreateFileA.
std::string open_failure_reason();
}  // namespace port

// The one way commands report an unreachable driver: a line on stderr, or
// {"error": ...} on stdout for --json.  Returns kFailed.
int fail(const Parsed &parsed, const std::string &message);
int driver_unreachable(const Parsed &parsed);

}  // namespace cli

#endif
