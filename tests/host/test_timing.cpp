// The timing core's decisions against a fake clock whose Sleep ends late,
// as Windows' does: by up to one timer tick (1 ms raised, 15.6 ms default).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/timing.h"

namespace {

// A clock and a Sleep that lasts from n ms to n ms plus `late_ns` (the
// worst a tick allows), spinning in steps of 200 ns.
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
                EXPECT_GE(step.sleep_ms, 1u);
                const std::int64_t d = static_cast<std::int64_t>(step.sleep_ms) * 1000000 + late_ns;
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
            // The spin covers at most a whole millisecond, the tick and the
            // margin: the rest of a long wait is slept.
            EXPECT_LE(clock.spun_ns, 1000000 + c.resolution_ns + cli::kWaitMarginNs + 200);
            if (wait > 1000000 + c.resolution_ns + cli::kWaitMarginNs + 1000000) {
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
    // 5 ms left at 1 ms: sleep 3 ms (5 - 1 tick - 0.1 margin = 3.9, whole ms).
    EXPECT_EQ(cli::WaitStep::kSleep, cli::next_wait(5000000, 1000000).kind);
    EXPECT_EQ(3u, cli::next_wait(5000000, 1000000).sleep_ms);
    // 2 ms left at 1 ms: 0.9 ms could be slept, less than a whole ms: spin.
    EXPECT_EQ(cli::WaitStep::kSpin, cli::next_wait(2000000, 1000000).kind);
    // 20 ms at 15.6 ms: sleep 4 ms; 16 ms: spin.
    EXPECT_EQ(4u, cli::next_wait(20000000, 15625000).sleep_ms);
    EXPECT_EQ(cli::WaitStep::kSpin, cli::next_wait(16000000, 15625000).kind);
    // The coarse wait sleeps the whole way, rounded up, and never spins.
    EXPECT_EQ(cli::WaitStep::kSleep, cli::next_coarse_wait(1).kind);
    EXPECT_EQ(1u, cli::next_coarse_wait(1).sleep_ms);
    EXPECT_EQ(20u, cli::next_coarse_wait(19500000).sleep_ms);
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
    EXPECT_EQ(1u, t.off);  // 230 us over a 100 us tolerance
}

TEST(TimingCore, TheLatencyEstimateIsTheRecentMedian) {
    cli::LatencyEstimate e;
    EXPECT_EQ(0, e.estimate_ns());
    e.add(5000000);  // one slow call does not move the median far
    e.add(700);
    e.add(800);
    EXPECT_EQ(800, e.estimate_ns());
    for (int i = 0; i < 20; ++i) e.add(300);  // only the newest count
    EXPECT_EQ(300, e.estimate_ns());
}

}  // namespace
