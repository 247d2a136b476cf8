// What an internal error (which should never happen: the C++ library
// running out of memory, a checked assertion) says before the program ends
// with exit code 1: the program's name and what it was doing.
#ifndef TARVIK_COMMON_INTERNAL_ERROR_H
#define TARVIK_COMMON_INTERNAL_ERROR_H

namespace cli {

// `program` and `context` must live as long as the program.
void set_internal_error_context(const char *program, const char *context);

// With --json, an internal error is also a JSON error object on stdout.
void set_internal_error_json(bool json);

// Ends the program: one line on stderr that names the program, the
// context and `what`, and exit code 1.
[[noreturn]] void internal_error(const char *what);

}  // namespace cli

#endif
