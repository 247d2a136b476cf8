// The one timing core of tarvik.exe: how to wait until a deadline, and the
// widths a run of pulses achieved.  Pure code, tested on the host with a
// fake clock; common/windows/timer.cpp feeds it the performance counter and
// Windows' timer resolution, and carries its decisions out.
//
// Windows wakes a Sleep only at its timer's ticks: 15.6 ms apart by
// default, 1 ms once a process raises the resolution (timeBeginPeriod(1)),
// which the timed commands do while they run.  A Sleep(n) therefore lasts
// from n ms to n ms plus one tick.  The core sleeps only while that cannot
// pass the deadline, and spins on the performance counter over the last
// stretch.
#ifndef TARVIK_CLI_TIMING_H
#define TARVIK_CLI_TIMING_H

#include <cstdint>
#include <vector>

namespace cli {

// How close to the deadline a Sleep may end, at the least.
constexpr std::int64_t kWaitMarginNs = 100000;  // 0.1 ms

struct WaitStep {
    enum Kind { kDone, kSleep, kSpin } kind;
    std::uint32_t sleep_ms;  // for kSleep: at least 1
};

// What to do with `left_ns` to go until the deadline, when the timer
// resolution in effect is `resolution_ns` (a Sleep may last that much
// longer than asked).
WaitStep next_wait(std::int64_t left_ns, std::int64_t resolution_ns);
// The same where a tick's lateness does not matter but drift would (watch,
// the board's sampling): sleep the whole way, never spin.
WaitStep next_coarse_wait(std::int64_t left_ns);

// The widths a run achieved, in microseconds.
struct WidthSummary {
    double min = 0, median = 0, p99 = 0, max = 0;
    unsigned off = 0;  // pulses further from the width asked than the tolerance
};
// The tolerance: 10 % of the width asked, or 100 us, whichever is larger.
double width_tolerance_us(double asked_us);
WidthSummary summarise_widths(const std::vector<double> &widths_us, double asked_us);

// When to issue the call that ends a pulse: its edge comes at the end of
// the call (the export checks the driver before it writes), so the call
// starts early by its latency, estimated as the median latency of the
// calls measured so far.
class LatencyEstimate {
public:
    void add(std::int64_t latency_ns);
    std::int64_t estimate_ns() const;  // 0 before any call

private:
    std::vector<std::int64_t> recent_;  // the newest few, oldest first
};

}  // namespace cli

#endif
