// tarvik.dll as one translation unit: the logic and the Windows platform
// file together, so that the compiler sees the platform's few instructions
// (an open, a close, one IN or OUT) where each export uses them, and
// inlines them.  The files stay separate for reading and for the host
// build, which links the simulated platform instead.
#define TARVIK_SEAM_INLINE inline
#ifndef TARVIK_READ_ONLY_DATA
#define TARVIK_READ_ONLY_DATA __attribute__((section(".text")))
#endif
#include "port_access/port_access.cpp"
#include "line_exports/line_exports.cpp"
#include "platform/platform_windows.cpp"
