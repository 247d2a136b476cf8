// The files an amplifier sampling the data lines would have written, for a
// dry run of a whole lab's chain on a laptop: the lines' history (the
// simulated trace's) sampled as an amplifier samples its trigger input, at
// its rate, with a latency, a clock that drifts, and a faulty cable's stuck
// bit, then written as BrainVision (.vhdr, .vmrk, .eeg) or BDF.  Pure code,
// tested on the host; `tarvik sim record` writes the files.
#ifndef TARVIK_RECORDING_WRITE_H
#define TARVIK_RECORDING_WRITE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {
namespace recording {

// The data lines' values: `start_value` from `start_ns`, then each change
// from its time on, until `end_ns`.
struct LineHistory {
    std::uint64_t start_ns = 0, end_ns = 0;
    std::uint8_t start_value = 0;
    std::vector<std::pair<std::uint64_t, std::uint8_t>> changes;  // in time order
};

struct Amplifier {
    double rate_hz = 1000;
    double delay_ns = 0;   // from the lines to the trigger input
    double drift_ppm = 0;  // its clock's: positive runs fast against the PC's
    int stuck_bit = -1;    // a data bit the cable holds (-1: none)
    bool stuck_high = false;
};

// The samples: sample k is taken at start_ns + k / rate / (1 + drift) on
// the lines' clock and reads them as they were delay_ns before, with the
// stuck bit applied; as many samples as that clock's time to end_ns holds.
std::vector<std::uint8_t> sample_lines(const LineHistory &history, const Amplifier &amplifier);

// Writes `bytes` on; false when it could not.
typedef std::function<bool(const char *bytes, std::size_t size)> Sink;

// BrainVision: the header names `stem`.eeg and `stem`.vmrk beside it; a
// Stimulus marker "S  n" wherever the samples change to a value n other
// than the baseline 0; the data one channel of zeros (INT_16).  Each file
// records the lines' time of its first sample (origin_ns).  "" or why not.
std::string write_brainvision(const std::string &stem, const std::vector<std::uint8_t> &samples, double rate_hz,
                              std::uint64_t origin_ns, const Sink &vhdr, const Sink &vmrk, const Sink &eeg);
// BDF: one data channel of zeros and the Status channel holding the
// samples, in data records of one second (the last filled with its last
// value); the rate must be a whole number of hertz.  "" or why not.
std::string write_bdf(const std::vector<std::uint8_t> &samples, unsigned rate_hz, std::uint64_t origin_ns,
                      const Sink &bdf);

}  // namespace recording
}  // namespace tarvik

#endif
