// The Windows side of the timing core (core/timing.h): the performance
// counter, the timer resolution, the thread's priority, and waits carried
// out as the core decides.  Used by pulse, trigger and watch.
#ifndef TARVIK_CLI_TIMER_H
#define TARVIK_CLI_TIMER_H

#include <cstdint>

namespace cli {
namespace timer {

// The performance counter, in nanoseconds.
std::int64_t now_ns();

// The timer resolution in effect for this process, in nanoseconds.
std::int64_t resolution_ns();

// Raises the timer resolution to 1 ms while it lives (ntdll's
// NtSetTimerResolution), and undoes it when it goes, on every way out of
// the command; should the process be ended, Windows undoes it then.
class FineResolution {
public:
    FineResolution();
    ~FineResolution();
    FineResolution(const FineResolution &) = delete;
    FineResolution &operator=(const FineResolution &) = delete;

private:
    bool raised_ = false;
};

// Runs the thread at time-critical priority while it lives (a run of pulses).
class RaisedPriority {
public:
    RaisedPriority();
    ~RaisedPriority();
    RaisedPriority(const RaisedPriority &) = delete;
    RaisedPriority &operator=(const RaisedPriority &) = delete;

private:
    int previous_;
};

// Waits until `deadline_ns`: sleeping and spinning as next_wait decides,
// with the sleeps' lateness, and from it the spin's limit, learned as they
// are made (`precise`), or
// sleeping only (next_coarse_wait).  With `interruptible`, returns false
// on Ctrl+C (console::catch_interrupt): at once when sleeping only, and
// within a precise sleep's longest step (kLongestSleepNs, 50 ms) otherwise.
bool wait_until(std::int64_t deadline_ns, bool precise, bool interruptible);

// The same, precise, ending early only on a second Ctrl+C: a pulse's hold.
bool wait_until_or_urgent(std::int64_t deadline_ns);

// Waits until `deadline_ns`, sleeping only, in sleeps of at most
// kLongestSleepNs; returns false when `stopped()` says so, looked at before
// each sleep (so within 50 ms of being told).  For a thread that samples on
// a deadline and is told to end (the board's): a sleep is made in the
// process, where a wait on an event costs a round trip to Wine's server.
bool wait_until_or_stopped(std::int64_t deadline_ns, bool (*stopped)());

}  // namespace timer
}  // namespace cli

#endif
