#include "timing.h"

#include <algorithm>
#include <cmath>

namespace cli {

WaitStep next_wait(std::int64_t left_ns, std::int64_t late_ns, std::int64_t spin_limit_ns) {
    if (left_ns <= 0) return {WaitStep::kDone, 0};
    // A sleep may end `late_ns` late: sleep only for what leaves that and
    // the margin before the deadline.
    const std::int64_t sleepable = left_ns - std::max<std::int64_t>(late_ns, 0) - kWaitMarginNs;
    if (sleepable >= kShortestSleepNs) return {WaitStep::kSleep, std::min(sleepable, kLongestSleepNs)};
    // More left than the spin may take: sleep until that is left.
    const std::int64_t over_limit = left_ns - std::max<std::int64_t>(spin_limit_ns, 0);
    if (over_limit >= kShortestSleepNs) return {WaitStep::kSleep, std::min(over_limit, kLongestSleepNs)};
    return {WaitStep::kSpin, 0};
}

WaitStep next_coarse_wait(std::int64_t left_ns) {
    if (left_ns <= 0) return {WaitStep::kDone, 0};
    const std::int64_t ms = std::min<std::int64_t>((left_ns + 999999) / 1000000, 0x7FFFFFFF);
    return {WaitStep::kSleep, ms * 1000000};
}

void SleepLateness::add(std::int64_t asked_ns, std::int64_t slept_ns) {
    recent_.push_back(std::max<std::int64_t>(slept_ns - asked_ns, 0));
    if (recent_.size() > 64) recent_.erase(recent_.begin());
    if (recent_.size() < 16) return;
    // The 95th percentile by the nearest rank: of 64, the fourth latest, so
    // that one late wake-up does not hold the bound (and the spin) for the
    // next 64 waits, while a machine that wakes late often raises it.
    std::vector<std::int64_t> sorted = recent_;
    const std::size_t rank = (95 * sorted.size() + 99) / 100;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank - 1), sorted.end());
    learned_ns_ = sorted[rank - 1] + kLatenessMarginNs;
    if (quietest_ns_ < 0 || learned_ns_ < quietest_ns_) quietest_ns_ = learned_ns_;
}

std::int64_t SleepLateness::bound_ns() const {
    return learned_ns_ < 0 ? tick_ns() : std::min(learned_ns_, tick_ns());
}

std::int64_t SleepLateness::quiet_bound_ns() const {
    return quietest_ns_ < 0 ? tick_ns() : std::min(quietest_ns_, tick_ns());
}

double width_tolerance_us(double asked_us) { return std::max(0.1 * asked_us, 100.0); }

WidthSummary summarise_widths(const std::vector<double> &widths_us, double asked_us) {
    WidthSummary s;
    if (widths_us.empty()) return s;
    std::vector<double> sorted = widths_us;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    s.min = sorted.front();
    s.max = sorted.back();
    s.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    // The nearest rank: the smallest width that at least 99 % do not exceed.
    const std::size_t rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n)));
    s.p99 = sorted[rank == 0 ? 0 : rank - 1];
    const double tolerance = width_tolerance_us(asked_us);
    for (double w : sorted) {
        if (w < asked_us || w > asked_us + tolerance) ++s.off;
    }
    return s;
}

std::int64_t early_issue_ns(std::int64_t after_write_ns) { return after_write_ns > 0 ? after_write_ns : 0; }

}  // namespace cli
