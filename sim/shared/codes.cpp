/*
 * Turns a time-ordered history of line values into event codes, then sums them up by value. The
 * decode functions walk a trace and drive a CodeDecoder in a fixed order: start once, change for
 * each step, finish once. The decoder holds one open code at a time, and close() hands it to the
 * callback when the lines change or the history ends. CodeDigest is separate: it takes finished
 * codes one by one and works out the medians only when values() is called.
 */
#include "codes.h"

#include <map>
#include <utility>

namespace tarvik {
namespace sim {

CodeDecoder::CodeDecoder(const CodeOptions &options, std::function<void(const EventCode &)> emit)
    : options_(options), emit_(std::move(emit)) {}

// Neither the counts nor an open code are cleared here, so each history needs a decoder of its
// own.
void CodeDecoder::start(std::uint64_t time_ns, std::uint8_t value, bool known) {
    value_ = value;
    known_ = known;
    ever_known_ = known;
    if (known && value != options_.baseline) {
        // Already on when the history began: its onset, and so its width, unknown.
        open_ = true;
        code_ = EventCode();
        code_.onset_ns = time_ns;
        code_.value = value;
        code_.onset_unknown = true;
    }
}

// Callers set still_on, end_unknown or not_reset first: width_known() and the tallies below read
// them. At 1000 Hz the limit is 2,000,000 ns: a width of 1,999,999 is narrow, one of 2,000,000 is
// not.
void CodeDecoder::close(std::uint64_t time_ns) {
    code_.width_ns = time_ns - code_.onset_ns;
    if (options_.sample_rate_hz > 0 && code_.width_known() &&
        static_cast<double>(code_.width_ns) < 2e9 / options_.sample_rate_hz) {
        code_.narrow = true;
    }
    ++summary_.codes;
    summary_.not_reset += code_.not_reset;
    summary_.repeated += code_.repeated;
    summary_.narrow += code_.narrow;
    open_ = false;
    // The callback gets a reference to code_, which the next code overwrites: a receiver that
    // keeps the code must copy it.
    emit_(code_);
}

void CodeDecoder::change(std::uint64_t time_ns, std::uint8_t value, bool known, bool rewrite) {
    // Nothing changed on the lines, so an open code runs on. A rewrite of the baseline flags
    // nothing, since no code is open then.
    if (known == known_ && (!known || value == value_)) {
        if (rewrite && open_) code_.repeated = true;
        return;
    }
    if (!known) ++summary_.unknown;
    if (known) ever_known_ = true;
    if (open_) {
        if (!known) {
            code_.end_unknown = true;
        } else if (value != options_.baseline) {
            code_.not_reset = true;
        }
        // Must come before code_ is filled anew below. Going from 5 to 7 at 300 ns ends code 5
        // there with not_reset, and code 7 begins at the same 300 ns.
        close(time_ns);
    }
    if (known && value != options_.baseline) {
        open_ = true;
        code_ = EventCode();
        code_.onset_ns = time_ns;
        code_.value = value;
        // known_ still describes the stretch before this change; it is updated last for that
        // reason.
        code_.onset_unknown = !known_;  // it came out of unknown levels
    }
    value_ = value;
    known_ = known;
}

CodeSummary CodeDecoder::finish(std::uint64_t time_ns) {
    if (open_) {
        code_.still_on = true;
        close(time_ns);
    }
    summary_.final_value = value_;
    summary_.final_known = known_;
    // change() counts a stretch on the step from known to unknown, which never happened here, so
    // the one stretch is set by hand.
    if (!ever_known_) {
        summary_.never_known = true;
        summary_.unknown = 1;
    }
    summary_.left_set = known_ && value_ != options_.baseline;
    return summary_;
}

CodeSummary decode_trace(const Trace &trace, std::uint16_t data_port, CodeDecoder &decoder) {
    if (trace.records.empty()) {
        decoder.start(0, trace.start_data, true);
        return decoder.finish(0);
    }
    decoder.start(trace.records.front().time_ns, trace.start_data, true);
    for (const TraceRecord &r : trace.records) {
        const bool rewrite = r.kind == TraceRecord::kOut && r.port == data_port;
        decoder.change(r.time_ns, r.data, true, rewrite);
    }
    return decoder.finish(trace.records.back().time_ns);
}

CodeSummary decode_writes(const Trace &trace, std::uint16_t port, CodeDecoder &decoder) {
    const std::uint64_t start = trace.records.empty() ? 0 : trace.records.front().time_ns;
    bool started = false;
    std::uint8_t value = decoder.baseline();
    for (const TraceRecord &r : trace.records) {
        if (r.kind != TraceRecord::kOut || r.port != port) continue;
        if (!started) {
            decoder.start(start, decoder.baseline(), true);
            started = true;
        }
        // The decoder starts at the baseline, so a first write of the baseline opens no code.
        decoder.change(r.time_ns, r.value, true, r.value == value);
        value = r.value;
    }
    if (!started) decoder.start(start, decoder.baseline(), true);
    return decoder.finish(trace.records.empty() ? 0 : trace.records.back().time_ns);
}

std::vector<WritesAt> writes_by_address(const Trace &trace) {
    std::map<std::uint16_t, std::uint64_t> counts;
    for (const TraceRecord &r : trace.records) {
        if (r.kind == TraceRecord::kOut) ++counts[r.port];
    }
    std::vector<WritesAt> out;
    for (const auto &c : counts) out.push_back({c.first, c.second});
    return out;
}

WriteKind write_kind(std::uint16_t port, std::uint16_t base) {
    // The subtraction wraps at 16 bits, so a port below the base gets a large offset: 0x377
    // against 0x378 gives 0xFFFF, elsewhere.
    const std::uint16_t offset = static_cast<std::uint16_t>(port - base);
    if (offset == 0) return WriteKind::kData;
    if (offset <= 2) return WriteKind::kPortRegister;
    if (offset >= 0x400 && offset <= 0x402) return WriteKind::kEcpRegister;
    return WriteKind::kElsewhere;
}

bool listed_in_full(const EventCode &c) {
    return c.not_reset || c.repeated || c.narrow || !c.width_known();
}

void CodeDigest::add(const EventCode &code) {
    Value &v = value_[code.value];
    v.value = code.value;
    ++v.count;
    if (!code.onset_unknown) {
        if (!v.onsets) v.first_onset_ns = code.onset_ns;
        v.last_onset_ns = code.onset_ns;
        v.onsets = true;
    }
    // A code without a known width still counts above, and its onset too if that is known.
    if (!code.width_known()) return;
    if (v.widths == 0 || code.width_ns < v.width_min_ns) v.width_min_ns = code.width_ns;
    if (v.widths == 0 || code.width_ns > v.width_max_ns) v.width_max_ns = code.width_ns;
    ++v.widths;
    Widths &w = widths_[code.value];
    ++w.bins[code.width_ns >> w.shift];
    // One halving may merge nothing when the keys lie far apart, hence a loop. Widths 6 and 7
    // share key 3 at shift 1, the same key that later widths get from the new shift.
    while (w.bins.size() > kMostWidthBins) {
        // Full: every two neighbouring bins become one.
        std::map<std::uint64_t, std::uint64_t> wider;
        for (const auto &bin : w.bins) wider[bin.first >> 1] += bin.second;
        w.bins.swap(wider);
        ++w.shift;
    }
}

std::vector<CodeDigest::Value> CodeDigest::values() const {
    std::vector<Value> out;
    for (int value = 0; value < 256; ++value) {
        Value v = value_[value];
        if (v.count == 0) continue;
        if (v.widths > 0) {
            // The lower median: the width at rank (n - 1) / 2.
            const Widths &w = widths_[value];
            const std::uint64_t rank = (v.widths - 1) / 2;
            std::uint64_t seen = 0;
            for (const auto &bin : w.bins) {
                seen += bin.second;
                if (seen > rank) {
                    const std::uint64_t low = bin.first << w.shift, size = std::uint64_t(1) << w.shift;
                    // A merged bin gives its middle: bin 5 at shift 3 covers 40 to 47, so the
                    // median is 44, within 4. Clamping to the exact minimum and maximum can only
                    // bring it nearer.
                    std::uint64_t median = w.shift == 0 ? low : low + size / 2;
                    if (median < v.width_min_ns) median = v.width_min_ns;
                    if (median > v.width_max_ns) median = v.width_max_ns;
                    v.width_median_ns = median;
                    v.median_within_ns = w.shift == 0 ? 0 : size / 2;
                    break;
                }
            }
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace sim
}  // namespace tarvik
