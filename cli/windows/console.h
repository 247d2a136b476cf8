// The process around the commands: the command line in UTF-16, buffered
// stdout, Ctrl+C, and the guard that turns a port-access fault into a
// one-line error.
#ifndef TARVIK_CLI_CONSOLE_H
#define TARVIK_CLI_CONSOLE_H

#include <string>
#include <vector>

namespace cli {
namespace console {

// The words after the program name, read from the real UTF-16 command
// line.  Returns "" and fills *words, or a usage message when a word holds
// a character outside printable ASCII (which the ANSI code page would
// otherwise map, best-fit, to a different character).
std::string arguments(std::vector<std::string> *words);

// Makes stdout fully buffered; commands flush where the user must see
// output at once (watch, after every sample).
void buffer_stdout();

// While a tarvik.dll export runs, an EXCEPTION_PRIV_INSTRUCTION raised in
// it means that the device opened but the process got no port access.  The
// guard prints one line (on stderr, or as a JSON error object on stdout
// when `json`) and ends the process with exit code 1, discarding buffered
// output.
void install_fault_guard(bool json);

// Ctrl+C and Ctrl+Break: the first press sets the interrupt, which
// sleep_or_interrupted returns at once; a second press ends the process.
void catch_interrupt();
// Sleeps `ms` milliseconds; returns true at once when interrupted.
bool sleep_or_interrupted(unsigned long ms);

}  // namespace console
}  // namespace cli

#endif
