#include "windows/internal_error.h"

#include "windows/console.h"

#include <windows.h>

#include <cstdio>

namespace cli {

namespace {
const char *g_program = "tarvik";
const char *g_context = "";
}  // namespace

void set_internal_error_context(const char *program, const char *context) {
    g_program = program;
    g_context = context != nullptr ? context : "";
}

void internal_error(const char *what) {
    flush_output();
    std::fprintf(stderr, "%s: internal error%s%s: %s (this should never happen; please report it)\n",
                 g_program, *g_context ? " in " : "", g_context, what != nullptr ? what : "");
    std::fflush(stderr);
    // Not abort(): msvcrt's abort exits 3, which tarvik.exe documents as
    // "needs administrator rights", and may leave a crash report behind.
    ExitProcess(1);
}

}  // namespace cli
