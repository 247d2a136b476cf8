// tarvik.exe is built without exceptions: where the C++ library would throw
// (a string too long, memory exhausted), the tool ends at once instead, as
// an uncaught exception would end it.  Defining the library's throw helpers
// and its terminate handler here keeps their exception classes, the
// copy-on-write strings they carry and the name demangler out of the
// program, which then loads and starts faster.
#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void stop(const char *what) {
    std::fprintf(stderr, "tarvik: internal error: %s\n", what != nullptr ? what : "");
    std::abort();
}
}  // namespace

namespace std {
void __throw_bad_alloc() { stop("out of memory"); }
void __throw_bad_array_new_length() { stop("out of memory"); }
void __throw_length_error(const char *what) { stop(what); }
void __throw_logic_error(const char *what) { stop(what); }
void __throw_out_of_range(const char *what) { stop(what); }
void __throw_out_of_range_fmt(const char *what, ...) { stop(what); }
void __throw_invalid_argument(const char *what) { stop(what); }
void __throw_runtime_error(const char *what) { stop(what); }
void __throw_system_error(int) { stop("system error"); }
}  // namespace std

namespace __gnu_cxx {
void __verbose_terminate_handler() { stop("terminate"); }
}  // namespace __gnu_cxx
