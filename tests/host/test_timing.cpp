// The timing core's decisions against a fake clock whose sleep ends late,
// as Windows' does: by up to one timer tick (1 ms raised, 15.6 ms default),
// or, as Wine's, by some 75 us.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/timing.h"

namespace {

// A clock and a sleep that lasts from the time asked to that plus `late_ns`
// (the worst a tick allows), spinning in steps of 200 ns.
struct FakeClock {
    std::int64_t now = 0;
    std::int64_t late_ns;
    std::int64_t slept_ns = 0, spun_ns = 0;
    unsigned sleeps = 0;

    // Waits as the core says; returns how far past the deadline it ended.
    std::int64_t wait_until(std::int64_t deadline, std::int64_t resolution_ns) {
        for (;;) {
            const cli::WaitStep step = cli::next_wait(deadline - now, resolution_ns);
            if (step.kind == cli::WaitStep::kDone) return now - deadline;
            if (step.kind == cli::WaitStep::kSleep) {
                EXPECT_GE(step.sleep_ns, cli::kShortestSleepNs);
                const std::int64_t d = step.sleep_ns + late_ns;
                now += d;
                slept_ns += d;
                ++sleeps;
            } else {
                now += 200;
                spun_ns += 200;
            }
        }
    }
};

TEST(TimingCore, NeverSleepsPastTheDeadlineAndSpinsOnlyTheLastStretch) {
    const struct {
        const char *name;
        std::int64_t resolution_ns, late_ns;
    } clocks[] = {
        {"1 ms raised, waking as late as a tick allows", 1000000, 1000000},
        {"1 ms raised, waking on time", 1000000, 0},
        {"15.6 ms default, waking as late as a tick allows", 15625000, 15625000},
        {"15.6 ms default, waking on time", 15625000, 0},
    };
    const std::int64_t waits_ns[] = {20000, 100000, 999999, 2000000, 5000000, 10000000, 20000000, 100000000};
    for (const auto &c : clocks) {
        for (std::int64_t wait : waits_ns) {
            SCOPED_TRACE(testing::Message() << c.name << ", wait " << wait << " ns");
            FakeClock clock{0, c.late_ns};
            const std::int64_t past = clock.wait_until(wait, c.resolution_ns);
            // Ends within one spin step of the deadline: no sleep overshoots it.
            EXPECT_GE(past, 0);
            EXPECT_LT(past, 200);
            // The spin covers at most the lateness allowed, the margin and
            // the shortest sleep: the rest of a long wait is slept.
            EXPECT_LE(clock.spun_ns, c.resolution_ns + cli::kWaitMarginNs + cli::kShortestSleepNs + 200);
            if (wait > c.resolution_ns + cli::kWaitMarginNs + cli::kShortestSleepNs) {
                EXPECT_GT(clock.sleeps, 0u);
            }
        }
    }
    // Short waits, under the tick, are spun only.
    FakeClock clock{0, 15625000};
    clock.wait_until(5000000, 15625000);
    EXPECT_EQ(0u, clock.sleeps);
}

TEST(TimingCore, StepsByHand) {
    EXPECT_EQ(cli::WaitStep::kDone, cli::next_wait(0, 1000000).kind);
    EXPECT_EQ(cli::WaitStep::kDone, cli::next_wait(-5, 1000000).kind);
    // 5 ms left, sleeps up to 1 ms late: sleep 3.98 ms (5 - 1 - the 0.02 margin).
    EXPECT_EQ(cli::WaitStep::kSleep, cli::next_wait(5000000, 1000000).kind);
    EXPECT_EQ(3980000, cli::next_wait(5000000, 1000000).sleep_ns);
    // 1.05 ms left: 30 us could be slept, less than the shortest sleep: spin.
    EXPECT_EQ(cli::WaitStep::kSpin, cli::next_wait(1050000, 1000000).kind);
    // 20 ms at 15.6 ms: sleep 4.355 ms; 15.69 ms: spin.
    EXPECT_EQ(4355000, cli::next_wait(20000000, 15625000).sleep_ns);
    EXPECT_EQ(cli::WaitStep::kSpin, cli::next_wait(15690000, 15625000).kind);
    // Sleeps that end 75 us late (Wine's): a 2 ms wait sleeps all but
    // 145 us of it once that is learned (bound 125 us, margin 20 us).
    EXPECT_EQ(1855000, cli::next_wait(2000000, 125000).sleep_ns);
    // A long wait sleeps in steps of 50 ms, so that Ctrl+C is seen between them.
    EXPECT_EQ(50000000, cli::next_wait(200000000, 1000000).sleep_ns);
    EXPECT_EQ(50000000, cli::next_wait(51020000, 1000000).sleep_ns);
    EXPECT_EQ(49999000, cli::next_wait(51019000, 1000000).sleep_ns);
    // The spin limited to 600 us with sleeps up to 1 ms late: a 1 ms wait
    // sleeps 400 us first; with 640 us left the 40 us over the limit is
    // less than the shortest sleep, and is spun; from 650 us, slept.
    EXPECT_EQ(400000, cli::next_wait(1000000, 1000000, 600000).sleep_ns);
    EXPECT_EQ(cli::WaitStep::kSpin, cli::next_wait(640000, 1000000, 600000).kind);
    EXPECT_EQ(50000, cli::next_wait(650000, 1000000, 600000).sleep_ns);
    EXPECT_EQ(cli::WaitStep::kSpin, cli::next_wait(600000, 1000000, 600000).kind);
    // A limit above the lateness changes nothing: 1.05 ms left, spun.
    EXPECT_EQ(cli::WaitStep::kSpin, cli::next_wait(1050000, 1000000, 2000000).kind);
    EXPECT_EQ(cli::WaitStep::kDone, cli::next_wait(0, 1000000, 600000).kind);
    // The coarse wait sleeps the whole way, rounded up to whole ms, and never spins.
    EXPECT_EQ(cli::WaitStep::kSleep, cli::next_coarse_wait(1).kind);
    EXPECT_EQ(1u, cli::next_coarse_wait(1).sleep_ms());
    EXPECT_EQ(20u, cli::next_coarse_wait(19500000).sleep_ms());
    EXPECT_EQ(cli::WaitStep::kDone, cli::next_coarse_wait(0).kind);
}

TEST(TimingCore, WidthsSummaryAndTolerance) {
    EXPECT_EQ(100.0, cli::width_tolerance_us(20));
    EXPECT_EQ(100.0, cli::width_tolerance_us(1000));
    EXPECT_EQ(500.0, cli::width_tolerance_us(5000));
    std::vector<double> widths;
    for (int i = 1; i <= 100; ++i) widths.push_back(5000 + i);  // 5001 ... 5100
    widths[99] = 5600;                                           // one 600 us off
    const cli::WidthSummary s = cli::summarise_widths(widths, 5000);
    EXPECT_EQ(5001, s.min);
    EXPECT_EQ(5050.5, s.median);
    EXPECT_EQ(5099, s.p99);
    EXPECT_EQ(5600, s.max);
    EXPECT_EQ(1u, s.off);
    const cli::WidthSummary t = cli::summarise_widths({18, 20, 250}, 20);
    EXPECT_EQ(20, t.median);
    EXPECT_EQ(250, t.p99);
    EXPECT_EQ(2u, t.off);  // 18 us is shorter than asked; 250 us is 230 us over a 100 us tolerance
    // On target from the width asked to that plus the tolerance, both ends included.
    EXPECT_EQ(0u, cli::summarise_widths({1000, 1100}, 1000).off);
    EXPECT_EQ(2u, cli::summarise_widths({999.9, 1100.1}, 1000).off);
}

// The rule for issuing the call that ends a code: calls whose write falls
// at their start, their middle or their end, fast and slow, opening and
// closing alike; the code as the port holds it (write to write) is never
// shorter than asked, and always within the bounds reported.
TEST(TimingCore, AClosingCallIsNeverIssuedEarlyEnoughToCutACode) {
    const std::int64_t width = 250000;  // 250 us
    const struct {
        const char *name;
        std::int64_t open_latency, close_latency;
        double open_write, close_write;  // where in its call each writes: 0 start, 1 end
    } rows[] = {
        {"both write at the end", 40000, 40000, 1, 1},
        {"both write at the start (the simulated DLL)", 40000, 40000, 0, 0},
        {"the opening at its end, the closing at its start", 40000, 40000, 1, 0},
        {"a fast opening, slow closings writing at their start", 2000, 300000, 1, 0},
        {"a slow opening writing at its end", 300000, 2000, 1, 0.5},
        {"both in the middle", 40000, 40000, 0.5, 0.5},
    };
    const std::int64_t early = cli::early_issue_ns(cli::kAfterWriteNotKnown);
    EXPECT_EQ(0, early);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::int64_t call = 1000000;  // the opening call's issue
        const std::int64_t leading = call + r.open_latency;  // its return, the time the run takes
        const std::int64_t opened = call + static_cast<std::int64_t>(r.open_write * static_cast<double>(r.open_latency));
        const std::int64_t closing = leading + width - early;  // the closing call's issue
        const std::int64_t trailing = closing + r.close_latency;
        const std::int64_t closed = closing + static_cast<std::int64_t>(r.close_write * static_cast<double>(r.close_latency));
        EXPECT_GE(closed - opened, width);
        EXPECT_LE(closing + early - leading, closed - opened);  // the reported minimum holds
        EXPECT_GE(trailing - call, closed - opened);           // and the maximum
    }
    // Where the part after the write is known, at most that part.
    EXPECT_EQ(15000, cli::early_issue_ns(15000));
}

// The lateness of sleeps, learned: a tick until sixteen are measured, then
// the worst recent one with its margin, and never more than a tick.
TEST(TimingCore, SleepLatenessIsLearnedWithAMargin) {
    cli::SleepLateness late(1000000);
    EXPECT_EQ(1000000, late.bound_ns());
    for (int i = 0; i < 15; ++i) late.add(1000000, 1075000);
    EXPECT_EQ(1000000, late.bound_ns());  // fifteen are not enough
    late.add(1000000, 1075000);
    EXPECT_EQ(75000 + 50000, late.bound_ns());
    late.add(500000, 490000);  // woke early: no lateness
    EXPECT_EQ(125000, late.bound_ns());
    late.add(1000000, 1105000);  // a later one raises the bound
    EXPECT_EQ(105000 + 50000, late.bound_ns());
    late.add(1000000, 1950001);  // 950.001 us late: with its margin, past the tick
    EXPECT_EQ(1000000, late.bound_ns());
    late.add(1000000, 5000000);  // past a tick: the tick is the bound
    EXPECT_EQ(1000000, late.bound_ns());
    for (int i = 0; i < 64; ++i) late.add(1000000, 1010000);  // the old ones age out
    EXPECT_EQ(10000 + 50000, late.bound_ns());
    // One late wake-up among 64 does not hold the bound: the 95th percentile.
    late.add(1000000, 1900000);
    EXPECT_EQ(10000 + 50000, late.bound_ns());
    // Four of them do: a machine that often wakes late gets a wider bound.
    for (int i = 0; i < 3; ++i) late.add(1000000, 1300000 + 100000 * i);
    EXPECT_EQ(300000 + 50000, late.bound_ns());
    // At Windows' default resolution nothing is trusted over a 15.6 ms tick.
    cli::SleepLateness coarse(15625000);
    for (int i = 0; i < 10; ++i) coarse.add(1000000, 16625000);
    EXPECT_EQ(15625000, coarse.bound_ns());
}

// The quietest bound: a tick until learned, then the lowest the learned
// bound has been, held while a busy machine raises the bound itself.
TEST(TimingCore, TheQuietestBoundIsHeldThroughABusySpell) {
    cli::SleepLateness late(1000000);
    EXPECT_EQ(1000000, late.quiet_bound_ns());
    EXPECT_EQ(2000000, late.spin_limit_ns());
    for (int i = 0; i < 16; ++i) late.add(1000000, 1100000);  // 100 us late
    EXPECT_EQ(150000, late.quiet_bound_ns());
    EXPECT_EQ(300000, late.spin_limit_ns());
    for (int i = 0; i < 64; ++i) late.add(1000000, 2500000);  // busy: 1.5 ms late
    EXPECT_EQ(1000000, late.bound_ns());
    EXPECT_EQ(150000, late.quiet_bound_ns());
    for (int i = 0; i < 64; ++i) late.add(1000000, 1030000);  // quieter than ever
    EXPECT_EQ(80000, late.quiet_bound_ns());
    // Never more than the tick, whatever was learned under another one.
    late.set_resolution(50000);
    EXPECT_EQ(50000, late.quiet_bound_ns());
}

// Codes of 1 ms with 20 ms gaps, first on a quiet machine whose sleeps end
// 75 us late, then on a busy one, its sleeps late by each row's pattern:
// no wait ends before its deadline, and none spins more than the limit
// (twice the quiet bound) and the shortest sleep; without the limit, where
// the busy sleeps hold the bound at the tick, a code would be spun whole.
TEST(TimingCore, OnABusyMachineTheSpinOfAWaitIsBounded) {
    const struct {
        const char *name;
        std::int64_t late_ns[4];  // the busy sleeps' lateness, in turn
        bool bound_at_the_tick;     // so that, unlimited, a code is spun whole
    } rows[] = {
        {"every sleep a tick late", {1000000, 1000000, 1000000, 1000000}, true},
        {"every sleep 300 us late", {300000, 300000, 300000, 300000}, false},
        {"mostly on time, one in four 1.2 ms late", {20000, 1200000, 20000, 20000}, true},
        {"late by 0.9, 0.1, 0.6 and 2 ms in turn", {900000, 100000, 600000, 2000000}, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        for (const bool limited : {true, false}) {
            SCOPED_TRACE(limited ? "limited" : "not limited");
            cli::SleepLateness late(1000000);
            std::int64_t now = 0, most_spun_busy = 0, quiet_limit = 0;
            unsigned sleeps = 0;
            for (int i = 0; i < 160; ++i) {
                const bool busy = i >= 80;
                if (i == 80) quiet_limit = late.spin_limit_ns();
                const std::int64_t deadline = now + (i % 2 == 0 ? 1000000 : 20000000);  // a code, a gap
                std::int64_t spun = 0;
                for (;;) {
                    const cli::WaitStep step = cli::next_wait(deadline - now, late.bound_ns(),
                                                              limited ? late.spin_limit_ns() : cli::kNoSpinLimit);
                    if (step.kind == cli::WaitStep::kDone) break;
                    if (step.kind == cli::WaitStep::kSleep) {
                        const std::int64_t d = step.sleep_ns + (busy ? r.late_ns[sleeps++ % 4] : 75000);
                        late.add(step.sleep_ns, d);
                        now += d;
                    } else {
                        now += 200;
                        spun += 200;
                    }
                }
                EXPECT_GE(now, deadline);
                if (busy) most_spun_busy = std::max(most_spun_busy, spun);
            }
            // Quiet: 75 us late, a bound of 125 us, a limit of 250 us.
            EXPECT_EQ(250000, quiet_limit);
            if (limited) {
                EXPECT_LE(most_spun_busy, quiet_limit + cli::kShortestSleepNs + 200);
            } else if (r.bound_at_the_tick) {
                EXPECT_GE(most_spun_busy, 1000000);
            }
        }
    }
}

// A run of waits on a clock whose sleeps end 75 us late, learning as it
// goes: after the first sixteen, each spins only a short last stretch.
TEST(TimingCore, LearnedLatenessShortensTheSpin) {
    FakeClock clock{0, 75000};
    cli::SleepLateness late(1000000);
    std::int64_t spun_after_learning = 0;
    for (int i = 0; i < 40; ++i) {
        const std::int64_t deadline = clock.now + 20000000;
        const std::int64_t spun_before = clock.spun_ns;
        for (;;) {
            const cli::WaitStep step = cli::next_wait(deadline - clock.now, late.bound_ns());
            if (step.kind == cli::WaitStep::kDone) break;
            if (step.kind == cli::WaitStep::kSleep) {
                late.add(step.sleep_ns, step.sleep_ns + clock.late_ns);
                clock.now += step.sleep_ns + clock.late_ns;
            } else {
                clock.now += 200;
                clock.spun_ns += 200;
            }
        }
        EXPECT_GE(clock.now, deadline);
        EXPECT_LT(clock.now - deadline, 200);
        if (i >= 16) spun_after_learning = std::max(spun_after_learning, clock.spun_ns - spun_before);
    }
    // bound 125 us + margin 20 us, less the 75 us the sleep was late.
    EXPECT_LE(spun_after_learning, 125000 + cli::kWaitMarginNs - 75000 + 200);
    EXPECT_GT(spun_after_learning, 0);
}

}  // namespace
