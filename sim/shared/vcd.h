// The trace as a Value Change Dump (IEEE 1364): one 1-bit wire per signal
// pin, named by its line, and the data register as the 8-bit vector
// "data", on a 1 us timescale, for waveform viewers such as GTKWave and
// PulseView.  The vector is declared bit by bit ("data [7]" ... "data [0]"),
// the form that GTKWave gathers into data[7:0] and that sigrok's reader as
// Debian ships it (libsigrok 0.5.2) also takes; that reader stops at the
// first multi-bit value change.
#ifndef TARVIK_SIM_VCD_H
#define TARVIK_SIM_VCD_H

#include <string>
#include <vector>

#include "shared_state.h"

namespace tarvik {
namespace sim {

struct VcdWire {
    int pin;           // 1-17
    std::string name;  // the line's name
};

// One wire per signal pin, named by its line, in the line table's order:
// the wires of every dump tarvik writes.
std::vector<VcdWire> line_wires();

// Times are the records' own, rounded down to the microsecond from one
// origin a microsecond before the first record (#0 holds the starting
// values, the trace's start_pins and start_data): every width in the dump
// is the trace's to the microsecond, never a microsecond less.  Records of
// the same microsecond share its time stamp, in their order.  The dump
// closes at the last record's time.
// An unknown record makes every signal x until the next record.
// `comment`, when given, goes in the header as a $comment.  The $version
// ends with "(ends at #T)", T the dump's last time stamp, and the dump
// ends with kVcdClosingMark.
// The last line of every dump tarvik writes, after its last time stamp: a
// reader that finds "tarvik" at the start of a dump's $version has a file
// cut short when its last time stamp is not the T that $version names
// (or, where it names none, when this is not at its end).
extern const char kVcdClosingMark[];

std::string trace_to_vcd(const Trace &trace, const std::vector<VcdWire> &wires,
                         const std::string &version, const std::string &comment = "");

}  // namespace sim
}  // namespace tarvik

#endif
