// The seam on 32-bit Windows: kernel32 for the device, the x86 IN/OUT
// instructions for the ports, and msvcrt's stdout for the message.
#include "platform.h"

#include <windows.h>

#include <cstdio>

namespace tarvik {
namespace platform {

bool open_device(const char *path, Device *device) {
    HANDLE handle = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE) return false;
    *device = handle;
    return true;
}

void close_device(Device device) { CloseHandle(static_cast<HANDLE>(device)); }

// The port number always goes through DX ("d"), never as an immediate, so
// each access is exactly one `in al, dx` or `out dx, al`.  The benchmark's
// instruction count (bench/i686) builds these sources for Linux, where a
// user-mode port instruction faults: there each is one stand-in instruction
// with the same operands in the same registers, so that the count is the
// DLL's own.
#if defined(TARVIK_COUNT_INSTRUCTIONS)
#  define TARVIK_IN_INSTRUCTION "movb %b1, %b0"
#  define TARVIK_OUT_INSTRUCTION "nop"
#else
#  define TARVIK_IN_INSTRUCTION "inb %w1, %b0"
#  define TARVIK_OUT_INSTRUCTION "outb %b0, %w1"
#endif

std::uint8_t port_in(std::uint16_t port) {
    std::uint8_t value;
    __asm__ __volatile__(TARVIK_IN_INSTRUCTION : "=a"(value) : "d"(port) : "memory");
    return value;
}

void port_out(std::uint16_t port, std::uint8_t value) {
    __asm__ __volatile__(TARVIK_OUT_INSTRUCTION : : "a"(value), "d"(port) : "memory");
}

// msvcrt.dll's own stdout, _iob[1], read straight from its exported _iob
// array: the stream that `stdout` names, without the C runtime library's
// accessor function (and the data and unwind sections it brings).
void write_stdout(const char *text, std::size_t size) {
    std::fwrite(text, 1, size, &_iob[1]);
}

void begin_call() {}
void end_call() {}

}  // namespace platform
}  // namespace tarvik

// The DLL's entry point, without the C runtime's start-up code: there is
// nothing to set up or tear down, for the process or for any thread.
extern "C" BOOL WINAPI tarvik_dll_entry(HINSTANCE, DWORD, LPVOID) { return TRUE; }
