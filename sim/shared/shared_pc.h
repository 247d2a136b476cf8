// The shared simulated PC between processes (Windows): the session's named
// shared memory "Local\tarvik-simulated-pc-5", backed by the file
// %TEMP%\tarvik-simulated-pc-5.bin, holds the lock word, the note of the
// last reset, and a SharedState.
// The state is checked as it is taken up: one left by another layout, with
// counters out of range, or in a file cut short is reset, not used; one of
// another start of Windows keeps its pins and starts a new trace.
//
// The lock is the word itself, taken with an interlocked compare-exchange:
// uncontended, it costs a few instructions and no call into Windows.  It
// names the thread that holds it and that thread's process (takeover.h),
// and may be taken again by that thread only (an export that calls
// another).  A waiter spins briefly, then yields; while it waits it checks
// that the holder is the one named and still runs, and takes over the lock
// from a thread that ended without releasing it (a process killed in the
// middle of a call: at most that call's access is lost), or that the word
// names wrongly (a word left from another session, whose thread ids Windows
// gives out again).  A holder that still runs is never taken from, however
// slow it is (stopped in a debugger, blocked in a write): no call waits
// longer than kLongestLockWaitMs for it, and then fails as when the driver
// is missing, leaving the state as the holder has it.  The file keeps the
// state between commands, until `tarvik sim reset`.
#ifndef TARVIK_SIM_SHARED_PC_H
#define TARVIK_SIM_SHARED_PC_H

#include <cstdint>
#include <string>

#include "shared_state.h"

namespace tarvik {
namespace sim {

// Takes and releases the lock (nesting within one thread); the state is
// null when the shared memory could not be mapped, or when another holder
// that still runs kept the lock past the bound (shared_pc_failure says
// which).
SharedState *lock_shared_pc();
void unlock_shared_pc();
// How often this thread holds the lock now: 0 when it does not.
unsigned lock_depth_here();

// Holds the lock for as long as it lives.  state() is null when the shared
// memory could not be mapped.
class SharedPcLock {
public:
    SharedPcLock() : state_(lock_shared_pc()) {}
    ~SharedPcLock() { unlock_shared_pc(); }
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

// Why the shared memory could not be mapped (lock_shared_pc gave null):
// its file's path, the Windows error of the step that failed, and the
// file's attributes then (0xFFFFFFFF when it does not exist).
struct MapFailure {
    std::string path;
    std::uint32_t error = 0;
    std::uint32_t attributes = 0xFFFFFFFF;
    // Mapped, but the lock was held past the bound by a holder that still
    // runs: its thread, its process (0 when it cannot be told) and for how
    // long it has held the lock (0: not known).
    bool busy = false;
    std::uint32_t holder_thread = 0, holder_pid = 0, held_ms = 0;
};
MapFailure shared_pc_failure();
// Who holds the lock now, without waiting for it: `busy` when another
// thread that still runs holds it (for a command whose export failed in a
// library of its own, to say why).
MapFailure shared_pc_holder();

// What this process found wrong with the shared state, and did about it
// ("" when nothing), once: a state that could not be used and was reset, or
// a trace of another start of Windows started again; or else a reset that
// another process made and did not say (a program of the simulated DLL),
// once for all (asked with the lock held).  tarvik.exe prints it as a
// warning.
std::string shared_pc_warning();

}  // namespace sim
}  // namespace tarvik

#endif
