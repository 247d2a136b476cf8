// What the port sent, matched code by code with what the amplifier
// recorded.  The two clocks share no origin: the offset between them, and
// the drift of the amplifier's clock against the PC's (in parts per
// million), are found from the codes themselves, their values and the
// times between them, whatever codes are missing or extra, the first
// included.  Each sent code is then matched (its value recorded), wrong
// (another value recorded in its place, with the bits that differ), or
// missing; each recorded code left over is extra.  Pure code, tested on the
// host.
#ifndef TARVIK_RECORDING_MATCH_H
#define TARVIK_RECORDING_MATCH_H

#include <cstdint>
#include <string>
#include <vector>

#include "recording.h"

namespace tarvik {
namespace recording {

struct MatchInput {
    std::vector<Mark> sent;      // on the sender's clock, in time order
    std::vector<Mark> recorded;  // on the recording's clock, in time order
    double sample_rate_hz = 0;   // the recording's; 0 when not known
    // The sender's time of the recording's 0, where both clocks share an
    // origin (tarvik sim record's files): the latency is then absolute.
    bool origin_known = false;
    std::uint64_t origin_ns = 0;
};

struct Pair {
    enum Kind { kMatched, kWrong, kMissing, kExtra } kind = kMatched;
    int sent = -1, recorded = -1;   // indices, -1 for none
    double latency_ns = 0;          // kMatched, kWrong
    unsigned lost = 0, gained = 0;  // kWrong: the bits sent but not recorded, and recorded but not sent
    std::string why;                // kMissing: the likely cause, where one is seen
};

// A data line whose bit was lost (or set) in every matched code that could
// show it: the likely pin of a loose, broken or shorted wire.
struct BitFault {
    unsigned bit = 0;    // D0 = 0
    int pin = 0;         // on the DB-25
    bool lost = true;    // false: always set
    unsigned codes = 0;  // the codes that show it
};

struct Stats {
    unsigned count = 0;
    double p5_ns = 0, median_ns = 0, p95_ns = 0, max_ns = 0;
};

struct MatchResult {
    std::string error;     // why it could not be matched ("" when it was): exit 2
    double offset_ns = 0;  // recorded = offset + sent * (1 + drift)
    double drift_ppm = 0;
    bool drift_known = false;       // the run was long enough to measure it (kShortestForDrift)
    bool latency_absolute = false;  // false: about the fitted offset (the clocks share no origin)
    Stats latency;
    std::vector<Pair> pairs;  // every pair, in time order
    unsigned matched = 0, wrong = 0, missing = 0, extra = 0;
    unsigned narrow_sent = 0, narrow_gaps = 0;  // sent codes, and gaps before them, under one sample
    std::vector<BitFault> bits;
    bool clean() const { return error.empty() && wrong + missing + extra == 0; }
};

// The fewest codes of each side that fix the offset.
constexpr unsigned kFewestToMatch = 3;
// The shortest run, in ns from its first matched code to its last, over
// which the drift is measured.
constexpr double kShortestForDrift = 60e9;

MatchResult match(const MatchInput &input);

}  // namespace recording
}  // namespace tarvik

#endif
