// The one timing core of tarvik.exe: how to wait until a deadline, and the
// widths a run of pulses achieved.  Pure code, tested on the host with a
// fake clock; common/windows/timer.cpp feeds it the performance counter and
// Windows' timer resolution, and carries its decisions out.
//
// Windows wakes a sleeping thread only at its timer's ticks: 15.6 ms apart
// by default, 1 ms once a process raises the resolution, which the timed
// commands do while they run; Wine wakes a plain sleep (NtDelayExecution)
// some 75 to 250 us after the time asked, and a wait on an object only at
// its server's next whole millisecond.  A sleep therefore ends late, by up
// to one tick.  The core learns how late this machine's sleeps really end
// (SleepLateness), sleeps only while that cannot pass the deadline, and
// spins on the performance counter over the last stretch.  On a busy
// machine every sleep may end a tick late, and a wait that spun over the
// whole of that would burn a core for each millisecond a code lasts: the
// spin of one wait is bounded by twice the lateness the machine showed at
// its quietest, and short sleeps take the rest.  A code then comes out
// longer on a busy machine, never shorter.
#ifndef TARVIK_CLI_TIMING_H
#define TARVIK_CLI_TIMING_H

#include <cstdint>
#include <vector>

namespace cli {

// How close to the deadline a sleep may end, at the least, beyond the
// lateness allowed for; and the shortest sleep worth making.
constexpr std::int64_t kWaitMarginNs = 20000;   // 20 us
constexpr std::int64_t kShortestSleepNs = 50000;  // 50 us
// The longest single sleep: a plain sleep cannot be woken by Ctrl+C, which
// is looked at after each, so a long wait is slept in steps of at most this.
constexpr std::int64_t kLongestSleepNs = 50000000;  // 50 ms
// The margin over the worst recent lateness that a sleep is allowed.
constexpr std::int64_t kLatenessMarginNs = 50000;  // 50 us
// The spin of one wait, at most, as a multiple of the quietest lateness
// bound (SleepLateness::spin_limit_ns); no limit, for a wait that may spin
// the whole lateness whatever it costs.
constexpr std::int64_t kSpinLimitFactor = 2;
constexpr std::int64_t kNoSpinLimit = INT64_MAX;

struct WaitStep {
    enum Kind { kDone, kSleep, kSpin } kind;
    std::int64_t sleep_ns;  // for kSleep: from kShortestSleepNs to kLongestSleepNs
    // The same in whole milliseconds (at least 1), for a wait that sleeps
    // by the millisecond.
    std::uint32_t sleep_ms() const { return sleep_ns < 1000000 ? 1u : static_cast<std::uint32_t>(sleep_ns / 1000000); }
};

// What to do with `left_ns` to go until the deadline, when a sleep may end
// up to `late_ns` after the time asked (SleepLateness::bound_ns): sleep
// while a sleep that late still ends before the deadline, then spin.  When
// the last stretch would be longer than `spin_limit_ns`, sleep briefly until
// no more than that is left (a sleep that ends late then lengthens the wait;
// none ends it early), so that a wait spins at most `spin_limit_ns` and the
// shortest sleep.
WaitStep next_wait(std::int64_t left_ns, std::int64_t late_ns, std::int64_t spin_limit_ns = kNoSpinLimit);

// How late this machine's sleeps end: learned from the sleeps made.  Until
// sixteen have been measured, a whole tick of the timer resolution; after
// that, the 95th percentile of the recent 64 sleeps' lateness and
// kLatenessMarginNs, never more than the tick.  A sleep later than that
// lengthens its gap or its pulse (never shortens it): rare, and by the
// little it passes the bound, where a wider bound would spin longer on
// every wait.
//
// The quietest bound is the lowest the learned bound has been (a tick until
// it is learned): what the machine's sleeps cost when nothing else ran.  The
// spin limit of a wait is kSpinLimitFactor times that.
class SleepLateness {
public:
    explicit SleepLateness(std::int64_t resolution_ns) : resolution_ns_(resolution_ns) {}
    void add(std::int64_t asked_ns, std::int64_t slept_ns);
    std::int64_t bound_ns() const;
    std::int64_t quiet_bound_ns() const;
    std::int64_t spin_limit_ns() const { return kSpinLimitFactor * quiet_bound_ns(); }
    void set_resolution(std::int64_t resolution_ns) { resolution_ns_ = resolution_ns; }

private:
    std::int64_t tick_ns() const { return resolution_ns_ > 0 ? resolution_ns_ : 0; }
    std::int64_t resolution_ns_;
    std::vector<std::int64_t> recent_;  // the newest few, oldest first
    // The 95th percentile of the recent lateness with its margin, once
    // sixteen are measured (else negative), and the lowest it has been.
    std::int64_t learned_ns_ = -1, quietest_ns_ = -1;
};
// The same where a tick's lateness does not matter but drift would (watch,
// the board's sampling): sleep the whole way, never spin.
WaitStep next_coarse_wait(std::int64_t left_ns);

// The widths a run achieved, in microseconds.
struct WidthSummary {
    double min = 0, median = 0, p99 = 0, max = 0;
    unsigned off = 0;  // pulses shorter than asked, or longer by more than the tolerance
};
// The tolerance: 10 % of the width asked, or 100 us, whichever is larger.
// A width is on target from the width asked to that plus the tolerance:
// never shorter than asked, since a code shorter than asked is one an
// amplifier may miss.
double width_tolerance_us(double asked_us);
WidthSummary summarise_widths(const std::vector<double> &widths_us, double asked_us);

// How early the call that ends a stretch (a code, or the gap before the
// next one) may be issued, before the stretch's time after the call that
// began it returned.  A call's write may lie anywhere in it: the simulated
// DLL stamps its write as the call begins, the real one writes after its
// driver check, a stand-in library wherever it likes.  The stretch is then
// whole only if the early issue is no more than the part of the beginning
// call known to come after its write (`after_write_ns`; negative: not
// known), and that part is known for no library: the early issue is 0.
// The bounds a run reports follow from the same: at least from the
// beginning call's return to the ending call's issue, at most from the
// beginning call's issue to the ending call's return.
constexpr std::int64_t kAfterWriteNotKnown = -1;
std::int64_t early_issue_ns(std::int64_t after_write_ns);

}  // namespace cli

#endif
