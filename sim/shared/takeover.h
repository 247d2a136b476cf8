// Who holds the shared PC's lock, and whether a waiter may take it: the
// rules, free of Windows so that the host tests can give them every
// Windows' answers.
//
// The lock word names its holder beyond a thread id, which Windows gives
// again to the next program of the next session: the low half is the
// thread's id, the high half its process's mark, made from the process's
// id and the time it was created.  The word is taken and given up whole,
// with one 64-bit compare-exchange, so there is no moment at which it names
// a thread without its process.  Only the very thread, in the very process,
// that took it may take it again (an export that calls another).
//
// A waiter asks Windows about the named thread: opened with
// THREAD_QUERY_INFORMATION, a right that every Windows grants to a thread
// of the same user, or where that is refused (Vista on, across integrity
// levels) with THREAD_QUERY_LIMITED_INFORMATION, which is asked for only
// there: XP does not know it.
// A thread id that no thread has any more cannot be opened: that holder is
// gone, and only a holder that is gone (or is not the one named) is taken
// over.  A thread that has ended (its object lingers while a handle is
// open) is gone.  A thread whose process's mark is not the word's is not
// the holder: a stale word from another session, or one that a file put
// there.  A holder that may not be looked at is taken to run; the wait for
// it is bounded all the same (kLongestLockWaitMs), and then the call fails.
#ifndef TARVIK_SIM_TAKEOVER_H
#define TARVIK_SIM_TAKEOVER_H

#include <cstdint>

namespace tarvik {
namespace sim {

constexpr std::uint32_t kThreadQueryInformation = 0x0040;         // THREAD_QUERY_INFORMATION
constexpr std::uint32_t kThreadQueryLimitedInformation = 0x0800;  // THREAD_QUERY_LIMITED_INFORMATION
constexpr std::uint32_t kErrorAccessDenied = 5;                   // ERROR_ACCESS_DENIED

// No call waits longer than this for the lock, whatever the state file
// holds: after it, a call whose holder still runs fails, and the state is
// left alone.
constexpr std::uint32_t kLongestLockWaitMs = 2000;

// A process's mark: never 0, and different for a process of the same id
// created at another time.  `created` is its creation time as Windows
// gives it (100 ns units since 1601).
constexpr std::uint32_t process_mark(std::uint32_t pid, std::uint64_t created) {
    // FNV-1a over the twelve bytes, folded so that 0 never comes out.
    std::uint32_t h = 2166136261u;
    for (int i = 0; i < 4; ++i) h = (h ^ ((pid >> (8 * i)) & 0xFF)) * 16777619u;
    for (int i = 0; i < 8; ++i) h = (h ^ static_cast<std::uint32_t>((created >> (8 * i)) & 0xFF)) * 16777619u;
    return h == 0 ? 1u : h;
}

constexpr std::uint64_t lock_word(std::uint32_t thread_id, std::uint32_t mark) {
    return static_cast<std::uint64_t>(mark) << 32 | thread_id;
}
constexpr std::uint32_t word_thread(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
constexpr std::uint32_t word_mark(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }

constexpr std::uint32_t kStillActive = 259;                        // STILL_ACTIVE

// One attempt to open the named thread with one access right.
struct ThreadOpen {
    bool opened = false;
    std::uint32_t error = 0;  // GetLastError, when it did not open
    // GetExitCodeThread, when it opened: whether it answered, and the code
    // (STILL_ACTIVE while the thread runs; an ended thread's object lingers
    // while any handle to it is open, with its exit code).
    bool exit_code_read = false;
    std::uint32_t exit_code = 0;
    // Its process's mark, when it opened and its process could be asked
    // (0: unknown).
    std::uint32_t process_mark = 0;
};

// The rights tried, in order: THREAD_QUERY_INFORMATION, which XP grants;
// THREAD_QUERY_LIMITED_INFORMATION only where it exists (Vista on: XP
// refuses a right it does not know).
struct HolderRights {
    std::uint32_t right[2];
    int count;
};
constexpr HolderRights holder_rights(bool vista_on) {
    return vista_on ? HolderRights{{kThreadQueryInformation, kThreadQueryLimitedInformation}, 2}
                    : HolderRights{{kThreadQueryInformation, 0}, 1};
}

// Whether the holder that `word` names still holds it: asks
// `open(right)` for each right in turn until one answers.
template <typename OpenWithRight>
bool holder_runs(std::uint64_t word, bool vista_on, OpenWithRight open) {
    const HolderRights rights = holder_rights(vista_on);
    for (int i = 0; i < rights.count; ++i) {
        const ThreadOpen attempt = open(rights.right[i]);
        if (attempt.opened) {
            // Its exit code not to be had: taken to run (the wait is bounded).
            if (attempt.exit_code_read && attempt.exit_code != kStillActive) return false;  // ended
            // Another process's thread of that id: not the holder.
            return attempt.process_mark == 0 || attempt.process_mark == word_mark(word);
        }
        if (attempt.error != kErrorAccessDenied) return false;  // no such thread: it ended
    }
    return true;  // refused every right: someone we may not look at
}
// The same, for the rule alone (the form the tests of each Windows use).
template <typename OpenWithRight>
bool holder_runs(bool vista_on, OpenWithRight open) {
    return holder_runs(0, vista_on, [&](std::uint32_t right) {
        ThreadOpen attempt = open(right);
        attempt.process_mark = 0;
        return attempt;
    });
}

}  // namespace sim
}  // namespace tarvik

#endif
