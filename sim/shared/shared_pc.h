// The shared simulated PC between processes (Windows): the session's named
// shared memory "Local\tarvik-simulated-pc-2", backed by the file
// %TEMP%\tarvik-simulated-pc-2.bin, holds a SharedState, and the
// named mutex "Local\tarvik-simulated-pc-2-lock" serialises every access,
// so each register access is atomic across processes and threads.  A
// process killed while it holds the lock leaves the mutex abandoned; the
// next process takes it over and goes on (a killed access is at most one
// lost trace record).  The file keeps the state between commands, until
// `tarvik sim reset`.
#ifndef TARVIK_SIM_SHARED_PC_H
#define TARVIK_SIM_SHARED_PC_H

#include <cstdint>

#include "shared_state.h"

namespace tarvik {
namespace sim {

// Holds the lock for as long as it lives.  state() is null when the shared
// memory could not be mapped.
class SharedPcLock {
public:
    SharedPcLock();
    ~SharedPcLock();
    SharedPcLock(const SharedPcLock &) = delete;
    SharedPcLock &operator=(const SharedPcLock &) = delete;

    SharedState *state() const { return state_; }

private:
    SharedState *state_ = nullptr;
};

// The performance counter in nanoseconds, and this process's id: the time
// and origin of trace records.
std::uint64_t monotonic_ns();
std::uint32_t process_id();

}  // namespace sim
}  // namespace tarvik

#endif
