#include "windows/internal_error.h"

#include "windows/console.h"

#include "runtime/stop.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace cli {

namespace {
const char *g_program = "tarvik";
const char *g_context = "";
bool g_json = false;
}  // namespace

void set_internal_error_json(bool json) { g_json = json; }

void set_internal_error_context(const char *program, const char *context) {
    g_program = program;
    g_context = context != nullptr ? context : "";
}

void internal_error(const char *what) {
    char line[400];
    std::snprintf(line, sizeof line, "internal error%s%s: %s (this should never happen; please report it)",
                  *g_context ? " in " : "", g_context, what != nullptr ? what : "");
    if (g_json) {
        write_json_error_now(line);
    } else {
        flush_output();
    }
    std::fprintf(stderr, "%s: %s\n", g_program, line);
    std::fflush(stderr);
    // Not abort(): msvcrt's abort exits 3, which tarvik.exe documents as
    // "needs administrator rights", and may leave a crash report behind.
    // With --json the output's buffer must stay unwritten, and ExitProcess
    // would flush it after the error object.
    if (g_json) TerminateProcess(GetCurrentProcess(), 1);
    ExitProcess(1);
}

}  // namespace cli

// Where the C++ library would throw, the programs end as an internal error.
[[noreturn]] void tarvik::runtime::stop(const char *what) { cli::internal_error(what); }
