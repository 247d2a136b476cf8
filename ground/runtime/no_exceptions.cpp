// The shipped binaries are built without exceptions, and this file stands
// in for the parts of the C++ run-time library that would bring them back:
//
//  - where the library would throw (a string too long, memory exhausted) or
//    a checked assertion fails, the binary's own stop (stop.h) ends it at
//    once: a program as an internal error, one line on stderr and exit
//    code 1.
//  - operator new and delete: the library's new throws bad_alloc; this one
//    stops as above when memory is exhausted.
//  - the guards of function-local statics: the library's own (guard.o)
//    names the exception personality and so links the unwinder in.  These
//    are the same protocol on an interlocked word, which every Windows has.
//
// Keeping the exception classes, the copy-on-write strings they carry, the
// unwinder and the name demangler out makes the binaries smaller and start
// faster.
#include "runtime/stop.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
[[noreturn]] void stop(const char *what) { tarvik::runtime::stop(what); }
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
void __throw_bad_function_call() { stop("an empty function was called"); }
void __glibcxx_assert_fail(const char *, int, const char *, const char *condition) noexcept {
    stop(condition);
}
}  // namespace std

namespace __gnu_cxx {
void __verbose_terminate_handler() { stop("terminate"); }
}  // namespace __gnu_cxx

void *operator new(std::size_t size) {
    void *p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) stop("out of memory");
    return p;
}
void *operator new[](std::size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

// A static's guard is 64 bits: its first byte says that the static is made;
// here the second word says that a thread is making it.
extern "C" {
namespace {
volatile LONG *busy_word(std::int64_t *guard) { return reinterpret_cast<volatile LONG *>(guard) + 1; }
bool made(std::int64_t *guard) {
    return *reinterpret_cast<volatile unsigned char *>(guard) != 0;
}
}  // namespace

int __cxa_guard_acquire(std::int64_t *guard) {
    if (made(guard)) return 0;
    while (InterlockedCompareExchange(busy_word(guard), 1, 0) != 0) Sleep(0);
    if (made(guard)) {
        InterlockedExchange(busy_word(guard), 0);
        return 0;
    }
    return 1;  // this thread makes it
}

void __cxa_guard_release(std::int64_t *guard) {
    *reinterpret_cast<volatile unsigned char *>(guard) = 1;
    InterlockedExchange(busy_word(guard), 0);
}

void __cxa_guard_abort(std::int64_t *guard) { InterlockedExchange(busy_word(guard), 0); }
}
