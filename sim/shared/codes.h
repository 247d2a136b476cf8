// Event codes as an EEG or MEG amplifier's trigger input reads them: the
// eight data lines' history, each change away from the resting value (the
// baseline, 0 unless told) a code's onset, the code lasting until the lines
// change again.  The history comes from the simulated trace or from any
// value change dump (codes_vcd.h); one decoder judges both, as it goes, so
// that a history of any length needs no more memory than one code.  Pure
// code, tested on the host.
#ifndef TARVIK_SIM_CODES_H
#define TARVIK_SIM_CODES_H

#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include "shared_state.h"

namespace tarvik {
namespace sim {

struct EventCode {
    std::uint64_t onset_ns = 0;  // the history's clock
    std::uint8_t value = 0;
    std::uint64_t width_ns = 0;  // onset to the next change; see the three flags below
    // Widths that are not known: the code was already on when the history
    // began (or when unknown levels ended), was still on at its end, or the
    // levels became unknown while it was on.  Such a code is never narrow.
    bool onset_unknown = false;
    bool still_on = false;
    bool end_unknown = false;
    bool not_reset = false;  // the next code followed without the baseline between: they run together
    bool repeated = false;   // written again while held: a second code the amplifier never sees
    bool narrow = false;     // shorter than two samples at the sample rate given
    bool width_known() const { return !onset_unknown && !still_on && !end_unknown; }
};

// Whether a report lists the code in full by default: it is flagged, or
// its width is not known.
bool listed_in_full(const EventCode &code);

// A run's codes summarised by value, for a report that lists only what is
// flagged: each value's count, its widths' minimum, median and maximum, and
// its first and last onset.  Memory stays bounded whatever the run: each
// value's widths are counted in at most kMostWidthBins bins, which double in
// width as they fill (so the median is then known to within a bin).
class CodeDigest {
public:
    static constexpr std::size_t kMostWidthBins = 4096;
    struct Value {
        std::uint8_t value = 0;
        std::uint64_t count = 0;
        std::uint64_t widths = 0;  // of them, the codes with a width
        std::uint64_t width_min_ns = 0, width_median_ns = 0, width_max_ns = 0;
        std::uint64_t median_within_ns = 0;  // 0: exact
        bool onsets = false;  // any onset known
        std::uint64_t first_onset_ns = 0, last_onset_ns = 0;
    };
    void add(const EventCode &code);
    // Every value seen, in order of value.
    std::vector<Value> values() const;

private:
    struct Widths {
        unsigned shift = 0;  // a bin holds widths w with w >> shift equal
        std::map<std::uint64_t, std::uint64_t> bins;
    };
    Value value_[256];
    Widths widths_[256];
};

struct CodeOptions {
    std::uint8_t baseline = 0;   // the resting value between codes
    double sample_rate_hz = 0;   // 0: no width check
};

struct CodeSummary {
    unsigned codes = 0, not_reset = 0, repeated = 0, narrow = 0;
    // Stretches where the lines were unknown (x or z) after they had been
    // known: a code could have come and gone there unseen.
    unsigned unknown = 0;
    // The lines were never known (x or z from the start to the end): counted
    // as one stretch of `unknown`, since nothing at all could be seen.
    bool never_known = false;
    bool left_set = false;       // the lines are not at the baseline at the end
    std::uint8_t final_value = 0;
    bool final_known = true;
    // Nothing flagged; the history's own gaps (records dropped or torn)
    // are judged by the caller, which knows them.
    bool clean() const { return not_reset + repeated + narrow + unknown == 0 && !left_set; }
};

// Feed it the history in time order; each code goes to `emit` once it is
// complete (at the latest, at finish).
class CodeDecoder {
public:
    CodeDecoder(const CodeOptions &options, std::function<void(const EventCode &)> emit);
    // Where the history starts: its time and the lines' value then (unknown
    // when `known` is false).
    void start(std::uint64_t time_ns, std::uint8_t value, bool known);
    // The lines hold `value` from `time_ns` on (`known` false: unknown, as a
    // capture's x).  `rewrite`: the data register was written with the value
    // it holds, which changes no line.
    void change(std::uint64_t time_ns, std::uint8_t value, bool known, bool rewrite = false);
    // The history ends at `time_ns`.
    CodeSummary finish(std::uint64_t time_ns);
    std::uint8_t baseline() const { return options_.baseline; }

private:
    void close(std::uint64_t time_ns);
    CodeOptions options_;
    std::function<void(const EventCode &)> emit_;
    bool open_ = false;  // a code is on
    EventCode code_;
    std::uint8_t value_ = 0;
    bool known_ = true;
    bool ever_known_ = false;
    CodeSummary summary_;
};

// Feeds the simulated trace to `decoder` and finishes it: the data
// register's history, from the trace's first record to its last (a write
// at `data_port` that changes nothing is a rewrite).
CodeSummary decode_trace(const Trace &trace, std::uint16_t data_port, CodeDecoder &decoder);
// The same for the values written to `port`, an address the simulated
// port does not decode (a card elsewhere would put them on its lines): the
// lines rest at the baseline until the first write there.
CodeSummary decode_writes(const Trace &trace, std::uint16_t port, CodeDecoder &decoder);

// The data writes in a trace, grouped by the address written, lowest first.
struct WritesAt {
    std::uint16_t port;
    std::uint64_t count;
};
std::vector<WritesAt> writes_by_address(const Trace &trace);

// What a write at `port` is to a parallel port at `base`: a code on its
// data lines, a write to its status or control register, one to the
// extended registers of an ECP port (base + 0x400 to 0x402: the ECR at
// 0x402 sets the port's mode, as PsychoPy does when it opens the port), or
// a write to an address the port does not decode.
enum class WriteKind { kData, kPortRegister, kEcpRegister, kElsewhere };
WriteKind write_kind(std::uint16_t port, std::uint16_t base);

}  // namespace sim
}  // namespace tarvik

#endif
