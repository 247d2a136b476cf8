// How a binary built without exceptions ends where the C++ run-time library
// would throw (no_exceptions.cpp): each binary that links the stand-ins
// defines this once, for itself.  The programs end as an internal error
// (common/windows/internal_error.cpp); the simulated DLL ends its process
// as an uncaught exception would have (simulated/runtime_stop.cpp).
#ifndef TARVIK_GROUND_RUNTIME_STOP_H
#define TARVIK_GROUND_RUNTIME_STOP_H

namespace tarvik::runtime {

// Never returns; `what` says what could not be done ("out of memory").
[[noreturn]] void stop(const char *what);

}  // namespace tarvik::runtime

#endif
