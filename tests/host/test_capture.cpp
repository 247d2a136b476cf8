// A capture opened in the board: value change dumps written by hand as
// other programs write them, and the board's own, read back into the
// history the strip shows; lines a file has no signal for are unknown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "capture.h"
#include "vcd.h"

namespace {

const std::int64_t ms = 1000000;

tarvik::sim::ByteSource from_text(const std::string &text) {
    std::shared_ptr<std::size_t> at = std::make_shared<std::size_t>(0);
    return [text, at](char *buffer, std::size_t size) {
        const std::size_t n = std::min(size, text.size() - *at);
        std::memcpy(buffer, text.data() + *at, n);
        *at += n;
        return n;
    };
}

// A logic analyser's capture of a trigger cable as sigrok-cli -O vcd writes
// it: D0-D7 only, on a 1 us timescale; a code 0x05 from 1 ms to 3 ms, the
// lines unknown from 5 ms to 6 ms.
const char kSigrokCapture[] =
    "$date Tue Jan  5 2027 $end\n$version libsigrok 0.5.2 $end\n$comment\n  Acquisition with 8/8 channels at 1 MHz\n$end\n"
    "$timescale 1 us $end\n$scope module libsigrok $end\n"
    "$var wire 1 ! D0 $end\n$var wire 1 \" D1 $end\n$var wire 1 # D2 $end\n$var wire 1 $ D3 $end\n"
    "$var wire 1 % D4 $end\n$var wire 1 & D5 $end\n$var wire 1 ' D6 $end\n$var wire 1 ( D7 $end\n"
    "$upscope $end\n$enddefinitions $end\n"
    "#0 0! 0\" 0# 0$ 0% 0& 0' 0(\n#1000 1! 1#\n#3000 0! 0#\n#5000 x!\n#6000 0!\n#8000\n";

TEST(BoardCapture, ALogicAnalysersCaptureShowsItsLinesAndNoOthers) {
    const board::Capture c = board::read_capture(from_text(kSigrokCapture));
    ASSERT_EQ("", c.error);
    ASSERT_TRUE(c.history != nullptr);
    EXPECT_EQ(0, c.first_ns);
    EXPECT_EQ(8 * ms, c.end_ns);
    // The nine lines not in the file, in pin order.
    const std::vector<std::string> unseen = {"Strobe", "Ack", "Busy", "Pe", "Select", "Autofeed", "Error", "Init",
                                             "Select_In"};
    EXPECT_EQ(unseen, c.unseen);
    // D0 (line 1) in columns of 0.5 ms: an edge in the column of 1 ms and
    // of 3 ms, high between; from 5 ms unknown (the column it begins in
    // shows what was seen before it), known again at 6 ms.  Strobe (line
    // 0) and Busy (line 10) unknown throughout, whatever their bits.
    const std::int64_t half = ms / 2;
    const std::uint8_t L = board::kColLow, H = board::kColHigh, E = board::kColEdge, U = board::kColUnknown;
    const std::vector<std::uint8_t> want = {L, L, E, H, H, H, E, L, L, L, L, U, L, L, L, L};
    EXPECT_EQ(want, board::strip_columns_from(*c.history, 1, 0, half, 16));
    const board::AllColumns all = board::all_columns_from(*c.history, 0, half, 16);
    EXPECT_EQ(want, all.lines[1]);
    EXPECT_EQ(H, all.lines[3][4]);  // D2 (line 3) high in the code
    for (const int line : {0, 10}) {
        for (std::uint8_t k : board::strip_columns_from(*c.history, line, 0, half, 16)) EXPECT_EQ(U, k) << line;
        for (std::uint8_t k : all.lines[static_cast<std::size_t>(line)]) EXPECT_EQ(U, k) << line;
    }
    // The cursors: the byte 0x05 at 2 ms; Strobe's edges (pin 1, row 0)
    // not known; D0's (row 1) between 0.5 and 4 ms: two.
    board::Ui ui;
    ui.cursor_a_ns = ms / 2;
    ui.cursor_b_ns = 2 * ms;
    board::CursorMeasure m = board::measure_cursors(*c.history, ui);
    EXPECT_EQ(0x05, m.byte_b);
    EXPECT_EQ(board::Level::kUnknown, m.levels_b[0]);
    EXPECT_EQ(board::Level::kHigh, m.levels_b[1]);
    ui.cursor_row = 0;
    EXPECT_EQ(-1, board::measure_cursors(*c.history, ui).edges);
    ui.cursor_row = 1;
    ui.cursor_b_ns = 4 * ms;
    EXPECT_EQ(2, board::measure_cursors(*c.history, ui).edges);
    // Saved again, the lines it did not hold are x throughout.
    const std::string saved = tarvik::sim::trace_to_vcd(board::history_trace(*c.history), tarvik::sim::line_wires(), "tarvik-board test");
    const std::size_t strobe = saved.find(" Strobe $end");
    ASSERT_NE(std::string::npos, strobe);
    const std::string id = saved.substr(saved.rfind(' ', strobe - 1) + 1, strobe - saved.rfind(' ', strobe - 1) - 1);
    const std::size_t body = saved.find("$dumpvars");
    EXPECT_NE(std::string::npos, saved.find("\nx" + id + "\n", body));
    EXPECT_EQ(std::string::npos, saved.find("\n0" + id + "\n", body));
    EXPECT_EQ(std::string::npos, saved.find("\n1" + id + "\n", body));
    // And read back, the same: the lines held and those not.
    const board::Capture again = board::read_capture(from_text(saved));
    ASSERT_EQ("", again.error);
    EXPECT_EQ(unseen, again.unseen);
    EXPECT_EQ(want, board::strip_columns_from(*again.history, 1, 0, half, 16));
}

// The board's own dump, of every line, read back as it was drawn: each
// line's level from the pin model's patterns at their times.
TEST(BoardCapture, TheBoardsOwnDumpReadsBackEveryLine) {
    board::History h(64);
    const struct {
        std::int64_t t_ms;
        std::uint32_t pins;  // bit n - 1: pin n high
    } moments[] = {{0, 0}, {2, 1u << 0}, {3, (1u << 0) | (1u << 10) | (1u << 16)}, {7, 0x1FFFFu}, {9, 1u << 2}};
    board::Registers rest;
    rest.valid = true;
    for (const auto &m : moments) h.push({m.t_ms * ms, board::registers_from_pins(m.pins, rest)});
    const std::string vcd =
        tarvik::sim::trace_to_vcd(board::history_trace(h), tarvik::sim::line_wires(), "tarvik-board test");
    const board::Capture c = board::read_capture(from_text(vcd));
    ASSERT_EQ("", c.error);
    EXPECT_TRUE(c.unseen.empty());
    for (const auto &m : moments) {
        SCOPED_TRACE(m.t_ms);
        board::Ui ui;
        ui.cursor_a_ns = m.t_ms * ms + ms / 2;  // within the moment, after its edge
        const board::CursorMeasure at = board::measure_cursors(*c.history, ui);
        for (int pin = 1; pin <= board::kLineCount; ++pin) {
            EXPECT_EQ((m.pins >> (pin - 1) & 1u) != 0 ? board::Level::kHigh : board::Level::kLow,
                      at.levels_a[static_cast<std::size_t>(pin - 1)])
                << "pin " << pin;
        }
    }
    // Its bits as the dump writes them, "data [7]" ... "data [0]", are
    // names --bits takes as written.
    const std::vector<std::string> bits = {"data [0]", "data [1]", "data [2]", "data [3]",
                                           "data [4]", "data [5]", "data [6]", "data [7]"};
    const board::Capture named = board::read_capture(from_text(vcd), bits);
    ASSERT_EQ("", named.error);
    EXPECT_EQ("signals data [0] data [1] data [2] data [3] data [4] data [5] data [6] data [7]", named.signals);
}

// A recording as a capture: BIDS events written by hand, each code the
// value of D0-D7 from its onset for its duration, the baseline between;
// the other nine lines are not in it.
TEST(BoardCapture, ARecordingsCodesAreTheDataLinesLevels) {
    const std::string events = "onset\tduration\tvalue\n1.0\t0.005\t3\n2.0\t0.010\t5\n2.010\t0.002\t128\n";
    tarvik::recording::File file;
    file.name = "events.tsv";
    file.size = events.size();
    file.read = [&events](std::uint64_t at, char *buffer, std::size_t n) {
        if (at + n > events.size()) return false;
        std::memcpy(buffer, events.data() + at, n);
        return true;
    };
    tarvik::recording::Recording r;
    ASSERT_EQ("", tarvik::recording::open_recording(file, nullptr, {}, &r));
    const board::Capture c = board::read_recording_capture(file, r);
    ASSERT_EQ("", c.error);
    EXPECT_EQ(9u, c.unseen.size());
    // The byte at moments worked by hand: 0 before, 3 in the first code,
    // 0 between, 5 then 128 (the third follows the second at once), 0 after.
    const struct {
        std::int64_t t_us;
        int byte;
    } moments[] = {{500000, 0x00}, {1002000, 0x03}, {1500000, 0x00}, {2005000, 0x05}, {2011000, 0x80}, {2013000, 0x00}};
    for (const auto &m : moments) {
        board::Ui ui;
        ui.cursor_a_ns = m.t_us * 1000;
        const board::CursorMeasure at = board::measure_cursors(*c.history, ui);
        EXPECT_TRUE(at.data_a) << m.t_us;
        EXPECT_EQ(m.byte, at.byte_a) << m.t_us;
        EXPECT_EQ(board::Level::kUnknown, at.levels_a[10]) << m.t_us;  // Busy: not in a recording
    }
    EXPECT_EQ(2012 * ms, c.end_ns);
}

// A file the board cannot show is refused with the reason, and no history.
TEST(BoardCapture, AFileThatIsNoCaptureIsRefusedWithItsReason) {
    const struct {
        const char *text, *error;
    } files[] = {
        {"", "the file is empty"},
        {"hello world\n", "it holds no declaration ($...): not a value change dump"},
        {"$timescale 1 us $end\n$var wire 1 ! clock $end\n$enddefinitions $end\n#0 0!\n",
         "it has neither signals named D0 ... D7 nor an 8-bit vector: name the eight signals with --bits"},
    };
    for (const auto &f : files) {
        const board::Capture c = board::read_capture(from_text(f.text));
        EXPECT_EQ(f.error, c.error);
        EXPECT_TRUE(c.history == nullptr);
    }
}

}  // namespace
