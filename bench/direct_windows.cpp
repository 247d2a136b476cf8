// Under Wine: the real CreateFileA/CloseHandle (the prefix maps
// \\.\giveio) and the same IN/OUT instructions as the library, emulated
// for both sides by the same exception handler.
#include <windows.h>

#include <cstdio>

#include "bench.h"
#include "emulator.h"
#include "tarvik.h"

namespace bench {

namespace {
tarvik::sim::Machine g_machine;
LARGE_INTEGER g_frequency;
}  // namespace

bool open_and_close() {
    HANDLE h = CreateFileA("\\\\.\\giveio", GENERIC_READ, 0, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

std::uint8_t port_in(std::uint16_t port) {
    std::uint8_t value;
    __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "d"(port) : "memory");
    return value;
}

void port_out(std::uint16_t port, std::uint8_t value) {
    __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "d"(port) : "memory");
}

double now_ns() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e9 / static_cast<double>(g_frequency.QuadPart);
}

bool prepare() {
    QueryPerformanceFrequency(&g_frequency);
    g_machine.set_logging(false);
    tarvik::sim::win32::emulate_port_instructions(g_machine);
    if (Test_Tarvik() != 0) {
        std::fprintf(stderr,
                     "bench: \\\\.\\giveio does not open; run it in the mapped Wine prefix\n");
        return false;
    }
    return true;
}

const char *build_name() { return "tarvik.dll under Wine, real CreateFileA, emulated IN/OUT"; }
bool reports_ratio() { return true; }

}  // namespace bench
