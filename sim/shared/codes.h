// Event codes in the simulated trace: the data register's history read as
// an EEG or MEG amplifier's trigger input reads it.  Each change to a
// non-zero value is a code's onset; the code lasts until the register
// changes again.  Pure code, tested on the host.
#ifndef TARVIK_SIM_CODES_H
#define TARVIK_SIM_CODES_H

#include <cstdint>
#include <vector>

#include "shared_state.h"

namespace tarvik {
namespace sim {

struct EventCode {
    std::uint64_t onset_ns = 0;  // the trace's clock
    std::uint8_t value = 0;
    std::uint64_t width_ns = 0;  // to the next change, or to the trace's end when open
    bool not_reset = false;      // the next code followed without a 0 between: they run together
    bool repeated = false;       // written again while held: a second code the amplifier never sees
    bool narrow = false;         // shorter than two samples at the sample rate given
    bool open = false;           // still on the data lines at the end of the trace
};

struct CodeReport {
    std::vector<EventCode> codes;
    bool left_nonzero = false;   // the data register is not 0 at the end
    std::uint8_t final_value = 0;
};

// `data_port` is the data register's address (writes there that change
// nothing are repeats); `sample_rate_hz` 0 for no width check.
CodeReport decode_codes(const Trace &trace, std::uint16_t data_port, double sample_rate_hz);

}  // namespace sim
}  // namespace tarvik

#endif
