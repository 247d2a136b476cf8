// A capture opened in the board: a value change dump (the board's own, a
// trace that tarvik sim trace --vcd wrote, sigrok's or GTKWave's), or an
// amplifier's recording, read into a history, as the strip shows a port's.  The eight data lines are
// found as tarvik codes finds them (D0 ... D7, or the file's one 8-bit
// vector, or the signals named in `bits`); the other nine lines are read
// where the file has a signal of their name, and are unknown throughout
// where it has none.  Pure code, tested on the host.
#ifndef TARVIK_BOARD_CAPTURE_H
#define TARVIK_BOARD_CAPTURE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "recording.h"
#include "vcd_reader.h"

namespace board {

// The most changes a capture may hold: 16,777,216 samples of the history
// (a quarter of a gigabyte of memory).
constexpr std::size_t kMostCaptureChanges = std::size_t(1) << 24;

struct Capture {
    std::string error;  // "" when read to its end; else why not, for the user
    std::unique_ptr<History> history;
    std::int64_t first_ns = 0, end_ns = 0;  // its first and last time stamps
    std::size_t changes = 0;
    std::string signals;  // which signals carry D0-D7, as the reader says
    std::vector<std::string> unseen;  // the lines the file has no signal for, in pin order
};

Capture read_capture(const tarvik::sim::ByteSource &source, const std::vector<std::string> &bits = {});

// A recording that tarvik codes reads (BrainVision, BDF and EDF, EDF+ and
// BDF+ annotations, BIDS events) as a capture: D0-D7 hold the trigger
// lines' value as the amplifier's input held it (replay_levels), on the
// recording's clock; the other nine lines are not in it.
Capture read_recording_capture(const tarvik::recording::File &file, const tarvik::recording::Recording &r);

// The status bar's words for an opened capture: its name, its length and
// changes, and the lines it does not hold.
std::string capture_line(const std::string &name, const Capture &c);

}  // namespace board

#endif
