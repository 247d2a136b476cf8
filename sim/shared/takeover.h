// Whether the thread that holds the shared PC's lock still runs: the
// decision behind taking over a lock whose holder was killed, free of
// Windows so that the host tests can give it every Windows' answers.
//
// The holder is opened with THREAD_QUERY_INFORMATION, a right that every
// Windows grants to a thread of the same user; where that is refused
// (Vista on, across integrity levels), with THREAD_QUERY_LIMITED_INFORMATION,
// which XP does not know.  A thread id that no thread has any more cannot be
// opened at all: that holder is gone.  A holder that may not be looked at is
// taken to run, so a lock is never taken from a live thread.
#ifndef TARVIK_SIM_TAKEOVER_H
#define TARVIK_SIM_TAKEOVER_H

#include <cstdint>

namespace tarvik {
namespace sim {

constexpr std::uint32_t kThreadQueryInformation = 0x0040;         // THREAD_QUERY_INFORMATION
constexpr std::uint32_t kThreadQueryLimitedInformation = 0x0800;  // THREAD_QUERY_LIMITED_INFORMATION
constexpr std::uint32_t kErrorAccessDenied = 5;                   // ERROR_ACCESS_DENIED

// One attempt to open the holder with one access right.
struct ThreadOpen {
    bool opened = false;
    std::uint32_t error = 0;    // GetLastError, when it did not open
    bool still_active = false;  // its exit code is STILL_ACTIVE, when it opened
};

// The rights tried, in order.
constexpr std::uint32_t kHolderRights[] = {kThreadQueryInformation, kThreadQueryLimitedInformation};

// Asks `open(right)` for each right in turn until one answers.
template <typename OpenWithRight>
bool holder_runs(OpenWithRight open) {
    for (std::uint32_t right : kHolderRights) {
        const ThreadOpen attempt = open(right);
        if (attempt.opened) return attempt.still_active;
        if (attempt.error != kErrorAccessDenied) return false;  // no such thread: it ended
    }
    return true;  // refused every right: someone we may not look at
}

}  // namespace sim
}  // namespace tarvik

#endif
