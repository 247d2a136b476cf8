// The process around the commands: the command line in UTF-16, buffered
// stdout, Ctrl+C, and the guard that turns a port-access fault into a
// one-line error.
#ifndef TARVIK_CLI_CONSOLE_H
#define TARVIK_CLI_CONSOLE_H

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// Standard output for every command.  Each piece is formatted in memory and
// handed to the stream with one fwrite, so that a command's lines reach
// the console in one write when they fit the stream's buffer (a character
// at a time, the C runtime may flush at each line's end).
#if defined(__GNUC__)
__attribute__((format(gnu_printf, 1, 2)))
#endif
void print(const char *format, ...);
void print_text(const std::string &text);
// Writes {"error": MESSAGE} to the output at once, past the buffer, whose
// contents are left unwritten: for a process about to end with what it had
// to say unsaid, so that --json gets one whole object still.
void write_json_error_now(const std::string &message);
// The stream print writes to, and a flush of it and of the C runtime's stdout.
FILE *output();
void flush_output();
// Why a write to the output, or its flush, failed (a full disk, a closed
// pipe); "" when none did.  A command whose output was not written whole
// has failed, whatever it did.
std::string output_failure();

namespace console {

// The words after the program name, from the UTF-16 command line that
// wmain receives, as UTF-8: paths in any language stay what they are (the
// ANSI code page would map them, best-fit, to other characters).  Numbers,
// line names and keywords are ASCII, and their rules refuse anything else.
// Returns "" and fills *words, or a usage message for a control character.
std::string arguments(int argc, wchar_t **argv, std::vector<std::string> *words);

// Makes stdout fully buffered; commands flush where the user must see
// output at once (watch, after every sample).
void buffer_stdout();

// For --json: tarvik.dll writes its failure line to the C runtime's stdout,
// which is the tool's stdout too, and would break the JSON.  From here on
// the C runtime's stdout goes to a temporary file and the tool's own output
// (print) to the real stdout; library_output() gives what tarvik.dll wrote
// (line feeds as LF), for the JSON to report.  Where no temporary file can
// be made, nothing changes.
void keep_library_output_apart();
std::string library_output();

// While a tarvik.dll export runs, an EXCEPTION_PRIV_INSTRUCTION raised in
// it means that the device opened but the process got no port access.  The
// guard prints one line (on stderr, or as a JSON error object on stdout
// when `json`) and ends the process with exit code 1, discarding buffered
// output.
void install_fault_guard(bool json);

// Calls `read` (tarvik.dll's Read_Port_Bit) on `port` with the guard set
// to survive the fault: the faulting port instruction is skipped, and
// *faulted tells whether it faulted.  For the commands that report whether
// the port can be reached (probe, driver status).
int guarded_port_read(int(__stdcall *read)(unsigned int), unsigned port, bool *faulted);
// The same for Write_Port_Bit, and for a line export (D0_On ...): the
// board makes every call so, and keeps running on a device without access.
int guarded_port_write(int(__stdcall *write)(unsigned int, unsigned int), unsigned port, unsigned value,
                       bool *faulted);

// Ctrl+C and Ctrl+Break: the first press sets the interrupt, which
// sleep_or_interrupted returns at once for; a second press sets the urgent
// interrupt too, which a timed command's hold looks at (it then makes its
// closing write and ends); a third ends the process.
void catch_interrupt();
// Whether Ctrl+C was pressed twice.
bool urgent();
// Sleeps `ms` milliseconds; returns true at once when interrupted.
bool sleep_or_interrupted(unsigned long ms);
// Whether Ctrl+C was pressed since catch_interrupt.
bool interrupted();

}  // namespace console
}  // namespace cli

#endif
