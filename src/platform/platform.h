// The platform seam: everything the library needs from the machine it runs
// on, and nothing more.  The build links exactly one implementation:
//   platform_windows.cpp  the real thing (kernel32, x86 IN/OUT, msvcrt stdout)
//   (simulated/)          the simulated variants: the in-process machine of the
//                         host tests, and the shared simulated PC
// The implementations only translate; every decision is made by the callers
// in port_access/ and lines/.
#ifndef TARVIK_PLATFORM_H
#define TARVIK_PLATFORM_H

#include <cstddef>
#include <cstdint>

// tarvik.dll is one translation unit (tarvik_dll.cpp), which defines this
// as `inline`: the seam's functions are then inlined where each export uses
// them, and no unused copy of them is left in the DLL.  Elsewhere they are
// plain functions.
#ifndef TARVIK_SEAM_INLINE
#define TARVIK_SEAM_INLINE
#endif

namespace tarvik {
namespace platform {

// An open device.  Opaque to the logic: it only hands it back to close_device.
typedef void *Device;

// Opens the device at `path` (a NUL-terminated ANSI name such as
// "\\.\giveio") for reading, without sharing, only if it already exists,
// with normal attributes, no security attributes and no template.
// Returns true and stores the handle in *device when the open succeeded;
// returns false, leaving *device untouched, when it failed.  Never prints.
TARVIK_SEAM_INLINE bool open_device(const char *path, Device *device);

// Closes a device that open_device returned.  Any failure is ignored.
TARVIK_SEAM_INLINE void close_device(Device device);

// Reads one byte from I/O port `port` with a single byte-wide port input.
TARVIK_SEAM_INLINE std::uint8_t port_in(std::uint16_t port);

// Writes `value` to I/O port `port` with a single byte-wide port output.
TARVIK_SEAM_INLINE void port_out(std::uint16_t port, std::uint8_t value);

// Writes `size` bytes of `text` through the C runtime's stdout stream as
// they are: no flush, and the stream's mode is left alone.
TARVIK_SEAM_INLINE void write_stdout(const char *text, std::size_t size);

// Bracket everything one export does.  The simulated DLL holds the shared
// simulated PC's lock from begin_call to end_call, so that each export
// takes the lock once and its accesses are one step for the other
// processes; elsewhere there is nothing to hold, and both are empty.
// Calls may nest (a line setter calls a Modify export).
TARVIK_SEAM_INLINE void begin_call();
TARVIK_SEAM_INLINE void end_call();

class CallScope {
public:
    CallScope() { begin_call(); }
    ~CallScope() { end_call(); }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;
};

}  // namespace platform
}  // namespace tarvik

#endif
