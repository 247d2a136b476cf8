#include "match.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <map>

#include "lines/lines.h"

namespace tarvik {
namespace recording {

namespace {

// The pin a data bit leaves the port on, from the line table.
int data_pin(unsigned bit) {
    for (const tarvik::lines::Line &line : tarvik::lines::kLines) {
        if (line.reg == tarvik::lines::Register::kData && line.mask == (1u << bit)) return line.pin;
    }
    return 0;
}

double nearest_rank(const std::vector<double> &sorted, double fraction) {
    if (sorted.empty()) return 0;
    std::size_t rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    if (rank < 1) rank = 1;
    return sorted[std::min(rank, sorted.size()) - 1];
}

// The most pairs of equal values whose offsets are counted: enough to find
// the offset, bounded for runs of one value repeated.
const double kMostVotes = 2e6;

}  // namespace

MatchResult match(const MatchInput &in) {
    MatchResult out;
    const std::vector<Mark> &sent = in.sent, &rec = in.recorded;
    if (sent.size() < kFewestToMatch || rec.size() < kFewestToMatch) {
        out.error = "too few codes to fix the offset between the two clocks: " + std::to_string(sent.size()) +
                    " sent and " + std::to_string(rec.size()) + " recorded, where at least " +
                    std::to_string(kFewestToMatch) + " of each are needed";
        return out;
    }
    const double period = in.sample_rate_hz > 0 ? 1e9 / in.sample_rate_hz : 0;
    // How far a recorded onset may lie from where the clocks put it: a few
    // samples, and never less than 4 ms of latency's jitter.
    const double tolerance = std::max(3 * period, 4e6);
    std::map<unsigned, std::vector<std::size_t>> by_value;
    for (std::size_t j = 0; j < rec.size(); ++j) by_value[rec[j].value].push_back(j);
    const auto same = [&by_value](unsigned value) -> const std::vector<std::size_t> * {
        const auto it = by_value.find(value);
        return it == by_value.end() ? nullptr : &it->second;
    };
    // The offset most pairs of equal values agree on, in bins of the
    // tolerance: every sent code is paired with every recorded code of its
    // value (every k-th sent code, where that would be too many).
    double pairs = 0;
    for (const Mark &s : sent) {
        const std::vector<std::size_t> *r = same(s.value);
        if (r != nullptr) pairs += static_cast<double>(r->size());
    }
    // Where no two values agree (a stuck bit changes every code), the
    // times alone: every recorded code is a candidate.
    std::vector<std::size_t> every(rec.size());
    for (std::size_t j = 0; j < rec.size(); ++j) every[j] = j;
    bool by_times = false;
    const auto candidates = [&](unsigned value) { return by_times ? &every : same(value); };
    const auto bin_of = [tolerance](double offset) { return static_cast<long long>(std::floor(offset / tolerance)); };
    std::size_t stride = 1;
    long long best = 0;
    unsigned best_votes = 0;
    for (int pass = 0; pass < 2 && best_votes < kFewestToMatch; ++pass) {
        by_times = pass == 1;
        if (by_times) pairs = static_cast<double>(sent.size()) * static_cast<double>(rec.size());
        stride = pairs > kMostVotes ? static_cast<std::size_t>(std::ceil(pairs / kMostVotes)) : 1;
        std::map<long long, unsigned> votes;
        for (std::size_t i = 0; i < sent.size(); i += stride) {
            const std::vector<std::size_t> *r = candidates(sent[i].value);
            if (r == nullptr) continue;
            for (std::size_t j : *r)
                ++votes[bin_of(static_cast<double>(rec[j].onset_ns) - static_cast<double>(sent[i].onset_ns))];
        }
        best = 0;
        best_votes = 0;
        for (const auto &v : votes) {
            const auto next = votes.find(v.first + 1);
            const unsigned n = v.second + (next == votes.end() ? 0 : next->second);
            if (n > best_votes || (n == best_votes && v.first < best)) {
                best_votes = n;
                best = v.first;
            }
        }
    }
    // By times alone, most codes must line up, or the two runs are unrelated.
    const double sampled = std::ceil(static_cast<double>(sent.size()) / static_cast<double>(stride));
    if (by_times &&
        best_votes <
            std::max<double>(kFewestToMatch, std::ceil(0.5 * std::min(sampled, static_cast<double>(rec.size()))))) {
        best_votes = 0;
    }
    if (best_votes < 2) {
        out.error =
            "no offset between the clocks puts two codes together: the recording and what was sent share "
            "no run of codes";
        return out;
    }
    // The seed: the pair in that bin whose sent code is the middle one.
    std::vector<std::pair<std::size_t, std::size_t>> seeds;
    for (std::size_t i = 0; i < sent.size(); i += stride) {
        const std::vector<std::size_t> *r = candidates(sent[i].value);
        if (r == nullptr) continue;
        for (std::size_t j : *r) {
            const long long b = bin_of(static_cast<double>(rec[j].onset_ns) - static_cast<double>(sent[i].onset_ns));
            if (b == best || b == best + 1) seeds.push_back({i, j});
        }
    }
    const std::pair<std::size_t, std::size_t> seed = seeds[seeds.size() / 2];
    // From the seed outwards, each sent code takes the nearest recorded code
    // not yet taken within the tolerance of where the recent offset puts
    // it: one of its value if there is one, else one of another value.
    std::vector<double> rec_onsets(rec.size());
    for (std::size_t j = 0; j < rec.size(); ++j) rec_onsets[j] = static_cast<double>(rec[j].onset_ns);
    std::vector<int> taken_by(rec.size(), -1), pick(sent.size(), -1);
    const double seed_offset = rec_onsets[seed.second] - static_cast<double>(sent[seed.first].onset_ns);
    const auto walk = [&](long long from, long long step) {
        std::vector<double> recent = {seed_offset};
        for (long long i = from; i >= 0 && i < static_cast<long long>(sent.size()); i += step) {
            const std::size_t k = static_cast<std::size_t>(i);
            std::vector<double> last(recent.end() - static_cast<long>(std::min<std::size_t>(recent.size(), 9)),
                                     recent.end());
            std::nth_element(last.begin(), last.begin() + static_cast<long>(last.size() / 2), last.end());
            const double expected = static_cast<double>(sent[k].onset_ns) + last[last.size() / 2];
            const std::size_t lo = static_cast<std::size_t>(
                std::lower_bound(rec_onsets.begin(), rec_onsets.end(), expected - tolerance) - rec_onsets.begin());
            int same_value = -1, other = -1;
            double same_distance = 0, other_distance = 0;
            for (std::size_t j = lo; j < rec.size() && rec_onsets[j] <= expected + tolerance; ++j) {
                if (taken_by[j] >= 0) continue;
                const double d = std::fabs(rec_onsets[j] - expected);
                if (rec[j].value == sent[k].value) {
                    if (same_value < 0 || d < same_distance) {
                        same_value = static_cast<int>(j);
                        same_distance = d;
                    }
                } else if (other < 0 || d < other_distance) {
                    other = static_cast<int>(j);
                    other_distance = d;
                }
            }
            const int j = same_value >= 0 ? same_value : other;
            if (j < 0) continue;
            taken_by[static_cast<std::size_t>(j)] = static_cast<int>(k);
            pick[k] = j;
            if (same_value >= 0 || by_times) {
                recent.push_back(rec_onsets[static_cast<std::size_t>(j)] - static_cast<double>(sent[k].onset_ns));
            }
        }
    };
    walk(static_cast<long long>(seed.first), 1);
    walk(static_cast<long long>(seed.first) - 1, -1);
    // The clocks' line through the codes matched with their values: least
    // squares, then again without the pairs far off it.
    const double s0 = static_cast<double>(sent.front().onset_ns);
    std::vector<std::size_t> fit;
    for (std::size_t k = 0; k < sent.size(); ++k) {
        if (pick[k] >= 0 && rec[static_cast<std::size_t>(pick[k])].value == sent[k].value) fit.push_back(k);
    }
    if (fit.size() < 2) {  // no two values agree: the times alone
        fit.clear();
        for (std::size_t k = 0; k < sent.size(); ++k) {
            if (pick[k] >= 0) fit.push_back(k);
        }
    }
    double alpha = seed_offset, beta = 0;
    const auto fit_line = [&](const std::vector<std::size_t> &use) {
        if (use.empty()) return;
        double mx = 0, my = 0;
        for (std::size_t k : use) {
            mx += static_cast<double>(sent[k].onset_ns) - s0;
            my += rec_onsets[static_cast<std::size_t>(pick[k])] - static_cast<double>(sent[k].onset_ns);
        }
        mx /= static_cast<double>(use.size());
        my /= static_cast<double>(use.size());
        double sxx = 0, sxy = 0;
        for (std::size_t k : use) {
            const double x = static_cast<double>(sent[k].onset_ns) - s0 - mx;
            const double y = rec_onsets[static_cast<std::size_t>(pick[k])] - static_cast<double>(sent[k].onset_ns) - my;
            sxx += x * x;
            sxy += x * y;
        }
        beta = sxx > 0 ? sxy / sxx : 0;
        alpha = my - beta * mx;
    };
    const auto residual = [&](std::size_t k) {
        const double x = static_cast<double>(sent[k].onset_ns) - s0;
        return rec_onsets[static_cast<std::size_t>(pick[k])] - static_cast<double>(sent[k].onset_ns) -
               (alpha + beta * x);
    };
    // Over a short run, a sample's rounding alone makes a drift of
    // hundreds of ppm: the drift is measured only over a minute or more
    // (50 ppm is then 3 ms, a few samples), and below that the offset is
    // the median one.
    double span = 0;
    if (!fit.empty())
        span = static_cast<double>(sent[fit.back()].onset_ns) - static_cast<double>(sent[fit.front()].onset_ns);
    out.drift_known = span >= kShortestForDrift;
    const auto fit_offset = [&](const std::vector<std::size_t> &use) {
        std::vector<double> offsets;
        for (std::size_t k : use) {
            offsets.push_back(rec_onsets[static_cast<std::size_t>(pick[k])] - static_cast<double>(sent[k].onset_ns));
        }
        if (offsets.empty()) return;
        std::nth_element(offsets.begin(), offsets.begin() + static_cast<long>(offsets.size() / 2), offsets.end());
        alpha = offsets[offsets.size() / 2];
        beta = 0;
    };
    if (out.drift_known) {
        fit_line(fit);
    } else {
        fit_offset(fit);
    }
    if (out.drift_known && fit.size() >= 4) {
        std::vector<double> spread;
        for (std::size_t k : fit) spread.push_back(std::fabs(residual(k)));
        std::sort(spread.begin(), spread.end());
        const double limit = std::max(5 * spread[spread.size() / 2], std::max(period, 1e5));
        std::vector<std::size_t> kept;
        for (std::size_t k : fit) {
            if (std::fabs(residual(k)) <= limit) kept.push_back(k);
        }
        if (kept.size() >= 2) fit_line(kept);
    }
    out.drift_ppm = beta * 1e6;
    out.offset_ns = alpha - beta * s0;
    out.latency_absolute = in.origin_known;
    // Every pair, in the sender's time.
    std::vector<double> latencies;
    std::vector<std::pair<std::pair<double, std::size_t>, Pair>> ordered;  // (time, then the order added)
    for (std::size_t k = 0; k < sent.size(); ++k) {
        Pair p;
        p.sent = static_cast<int>(k);
        if (pick[k] < 0) {
            p.kind = Pair::kMissing;
            ++out.missing;
        } else {
            const Mark &r = rec[static_cast<std::size_t>(pick[k])];
            p.recorded = pick[k];
            p.kind = r.value == sent[k].value ? Pair::kMatched : Pair::kWrong;
            p.latency_ns = in.origin_known
                               ? static_cast<double>(in.origin_ns) + static_cast<double>(r.onset_ns) / (1 + beta) -
                                     static_cast<double>(sent[k].onset_ns)
                               : residual(k);
            if (p.kind == Pair::kWrong) {
                p.lost = sent[k].value & ~r.value;
                p.gained = r.value & ~sent[k].value;
                ++out.wrong;
            } else {
                latencies.push_back(p.latency_ns);
                ++out.matched;
            }
        }
        ordered.push_back({{static_cast<double>(sent[k].onset_ns), ordered.size()}, p});
    }
    for (std::size_t j = 0; j < rec.size(); ++j) {
        if (taken_by[j] >= 0) continue;
        Pair p;
        p.kind = Pair::kExtra;
        p.recorded = static_cast<int>(j);
        ++out.extra;
        ordered.push_back({{(rec_onsets[j] - out.offset_ns) / (1 + beta), ordered.size()}, p});
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const std::pair<std::pair<double, std::size_t>, Pair> &a,
                 const std::pair<std::pair<double, std::size_t>, Pair> &b) { return a.first < b.first; });
    std::sort(latencies.begin(), latencies.end());
    out.latency.count = static_cast<unsigned>(latencies.size());
    out.latency.p5_ns = nearest_rank(latencies, 0.05);
    out.latency.median_ns = nearest_rank(latencies, 0.5);
    out.latency.p95_ns = nearest_rank(latencies, 0.95);
    out.latency.max_ns = latencies.empty() ? 0 : latencies.back();
    // A bit lost (or set) in every matched code that could show it.
    unsigned lost_bits = 0;
    for (unsigned bit = 0; bit < 8 && out.wrong > 0; ++bit) {
        unsigned ones = 0, lost = 0, zeros = 0, gained = 0;
        for (std::size_t k = 0; k < sent.size(); ++k) {
            if (pick[k] < 0) continue;
            const bool had = (sent[k].value >> bit) & 1u,
                       got = (rec[static_cast<std::size_t>(pick[k])].value >> bit) & 1u;
            if (had) {
                ++ones;
                if (!got) ++lost;
            } else {
                ++zeros;
                if (got) ++gained;
            }
        }
        if (ones >= 2 && lost == ones) {
            out.bits.push_back({bit, data_pin(bit), true, ones});
            lost_bits |= 1u << bit;
        } else if (zeros >= 2 && gained == zeros) {
            out.bits.push_back({bit, data_pin(bit), false, zeros});
        }
    }
    // What the sample rate cannot hold, and the likely cause of each code
    // missing.
    for (std::size_t k = 0; k < sent.size(); ++k) {
        const bool narrow = period > 0 && sent[k].width_known && static_cast<double>(sent[k].width_ns) < period;
        bool close = false;
        if (k > 0 && sent[k - 1].width_known && period > 0) {
            const double gap = static_cast<double>(sent[k].onset_ns) -
                               static_cast<double>(sent[k - 1].onset_ns + sent[k - 1].width_ns);
            close = gap < period;
        }
        if (narrow) ++out.narrow_sent;
        if (close) ++out.narrow_gaps;
    }
    for (auto &o : ordered) {
        Pair &p = o.second;
        if (p.kind != Pair::kMissing) continue;
        const std::size_t k = static_cast<std::size_t>(p.sent);
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.0f Hz", in.sample_rate_hz);
        if (period > 0 && sent[k].width_known && static_cast<double>(sent[k].width_ns) < period) {
            p.why = std::string("narrower than one sample at ") + rate + ": the amplifier catches it only by chance";
        } else if (period > 0 && k > 0 && sent[k - 1].width_known &&
                   static_cast<double>(sent[k].onset_ns) -
                           static_cast<double>(sent[k - 1].onset_ns + sent[k - 1].width_ns) <
                       period) {
            p.why = std::string("less than one sample at ") + rate + " after the code before: the two merge";
        } else if (lost_bits != 0 && (sent[k].value & ~lost_bits) == 0) {
            p.why = "every bit of it is on a line that is always lost";
        }
    }
    for (auto &o : ordered) out.pairs.push_back(o.second);
    return out;
}

}  // namespace recording
}  // namespace tarvik
