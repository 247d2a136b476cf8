// Eight lines of a value change dump (IEEE 1364) read as a history of
// event codes: a trace that tarvik sim trace --vcd wrote, the pin board's
// saved strip, or a logic analyser's capture of a trigger cable (PulseView,
// sigrok-cli -O vcd).  The file is read as a stream, in one pass, holding
// no more than one token: the cost is linear in its size and the memory
// bounded for a file of any size.  Pure code, tested on the host.
#ifndef TARVIK_SIM_VCD_READER_H
#define TARVIK_SIM_VCD_READER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {
namespace sim {

// Where the bytes come from: fills `buffer` with up to `size` bytes and
// returns how many, 0 at the end.
typedef std::function<std::size_t(char *buffer, std::size_t size)> ByteSource;

struct VcdLines {
    // The signals that carry D0 ... D7, by reference name as the file
    // declares them (a "name [n]" bit select may be written "name[n]"), or
    // with the scopes they are declared in ("top.port.D0"), any case.
    // Empty: the signals named D0 ... D7, or else the file's one 8-bit vector.
    std::vector<std::string> bits;
    // Further 1-bit signals to read where the file has them, by name or
    // path as above (the pin board's other lines: nStrobe, Busy ...): up to
    // 24, each read where exactly one 1-bit signal fits it, else left out.
    std::vector<std::string> also;
};

struct VcdHistory {
    // Called for the value at the start and at each change of the eight
    // lines, in time order (nanoseconds from the file's time 0); `known` is
    // false while any of them is x or z.
    std::function<void(std::uint64_t time_ns, std::uint8_t value, bool known)> start, change;
    // Where given: called at the start and at each time stamp where any
    // line read changed, the further ones (VcdLines::also) included, with
    // every level: the eight lines' (`value`, known where `known8` has the
    // bit) and the further ones' (bit i for also[i]: `levels`, known where
    // `known` has the bit).
    std::function<void(std::uint64_t time_ns, std::uint8_t value, std::uint8_t known8, std::uint32_t levels,
                       std::uint32_t known)>
        every;
};

struct VcdResult {
    std::string error;           // "" when the file was read to its end
    bool ambiguous = false;      // the error: the signals to take cannot be told apart (a usage error)
    std::uint64_t end_ns = 0;    // the last time stamp
    std::string signals;         // which signals were taken, for the report
    std::uint64_t timescale_fs = 0;
    std::uint32_t also_found = 0;  // bit i: the file has the signal also[i]
};

VcdResult read_vcd_lines(const ByteSource &source, const VcdLines &lines, const VcdHistory &history);

}  // namespace sim
}  // namespace tarvik

#endif
