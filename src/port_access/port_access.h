// Internal to the library: the driver check and the register helpers that
// the line operations share with the byte-wide primitives.
#ifndef TARVIK_PORT_ACCESS_H
#define TARVIK_PORT_ACCESS_H

#include <cstdint>

#include "platform.h"  // TARVIK_SEAM_INLINE

namespace tarvik {

// On each export: every call it makes within the library (the driver
// check, the platform's open, close and port instruction) is inlined into
// it, where the compiler sees them (tarvik.dll is one translation unit), so
// that a call costs about the instructions it must execute.
#if defined(__GNUC__)
#  define TARVIK_FLATTEN __attribute__((flatten))
#  define TARVIK_OUT_OF_LINE __attribute__((noinline, cold))
#else
#  define TARVIK_FLATTEN
#  define TARVIK_OUT_OF_LINE
#endif
// Where the two constant strings go: tarvik_dll.cpp puts them beside the
// code, which saves the DLL a section of its own.
#ifndef TARVIK_READ_ONLY_DATA
#  define TARVIK_READ_ONLY_DATA
#endif

// The result of every export whose driver check failed.
constexpr int kFailure = -1;

// The device whose successful open grants port access.
extern const char kDevicePath[];
// Written to stdout by every failing driver check: 30 bytes, LF, no CR.
extern const char kFailureMessage[];
constexpr unsigned kFailureMessageSize = 30;

// Opens the driver's device and closes it again at once.  Returns true when
// the open succeeded; otherwise writes kFailureMessage and returns false.
// Touches no port either way.
TARVIK_SEAM_INLINE bool Check_Port_Access();

// Only the low 16 bits of a port argument name the port, and only the low
// 8 bits of a value or mask argument count.
constexpr std::uint16_t port_number(unsigned int argument) {
    return static_cast<std::uint16_t>(argument & 0xFFFFu);
}
constexpr std::uint8_t register_byte(unsigned int argument) {
    return static_cast<std::uint8_t>(argument & 0xFFu);
}

}  // namespace tarvik

#endif
