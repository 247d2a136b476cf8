// The pin board's logic on the host: pins decoded from register bytes (as
// the hand-written anchors give them, not the line table), the layout's
// hit-testing at two sizes, focus and keys, the history ring, the strip,
// and a frame that marks the inverted lines.
#include <gtest/gtest.h>

#include <set>

#include <cstdlib>

#include <algorithm>
#include <climits>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "anchors.h"
#include "board.h"
#include "vcd.h"

namespace {

// The cursors' box in an overlay: the index of the fill under its "dt"
// line (the last fill drawn before that line that holds it), or the
// overlay's size when there is none.
std::size_t cursor_box_of(const std::vector<board::Draw> &overlay) {
    std::size_t box = overlay.size();
    for (std::size_t i = 0; i < overlay.size(); ++i) {
        if (overlay[i].kind != board::Draw::kText || overlay[i].text.compare(0, 3, "dt ") != 0) continue;
        for (std::size_t k = i; k-- > 0;) {
            if (overlay[k].kind == board::Draw::kFill && overlay[k].r.contains(overlay[i].r.x, overlay[i].r.y)) {
                box = k;
                break;
            }
        }
    }
    return box;
}

board::Registers regs(std::uint8_t data, std::uint8_t status, std::uint8_t control) {
    board::Registers r;
    r.valid = true;
    r.data = data;
    r.status = status;
    r.control = control;
    return r;
}

std::uint8_t byte_of(const board::Registers &r, unsigned offset) {
    return offset == anchors::kData ? r.data : offset == anchors::kStatus ? r.status : r.control;
}

// Every line, every register byte value of its bit, both ways: the pin is
// high exactly when the bit differs from the line's inversion.
TEST(Board, DecodesThreeRegistersIntoSeventeenLevels) {
    const board::Registers samples[] = {regs(0x00, 0x00, 0x00), regs(0xFF, 0xFF, 0xFF), regs(0x55, 0x7F, 0x04),
                                        regs(0xA5, 0x87, 0x0B)};
    for (const board::Registers &r : samples) {
        const auto lines = board::decode(r);
        std::uint32_t expected_pins = 0;
        for (const anchors::Line &a : anchors::kLines) {
            SCOPED_TRACE(a.name);
            const tarvik::lines::Line *line = board::line_on_pin(a.pin);
            ASSERT_NE(nullptr, line);
            EXPECT_STREQ(a.name, line->name);
            const bool bit = ((byte_of(r, a.offset) >> a.bit) & 1) != 0;
            const bool high = bit != a.inverted;
            const board::LineState &s = lines[static_cast<std::size_t>(line - tarvik::lines::kLines)];
            EXPECT_EQ(bit, s.bit);
            EXPECT_EQ(high ? board::Level::kHigh : board::Level::kLow, s.level);
            if (high) expected_pins |= 1u << (a.pin - 1);
        }
        EXPECT_EQ(expected_pins, board::pin_bits(r));
    }
    // The power-on port with nothing attached: control 0x04, status 0x7F.
    EXPECT_EQ(0x1FE01u, board::pin_bits(regs(0x00, 0x7F, 0x04)));
    // Not reachable: every level unknown, no pin bits.
    board::Registers none;
    for (const board::LineState &s : board::decode(none)) EXPECT_EQ(board::Level::kUnknown, s.level);
    EXPECT_EQ(0u, board::pin_bits(none));
    EXPECT_TRUE(board::nothing_answers(regs(0xFF, 0xFF, 0xFF)));
    EXPECT_FALSE(board::nothing_answers(regs(0xFF, 0x7F, 0xFF)));
}

// The panel's reason is worked out when the port cannot be reached: at the
// first sample, or as it goes; never while it can be, nor again at every
// sample while it stays unreachable.
TEST(Board, WhyThePortCannotBeReachedIsWorkedOutWhenItCannot) {
    const struct {
        bool first, was, now, diagnose;
    } rows[] = {
        {true, true, false, true},    // the first sample, unreachable
        {true, true, true, false},    // the first sample, reachable
        {false, true, false, true},   // the driver went
        {false, false, false, false}, // still gone: said already
        {false, false, true, false},  // back again
        {false, true, true, false},   // reachable all along
    };
    for (const auto &r : rows) {
        EXPECT_EQ(r.diagnose, board::diagnose_now(r.first, r.was, r.now)) << r.first << r.was << r.now;
    }
}

// The screen's scale: a window made at the design's size times the scale
// (96, 120 and 144 DPI) has its font that many times the 96-DPI one; and a
// window wider or taller than the design's 10:7 gives the room to the
// strip, which runs to the right margin and down to the status bar at the
// foot, leaving none of it blank.
TEST(Board, TheLayoutFollowsTheScreensScaleAndTheWindowsShape) {
    const int at_96 = board::make_layout(1000, 700, 1.0).font;
    for (const double scale : {1.25, 1.5}) {
        SCOPED_TRACE(scale);
        const board::Layout l =
            board::make_layout(static_cast<int>(1000 * scale + 0.5), static_cast<int>(700 * scale + 0.5), scale);
        EXPECT_GE(l.font, static_cast<int>(at_96 * scale));
        EXPECT_LE(l.font, static_cast<int>(at_96 * scale) + 2);
        EXPECT_EQ(static_cast<int>(1000 * scale + 0.5), l.status.w);
    }
    const struct {
        int w, h;
    } shapes[] = {{1000, 700}, {1920, 700}, {1000, 1200}, {2560, 1080}, {800, 560}};
    for (const auto &shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.w << "x" << shape.h);
        const board::Layout l = board::make_layout(shape.w, shape.h);
        const double scale = std::min(shape.w / 1000.0, shape.h / 700.0);
        const int margin = static_cast<int>(10 * scale + 0.5);
        EXPECT_NEAR(shape.w - margin, l.strip.x + l.strip.w, 1);
        EXPECT_EQ(shape.w, l.status.w);
        EXPECT_EQ(shape.h, l.status.y + l.status.h);
        EXPECT_NEAR(l.status.y - static_cast<int>(6 * scale + 0.5), l.strip.y + l.strip.h, 1);
        EXPECT_GT(l.strip.w, shape.w * 9 / 10);
    }
    // At the design's shape, the strip and the bar are where they were.
    const board::Layout design = board::make_layout(1000, 700);
    EXPECT_EQ(980, design.strip.w);
    EXPECT_EQ(346, design.strip.h);
    EXPECT_EQ(670, design.status.y);
}

TEST(Board, EveryPinIsHitAtItsCentreAtTwoSizes) {
    for (const auto &size : {std::make_pair(1000, 700), std::make_pair(640, 450)}) {
        SCOPED_TRACE(size.first);
        const board::Layout l = board::make_layout(size.first, size.second);
        for (int pin = 1; pin <= board::kPins; ++pin) {
            const board::Rect &r = l.pins[static_cast<std::size_t>(pin)];
            const board::Hit hit = board::hit_test(l, r.cx(), r.cy(), false);
            EXPECT_EQ(board::Hit::kPin, hit.kind) << pin;
            EXPECT_EQ(pin, hit.pin);
            EXPECT_LE(r.x + r.w, size.first);
        }
        // Pins 1-13 on the top row from right to left, 14-25 below.
        EXPECT_GT(l.pins[1].x, l.pins[13].x);
        EXPECT_GT(l.pins[14].x, l.pins[25].x);
        EXPECT_GT(l.pins[14].y, l.pins[1].y);
        EXPECT_EQ(board::Hit::kNothing, board::hit_test(l, 0, 0, false).kind);
        EXPECT_EQ(board::Hit::kDataField, board::hit_test(l, l.data_field.cx(), l.data_field.cy(), false).kind);
        EXPECT_EQ(board::Hit::kSave, board::hit_test(l, l.save.cx(), l.save.cy(), false).kind);
        // The bench's buttons exist only on the simulated port.
        EXPECT_EQ(board::Hit::kNothing, board::hit_test(l, l.plug.cx(), l.plug.cy(), false).kind);
        EXPECT_EQ(board::Hit::kPlug, board::hit_test(l, l.plug.cx(), l.plug.cy(), true).kind);
        EXPECT_EQ(board::Hit::kDriver, board::hit_test(l, l.driver.cx(), l.driver.cy(), true).kind);
    }
}

TEST(Board, FocusOrderKeysAndClicks) {
    // Tab visits pins 1 to 17 in order, then the data field, then the
    // buttons (Pause and Save; on the simulated port Plug and Driver too),
    // then pin 1; Shift+Tab the other way.
    for (const bool simulated : {false, true}) {
        SCOPED_TRACE(simulated ? "simulated" : "real");
        int f = 1;
        for (int expected = 2; expected <= 17; ++expected) EXPECT_EQ(expected, f = board::next_focus(f, 1, simulated));
        EXPECT_EQ(18, f = board::next_focus(f, 1, simulated));  // the field
        EXPECT_EQ(19, f = board::next_focus(f, 1, simulated));  // Pause
        EXPECT_EQ(20, f = board::next_focus(f, 1, simulated));  // Save
        if (simulated) {
            EXPECT_EQ(21, f = board::next_focus(f, 1, simulated));  // Plug
            EXPECT_EQ(22, f = board::next_focus(f, 1, simulated));  // Driver
        }
        EXPECT_EQ(23, f = board::next_focus(f, 1, simulated));  // the strip
        EXPECT_EQ(1, board::next_focus(f, 1, simulated));
        EXPECT_EQ(23, board::next_focus(1, -1, simulated));
        EXPECT_EQ(simulated ? 22 : 20, board::next_focus(23, -1, simulated));
    }
    // Space or Enter on a focused button presses it; Enter on a pin does
    // nothing (Space toggles it), so Escape then Enter changes nothing.
    {
        board::Ui ui;
        ui.simulated = true;
        const struct {
            int focus;
            board::Action::Kind kind;
        } buttons[] = {{19, board::Action::kPause}, {20, board::Action::kSave}, {21, board::Action::kPlug},
                       {22, board::Action::kDriver}};
        for (const auto &b : buttons) {
            ui.focus = b.focus;
            EXPECT_EQ(b.kind, board::on_key(ui, board::Key::kEnter, 0, regs(0, 0x7F, 0x04), board::Bench()).kind);
            EXPECT_EQ(b.kind, board::on_key(ui, board::Key::kSpace, 0, regs(0, 0x7F, 0x04), board::Bench()).kind);
        }
        ui.focus = board::kDataFieldFocus;
        board::on_key(ui, board::Key::kEscape, 0, regs(0, 0x7F, 0x04), board::Bench());
        EXPECT_EQ(board::Action::kNone, board::on_key(ui, board::Key::kEnter, 0, regs(0, 0x7F, 0x04), board::Bench()).kind);
    }

    const board::Registers now = regs(0x08, 0x7F, 0x04);  // D3 high
    const board::Bench bench;
    board::Ui ui;
    // Keys 0-7 toggle D0-D7: D0 is low, so it goes high; D3 is high, so low.
    board::Action a = board::on_key(ui, board::Key::kChar, '0', now, bench);
    EXPECT_EQ(board::Action::kSetLine, a.kind);
    EXPECT_STREQ("D0", tarvik::lines::kLines[a.line].name);
    EXPECT_EQ(1, a.level);
    a = board::on_key(ui, board::Key::kChar, '3', now, bench);
    EXPECT_STREQ("D3", tarvik::lines::kLines[a.line].name);
    EXPECT_EQ(0, a.level);
    EXPECT_EQ(board::Action::kNone, board::on_key(ui, board::Key::kChar, '8', now, bench).kind);
    // Arrows and Space: from D0 (pin 2) right twice is pin 4 (D2); Space toggles it.
    ui.focus = 2;
    board::on_key(ui, board::Key::kRight, 0, now, bench);
    board::on_key(ui, board::Key::kRight, 0, now, bench);
    EXPECT_EQ(4, ui.focus);
    a = board::on_key(ui, board::Key::kSpace, 0, now, bench);
    EXPECT_STREQ("D2", tarvik::lines::kLines[a.line].name);
    EXPECT_EQ(1, a.level);
    board::on_key(ui, board::Key::kDown, 0, now, bench);
    EXPECT_EQ(17, ui.focus);  // below pin 4 is pin 17 (Select_In)
    board::on_key(ui, board::Key::kUp, 0, now, bench);
    EXPECT_EQ(4, ui.focus);
    // Strobe (pin 1) is inverted: control 0x04 has bit 0 clear, so the pin
    // is high, and toggling drives it low.
    ui.focus = 1;
    a = board::on_key(ui, board::Key::kSpace, 0, now, bench);
    EXPECT_STREQ("Strobe", tarvik::lines::kLines[a.line].name);
    EXPECT_EQ(0, a.level);
    // Space on an input does nothing on a real port; on the simulated one it
    // cycles what the device drives: high, low, released.
    ui.focus = 11;
    EXPECT_EQ(board::Action::kNone, board::on_key(ui, board::Key::kSpace, 0, now, bench).kind);
    ui.simulated = true;
    board::Bench b;
    const int cycle[] = {1, 0, -1};
    for (int expected : cycle) {
        a = board::on_key(ui, board::Key::kSpace, 0, now, b);
        EXPECT_EQ(board::Action::kDrive, a.kind);
        EXPECT_EQ(11, a.pin);
        EXPECT_EQ(expected, a.level);
        b.driven[11] = static_cast<signed char>(a.level);
    }
    // A click on pin 2 toggles D0 and moves the focus there; ground does nothing.
    const board::Layout l = board::make_layout(1000, 700);
    a = board::on_click(ui, board::hit_test(l, l.pins[2].cx(), l.pins[2].cy(), true), now, bench);
    EXPECT_EQ(board::Action::kSetLine, a.kind);
    EXPECT_EQ(2, ui.focus);
    EXPECT_EQ(board::Action::kNone, board::on_click(ui, board::hit_test(l, l.pins[20].cx(), l.pins[20].cy(), true),
                                                    now, bench).kind);
    // No toggling while the levels are unknown.
    ui.focus = 2;
    EXPECT_EQ(board::Action::kNone, board::on_key(ui, board::Key::kSpace, 0, board::Registers(), bench).kind);
}

TEST(Board, TheDataFieldTakesTheCommandLinesNumbers) {
    board::Ui ui;
    const board::Registers now = regs(0, 0x7F, 0x04);
    const board::Bench bench;
    ui.focus = board::kDataFieldFocus;
    for (char c : std::string("0xA5")) board::on_key(ui, board::Key::kChar, c, now, bench);
    board::Action a = board::on_key(ui, board::Key::kEnter, 0, now, bench);
    EXPECT_EQ(board::Action::kWriteData, a.kind);
    EXPECT_EQ(0xA5, a.byte);
    EXPECT_EQ("", ui.field);
    for (char c : std::string("300")) board::on_key(ui, board::Key::kChar, c, now, bench);
    a = board::on_key(ui, board::Key::kEnter, 0, now, bench);
    EXPECT_EQ(board::Action::kRedraw, a.kind);
    EXPECT_EQ("byte '300' is too large (at most 0xFF)", ui.message);
    board::on_key(ui, board::Key::kEscape, 0, now, bench);
    EXPECT_NE(board::kDataFieldFocus, ui.focus);  // Escape leaves the field
    ui.focus = board::kDataFieldFocus;
    for (char c : std::string("1x")) board::on_key(ui, board::Key::kChar, c, now, bench);
    board::on_key(ui, board::Key::kBackspace, 0, now, bench);
    EXPECT_EQ("1", ui.field);
}

// The field reads a byte as tarvik.exe reads one: each text it accepts
// writes that byte, whole however long, and each it refuses writes nothing.
TEST(Board, TheDataFieldReadsEveryTextAsTheCommandLineDoes) {
    const struct {
        const char *text;
        int byte;  // -1: refused
    } rows[] = {
        {"0x000000000000FF", 0xFF}, {"000000000255", 0xFF}, {"0xff", 0xFF}, {"0XA5", 0xA5}, {"7", 7},
        {"0x00", 0}, {"0", 0},     {"0x1FF", -1},           {"256", -1},    {"-1", -1},     {"0b101", -1},
        {"1e2", -1}, {"0x", -1},   {"12a", -1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        board::Ui ui;
        ui.focus = board::kDataFieldFocus;
        for (const char *c = r.text; *c; ++c) board::on_key(ui, board::Key::kChar, *c, board::Registers(), board::Bench());
        const board::Action a = board::on_key(ui, board::Key::kEnter, 0, board::Registers(), board::Bench());
        if (r.byte < 0) {
            EXPECT_EQ(board::Action::kRedraw, a.kind);
            EXPECT_FALSE(ui.message.empty());
        } else {
            EXPECT_EQ(board::Action::kWriteData, a.kind);
            EXPECT_EQ(r.byte, a.byte);
        }
    }
}

TEST(Board, TheHistoryRingKeepsTheNewestAcrossItsWrap) {
    board::History h(4);
    for (int i = 0; i < 6; ++i) h.push({i * 10, regs(static_cast<std::uint8_t>(i), 0x7F, 0x04)});
    ASSERT_EQ(4u, h.size());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int>(i) + 2, h.at(i).registers.data);
    h.clear();
    EXPECT_EQ(0u, h.size());
}

TEST(Board, TheStripShowsLevelsEdgesAndGaps) {
    board::History h(100);
    // D0 low at 0 s, high at 5 s; unreachable from 8 s; now is 10 s.
    h.push({0, regs(0x00, 0x7F, 0x04)});
    h.push({5000000000, regs(0x01, 0x7F, 0x04)});
    h.push({8000000000, board::Registers()});
    const int d0 = 1;  // the line table's second line, anchored below
    ASSERT_STREQ("D0", tarvik::lines::kLines[d0].name);
    const std::vector<std::uint8_t> cols = board::strip_columns_from(h, d0, 0, 1000000000, 10);
    // The rise at 5 s shows as an edge in its column; from 9 s nothing valid
    // covers a column.
    const std::vector<std::uint8_t> expected = {board::kColLow,  board::kColLow,  board::kColLow,  board::kColLow,
                                                board::kColLow,  board::kColEdge, board::kColHigh, board::kColHigh,
                                                board::kColHigh, board::kColUnknown};
    EXPECT_EQ(expected, cols);
    // Compressed into 2 columns, the change inside the first shows as an edge.
    const std::vector<std::uint8_t> two = board::strip_columns_from(h, d0, 0, 5000000000, 2);
    EXPECT_EQ(board::kColLow, two[0]);  // 0-5 s: low only (the rise is at 5 s, the second column)
    EXPECT_EQ(board::kColEdge, two[1]);
    // Before any sample: unknown.
    EXPECT_EQ(board::kColUnknown, board::strip_columns_from(h, d0, -5000000000, 2500000000, 4)[0]);
    // The bus row: runs of one value.
    const std::vector<board::Segment> segs = board::data_segments(h, 10000000000, 10000000000);
    ASSERT_EQ(3u, segs.size());
    EXPECT_EQ(0x00, segs[0].value);
    EXPECT_EQ(0x01, segs[1].value);
    EXPECT_FALSE(segs[2].valid);
    // As a trace for the VCD writer: the valid samples, pins and data, and
    // where the levels became unknown (no driver from 8 s).
    const tarvik::sim::Trace t = board::history_trace(h);
    ASSERT_EQ(3u, t.records.size());
    EXPECT_EQ(0x1FE01u, t.start_pins);
    EXPECT_EQ(0x1FE03u, t.records[1].pins);
    EXPECT_EQ(5000000000u, t.records[1].time_ns);
    EXPECT_EQ(tarvik::sim::TraceRecord::kUnknown, t.records[2].kind);
    EXPECT_EQ(8000000000u, t.records[2].time_ns);
}

// The bus row's runs are kept as samples come, not found by walking the
// span's samples at every frame: they must be the runs such a walk finds,
// in a ring that has wrapped many times, for spans that start before the
// oldest sample held, inside a run and at its first sample.
TEST(Board, BusRowRunsAreThoseOfTheSamplesHeld) {
    board::History h(50);
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    std::int64_t t = 0;
    for (int n = 0; n < 600; ++n) {
        board::Sample s;
        t += 1000 + static_cast<std::int64_t>(next() % 3000);
        s.time_ns = t;
        s.registers.valid = next() % 7 != 0;
        // Few values, so that runs of one value are long and common.
        s.registers.data = static_cast<std::uint8_t>(next() % 3 == 0 ? next() % 4 : (n / 20) % 4);
        s.registers.status = static_cast<std::uint8_t>(next());  // not the bus: no run of its own
        h.push(s);
        if (n % 37 != 0 || h.size() < 2) continue;
        const std::int64_t now = t + 500;
        for (const std::int64_t span : {now - h.at(0).time_ns + 4000, now - h.at(0).time_ns, now - h.at(10).time_ns,
                                        now - h.at(10).time_ns - 1, static_cast<std::int64_t>(1)}) {
            SCOPED_TRACE(testing::Message() << "sample " << n << ", span " << span);
            // The walk: each sample from the one covering the span's start,
            // merged with the one before when both are unknown or both hold
            // one value.
            std::vector<board::Segment> walked;
            const std::int64_t start = now - span;
            for (std::size_t i = 0; i < h.size(); ++i) {
                const board::Sample &a = h.at(i);
                const std::int64_t end = i + 1 < h.size() ? h.at(i + 1).time_ns : now;
                if (end <= start) continue;
                if (!walked.empty() && walked.back().valid == a.registers.valid &&
                    (!a.registers.valid || walked.back().value == a.registers.data)) {
                    walked.back().end_ns = end;
                    continue;
                }
                board::Segment seg;
                seg.begin_ns = std::max(a.time_ns, start);
                seg.end_ns = end;
                seg.value = a.registers.data;
                seg.valid = a.registers.valid;
                walked.push_back(seg);
            }
            const std::vector<board::Segment> kept = board::data_segments(h, now, span);
            ASSERT_EQ(walked.size(), kept.size());
            for (std::size_t i = 0; i < walked.size(); ++i) {
                EXPECT_EQ(walked[i].begin_ns, kept[i].begin_ns) << i;
                EXPECT_EQ(walked[i].end_ns, kept[i].end_ns) << i;
                EXPECT_EQ(walked[i].valid, kept[i].valid) << i;
                if (walked[i].valid) {
                    EXPECT_EQ(walked[i].value, kept[i].value) << i;
                }
            }
        }
    }
    h.clear();
    EXPECT_TRUE(board::data_segments(h, t, 1000).empty());
}

// A sampled strip shows only what it saw: a hole of more than two periods,
// a pause and a missing driver are unknown, on screen and as x in the VCD,
// whose comment says what a sample is.
TEST(Board, HolesPausesAndAMissingDriverAreUnknownNotHeldLevels) {
    const std::int64_t ms = 1000000;
    board::History h(100, 40 * ms);  // 20 ms sampling: a gap is more than 40 ms
    h.push({0, regs(0x01, 0x7F, 0x04)});
    h.push({20 * ms, regs(0x01, 0x7F, 0x04)});
    h.push({40 * ms, regs(0x01, 0x7F, 0x04)});
    h.push({300 * ms, regs(0x00, 0x7F, 0x04)});  // a 260 ms hole
    h.push({320 * ms, regs(0x00, 0x7F, 0x04)});
    h.push_unknown(330 * ms);                   // paused
    h.push({500 * ms, regs(0x02, 0x7F, 0x04)});  // resumed
    // The hole starts one period after the last sample seen.
    ASSERT_EQ(8u, h.size());
    EXPECT_FALSE(h.at(3).registers.valid);
    EXPECT_EQ(60 * ms, h.at(3).time_ns);
    // 10 ms columns over 0-520 ms: D0 high to 60 ms, unknown to 300 ms, low,
    // unknown from 330 ms, and no longer D0 from 500 ms.
    const std::vector<std::uint8_t> cols = board::strip_columns_from(h, 1, 0, 10 * ms, 52);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(board::kColHigh, cols[static_cast<std::size_t>(c)]) << c;
    for (int c = 7; c < 30; ++c) EXPECT_EQ(board::kColUnknown, cols[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(board::kColLow, cols[31]);
    for (int c = 34; c < 50; ++c) EXPECT_EQ(board::kColUnknown, cols[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(board::kColLow, cols[51]);
    // In the dump: x at 60 ms and at 330 ms, values again after each, and the comment.
    const std::string vcd = tarvik::sim::trace_to_vcd(board::history_trace(h), {{2, "D0"}}, "test",
                                                      board::sampling_comment(20));
    EXPECT_NE(std::string::npos, vcd.find("$comment sampled by tarvik-board every 20 ms: each time is a sample's"));
    EXPECT_NE(std::string::npos, vcd.find("#60000\nx!\n")) << vcd;
    EXPECT_NE(std::string::npos, vcd.find("#300000\n0!\n")) << vcd;
    EXPECT_NE(std::string::npos, vcd.find("#330000\nx!\n")) << vcd;
    EXPECT_NE(std::string::npos, vcd.find("#500000\n0!\n")) << vcd;
    // No gap rule: samples only, as before.
    board::History plain(100);
    plain.push({0, regs(0x01, 0x7F, 0x04)});
    plain.push({300 * ms, regs(0x00, 0x7F, 0x04)});
    EXPECT_EQ(2u, plain.size());
}

// An unknown stretch is drawn as unknown: at every pixel of every row over
// it, the last draw there is the unknown grey, never the plot's white.
TEST(Board, AnUnknownStretchIsFilledGreyInEveryRow) {
    const std::int64_t s = 1000000000;
    board::History h(4000, 40000000);
    for (std::int64_t t = 0; t < 2 * s; t += 20000000) h.push({t, regs(0x5A, 0x7F, 0x04)});
    h.push_unknown(2 * s);  // from 2 s to 5 s nothing was seen
    for (std::int64_t t = 5 * s; t <= 10 * s; t += 20000000) h.push({t, regs(0xA5, 0x7F, 0x04)});
    const board::Layout l = board::make_layout(1000, 700);
    const board::Plot p = board::strip_plot(l, 10 * s, 10 * s);
    std::vector<board::Draw> list;
    board::draw_plot_columns(list, p, h, p.newest - p.area.w + 1, p.area.w, p.area.x);
    const auto x_at = [&p](std::int64_t t) {
        return p.area.x + static_cast<int>(t / p.column_ns - (p.newest - p.area.w + 1));
    };
    int checked = 0;
    for (int x = x_at(2 * s) + 2; x < x_at(5 * s) - 1; x += 7) {
        for (int row = 0; row <= board::kLineCount; ++row) {
            const int y = p.strip_y + row * p.row_h + p.row_h / 2;
            std::uint32_t seen = 0xFFFFFFFF;
            for (const board::Draw &d : list) {
                if (d.kind == board::Draw::kFill && d.r.contains(x, y)) seen = d.color;
            }
            EXPECT_EQ(board::color::kUnknown, seen) << "x " << x << ", row " << row;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

// The registers a program would read for a set of pin levels, from the pin
// model: Busy, Strobe, Autofeed and Select_In read inverted; status bits
// 0-2 and control bits 4-7 are on no pin and kept.
TEST(Board, RegistersFromPinsFollowThePinModel) {
    const struct {
        const char *name;
        std::uint32_t pins;
        std::uint8_t data, status, control;
    } rows[] = {
        {"every pin low", 0x00000, 0x00, 0x87, 0xEB},
        {"power-on: pin 1 and 10-17 high", 0x1FE01, 0x00, 0x7F, 0xE4},
        {"D0 and D7 high (pins 2 and 9)", 0x00102, 0x81, 0x87, 0xEB},
        {"Busy high only (pin 11)", 0x00400, 0x00, 0x07, 0xEB},
        {"Init high only (pin 16)", 0x08000, 0x00, 0x87, 0xEF},
    };
    board::Registers rest = regs(0x55, 0x07, 0xE0);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const board::Registers got = board::registers_from_pins(r.pins, rest);
        EXPECT_TRUE(got.valid);
        EXPECT_EQ(r.data, got.data);
        EXPECT_EQ(r.status, got.status);
        EXPECT_EQ(r.control, got.control);
        EXPECT_EQ(r.pins, board::pin_bits(got));  // and back again
    }
}

// On the simulated port the strip follows the trace: a 3 ms code between two
// 20 ms samples is drawn at its true place and width, and exported so.
TEST(Board, TheTracePlacesEveryEdgeBetweenSamplesAtItsOwnTime) {
    const std::int64_t ms = 1000000;
    const auto record = [](std::int64_t t, std::uint8_t kind, std::uint32_t pins) {
        tarvik::sim::TraceRecord r = tarvik::sim::TraceRecord();
        r.time_ns = static_cast<std::uint64_t>(t);
        r.kind = kind;
        r.pins = pins;
        return r;
    };
    const board::Registers rest = regs(0x00, 0x7F, 0x04);
    const std::uint32_t idle = 0x1FE01, code5 = 0x1FE01 | 0x2 | 0x8;  // D0 and D2 (pins 2, 4)
    tarvik::sim::Trace t;
    t.records = {record(5 * ms, tarvik::sim::TraceRecord::kOut, code5),
                 record(6 * ms, tarvik::sim::TraceRecord::kIn, idle),  // a read: no change
                 record(8 * ms, tarvik::sim::TraceRecord::kOut, idle)};
    board::History sampled(100, 40 * ms), traced(100, 40 * ms);
    for (board::History *h : {&sampled, &traced}) h->push({0, rest});
    board::follow_trace(traced, t, rest);
    sampled.push({20 * ms, rest});
    traced.push({20 * ms, rest}, true);
    // 1 ms columns over 0-20 ms: high in columns 5, 6 and 7 only, where the
    // samples alone saw nothing.
    std::vector<std::uint8_t> want(20, board::kColLow);
    want[5] = board::kColEdge;  // rises at the column's start, an edge column
    want[6] = board::kColHigh;
    want[7] = board::kColHigh;
    want[8] = board::kColEdge;  // falls at 8 ms
    EXPECT_EQ(want, board::strip_columns_from(traced, 1, 0, ms, 20));
    EXPECT_EQ(std::vector<std::uint8_t>(20, board::kColLow), board::strip_columns_from(sampled, 1, 0, ms, 20));
    const std::string vcd = tarvik::sim::trace_to_vcd(board::history_trace(traced), {{2, "D0"}}, "test",
                                                      board::sampling_comment(20, true));
    EXPECT_NE(std::string::npos, vcd.find("#5000\n1!\n")) << vcd;
    EXPECT_NE(std::string::npos, vcd.find("#8000\n0!\n")) << vcd;
    EXPECT_NE(std::string::npos, vcd.find("each at its own time")) << vcd;
    // A long wait between samples is no hole when the trace covered it.
    traced.push({900 * ms, rest}, true);
    EXPECT_TRUE(traced.at(traced.size() - 2).registers.valid);
}

TEST(Board, TheTraceIsTakenOnlyWhereTheBoardCouldSee) {
    const std::int64_t ms = 1000000;
    const board::Registers rest = regs(0x00, 0x7F, 0x04);
    tarvik::sim::TraceRecord high = tarvik::sim::TraceRecord();
    high.kind = tarvik::sim::TraceRecord::kOut;
    high.pins = 0x1FE03;  // D0 high
    tarvik::sim::Trace t;
    // After an unknown sample (no driver, paused), nothing is taken.
    board::History h(100, 40 * ms);
    h.push({0, rest});
    h.push_unknown(10 * ms);
    high.time_ns = 15 * ms;
    t.records = {high};
    board::follow_trace(h, t, rest);
    EXPECT_EQ(2u, h.size());
    // Records the ring lost: unknown from just after the newest sample, known
    // again from the first record still there.
    board::History lost(100, 40 * ms);
    lost.push({0, rest});
    t.dropped = 3;
    board::follow_trace(lost, t, rest);
    ASSERT_EQ(3u, lost.size());
    EXPECT_FALSE(lost.at(1).registers.valid);
    EXPECT_EQ(1, lost.at(1).time_ns);
    EXPECT_EQ(15 * ms, lost.at(2).time_ns);
    EXPECT_EQ(0x01, lost.at(2).registers.data);
    // A record stamped just before the newest sample is placed at it; one
    // far older was already in what the sample saw.
    board::History late(100, 40 * ms);
    late.push({20 * ms, rest});
    t.dropped = 0;
    high.time_ns = 20 * ms - 200000;
    tarvik::sim::TraceRecord old = high;
    old.time_ns = 2 * ms;
    t.records = {old, high};
    board::follow_trace(late, t, rest);
    ASSERT_EQ(2u, late.size());
    EXPECT_EQ(20 * ms, late.at(1).time_ns);
    // The oldest sample at or after a time, by halves.
    EXPECT_EQ(1u, lost.first_from(1));
    EXPECT_EQ(2u, lost.first_from(2));
    EXPECT_EQ(3u, lost.first_from(16 * ms));
}

// The draw list in pixels, as the front end replays it: fills and frames
// cover their box, a line runs from its start to its end, both included.
struct Raster {
    int w, h;
    std::vector<std::uint32_t> px;
    Raster(int width, int height) : w(width), h(height), px(static_cast<std::size_t>(width * height), 0) {}
    void set(int x, int y, std::uint32_t c) { set_clipped(x, y, c); }
    // Only inside `clip`, where given (any of its boxes).
    const std::vector<board::Rect> *clip = nullptr;
    void set_clipped(int x, int y, std::uint32_t c) {
        if (clip != nullptr) {
            bool inside = false;
            for (const board::Rect &r : *clip) inside = inside || r.contains(x, y);
            if (!inside) return;
        }
        if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<std::size_t>(y * w + x)] = c;
    }
    void draw(const std::vector<board::Draw> &list) {
        for (const board::Draw &d : list) {
            const board::Rect &r = d.r;
            if (d.kind == board::Draw::kText) {
                // Its ink, as a box of the font's height and 0.6 of it a
                // character, clipped to the text's own box.
                const int tw = static_cast<int>(d.text.size()) * 8;
                const int x0 = d.align < 0 ? r.x : d.align > 0 ? r.x + r.w - tw : r.cx() - tw / 2;
                const board::Rect &c = d.clip;
                for (int y = r.cy() - 6; y < r.cy() + 6; ++y) {
                    for (int x = std::max(x0, r.x); x < std::min(x0 + tw, r.x + r.w); ++x) {
                        if (c.w > 0 && !c.contains(x, y)) continue;
                        if (y >= r.y && y < r.y + r.h) set(x, y, d.color ^ static_cast<std::uint32_t>(d.text.size()));
                    }
                }
            } else if (d.kind == board::Draw::kFill) {
                for (int y = r.y; y < r.y + r.h; ++y) for (int x = r.x; x < r.x + r.w; ++x) set(x, y, d.color);
            } else if (d.kind == board::Draw::kFrame) {
                for (int x = r.x; x < r.x + r.w; ++x) set(x, r.y, d.color), set(x, r.y + r.h - 1, d.color);
                for (int y = r.y; y < r.y + r.h; ++y) set(r.x, y, d.color), set(r.x + r.w - 1, y, d.color);
            } else if (d.kind == board::Draw::kLine) {
                ASSERT_TRUE(r.w == 0 || r.h == 0) << "only straight lines";
                const int n = std::max(std::abs(r.w), std::abs(r.h));
                for (int i = 0; i <= n; ++i) {
                    set(r.x + (r.w == 0 ? 0 : (r.w > 0 ? i : -i)), r.y + (r.h == 0 ? 0 : (r.h > 0 ? i : -i)), d.color);
                }
            }
        }
    }
};

// A board that changed is drawn again only where it changed: the draws
// that meet the damaged boxes, clipped to them, over the old picture, give
// the new picture whole.
TEST(Board, DrawingOnlyTheDamageGivesTheWholeBoard) {
    const board::Layout l = board::make_layout(1000, 700);
    board::Scene before;
    before.registers = regs(0x00, 0x7F, 0x04);
    before.health.reachable = true;
    before.health.rate_hz = 50;
    before.ui.simulated = before.health.simulated = true;
    const struct {
        const char *name;
        void (*change)(board::Scene &);
        bool small;  // the damage is a small part of the window
    } rows[] = {
        {"the data byte", [](board::Scene &s) { s.registers.data = 0xA5; }, true},
        {"Busy and Ack", [](board::Scene &s) { s.registers.status = 0x3F ^ 0x80; }, true},
        {"the focus", [](board::Scene &s) { s.ui.focus = 9; }, true},
        {"the plug and the rate", [](board::Scene &s) { s.bench.plugged = true; s.health.rate_hz = 49; }, true},
        {"the driver gone (the panel)", [](board::Scene &s) { s.registers.valid = false; s.health.reachable = false; }, false},
    };
    const std::vector<board::Draw> old_list = board::draw_board(l, before);
    Raster old_picture(l.width, l.height);
    old_picture.draw(old_list);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        board::Scene after = before;
        r.change(after);
        const std::vector<board::Draw> new_list = board::draw_board(l, after);
        const std::vector<board::Rect> damaged = board::damage(old_list, new_list, l.width, l.height);
        ASSERT_FALSE(damaged.empty());
        long long area = 0;
        for (const board::Rect &d : damaged) area += static_cast<long long>(d.w) * d.h;
        if (r.small) {
            EXPECT_LT(area, static_cast<long long>(l.width) * l.height / 4);
        }
        Raster patched = old_picture;
        patched.clip = &damaged;
        patched.draw(board::redrawn(new_list, damaged));
        Raster whole(l.width, l.height);
        whole.draw(new_list);
        EXPECT_TRUE(patched.px == whole.px);
    }
    EXPECT_TRUE(board::damage(old_list, old_list, l.width, l.height).empty());
}

// The strip kept as a ring of columns and drawn a few columns a frame, as
// the front end does, shows at every frame what a whole new drawing of the
// plot shows: with samples that arrive late (the trace's records land in
// columns already drawn), a pause, and a span long and short.
TEST(Board, TheScrolledPlotEqualsOneDrawnWhole) {
    const std::int64_t ms = 1000000;
    // Fast: the bus changes too often for its values to be written; slow:
    // runs of 1.3 s, their values written along them as they scroll.
    for (const bool slow : {false, true})
    for (const std::int64_t span_s : {2, 10, 600}) {
        SCOPED_TRACE(testing::Message() << "span " << span_s << " s" << (slow ? ", slow" : ""));
        const board::Layout l = board::make_layout(1000, 700);
        board::History h(100000, 40 * ms);
        board::PlotRing ring;
        const board::Plot first_plot = board::strip_plot(l, span_s * 1000 * ms, 0);
        const int W = first_plot.area.w;
        Raster kept(l.width, l.height);
        std::int64_t next_sample = 0;
        int frames = 0, labels = 0, copied = 0;
        for (std::int64_t now = 500 * ms; now <= 4000 * ms; now += 125 * ms + (frames % 3) * 7 * ms) {
            ++frames;
            // Every 20 ms a sample, with D0 the bit 0 of a slow count and D1 a
            // 3 ms pulse each 60 ms; delivered 30 ms late; paused 2.0-2.3 s.
            for (; next_sample <= now - 30 * ms; next_sample += 20 * ms) {
                if (next_sample >= 2000 * ms && next_sample < 2300 * ms) {
                    if (next_sample == 2000 * ms) h.push_unknown(next_sample);
                    continue;
                }
                const std::uint8_t d = slow ? static_cast<std::uint8_t>(((next_sample / (1300 * ms)) & 3) * 0x11)
                                            : static_cast<std::uint8_t>((next_sample / (140 * ms)) & 1);
                h.push({next_sample, regs(d, 0x7F, 0x04)}, true);
                if (!slow && next_sample % (60 * ms) == 0) {
                    h.push({next_sample + 5 * ms, regs(static_cast<std::uint8_t>(d | 2), 0x7F, 0x04)}, true);
                    h.push({next_sample + 8 * ms, regs(d, 0x7F, 0x04)}, true);
                }
            }
            const board::Plot p = board::strip_plot(l, span_s * 1000 * ms, now);
            ASSERT_EQ(W, p.area.w);
            const board::PlotUpdate u = ring.update(p, h.take_changed_from(), h);
            std::vector<board::Draw> list;
            int drawn = 0;
            for (const board::PlotUpdate::Range &r : u.ranges) {
                ASSERT_GE(r.x, 0);
                ASSERT_LE(r.x + r.count, W) << "a range wraps";
                // As the front end does: the first range, where the column
                // before it is in the ring and says it repeats, copied from it.
                const std::int64_t before = r.first - 1;
                if (&r == &u.ranges.front() && before >= p.newest - W + 1 &&
                    board::columns_repeat(p, h, r.first, r.count)) {
                    const int from_x = p.area.x + static_cast<int>(((before % W) + W) % W);
                    for (int y = p.area.y; y < p.area.y + p.area.h; ++y) {
                        for (int c = 0; c < r.count; ++c) {
                            kept.px[static_cast<std::size_t>(y * l.width + p.area.x + r.x + c)] =
                                kept.px[static_cast<std::size_t>(y * l.width + from_x)];
                        }
                    }
                    ++copied;
                } else {
                    board::draw_plot_columns(list, p, h, r.first, r.count, p.area.x + r.x);
                }
                drawn += r.count;
            }
            if (frames > 1) {
                EXPECT_LT(drawn, W / 2) << "a frame drew most of the plot again";
            }
            kept.draw(list);
            for (const board::Draw &d : list) labels += d.kind == board::Draw::kText;
            // Shown: the ring from its oldest column on.
            Raster whole(l.width, l.height);
            std::vector<board::Draw> all;
            board::draw_plot_columns(all, p, h, p.newest - W + 1, W, p.area.x);
            whole.draw(all);
            int differ = 0;
            for (int y = p.area.y; y < p.area.y + p.area.h; ++y) {
                for (int x = 0; x < W; ++x) {
                    const int from = p.area.x + (u.oldest_x + x) % W;
                    differ += kept.px[static_cast<std::size_t>(y * l.width + from)] !=
                              whole.px[static_cast<std::size_t>(y * l.width + p.area.x + x)];
                }
            }
            ASSERT_EQ(0, differ) << "at frame " << frames;
        }
        if (slow && span_s <= 10) {
            EXPECT_GT(labels, 0) << "no value was written";
        }
        if (slow) {
            EXPECT_GT(copied, 0) << "no still column was copied";
        }
    }
}

// A value written up to now, into the column that holds now, is taken back
// when its run turns out to end in that column: the ring, drawn a few
// columns a frame, shows what a whole new drawing of the plot shows.
TEST(Board, AValueWrittenUpToNowIsTakenBackWhenItsRunEndsThere) {
    const board::Layout l = board::make_layout(1000, 700);
    const std::int64_t span = 2000000000;
    const board::Plot probe = board::strip_plot(l, span, 0);
    const std::int64_t col = probe.column_ns, w = probe.bus_label_w;
    const int W = probe.area.w;
    board::History h(10000);
    // 0x11 from 0: its value's box is columns [0, w), the last of them the
    // one that holds now at the first frame.
    const std::int64_t now1 = (w - 1) * col + col / 2;
    for (std::int64_t t = 0; t <= now1; t += col / 4) h.push({t, regs(0x11, 0x7F, 0x04)});
    board::PlotRing ring;
    Raster kept(l.width, l.height);
    const auto frame = [&](std::int64_t now) {
        const board::Plot p = board::strip_plot(l, span, now);
        const board::PlotUpdate u = ring.update(p, h.take_changed_from(), h);
        std::vector<board::Draw> list;
        for (const board::PlotUpdate::Range &r : u.ranges) {
            board::draw_plot_columns(list, p, h, r.first, r.count, p.area.x + r.x);
        }
        kept.draw(list);
        Raster whole(l.width, l.height);
        std::vector<board::Draw> all;
        board::draw_plot_columns(all, p, h, p.newest - W + 1, W, p.area.x);
        whole.draw(all);
        int differ = 0, values = 0;
        for (const board::Draw &d : all) values += d.kind == board::Draw::kText;
        for (int y = p.area.y; y < p.area.y + p.area.h; ++y) {
            for (int x = 0; x < W; ++x) {
                differ += kept.px[static_cast<std::size_t>(y * l.width + p.area.x + (u.oldest_x + x) % W)] !=
                          whole.px[static_cast<std::size_t>(y * l.width + p.area.x + x)];
            }
        }
        return std::make_pair(differ, values);
    };
    EXPECT_EQ(std::make_pair(0, 1), frame(now1));  // 0x11 written
    // 0x22 three quarters into that column: 0x11 no longer fills the box.
    h.push({(w - 1) * col + col * 3 / 4, regs(0x22, 0x7F, 0x04)});
    EXPECT_EQ(std::make_pair(0, 0), frame(now1 + 5 * col));
}

// The board layer is drawn again only when same_board says the scene
// changed: every change that draws a different board must say so.
TEST(Board, EveryChangeThatRedrawsTheBoardIsSeen) {
    const board::Layout l = board::make_layout(1000, 700);
    board::Scene base;
    base.registers = regs(0x00, 0x7F, 0x04);
    base.health.reachable = true;
    base.health.rate_hz = 50;
    base.ui.simulated = true;
    base.health.simulated = true;
    const struct {
        const char *name;
        void (*change)(board::Scene &);
    } rows[] = {
        {"a data bit", [](board::Scene &s) { s.registers.data = 0x01; }},
        {"a status bit", [](board::Scene &s) { s.registers.status = 0x3F; }},
        {"the port gone", [](board::Scene &s) { s.registers.valid = false; s.health.reachable = false; }},
        {"the rate", [](board::Scene &s) { s.health.rate_hz = 49; }},
        {"the focus", [](board::Scene &s) { s.ui.focus = 5; }},
        {"the field", [](board::Scene &s) { s.ui.focus = board::kDataFieldFocus; s.ui.field = "0x1"; }},
        {"paused", [](board::Scene &s) { s.ui.paused = true; }},
        {"the plug", [](board::Scene &s) { s.bench.plugged = true; }},
        {"the driver switch", [](board::Scene &s) { s.bench.driver_present = false; }},
        {"an input driven", [](board::Scene &s) { s.bench.driven[11] = 0; }},
        {"the span", [](board::Scene &s) { s.ui.span_ns = 600000000000; }},
    };
    const std::vector<board::Draw> before = board::draw_board(l, base);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        board::Scene changed = base;
        r.change(changed);
        const std::vector<board::Draw> after = board::draw_board(l, changed);
        bool differ = after.size() != before.size();
        for (std::size_t i = 0; !differ && i < after.size(); ++i) {
            differ = after[i].text != before[i].text || after[i].color != before[i].color ||
                     after[i].r.x != before[i].r.x || after[i].r.w != before[i].r.w;
        }
        EXPECT_TRUE(differ) << "the change draws the same board";
        EXPECT_FALSE(board::same_board(base, changed));
    }
    // A refused byte's message stands over the plot (the overlay's), and
    // the board is drawn again when it goes, so that none of it stays.
    board::Scene message = base;
    message.ui.message = "refused";
    EXPECT_FALSE(board::same_board(base, message));
    // Time and the history alone leave the board as it is.
    board::Scene later = base;
    later.now_ns += 5000000000;
    board::History h(4);
    later.history = &h;
    EXPECT_TRUE(board::same_board(base, later));
}

TEST(Board, TheFrameMarksTheFourInvertedLinesAndSaysWhyPinsAreUnknown) {
    const board::Layout l = board::make_layout(1000, 700);
    board::Scene scene;
    scene.registers = regs(0x00, 0x7F, 0x04);
    scene.health.reachable = true;
    board::History h(10);
    scene.history = &h;
    const std::vector<board::Draw> frame = board::draw_frame(l, scene);
    std::vector<std::string> inverted_rows;
    for (const board::Draw &d : frame) {
        if (d.kind != board::Draw::kText || d.text != "inverted") continue;
        // The row's own text is drawn in the same rectangle, just before.
        for (const board::Draw &e : frame) {
            if (e.kind == board::Draw::kText && e.r.y == d.r.y && e.r.x == d.r.x && e.text != "inverted") {
                inverted_rows.push_back(e.text.substr(3, e.text.find(' ', 3) - 3));
            }
        }
    }
    std::sort(inverted_rows.begin(), inverted_rows.end());
    EXPECT_EQ((std::vector<std::string>{"Autofeed", "Busy", "Select_In", "Strobe"}), inverted_rows);
    // Pin 2 (D0, low) is filled with the low colour, pin 1 (Strobe, high) with the high one.
    const auto fill_of = [&frame](const board::Rect &r) {
        std::uint32_t c = 0;
        for (const board::Draw &d : frame) {
            if (d.kind == board::Draw::kFill && d.r.x == r.x && d.r.y == r.y && d.r.w == r.w) c = d.color;
        }
        return c;
    };
    EXPECT_EQ(board::color::kLow, fill_of(l.pins[2]));
    EXPECT_EQ(board::color::kHigh, fill_of(l.pins[1]));
    EXPECT_EQ(board::color::kGround, fill_of(l.pins[18]));
    // Unreachable: every signal pin unknown, the panel says why, and the
    // status bar that the driver cannot be reached.
    scene.registers = board::Registers();
    scene.health.reachable = false;
    scene.health.reason = "the simulated driver is missing";
    const std::vector<board::Draw> down = board::draw_frame(l, scene);
    bool said = false, barred = false;
    for (const board::Draw &d : down) {
        said |= d.kind == board::Draw::kText && d.text.find("Why: the simulated driver is missing.") != std::string::npos;
        barred |= d.kind == board::Draw::kText && d.text.find("driver not reachable") != std::string::npos;
    }
    EXPECT_TRUE(said);
    EXPECT_TRUE(barred);
    for (int pin = 1; pin <= 17; ++pin) {
        std::uint32_t c = 0;
        for (const board::Draw &d : down) {
            if (d.kind == board::Draw::kFill && d.r.x == l.pins[static_cast<std::size_t>(pin)].x &&
                d.r.y == l.pins[static_cast<std::size_t>(pin)].y && d.r.w == l.pins[static_cast<std::size_t>(pin)].w) {
                c = d.color;
            }
        }
        EXPECT_EQ(board::color::kUnknown, c) << pin;
    }
}

TEST(Board, StatusBarAndTitle) {
    board::Health h;
    h.simulated = false;
    h.base = 0xD010;
    h.rate_hz = 49.9;
    h.reachable = true;
    h.nothing_answers = true;
    EXPECT_EQ("real library | base 0xD010 | 49.9 samples/s | driver reachable | every register reads 0xFF: no "
              "port seems to answer at 0xD010 (tarvik list shows the bases Windows knows)",
              board::status_text(h));
    // The bar says it in short: the panel has the whole of it.
    EXPECT_EQ("real library | base 0xD010 | 49.9 samples/s | no port answers at this base: see the panel above",
              board::status_line(h));
    // And paused (after the pause's words), shorter still.
    EXPECT_EQ("real library | base 0xD010 | no port answers (see the panel)", board::status_line(h, true));
    h.reachable = false;
    h.no_access = true;
    h.finding = "\\\\.\\giveio opens, but grants no port access.";
    h.remedy = "Stop any other driver that creates a device named giveio.";
    EXPECT_EQ("real library | base 0xD010 | 49.9 samples/s | no port access: the device opens, but a port read "
              "faulted | \\\\.\\giveio opens, but grants no port access. Stop any other driver that creates a device named giveio.",
              board::status_text(h));
    EXPECT_EQ("tarvik-board - port 0x0378 - simulated tarvik.dll (bin\\sim)", board::window_title(true, 0x378));
    EXPECT_EQ("tarvik-board - port 0x0278 - real tarvik.dll", board::window_title(false, 0x278));
}

// The rate the status bar shows: sampling periods over the time they took,
// to a tenth of a hertz, so that jitter too small to show draws nothing
// again.
TEST(Board, TheRateAchievedIsRoundedAsShown) {
    const std::int64_t ms = 1000000;
    const struct {
        std::int64_t intervals, first_ns, last_ns;
        double hz;
    } rows[] = {
        {0, 0, 5 * ms, 0},
        {3, 5 * ms, 5 * ms, 0},
        {3, 0, 60 * ms, 50.0},
        {3, 0, 60 * ms + ms / 10, 49.9},    // 49.92
        {3, 0, 60 * ms - ms / 20, 50.0},    // 50.04
        {2, 0, 300 * ms, 6.7},              // a hole: 2 periods in 300 ms
        {200, 1000 * ms, 5001 * ms, 50.0},  // four seconds, a millisecond late: 49.99
    };
    for (const auto &row : rows) {
        EXPECT_DOUBLE_EQ(row.hz, board::achieved_rate(row.intervals, row.first_ns, row.last_ns)) << row.intervals;
    }
}

// The arrows follow the screen, at any size: from every pin (and the data
// field's neighbours) each lands on a signal pin or the field, never on a
// ground pin, and moves the way it points.  The socket is drawn as seen from
// the back of the PC: pin 1 rightmost in the top row, 14 below it.
TEST(Board, ArrowsFollowTheScreenAndNeverLandOnAGroundPin) {
    const board::Measure wide = [](const std::string &t, int font) { return static_cast<int>(t.size()) * font * 8 / 10; };
    for (const auto &size : {std::make_pair(1000, 700), std::make_pair(800, 560), std::make_pair(1920, 1200),
                             std::make_pair(1366, 768), std::make_pair(900, 600), std::make_pair(1600, 900)}) {
    for (const double dpi_scale : {1.0, 1.5}) {
        SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << " at " << dpi_scale);
        const board::Layout l = board::make_layout(size.first, size.second, dpi_scale, wide);
        for (int pin = 1; pin <= 17; ++pin) {
            for (const board::Key arrow : {board::Key::kLeft, board::Key::kRight, board::Key::kUp, board::Key::kDown}) {
                SCOPED_TRACE(testing::Message() << "pin " << pin << ", arrow " << static_cast<int>(arrow));
                board::Ui ui;
                ui.focus = pin;
                board::on_key(ui, arrow, 0, board::Registers(), board::Bench(), &l);
                const bool field = ui.focus == board::kDataFieldFocus;
                ASSERT_TRUE(field || (ui.focus >= 1 && ui.focus <= 17)) << ui.focus;
                if (ui.focus == pin) continue;  // nothing that way
                const board::Rect from = l.pins[static_cast<std::size_t>(pin)];
                const board::Rect to = field ? l.data_field : l.pins[static_cast<std::size_t>(ui.focus)];
                const int dx = to.cx() - from.cx(), dy = to.cy() - from.cy();
                const int along = arrow == board::Key::kRight ? dx : arrow == board::Key::kLeft ? -dx
                                : arrow == board::Key::kDown  ? dy : -dy;
                EXPECT_GT(along, 0) << "moved against the arrow, to " << ui.focus;
            }
        }
        // By hand: pin 1 is rightmost, so Left from pin 1 is pin 2 and Right
        // from pin 2 is pin 1; Down from pin 1 is pin 14, Up from 14 is 1 or 2.
        board::Ui ui;
        ui.focus = 1;
        board::on_key(ui, board::Key::kLeft, 0, board::Registers(), board::Bench(), &l);
        EXPECT_EQ(2, ui.focus);
        board::on_key(ui, board::Key::kRight, 0, board::Registers(), board::Bench(), &l);
        EXPECT_EQ(1, ui.focus);
        board::on_key(ui, board::Key::kDown, 0, board::Registers(), board::Bench(), &l);
        EXPECT_EQ(14, ui.focus);
        board::on_key(ui, board::Key::kUp, 0, board::Registers(), board::Bench(), &l);
        EXPECT_TRUE(ui.focus == 1 || ui.focus == 2) << ui.focus;
    }
    }
}

// Without a layout the arrows step through the focus order: from every
// pin, each arrow lands on a control that the Tab order has, never past
// the last pin (Down on pin 13 once gave 25, a pin that is not there).
TEST(Board, ArrowsWithoutALayoutLandOnAControl) {
    std::set<int> controls;
    int focus = 1;
    for (int i = 0; i < 64; ++i) {
        controls.insert(focus);
        focus = board::next_focus(focus, 1);
    }
    ASSERT_TRUE(controls.count(17) && controls.count(board::kDataFieldFocus));
    for (int pin = 1; pin <= 17; ++pin) {
        for (const board::Key arrow : {board::Key::kLeft, board::Key::kRight, board::Key::kUp, board::Key::kDown}) {
            board::Ui ui;
            ui.focus = pin;
            board::on_key(ui, arrow, 0, board::Registers(), board::Bench());
            EXPECT_TRUE(controls.count(ui.focus)) << "pin " << pin << ", arrow " << static_cast<int>(arrow) << ": "
                                                  << ui.focus;
        }
    }
}

// A refused byte keeps its message and frees the field for retyping; Escape
// leaves the field.
TEST(Board, TheFieldsRefusalAndEscape) {
    board::Ui ui;
    ui.focus = board::kDataFieldFocus;
    for (char c : std::string("0x1FF")) board::on_key(ui, board::Key::kChar, c, board::Registers(), board::Bench());
    const board::Action refused = board::on_key(ui, board::Key::kEnter, 0, board::Registers(), board::Bench());
    EXPECT_EQ(board::Action::kRedraw, refused.kind);
    EXPECT_EQ("byte '0x1FF' is too large (at most 0xFF)", ui.message);
    EXPECT_EQ("0x1FF", ui.field);  // kept, selected: what is typed next replaces it
    EXPECT_TRUE(ui.field_selected);
    for (char c : std::string("0x2A")) board::on_key(ui, board::Key::kChar, c, board::Registers(), board::Bench());
    EXPECT_EQ("0x2A", ui.field);
    EXPECT_FALSE(ui.field_selected);
    const board::Action written = board::on_key(ui, board::Key::kEnter, 0, board::Registers(), board::Bench());
    EXPECT_EQ(board::Action::kWriteData, written.kind);
    EXPECT_EQ(0x2A, written.byte);
    // A refused text that Backspace takes away whole.
    for (char c : std::string("300")) board::on_key(ui, board::Key::kChar, c, board::Registers(), board::Bench());
    board::on_key(ui, board::Key::kEnter, 0, board::Registers(), board::Bench());
    board::on_key(ui, board::Key::kBackspace, 0, board::Registers(), board::Bench());
    EXPECT_EQ("", ui.field);
    // Past 32 characters, a key is refused in words, not silently, and
    // Enter then writes nothing: never the value of the text cut short.
    ui.message.clear();
    for (char c : std::string(32, '0') + "42") board::on_key(ui, board::Key::kChar, c, board::Registers(), board::Bench());
    EXPECT_EQ(std::string(32, '0'), ui.field);
    EXPECT_EQ("the field takes 32 characters at the most (0xFF, 255)", ui.message);
    EXPECT_EQ(board::Action::kRedraw, board::on_key(ui, board::Key::kEnter, 0, board::Registers(), board::Bench()).kind);
    EXPECT_EQ("the text is longer than 32 characters: nothing was written", ui.message);
    board::on_key(ui, board::Key::kEscape, 0, board::Registers(), board::Bench());
    EXPECT_EQ("", ui.field);
    EXPECT_NE(board::kDataFieldFocus, ui.focus);  // out of the field
}

// With no driver, the first thing a user sees says what to do: the panel
// holds the reason and the whole remedy, wrapped, every line within it, at
// every window size from the smallest, and at 144 DPI (a font half as
// large again); the status bar never holds the finding.
TEST(Board, ThePanelSaysWhatToDoAtEverySize) {
    board::Scene scene;
    scene.health.reachable = false;
    scene.health.reason = "the device \\\\.\\giveio does not exist: the driver is not installed, or not started";
    scene.health.finding = "The giveio service is not installed.";
    scene.health.remedy = "As an administrator, run: tarvik driver install giveio.sys (the file from a source you "
                          "trust; tarvik does not ship a driver), then tarvik driver status";
    for (const double dpi_scale : {1.0, 1.5}) {
        scene.measure = [dpi_scale](const std::string &t, int font) {
            return static_cast<int>(static_cast<double>(t.size()) * font * 0.6 * dpi_scale);  // wider than the estimate
        };
        for (const auto &size : {std::make_pair(800, 560), std::make_pair(1000, 700), std::make_pair(1280, 800),
                                 std::make_pair(1920, 1200)}) {
            SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << " at " << dpi_scale);
            const board::Layout l = board::make_layout(size.first, size.second, dpi_scale, scene.measure);
            const std::vector<board::Draw> frame = board::draw_frame(l, scene);
            board::Rect panel;
            std::string text;
            std::size_t first = 0, last = frame.size();  // the panel's own draws, over what lies beneath
            for (std::size_t i = 0; i < frame.size(); ++i) {
                if (frame[i].kind == board::Draw::kFill && frame[i].color == 0xFFF4E5) panel = frame[i].r, first = i;
                if (first > 0 && frame[i].kind == board::Draw::kFill && frame[i].r.y == l.status.y) last = i;
            }
            ASSERT_GT(panel.w, 0);
            for (std::size_t i = first; i < last; ++i) {
                const board::Draw &d = frame[i];
                if (d.kind != board::Draw::kText) continue;
                EXPECT_TRUE(panel.contains(d.r.x, d.r.y)) << d.text;
                EXPECT_LE(d.r.x + d.r.w, panel.x + panel.w);
                EXPECT_LE(d.r.y + d.r.h, panel.y + panel.h);
                EXPECT_LE(scene.measure(d.text, l.font), d.r.w) << d.text;
                text += d.text + " ";
            }
            // The remedy's last words are on screen, and its sentence whole.
            EXPECT_NE(std::string::npos, text.find("then tarvik driver status")) << text;
            EXPECT_NE(std::string::npos, text.find("The giveio service is not installed.")) << text;
            // And the diagnosis's reason, in its own words.
            EXPECT_NE(std::string::npos, text.find("Why: the device \\\\.\\giveio does not exist: the driver is not installed, "
                                                   "or not started.")) << text;
            for (const board::Draw &d : frame) {
                if (d.kind == board::Draw::kText && d.r.y >= l.status.y) {
                    EXPECT_EQ(std::string::npos, d.text.find("install"));
                }
            }
        }
    }
    // Wrapping by hand: at 10 units a character, 60 wide, "aa bbb cccc ddddddddd" is four lines, the
    // word wider than a line cut at six characters.
    const board::Measure ten = [](const std::string &t, int) { return static_cast<int>(t.size()) * 10; };
    EXPECT_EQ((std::vector<std::string>{"aa bbb", "cccc", "dddddd", "ddd"}),
              board::wrap_words("aa bbb cccc ddddddddd", 60, 10, ten));
    EXPECT_EQ((std::vector<std::string>{"aa", "bbbbbb", "b c"}), board::wrap_words("aa bbbbbbb c", 60, 10, ten));
}

// Every text of the frame fits its box, and no two texts' ink touches, at
// every size from the smallest to 1920 x 1200, at 96 and at 144 DPI (a
// font half as large again, where it fits), with text as wide as the
// board's fixed-pitch font draws it (0.6 of its height a character): on the
// simulated port with every control shown and a message, and on a real
// port without a driver (the panel over the socket).
TEST(Board, NoTextIsClippedOrOverlapsAtAnySize) {
    const std::int64_t s = 1000000000;
    board::History h(64);
    h.push({0, regs(0x00, 0x7F, 0x04)});
    h.push({5 * s, regs(0xA5, 0x7F, 0x04)});
    // Text as the estimate has it, and text 1.3 times as wide as that (a
    // font the estimate misjudges): the layout fits its font to the measure.
    for (const int wider : {10, 13}) {
    SCOPED_TRACE(testing::Message() << "measure " << wider << "/10 of the estimate");
    const board::Measure measure = [wider](const std::string &t, int font) {
        return (static_cast<int>(t.size()) * font * 6 / 10 + 1) * wider / 10;
    };
    for (const double dpi_scale : {1.0, 1.5}) {
        for (const auto &size : {std::make_pair(800, 560), std::make_pair(900, 600), std::make_pair(1000, 700),
                                 std::make_pair(1280, 800), std::make_pair(1366, 768), std::make_pair(1600, 900),
                                 std::make_pair(1920, 1080), std::make_pair(1920, 1200)}) {
            for (const int state : {0, 1, 2}) {
                const bool reachable = state != 1;
                SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << " at " << dpi_scale
                                                << (state == 0 ? ", simulated" : state == 1 ? ", no driver" : ", nothing answers"));
                const board::Layout l = board::make_layout(size.first, size.second, dpi_scale, measure);
                // As large as the room allows: 11 px in the smallest window,
                // 13 from the default size on, 20 at 1920 x 1200; with wider
                // text, no larger than with the estimate's.
                if (wider == 10) {
                    EXPECT_GE(l.font, size.first >= 1920 ? 20 : size.first >= 1000 ? 13 : 11);
                } else {
                    const board::Layout estimated = board::make_layout(size.first, size.second, dpi_scale);
                    EXPECT_LE(l.font, estimated.font);
                }
                board::Scene scene;
                scene.measure = measure;
                scene.history = &h;
                scene.now_ns = 10 * s;
                scene.ui.simulated = reachable;
                scene.health.simulated = reachable;
                scene.health.reachable = reachable;
                scene.health.rate_hz = 50;
                scene.health.base = state == 2 ? 0xFFFF : 0x378;
                scene.health.nothing_answers = state == 2;
                scene.registers = state == 0 ? regs(0xA5, 0x7F, 0x04) : state == 2 ? regs(0xFF, 0xFF, 0xFF) : board::Registers();
                scene.health.reason = "the device \\\\.\\giveio does not exist: the driver is not installed, or not started";
                scene.health.finding = "The giveio service is not installed.";
                scene.health.remedy = "As an administrator, run: tarvik driver install giveio.sys";
                if (state == 0) scene.ui.message = "byte '300' is too large (at most 0xFF)";
                std::vector<board::Rect> ink;
                std::vector<std::string> texts;
                std::vector<std::size_t> at;  // each text's place in the frame
                std::size_t panel_from = SIZE_MAX;  // the panel's own texts, drawn over what lies beneath
                const std::vector<board::Draw> frame = board::draw_frame(l, scene);
                for (std::size_t k = 0; k < frame.size(); ++k) {
                    const board::Draw &d = frame[k];
                    if (d.kind == board::Draw::kFill && d.color == 0xFFF4E5) panel_from = ink.size();
                    if (d.kind != board::Draw::kText) continue;
                    const int w = measure(d.text, l.font);
                    EXPECT_LE(w, d.r.w) << "'" << d.text << "' is clipped";
                    EXPECT_GE(d.r.h, l.font) << "'" << d.text << "' is cut at the top or bottom";
                    const int x = d.align < 0 ? d.r.x : d.align > 0 ? d.r.x + d.r.w - w : d.r.cx() - w / 2;
                    board::Rect r{x, d.r.cy() - l.font / 2, w, l.font};
                    if (d.clip.w > 0) {  // ink only inside its clip too
                        const int x0 = std::max(r.x, d.clip.x), x1 = std::min(r.x + r.w, d.clip.x + d.clip.w);
                        r.x = x0;
                        r.w = std::max(0, x1 - x0);
                    }
                    EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= l.width && r.y + r.h <= l.height) << d.text;
                    ink.push_back(r);
                    texts.push_back(d.text);
                    at.push_back(k);
                }
                // A text that a later fill covers whole is not seen (a value
                // cut at the strip's edge, written again over it).
                const auto hidden = [&](std::size_t i) {
                    for (std::size_t k = at[i] + 1; k < frame.size(); ++k) {
                        const board::Rect &f = frame[k].r, &r = ink[i];
                        if (frame[k].kind == board::Draw::kFill && r.x >= f.x && r.x + r.w <= f.x + f.w &&
                            r.y + 2 >= f.y && r.y + r.h <= f.y + f.h + 2) {
                            return true;
                        }
                    }
                    return false;
                };
                for (std::size_t i = 0; i < ink.size(); ++i) {
                    if (ink[i].w == 0 || hidden(i)) continue;
                    for (std::size_t j = i + 1; j < ink.size(); ++j) {
                        if (i < panel_from && j >= panel_from) continue;  // under the panel: not seen
                        const board::Rect &a = ink[i], &b = ink[j];
                        const bool overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
                        EXPECT_FALSE(overlap) << "'" << texts[i] << "' overlaps '" << texts[j] << "'";
                    }
                }
            }
        }
    }
}
}

// The bus row writes each value along its run: at the run's first column
// and again at least every few label widths, so that a long run shows its
// value wherever it is in view; each label says the value held under the
// whole of it (as the cursor reads it), none overlaps another, and a run
// too narrow for one has none.
TEST(Board, TheBusValuesAreWrittenAlongTheirRuns) {
    const std::int64_t ms = 1000000;
    board::History h(1000);
    // 0x00 from the start, 0x5A at 2 s, 0x3C for 40 ms at 5 s, 0x81 at
    // 5.04 s, unknown from 7 s, 0xFF from 7.5 s (now 10 s, span 10 s).
    const struct {
        std::int64_t at_ms;
        int data;
    } steps[] = {{0, 0x00}, {2000, 0x5A}, {5000, 0x3C}, {5040, 0x81}, {7000, -1}, {7500, 0xFF}};
    for (std::size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        const std::int64_t end = i + 1 < sizeof steps / sizeof steps[0] ? steps[i + 1].at_ms : 10000;
        for (std::int64_t t = steps[i].at_ms; t < end; t += 20) {
            if (steps[i].data < 0) {
                if (t == steps[i].at_ms) h.push_unknown(t * ms);
                continue;
            }
            h.push({t * ms, regs(static_cast<std::uint8_t>(steps[i].data), 0x7F, 0x04)});
        }
    }
    for (const int width : {1000, 1600}) {
        SCOPED_TRACE(width);
        const board::Layout l = board::make_layout(width, width * 7 / 10);
        const board::Plot p = board::strip_plot(l, 10000 * ms, 10000 * ms);
        const auto x_at = [&p](std::int64_t t_ms) {
            return p.area.x + static_cast<int>(t_ms * 1000000 / p.column_ns - (p.newest - p.area.w + 1));
        };
        std::vector<board::Draw> list;
        board::draw_plot_columns(list, p, h, p.newest - p.area.w + 1, p.area.w, p.area.x);
        std::map<std::string, std::vector<int>> starts;  // each value's labels, left to right
        int last_end = INT_MIN;
        for (const board::Draw &d : list) {
            if (d.kind != board::Draw::kText) continue;
            ASSERT_EQ(4u, d.text.size()) << d.text;
            EXPECT_EQ(d.r.y, p.strip_y + p.row_h * board::kLineCount) << "in the bus row";
            EXPECT_GE(d.r.w, (4 * l.font * 6 + 9) / 10) << "the value fits its box";
            EXPECT_GE(d.r.x, last_end) << d.text << " overlaps the one before";
            last_end = d.r.x + d.r.w;
            for (int x = std::max(d.r.x, p.area.x); x < d.r.x + d.r.w; ++x) {
                const board::Readout r = board::cursor_readout(h, p, x, 10000 * ms);
                ASSERT_EQ(board::kColHigh, r.bus) << d.text << " at x " << x;
                ASSERT_EQ(d.text, (std::ostringstream() << "0x" << std::hex << std::uppercase << std::setw(2)
                                                        << std::setfill('0') << int(r.data))
                                      .str());
            }
            starts[d.text].push_back(d.r.x);
        }
        // A run's labels stand no more than five label widths and a half
        // apart, the last as near its end (the first repeat comes at a
        // multiple of four widths, at least one and a half past the first).
        const int apart = p.bus_label_w * 11 / 2;
        ASSERT_FALSE(starts["0x00"].empty());
        EXPECT_LE(starts["0x00"].front() - p.area.x, apart);
        // 0x5A, 0x81 and 0xFF: a label at the first column of the run.
        for (const auto &run : {std::make_pair("0x5A", std::make_pair(2000, 5000)),
                                std::make_pair("0x81", std::make_pair(5040, 7000)),
                                std::make_pair("0xFF", std::make_pair(7500, 10000))}) {
            SCOPED_TRACE(run.first);
            const std::vector<int> &xs = starts[run.first];
            ASSERT_FALSE(xs.empty());
            EXPECT_NEAR(x_at(run.second.first), xs.front(), 1);
            for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_LE(xs[i] - xs[i - 1], apart);
            EXPECT_LE(x_at(run.second.second) - xs.back(), apart + 1);
        }
        // 40 ms is four columns of a 10 s plot: too narrow to write in.
        EXPECT_TRUE(starts["0x3C"].empty());
    }
}

// Under the mouse, the strip says the time and every level there: the
// column's own, an edge where it changed, unknown where nothing was seen.
TEST(Board, TheCursorReadsTheTimeAndEveryLevelUnderTheMouse) {
    const std::int64_t s = 1000000000;
    board::History h(16);
    h.push({0, regs(0x00, 0x7F, 0x04)});
    h.push({5 * s, regs(0x01, 0x7F, 0x04)});  // D0 rises at 5 s
    h.push_unknown(8 * s);                     // nothing seen from 8 s
    const board::Layout l = board::make_layout(1000, 700);
    const board::Plot p = board::strip_plot(l, 10 * s, 10 * s);
    const auto x_at = [&p](std::int64_t t) {
        return p.area.x + static_cast<int>(t / p.column_ns - (p.newest - p.area.w + 1));
    };
    const int d0 = 1, strobe = 0, busy = 10;  // in pin order: pins 2, 1 and 11
    const board::Readout at7 = board::cursor_readout(h, p, x_at(7 * s), 10 * s);
    ASSERT_TRUE(at7.shown);
    EXPECT_NEAR(3.0, static_cast<double>(at7.ago_ns) / s, 0.02);
    EXPECT_EQ(board::kColHigh, at7.levels[d0]);
    EXPECT_EQ(board::kColHigh, at7.levels[strobe]);  // control bit 0 clear: the pin high
    EXPECT_EQ(board::kColHigh, at7.levels[busy]);    // status bit 7 clear: the pin high
    EXPECT_EQ(board::kColHigh, at7.bus);
    EXPECT_EQ(0x01, at7.data);
    EXPECT_EQ(board::kColLow, board::cursor_readout(h, p, x_at(2 * s), 10 * s).levels[d0]);
    EXPECT_EQ(board::kColEdge, board::cursor_readout(h, p, x_at(5 * s), 10 * s).levels[d0]);
    EXPECT_EQ(board::kColEdge, board::cursor_readout(h, p, x_at(5 * s), 10 * s).bus);
    EXPECT_EQ(board::kColUnknown, board::cursor_readout(h, p, x_at(9 * s), 10 * s).levels[d0]);
    EXPECT_FALSE(board::cursor_readout(h, p, p.area.x - 1, 10 * s).shown);
    EXPECT_FALSE(board::cursor_readout(h, p, p.area.x + p.area.w, 10 * s).shown);
    // Drawn: the time in the axis's row, a word for each row, all inside the
    // plot and fitting their boxes, at both edges of the plot.
    for (const int x : {x_at(7 * s), p.area.x, p.area.x + p.area.w - 1}) {
        SCOPED_TRACE(x);
        board::Scene scene;
        scene.history = &h;
        scene.now_ns = 10 * s;
        scene.ui.cursor_x = x;
        int words = 0;
        bool time_seen = false;
        board::Rect panel;  // the readout's, the first fill over the plot wider than the cursor's line
        for (const board::Draw &d : board::draw_overlay(l, scene, p)) {
            if (d.kind == board::Draw::kFill && d.r.w > 1 && panel.w == 0) panel = d.r;
            if (d.kind != board::Draw::kText) continue;
            EXPECT_LE((static_cast<int>(d.text.size()) * l.font * 6 + 9) / 10, d.r.w) << d.text;  // the estimate's width
            if (d.text.find(" s") != std::string::npos) {
                time_seen = true;
                EXPECT_TRUE(d.r.y >= p.axis.y && d.r.x >= p.axis.x && d.r.x + d.r.w <= p.axis.x + p.axis.w) << d.text;
                if (x == x_at(7 * s)) {
                    EXPECT_NEAR(-3.0, std::atof(d.text.c_str()), 0.02) << d.text;
                }
                continue;
            }
            if (d.text.size() > 2 && d.text[0] == '0' && d.text[1] == 'x' && d.r.w > 3 * l.font) continue;  // the bus's value
            ++words;
            EXPECT_TRUE(d.r.x >= p.area.x && d.r.x + d.r.w <= p.area.x + p.area.w) << d.text;
            // Inside its panel, which covers what it says (a front end may
            // keep the panel drawn whole).
            EXPECT_TRUE(d.r.x >= panel.x && d.r.y >= panel.y && d.r.x + d.r.w <= panel.x + panel.w &&
                        d.r.y + d.r.h <= panel.y + panel.h)
                << d.text << " at y " << d.r.y;
        }
        EXPECT_TRUE(time_seen);
        EXPECT_EQ(board::kLineCount + 1, words);
    }
}

// Live, a cursor at rest over a still port reads the same as the strip
// moves under it (its time counted back from the view's right edge), so
// that its boxes stay the same from tick to tick: 100 columns from the
// edge is 100.5 columns ago, at 10 s across 10 + 1 ms, + 5 ms (the same
// column) and three columns on.
TEST(Board, ACursorAtRestReadsTheSameAsTheStripMoves) {
    const std::int64_t s = 1000000000;
    board::History h(16);
    h.push({0, regs(0x00, 0x7F, 0x04)});
    const board::Layout l = board::make_layout(1000, 700);
    const board::Plot first = board::strip_plot(l, 10 * s, 10 * s);
    const int x = first.area.x + first.area.w - 1 - 100;
    std::vector<std::vector<board::Draw>> overlays;
    for (const std::int64_t now : {10 * s + 1000000, 10 * s + 5000000, 10 * s + 3 * first.column_ns + 1000000}) {
        board::Scene scene;
        scene.history = &h;
        scene.now_ns = now;
        scene.ui.span_ns = 10 * s;
        scene.ui.cursor_x = x;
        const board::Plot p = board::strip_plot(l, scene.ui.span_ns, board::scene_view_end(scene));
        overlays.push_back(board::draw_overlay(l, scene, p));
        bool time_seen = false;
        for (const board::Draw &d : overlays.back()) {
            if (d.kind != board::Draw::kText || d.text.find(" s") == std::string::npos) continue;
            time_seen = true;
            // To half the last digit shown: 10 ms, for columns of about 11 ms.
            EXPECT_NEAR(-100.5 * static_cast<double>(first.column_ns) / s, std::atof(d.text.c_str()), 0.005) << d.text;
        }
        EXPECT_TRUE(time_seen);
    }
    for (std::size_t k = 1; k < overlays.size(); ++k) {
        ASSERT_EQ(overlays[0].size(), overlays[k].size());
        for (std::size_t i = 0; i < overlays[0].size(); ++i) {
            EXPECT_EQ(overlays[0][i].text, overlays[k][i].text);
            EXPECT_EQ(overlays[0][i].r.x, overlays[k][i].r.x);
        }
    }
}

// The columns a frame composes off screen: from the first to the last that
// the overlay's draws within the plot's rows lie over; the rest is copied
// from the ring as it is.
TEST(Board, TheColumnsUnderTheOverlayAreThoseItsDrawsCover) {
    const board::Rect area{100, 50, 400, 200};
    const auto fill = [](int x, int y, int w, int h) {
        board::Draw d;
        d.kind = board::Draw::kFill;
        d.r = board::Rect{x, y, w, h};
        return d;
    };
    board::Draw line;  // a vertical line at x 300: one column
    line.kind = board::Draw::kLine;
    line.r = board::Rect{300, 50, 0, 199};
    const std::pair<int, int> none{100, 100};
    const struct {
        const char *what;
        std::vector<board::Draw> overlay;
        std::pair<int, int> under;
    } cases[] = {
        {"nothing over the plot", {}, none},
        {"a line", {line}, {300, 301}},
        {"a line and a panel beside it", {line, fill(303, 50, 40, 200)}, {300, 343}},
        {"a panel left of the line", {fill(250, 60, 47, 10), line}, {250, 301}},
        {"cut to the plot's columns", {fill(80, 60, 40, 10), fill(480, 60, 50, 10)}, {100, 500}},
        {"only in the axis's row, below", {fill(150, 250, 60, 20)}, none},
        {"only above the plot", {fill(150, 30, 60, 20)}, none},
        {"reaching into the plot from above", {fill(150, 30, 60, 21)}, {150, 210}},
        {"left and right of the plot", {fill(0, 60, 100, 10), fill(500, 60, 30, 10)}, none},
        {"an empty fill", {fill(150, 60, 0, 10)}, none},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.under, board::columns_under(c.overlay, area)) << c.what;
    }
    // The cursor's readout at both edges of the plot and inside it: every
    // draw over the plot's rows lies in the stretch, which is no wider than
    // the line, its panel and the gap between them.
    const std::int64_t s = 1000000000;
    board::History h(16);
    h.push({0, regs(0x00, 0x7F, 0x04)});
    const board::Layout l = board::make_layout(1000, 700);
    const board::Plot p = board::strip_plot(l, 10 * s, 10 * s);
    for (const int x : {p.area.x, p.area.x + p.area.w / 2, p.area.x + p.area.w - 1}) {
        SCOPED_TRACE(x);
        board::Scene scene;
        scene.history = &h;
        scene.now_ns = 10 * s;
        scene.ui.cursor_x = x;
        const std::vector<board::Draw> overlay = board::draw_overlay(l, scene, p);
        const std::pair<int, int> under = board::columns_under(overlay, p.area);
        EXPECT_TRUE(under.first <= x && x < under.second);
        EXPECT_LT(under.second - under.first, l.font * 5);
        for (const board::Draw &d : overlay) {
            const board::Rect b = board::draw_box(d);
            if (b.y >= p.area.y + p.area.h || b.y + b.h <= p.area.y) continue;
            EXPECT_TRUE(b.x >= under.first && b.x + b.w <= under.second) << b.x << "+" << b.w;
        }
    }
}

// Where the overlay stands as the window shows it, a tick copies from the
// plot only what no box of it lies over: by hand for the shapes a frame
// has, and against a pixel grid for boxes anywhere, every pixel of the
// area written by exactly one copy or left under exactly the boxes.
TEST(Board, WhatNoBoxCoversIsCopiedOnceAndNothingUnderABox) {
    using board::Rect;
    const Rect area{100, 50, 400, 200};
    const auto text = [](const std::vector<Rect> &boxes) {
        std::string out;
        for (const Rect &r : boxes) out += std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h) + ";";
        return out;
    };
    const struct {
        const char *what;
        std::vector<Rect> covers;
        const char *left;
    } cases[] = {
        {"nothing over the plot", {}, "100,50 400x200;"},
        {"the cursor's line and its panel, full height",
         {{300, 50, 1, 200}, {303, 50, 40, 200}},
         "100,50 200x200;301,50 2x200;343,50 157x200;"},
        {"a box in the middle: the rows above and below it", {{200, 100, 50, 20}},
         "100,50 100x200;200,50 50x50;200,120 50x130;250,50 250x200;"},
        {"two boxes one over the other in the same columns", {{200, 60, 50, 10}, {200, 80, 50, 10}},
         "100,50 100x200;200,50 50x10;200,70 50x10;200,90 50x160;250,50 250x200;"},
        {"boxes that overlap", {{200, 50, 50, 200}, {220, 50, 50, 200}}, "100,50 100x200;270,50 230x200;"},
        {"cut to the area, beyond its edges", {{0, 0, 150, 300}, {480, 240, 100, 100}},
         "150,50 330x200;480,50 20x190;"},
        {"outside the area: below it, in the axis's row", {{150, 250, 60, 20}}, "100,50 400x200;"},
        {"the whole area", {{100, 50, 400, 200}}, ""},
        {"an empty box", {{150, 60, 0, 10}}, "100,50 400x200;"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.left, text(board::uncovered(area, c.covers))) << c.what;
    }
    // Boxes anywhere, over and beside the area: on a grid of the area's
    // pixels, each is in one copy and no box, or in no copy and some box.
    const Rect small{10, 20, 40, 30};
    std::srand(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<Rect> covers;
        for (int n = std::rand() % 6; n > 0; --n) {
            covers.push_back(Rect{std::rand() % 60, std::rand() % 60, std::rand() % 30, std::rand() % 30});
        }
        const std::vector<Rect> left = board::uncovered(small, covers);
        for (int y = small.y; y < small.y + small.h; ++y) {
            for (int x = small.x; x < small.x + small.w; ++x) {
                int copies = 0;
                for (const Rect &r : left) copies += r.contains(x, y) ? 1 : 0;
                const bool under = std::any_of(covers.begin(), covers.end(), [x, y](const Rect &r) { return r.contains(x, y); });
                ASSERT_EQ(under ? 0 : 1, copies) << "round " << round << " at " << x << "," << y << ": " << text(left);
            }
        }
        for (const Rect &r : left) ASSERT_TRUE(r.w > 0 && r.h > 0) << text(left);
    }
}

// As the time runs, the cursor's readout measures no text it did not
// measure before (the front end measures with GDI and keeps what it
// measured): its time's box is measured from a text of the same length.
TEST(Board, TheCursorsReadoutMeasuresNoNewTextAsTheTimeRuns) {
    const std::int64_t s = 1000000000;
    board::History h(16);
    h.push({0, regs(0x00, 0x7F, 0x04)});
    const board::Layout l = board::make_layout(1000, 700);
    const board::Plot p = board::strip_plot(l, 10 * s, 10 * s);
    const auto measured = [&](std::int64_t now) {
        std::vector<std::string> texts;
        board::Scene scene;
        scene.history = &h;
        scene.now_ns = now;
        scene.ui.cursor_x = p.area.x + p.area.w / 2;
        scene.measure = [&texts](const std::string &text, int font) {
            texts.push_back(text);
            return static_cast<int>(text.size()) * font * 6 / 10;
        };
        board::draw_overlay(l, scene, board::strip_plot(l, 10 * s, now));
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    const std::vector<std::string> first = measured(10 * s + 111111111);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, measured(10 * s + 234567890));
}

// The strip moves at its stated rate while the pins are still: an edge
// seen once slides one column to the left for each span/columns of time.
TEST(Board, TheStripMovesAtItsRateWhileThePinsAreStill) {
    const std::int64_t ms = 1000000;
    board::History h(1000, 40 * ms);
    for (std::int64_t t = 0; t <= 12000; t += 20) {  // D0 rises at 1 s, then nothing changes
        h.push({t * ms, regs(t >= 1000 ? 0x01 : 0x00, 0x7F, 0x04)});
    }
    const auto edge_column = [&h](std::int64_t now_ms) {
        const std::vector<std::uint8_t> cols = board::strip_columns_from(h, 1, (now_ms - 10000) * ms, 100 * ms, 100);
        for (std::size_t c = 0; c < cols.size(); ++c) {
            if (cols[c] == board::kColEdge) return static_cast<int>(c);
        }
        return -1;
    };
    // 100 columns over 10 s: 100 ms a column.
    EXPECT_EQ(90, edge_column(2000));
    EXPECT_EQ(80, edge_column(3000));
    EXPECT_EQ(50, edge_column(6000));
    EXPECT_EQ(0, edge_column(11000));
    EXPECT_EQ(-1, edge_column(11100));  // scrolled out
}

// Only the focused control shows a focus ring: with the field focused, no
// pin (ground pin 18 among them) is ringed.
TEST(Board, OnlyTheFocusedControlShowsAFocusRing) {
    const board::Layout l = board::make_layout(1000, 700);
    for (int focus = 1; focus <= board::kDataFieldFocus; ++focus) {
        SCOPED_TRACE(focus);
        board::Scene scene;
        scene.ui.focus = focus;
        scene.registers = regs(0x00, 0x7F, 0x04);
        scene.health.reachable = true;
        board::History h(4);
        scene.history = &h;
        int rings = 0;
        for (const board::Draw &d : board::draw_frame(l, scene)) {
            if (d.color != board::color::kFocus) continue;
            ++rings;
            const board::Rect &target =
                focus == board::kDataFieldFocus ? l.data_field : l.pins[static_cast<std::size_t>(focus)];
            EXPECT_TRUE(d.r.contains(target.cx(), target.cy())) << "a ring away from the focus";
        }
        EXPECT_GE(rings, 1);
        for (int pin = 18; pin <= 25; ++pin) {
            for (const board::Draw &d : board::draw_frame(l, scene)) {
                if (d.color == board::color::kFocus) {
                    EXPECT_FALSE(d.r.contains(l.pins[static_cast<std::size_t>(pin)].cx(),
                                              l.pins[static_cast<std::size_t>(pin)].cy()))
                        << "ground pin " << pin << " ringed";
                }
            }
        }
    }
}

// Colours have one meaning each: the rings and the list's colours are none
// of the levels' (red, blue, grey), and the input ring shows on the white
// socket as on every level.
TEST(Board, ColoursHaveOneMeaningEach) {
    using namespace board::color;
    const std::uint32_t levels[] = {kHigh, kLow, kUnknown, kGround};
    for (std::uint32_t other : {kInputRing, kOutputRing, kInputText, kInvertedText}) {
        for (std::uint32_t level : levels) EXPECT_NE(level, other);
    }
    EXPECT_NE(kPanel, kInputRing);
    EXPECT_NE(kInputRing, kOutputRing);
    // In the frame: inputs' names and "inverted" in their own colours.
    const board::Layout l = board::make_layout(1000, 700);
    board::Scene scene;
    scene.registers = regs(0x00, 0x7F, 0x04);
    scene.health.reachable = true;
    board::History h(4);
    scene.history = &h;
    bool inverted_seen = false, input_seen = false;
    for (const board::Draw &d : board::draw_frame(l, scene)) {
        if (d.kind != board::Draw::kText) continue;
        if (d.text == "inverted") {
            inverted_seen = true;
            EXPECT_EQ(kInvertedText, d.color);
        }
        if (d.text.find("Busy") != std::string::npos && d.r.x >= l.lines_table.x) {
            input_seen = true;
            EXPECT_EQ(kInputText, d.color);
        }
    }
    EXPECT_TRUE(inverted_seen);
    EXPECT_TRUE(input_seen);
}

// Every colour a frame draws is either a neutral one (the background, the
// panels, the text) or named in the legend, in every state the board has:
// levels, ground, the rings, the focus, the bar of a driven input.
TEST(Board, TheLegendNamesEveryColourTheFrameUses) {
    // The colours as the legend's words name them, by value.
    const struct {
        std::uint32_t color;
        const char *word;
    } named[] = {{0xE03C31, "red high"},  {0x2F6FB7, "blue low"},      {0xB8B8B8, "grey unknown"},
                 {0x8C8C8C, "dark grey ground"}, {0x202020, "ring black"}, {0x1E8C3A, "green: input"},
                 {0x1E6E30, "green: input"}, {0xF2B705, "orange: focus"}, {0x8A4FB0, "inverted"}};
    // Neutral: the window, the panels and text; the no-driver panel's and
    // the status bar's warning fills.
    const std::uint32_t neutral[] = {0xF4F4F0, 0xFFFFFF, 0x202020, 0xFFF4E5, 0xFBE3D6};
    const std::int64_t s = 1000000000;
    board::History h(64, 40000000);
    h.push({0, regs(0x00, 0x7F, 0x04)});
    h.push({1 * s, regs(0xA5, 0x3F, 0x0B)});
    h.push_unknown(2 * s);
    h.push({3 * s, regs(0x5A, 0x7F, 0x04)});
    for (int state = 0; state < 4; ++state) {
        SCOPED_TRACE(state);
        const board::Layout l = board::make_layout(1000, 700);
        board::Scene scene;
        scene.history = &h;
        scene.now_ns = 4 * s;
        scene.ui.simulated = state != 2;
        scene.health.simulated = state != 2;
        scene.health.reachable = state != 2;
        scene.health.nothing_answers = state == 3;
        scene.registers = state == 2 ? board::Registers() : state == 3 ? regs(0xFF, 0xFF, 0xFF) : regs(0x5A, 0x3F, 0x0B);
        scene.bench.driven[11] = 0;
        scene.ui.focus = state == 1 ? board::kDataFieldFocus : 2;
        scene.ui.cursor_x = l.strip.x + l.strip.w / 2;
        if (state == 0) scene.ui.message = "writing 0x2A to D7-D0 failed: the driver could not be reached";
        std::string legend;
        std::vector<std::uint32_t> used;
        for (const board::Draw &d : board::draw_frame(l, scene)) {
            used.push_back(d.color);
            if (d.kind == board::Draw::kText && d.r.y < l.socket.y + l.socket.h && d.r.y > l.socket.y + l.socket.h / 2) {
                legend += d.text + " ";
            }
        }
        for (const std::uint32_t c : used) {
            bool known = std::find(std::begin(neutral), std::end(neutral), c) != std::end(neutral);
            for (const auto &n : named) {
                if (n.color != c) continue;
                known = true;
                EXPECT_NE(std::string::npos, legend.find(n.word)) << "legend: " << legend;
            }
            EXPECT_TRUE(known) << std::hex << "colour 0x" << c << " is in no legend";
        }
    }
}

// A base where no port answers (every register 0xFF) is said so in the
// panel, over the socket, not drawn as levels; on the simulated port an
// input the device drives looks different from a released one.
TEST(Board, NothingAnsweringAndDrivenInputsAreShownAsSuch) {
    const board::Layout l = board::make_layout(1000, 700);
    board::Scene scene;
    scene.registers = regs(0xFF, 0xFF, 0xFF);
    scene.health.reachable = true;
    scene.health.base = 0x300;
    scene.health.nothing_answers = true;
    board::History h(4);
    scene.history = &h;
    std::string panel_text;
    bool panel = false;
    for (const board::Draw &d : board::draw_frame(l, scene)) {
        if (d.kind == board::Draw::kFill && d.color == 0xFFF4E5) panel = true;
        if (panel && d.kind == board::Draw::kText) panel_text += d.text + " ";
    }
    EXPECT_TRUE(panel);
    EXPECT_NE(std::string::npos, panel_text.find("No port answers at 0x0300")) << panel_text;
    EXPECT_NE(std::string::npos, panel_text.find("tarvik list")) << panel_text;
    // A port that answers: no panel.
    scene.health.nothing_answers = false;
    scene.registers = regs(0x00, 0x7F, 0x04);
    for (const board::Draw &d : board::draw_frame(l, scene)) EXPECT_NE(0xFFF4E5u, d.color);
    // Busy (pin 11) driven by the device, Ack (pin 10) released.
    scene.ui.simulated = true;
    scene.bench.driven[11] = 0;
    const auto marks_inside = [&](int pin) {
        const board::Rect &r = l.pins[static_cast<std::size_t>(pin)];
        int n = 0;
        for (const board::Draw &d : board::draw_frame(l, scene)) {
            n += d.kind == board::Draw::kFill && d.color == board::color::kOutputRing && d.r.x > r.x &&
                 d.r.x + d.r.w < r.x + r.w && d.r.y > r.y && d.r.y + d.r.h < r.y + r.h;
        }
        return n;
    };
    EXPECT_EQ(1, marks_inside(11));
    EXPECT_EQ(0, marks_inside(10));
}

// The strip has a time axis: labelled ticks from "now" back over the span,
// inside the strip, in order, none touching the next, at every size and for
// a short and a long span; a refused byte's message is whole, in its box.
TEST(Board, TheStripHasATimeAxisAndTheMessageIsInView) {
    const board::Measure measure = [](const std::string &t, int font) {
        return static_cast<int>(t.size()) * font * 6 / 10;
    };
    for (const auto &size : {std::make_pair(800, 560), std::make_pair(1920, 1200)}) {
        for (const std::int64_t span_s : {10, 600}) {
            SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << ", span " << span_s << " s");
            const board::Layout l = board::make_layout(size.first, size.second);
            board::Scene scene;
            scene.measure = measure;
            scene.registers = regs(0x00, 0x7F, 0x04);
            scene.health.reachable = true;
            scene.ui.span_ns = span_s * 1000000000;
            scene.now_ns = scene.ui.span_ns;
            board::History h(4);
            scene.history = &h;
            scene.ui.message = "byte '300' is too large (at most 0xFF)";
            std::vector<board::Rect> labels;
            std::vector<std::string> texts;
            bool message_whole = false;
            for (const board::Draw &d : board::draw_frame(l, scene)) {
                if (d.kind != board::Draw::kText) continue;
                if (d.text == "now" || (d.text.size() > 2 && d.text[0] == '-' && d.text.back() == 's')) {
                    labels.push_back(d.r);
                    texts.push_back(d.text);
                    EXPECT_TRUE(l.strip.contains(d.r.x, d.r.y) && d.r.x + d.r.w <= l.strip.x + l.strip.w) << d.text;
                }
                if (d.text == scene.ui.message) message_whole = measure(d.text, l.font) <= d.r.w;
            }
            ASSERT_GE(labels.size(), 3u);
            EXPECT_EQ("now", texts[0]);
            for (std::size_t i = 1; i < labels.size(); ++i) {
                EXPECT_LE(labels[i].x + labels[i].w, labels[i - 1].x) << texts[i] << " touches " << texts[i - 1];
            }
            EXPECT_TRUE(message_whole);
        }
    }
}

// The status bar's line fits whole in every state, live and paused for
// hours (its longest: "paused 12345 s ago ..."), at the smallest size and
// the default, with text as the estimate has it and 1.3 times as wide.
TEST(Board, TheStatusLineFitsInEveryState) {
    const std::int64_t s = 1000000000;
    for (const int wider : {10, 13}) {
        const board::Measure measure = [wider](const std::string &t, int font) {
            return (static_cast<int>(t.size()) * font * 6 / 10 + 1) * wider / 10;
        };
        for (const auto &size : {std::make_pair(800, 560), std::make_pair(1000, 700)}) {
            for (const double dpi : {1.0, 1.5}) {
                for (const bool paused : {false, true}) {
                    for (const int state : {0, 1, 2, 3}) {  // present, not reachable, no access, nothing answers
                        SCOPED_TRACE(testing::Message() << wider << "/10, " << size.first << "x" << size.second << " at "
                                                        << dpi << ", state " << state << (paused ? ", paused" : ""));
                        const board::Layout l = board::make_layout(size.first, size.second, dpi, measure);
                        board::Scene scene;
                        scene.measure = measure;
                        scene.now_ns = 12345 * s;
                        scene.ui.paused = paused;
                        scene.ui.pause_ns = 0;
                        scene.health.simulated = state == 0;
                        scene.health.reachable = state == 0 || state == 3;
                        scene.health.no_access = state == 2;
                        scene.health.nothing_answers = state == 3;
                        scene.health.base = 0xFFFF;
                        scene.health.rate_hz = 199.9;
                        scene.health.reason = "the device \\\\.\\giveio does not exist";
                        bool seen = false;
                        for (const board::Draw &d : board::draw_board(l, scene)) {
                            if (d.kind != board::Draw::kText || d.r.y < l.status.y) continue;
                            seen = true;
                            EXPECT_LE(measure(d.text, l.font), d.r.w) << "'" << d.text << "' is clipped";
                        }
                        EXPECT_TRUE(seen);
                    }
                }
            }
        }
    }
}

// A message longer than the window is wide (a refused save with its path)
// is wrapped, not cut: at the smallest size and at 1920 x 1200, its lines
// together are its words, each line whole in its rectangle, inside the
// window, one under the other, on one box that covers them all.  A word
// wider than a line (a path of 150 characters) is cut across lines.
TEST(Board, ALongMessageWrapsWholeInsideTheWindow) {
    const board::Measure measure = [](const std::string &t, int font) {
        return static_cast<int>(t.size()) * font * 6 / 10;
    };
    const std::string path(150, 'p');
    const std::string messages[] = {
        "cannot write the strip: 'Z:\\work\\main\\build\\win32\\bin\\board-test-12345\\nul.vcd' names the device NUL, "
        "not a file: Windows sends what is written there to the device; choose another name",
        "cannot write the strip to 'Z:\\" + path + ".vcd': its folder does not exist",
    };
    for (const auto &size : {std::make_pair(800, 560), std::make_pair(1920, 1200)}) {
        for (const std::string &message : messages) {
            SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << ": " << message.substr(0, 30));
            const board::Layout l = board::make_layout(size.first, size.second);
            board::Scene scene;
            scene.measure = measure;
            scene.registers = regs(0x00, 0x7F, 0x04);
            scene.health.reachable = true;
            scene.ui.span_ns = 10000000000;
            scene.now_ns = scene.ui.span_ns;
            board::History h(4);
            scene.history = &h;
            scene.ui.message = message;
            const std::vector<board::Draw> frame = board::draw_frame(l, scene);
            std::string joined;
            std::vector<board::Rect> lines;
            for (const board::Draw &d : frame) {
                if (d.kind != board::Draw::kText || d.text.size() < 8 || message.find(d.text) == std::string::npos) continue;
                joined += d.text;
                lines.push_back(d.r);
                EXPECT_LE(measure(d.text, l.font), d.r.w) << d.text;
                EXPECT_GE(d.r.x, 0);
                EXPECT_LE(d.r.x + d.r.w, size.first);
            }
            std::string words = message;
            words.erase(std::remove(words.begin(), words.end(), ' '), words.end());
            joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
            EXPECT_EQ(words, joined);
            ASSERT_GE(lines.size(), size.first == 800 ? 2u : 1u);
            for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i].y, lines[i - 1].y + lines[i - 1].h);
            bool covered = false;
            for (const board::Draw &d : frame) {
                if (d.kind != board::Draw::kFill || d.color != board::color::kPanel) continue;
                covered = covered || (d.r.x <= lines.front().x && d.r.y <= lines.front().y &&
                                      d.r.x + d.r.w >= lines.back().x + lines.back().w &&
                                      d.r.y + d.r.h >= lines.back().y + lines.back().h);
            }
            EXPECT_TRUE(covered) << "no box under the whole message";
        }
    }
}

}  // namespace

namespace {

// The view's rules, one step at a time: pause, scroll and zoom, Home, End.
TEST(BoardView, PauseHoldsScrollAndZoomStayWithinTheHistory) {
    const std::int64_t s = 1000000000;
    board::Ui ui;
    ui.span_ns = 10 * s;
    EXPECT_EQ(100 * s, board::view_end(ui, 100 * s));  // live: now
    board::toggle_pause(ui, 100 * s);
    EXPECT_EQ(100 * s, board::view_end(ui, 130 * s));  // held while time runs on
    EXPECT_EQ(100 * s, board::view_reference(ui, 130 * s));
    // Back 25 s, on 5 s; never past now, never before the oldest (40 s) plus a span.
    board::scroll_view(ui, 130 * s, 40 * s, -25 * s);
    EXPECT_EQ(75 * s, board::view_end(ui, 130 * s));
    board::scroll_view(ui, 130 * s, 40 * s, -1000 * s);
    EXPECT_EQ(50 * s, board::view_end(ui, 130 * s));
    board::scroll_view(ui, 130 * s, 40 * s, 1000 * s);
    EXPECT_EQ(130 * s, board::view_end(ui, 130 * s));
    // Zoom in twice about 125 s (half-way): the span quarters, 125 s stays half-way.
    board::scroll_view(ui, 130 * s, 40 * s, -5 * s);
    board::zoom_view(ui, 130 * s, 40 * s, 90 * s, 2, 120 * s);
    EXPECT_EQ(2500000000, ui.span_ns);
    EXPECT_EQ(121250000000, board::view_end(ui, 130 * s));
    // Down to about 1 ms across, and no further.
    board::zoom_view(ui, 130 * s, 40 * s, 90 * s, 40, 120 * s);
    EXPECT_GE(ui.span_ns, board::kMinSpanNs);
    EXPECT_LT(ui.span_ns, 2 * board::kMinSpanNs);
    // Out to the whole history, and no further.
    board::zoom_view(ui, 130 * s, 40 * s, 90 * s, -60, 120 * s);
    EXPECT_EQ(90 * s, ui.span_ns);
    // Home: the oldest at the left edge; End: live again.
    board::view_oldest(ui, 130 * s, 40 * s);
    EXPECT_EQ(130 * s, board::view_end(ui, 130 * s));  // 40 + 90 s is now
    ui.span_ns = 10 * s;
    board::view_oldest(ui, 130 * s, 40 * s);
    EXPECT_EQ(50 * s, board::view_end(ui, 130 * s));
    board::view_live(ui);
    EXPECT_FALSE(ui.paused);
    EXPECT_EQ(140 * s, board::view_end(ui, 140 * s));
    // Scrolling a live view pauses it where it was; zooming it about now keeps it live.
    board::Ui live;
    live.span_ns = 10 * s;
    board::zoom_view(live, 50 * s, 0, 60 * s, 1, 50 * s);
    EXPECT_FALSE(live.paused);
    EXPECT_EQ(5 * s, live.span_ns);
    board::scroll_view(live, 50 * s, 0, -s);
    EXPECT_TRUE(live.paused);
    EXPECT_EQ(49 * s, board::view_end(live, 50 * s));
    EXPECT_EQ(50 * s, board::view_reference(live, 60 * s));
}

// A paused view scrolled over a history whose ring has wrapped draws what a
// view of the same samples drawn whole draws, and the code sent before the
// pause is where its time says.
TEST(BoardView, AScrolledViewOverAWrappedRingDrawsTheSamplesItHolds) {
    const std::int64_t ms = 1000000;
    board::History h(500, 40 * ms);  // 500 samples: 10 s at 20 ms, wrapped twice over 30 s
    for (std::int64_t t = 0; t <= 30000; t += 20) {
        const bool code = t >= 25000 && t < 25100;  // D0 high for 100 ms at 25 s
        h.push({t * ms, regs(code ? 0x01 : 0x00, 0x7F, 0x04)});
    }
    ASSERT_EQ(500u, h.size());
    EXPECT_EQ(20020 * ms, h.at(0).time_ns);
    board::Ui ui;
    ui.span_ns = 10000 * ms;
    board::toggle_pause(ui, 30000 * ms);
    board::scroll_view(ui, 31000 * ms, h.at(0).time_ns, -4000 * ms);  // the right edge at 26 s
    board::zoom_view(ui, 31000 * ms, h.at(0).time_ns, 10000 * ms, 3, 25050 * ms);      // 1.25 s across, about the code
    const board::Layout l = board::make_layout(1000, 700);
    const board::Plot p = board::strip_plot(l, ui.span_ns, board::view_end(ui, 31000 * ms));
    const std::vector<std::uint8_t> cols =
        board::strip_columns_from(h, 1, (p.newest - p.area.w + 1) * p.column_ns, p.column_ns, p.area.w);
    int first = -1, last = -1;
    for (int c = 0; c < p.area.w; ++c) {
        if (cols[static_cast<std::size_t>(c)] == board::kColHigh) {
            if (first < 0) first = c;
            last = c;
        }
    }
    ASSERT_GE(first, 0);
    EXPECT_NEAR(p.area.x + first, board::x_of_time(p, 25000 * ms), 1);
    EXPECT_NEAR(p.area.x + last, board::x_of_time(p, 25100 * ms), 2);
    // Where the ring no longer reaches (before 20.02 s): unknown, not low.
    ui.span_ns = 10000 * ms;
    board::view_oldest(ui, 31000 * ms, 15000 * ms);
    const board::Plot q = board::strip_plot(l, ui.span_ns, board::view_end(ui, 31000 * ms));
    const std::vector<std::uint8_t> early = board::strip_columns_from(h, 1, 15000 * ms, q.column_ns, 10);
    for (std::uint8_t k : early) EXPECT_EQ(board::kColUnknown, k);
}

// The axis at every zoom: a 1-2-5 step, four ticks at least, labels apart,
// "now" at now when live, times before the pause when paused.
TEST(BoardView, TheAxisTicksAtRoundStepsAtEveryZoom) {
    const std::int64_t s = 1000000000;
    const struct {
        std::int64_t span_ns;
        const char *second_label;  // the tick one step before now
    } rows[] = {
        // 130 px labels over 900 px: a step of at least a seventh of the
        // span, told in the view's unit (ms under a second's span, else s).
        {1000000, "-0.2 ms"}, {2500000, "-0.5 ms"}, {10000000, "-2 ms"}, {100000000, "-20 ms"},
        {1 * s, "-0.2 s"},    {10 * s, "-2 s"},     {120 * s, "-20 s"},  {3600 * s, "-1000 s"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.span_ns);
        const std::vector<board::AxisTick> ticks = board::axis_ticks(1000 * s, r.span_ns, 1000 * s, true, 900, 130);
        ASSERT_GE(ticks.size(), 4u);
        EXPECT_EQ("now", ticks[0].label);
        EXPECT_EQ(1000 * s, ticks[0].t_ns);
        EXPECT_EQ(r.second_label, ticks[1].label);
        const std::int64_t step = ticks[0].t_ns - ticks[1].t_ns;
        std::int64_t m = step;
        while (m % 10 == 0) m /= 10;
        EXPECT_TRUE(m == 1 || m == 2 || m == 5) << step;
        EXPECT_GE(static_cast<double>(step) * 900 / static_cast<double>(r.span_ns), 130.0 * 0.99);
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            EXPECT_EQ(step, ticks[i - 1].t_ns - ticks[i].t_ns);
            EXPECT_GE(ticks[i].t_ns, 1000 * s - r.span_ns);
        }
    }
    // Paused at 500 s and scrolled back to 480 s: times before the pause.
    const std::vector<board::AxisTick> held = board::axis_ticks(480 * s, 10 * s, 500 * s, false, 900, 130);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ("-20 s", held[0].label);
    EXPECT_EQ(480 * s, held[0].t_ns);
    EXPECT_EQ("pause", board::axis_ticks(500 * s, 10 * s, 500 * s, false, 900, 130)[0].label);
}

// Every time of a view in one unit with the digits its columns need,
// worked by hand: 10 s across 900 columns of 11.1 ms reads to 10 ms; 1.7 ms
// across 900 columns of 1.9 us reads to 1 us; halves round away from zero.
TEST(BoardView, TimesAreToldInTheViewsUnitToItsColumns) {
    const struct {
        std::int64_t span_ns, column_ns, t_ns;
        const char *text;
    } rows[] = {
        {10000000000, 11111111, -10563000000, "-10.56 s"},
        {10000000000, 11111111, -10555000000, "-10.56 s"},  // a half: away from zero
        {1700000, 1888, -10543400000, "-10543.400 ms"},
        {50000000, 55555, 250000, "0.25 ms"},
        {3600000000000, 4000000000, -1800000000000, "-1800 s"},
        {1000000000, 1111111, -1234567890, "-1.235 s"},
        {1000000, 1, -400, "-0.000400 ms"},  // columns of 1 ns: to the nanosecond
        {1000000, 1000, -400, "0.000 ms"},   // under half a digit: no sign on zero
        {1000000, 1000, 1500, "0.002 ms"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.text, board::time_text(r.t_ns, board::time_format(r.span_ns, r.column_ns)));
    }
    // Two columns apart always read differently, at every zoom and width,
    // far from the reference too.
    for (const std::int64_t span : {1000000LL, 1700000LL, 5000000LL, 50000000LL, 1000000000LL, 10000000000LL,
                                    600000000000LL, 3600000000000LL}) {
        for (const int width : {800, 900, 1900}) {
            const std::int64_t column = std::max<std::int64_t>(1, span / width);
            const board::TimeFormat f = board::time_format(span, column);
            for (int i = 0; i < 40; ++i) {
                const std::int64_t t = -10543400000LL + i * column + i * 7;
                ASSERT_NE(board::time_text(t, f), board::time_text(t + column, f)) << span << " " << width << " " << t;
            }
        }
    }
    EXPECT_EQ("83.33 Hz", board::rate_text(1e9 / 12e6));
    EXPECT_EQ("1.000 kHz", board::rate_text(1000.0));
    EXPECT_EQ("250.0 Hz", board::rate_text(250.0));
}

// Zoomed in far from the reference, the axis's labels stay short: the
// oldest tick is the origin, labelled with its time, and the others are
// told from it; the tick beside the origin, inside its label, is bare.
// 2 ms across 900 px, 10.5434 s before the pause: ticks every 0.5 ms at
// -10543.5, -10544.0, -10544.5 and -10545.0 ms.
TEST(BoardView, TheAxisFarFromTheReferenceCountsFromAnOrigin) {
    const std::int64_t s = 1000000000, us = 1000;
    const std::vector<board::AxisTick> ticks =
        board::axis_ticks(500 * s - 10543400 * us, 2000 * us, 500 * s, false, 900, 130);
    ASSERT_EQ(4u, ticks.size());
    const char *labels[] = {"+1.5 ms", "+1.0 ms", "", "-10545.0 ms"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(labels[i], ticks[i].label) << i;
    EXPECT_EQ(500 * s - 10545000 * us, ticks[3].t_ns);
    // Near the reference they are told from it, as before.
    EXPECT_EQ("-0.5 ms", board::axis_ticks(500 * s, 2000 * us, 500 * s, false, 900, 130)[1].label);
}

// The cursors' measure against values worked by hand: D0 high from 1.000 s
// to 1.005 s and from 1.010 s to 1.012 s, data 0x01 then; a stretch not
// seen from 2 s to 3 s.
TEST(BoardView, TheCursorsMeasureTimesBytesAndEdges) {
    const std::int64_t ms = 1000000;
    board::History h(64);
    const struct {
        std::int64_t t_ms;
        int data;  // -1: nothing seen from here
    } samples[] = {{0, 0x00}, {1000, 0x01}, {1005, 0x00}, {1010, 0x01}, {1012, 0x00}, {2000, -1}, {3000, 0x80}};
    for (const auto &x : samples) {
        if (x.data < 0) {
            h.push_unknown(x.t_ms * ms);
        } else {
            h.push({x.t_ms * ms, regs(static_cast<std::uint8_t>(x.data), 0x7F, 0x04)});
        }
    }
    board::Ui ui;
    ui.cursor_a_ns = 999 * ms;
    ui.cursor_b_ns = 1011 * ms;
    ui.cursor_row = 1;  // D0 (pin 2)
    board::CursorMeasure m = board::measure_cursors(h, ui);
    ASSERT_TRUE(m.a && m.b);
    EXPECT_EQ(3, m.edges);  // up at 1.000, down at 1.005, up at 1.010
    EXPECT_TRUE(m.data_a && m.data_b);
    EXPECT_EQ(0x00, m.byte_a);
    EXPECT_EQ(0x01, m.byte_b);
    EXPECT_EQ(board::Level::kLow, m.levels_a[1]);
    EXPECT_EQ(board::Level::kHigh, m.levels_b[1]);
    EXPECT_EQ(board::Level::kHigh, m.levels_a[10]);  // Busy (pin 11): status bit 7 clear, the pin high
    // Told in one unit, to a tenth of a millisecond (a view 100 ms across
    // in columns of 0.1 ms); 1/dt of 12 ms is 83.33 Hz.
    const board::TimeFormat tenth{1000000, 1};
    const std::vector<std::string> lines = board::cursor_lines(m, 2000 * ms, tenth);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("A -1001.0 ms  D7-D0 0x00   B -989.0 ms  D7-D0 0x01", lines[0]);
    EXPECT_EQ("dt 12.0 ms  1/dt 83.33 Hz   D0 changes between: 3", lines[1]);
    // An edge exactly at B counts; one exactly at A is the level A reads,
    // not a change after it.
    ui.cursor_b_ns = 1010 * ms;
    EXPECT_EQ(3, board::measure_cursors(h, ui).edges);  // the rise at 1.010 is at B
    ui.cursor_a_ns = 1005 * ms;
    ui.cursor_b_ns = 1012 * ms;
    EXPECT_EQ(2, board::measure_cursors(h, ui).edges);  // up at 1.010, down at 1.012 (at B)
    ui.cursor_a_ns = 999 * ms;
    ui.cursor_b_ns = 1011 * ms;
    // The bus row counts value changes, B before A alike.
    ui.cursor_row = board::kLineCount;
    std::swap(ui.cursor_a_ns, ui.cursor_b_ns);
    m = board::measure_cursors(h, ui);
    EXPECT_EQ(3, m.edges);
    EXPECT_EQ("dt -12.0 ms  1/dt 83.33 Hz   data changes between: 3", board::cursor_lines(m, 2000 * ms, tenth)[1]);
    // Across the stretch not seen: unknown, and the byte at B unknown within it.
    ui.cursor_a_ns = 1500 * ms;
    ui.cursor_b_ns = 2500 * ms;
    m = board::measure_cursors(h, ui);
    EXPECT_EQ(-1, m.edges);
    EXPECT_FALSE(m.data_b);
    EXPECT_EQ(board::Level::kUnknown, m.levels_b[1]);
    EXPECT_EQ("A -500.0 ms  D7-D0 0x00   B 500.0 ms  D7-D0 unknown", board::cursor_lines(m, 2000 * ms, tenth)[0]);
    // A alone says how to set B; Escape clears both.
    ui.cursor_b_ns = board::kNoCursor;
    EXPECT_EQ("shift-click sets B; Esc clears", board::cursor_lines(board::measure_cursors(h, ui), 0, tenth)[1]);
    board::on_key(ui, board::Key::kEscape, 0, board::Registers(), board::Bench());
    EXPECT_EQ(board::kNoCursor, ui.cursor_a_ns);
    // Durations in their units, four figures at most.
    const struct {
        std::int64_t ns;
        const char *text;
    } durations[] = {{780, "780 ns"}, {12500, "12.50 \xC2\xB5s"}, {5000000, "5.000 ms"}, {-1234000000, "-1.234 s"},
                     {100005700, "100.0 ms"}, {3600000000000, "3600 s"}};
    for (const auto &d : durations) EXPECT_EQ(d.text, board::duration_text(d.ns));
}

// A base where no port answers is recorded as unknown: on the strip, as x
// in the saved dump, and D7-D0 says unknown.
TEST(BoardView, ABaseWithNoPortIsRecordedUnknown) {
    const std::int64_t ms = 1000000;
    board::History h(16, 40 * ms);
    h.push({0, board::as_seen(regs(0x00, 0x7F, 0x04))});
    h.push({20 * ms, board::as_seen(regs(0xFF, 0xFF, 0xFF))});  // nothing answers from here
    h.push({40 * ms, board::as_seen(regs(0xFF, 0xFF, 0xFF))});
    EXPECT_FALSE(h.at(1).registers.valid);
    const std::vector<std::uint8_t> cols = board::strip_columns_from(h, 1, 25 * ms, 10 * ms, 3);
    for (std::uint8_t k : cols) EXPECT_EQ(board::kColUnknown, k);
    const std::string vcd = tarvik::sim::trace_to_vcd(board::history_trace(h), {{2, "D0"}}, "test");
    EXPECT_NE(std::string::npos, vcd.find("#20000\nx!\n")) << vcd;
    board::Scene scene;
    scene.registers = regs(0xFF, 0xFF, 0xFF);
    scene.health.reachable = true;
    scene.health.nothing_answers = true;
    scene.history = &h;
    bool said = false;
    for (const board::Draw &d : board::draw_frame(board::make_layout(1000, 700), scene)) {
        if (d.kind == board::Draw::kText && d.text == "unknown") said = true;
        EXPECT_NE("0xFF", d.text) << "a level of 0xFF drawn where no port answers";
    }
    EXPECT_TRUE(said);
}

}  // namespace

namespace {

// The panel covers the socket and the registers whole, and says nothing
// twice: on the simulated port without its driver, and on a real one.
TEST(BoardView, ThePanelHidesWhatIsUnderItAndRepeatsNoSentence) {
    board::Health sim;
    sim.simulated = true;
    board::simulated_driver_missing(&sim);
    board::Health real;
    real.reason = "the device \\\\.\\giveio does not exist: the driver is not installed, or not started";
    real.finding = "The giveio service is not installed.";
    real.remedy = "As an administrator, run: tarvik driver install giveio.sys";
    for (const board::Health &h : {sim, real}) {
        SCOPED_TRACE(h.reason);
        const std::vector<std::string> said = board::panel_paragraphs(h);
        std::vector<std::string> lowered;
        for (std::string p : said) {
            std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            for (const std::string &q : lowered) {
                EXPECT_NE(p, q) << "a paragraph twice";
                for (const char *phrase : {"the simulated driver is missing"}) {
                    EXPECT_FALSE(p.find(phrase) != std::string::npos && q.find(phrase) != std::string::npos)
                        << "'" << phrase << "' twice";
                }
            }
            lowered.push_back(p);
        }
        board::Scene scene;
        scene.health = h;
        for (const auto &size : {std::make_pair(800, 560), std::make_pair(1000, 700), std::make_pair(1920, 1200)}) {
            const board::Layout l = board::make_layout(size.first, size.second);
            board::Rect panel;
            const std::vector<board::Draw> frame = board::draw_board(l, scene);
            std::size_t panel_at = 0;
            for (std::size_t i = 0; i < frame.size(); ++i) {
                if (frame[i].kind == board::Draw::kFill && frame[i].color == 0xFFF4E5) panel = frame[i].r, panel_at = i;
            }
            ASSERT_GT(panel.w, 0);
            EXPECT_GE(panel.y + panel.h, l.registers.y + l.registers.h) << "the registers show below the panel";
            EXPECT_LE(panel.y, l.socket.y + l.font);
            // Nothing of the socket or the registers shows around it: every
            // draw before it inside their boxes lies under one fill made
            // after them and before the panel (its frames' fragments once
            // stood at the panel's right edge).
            const auto inside = [](const board::Rect &r, const board::Rect &box) {
                return r.x >= box.x && r.y >= box.y && r.x + r.w <= box.x + box.w && r.y + r.h <= box.y + box.h;
            };
            std::size_t last_under = 0;
            for (std::size_t i = 0; i < panel_at; ++i) {
                if (frame[i].kind == board::Draw::kFrame && (inside(frame[i].r, l.registers) || frame[i].r.x == l.registers.x)) {
                    last_under = i;
                }
            }
            bool cleared = false;
            for (std::size_t i = last_under + 1; i < panel_at; ++i) {
                const board::Rect &r = frame[i].r;
                if (frame[i].kind == board::Draw::kFill && r.x <= l.socket.x && r.y <= l.socket.y &&
                    r.x + r.w >= l.registers.x + l.registers.w && r.x + r.w >= l.socket.x + l.socket.w &&
                    r.y + r.h > l.registers.y + l.registers.h) {
                    cleared = true;
                }
            }
            EXPECT_TRUE(cleared) << "the socket's and the registers' frames show around the panel";
        }
    }
}

}  // namespace

namespace {

// A scene over `h`, paused at 20 s with a 10 s span, its view ending at `end`.
board::Scene paused_over(const board::History &h, std::int64_t end) {
    const std::int64_t ms = 1000000;
    board::Scene scene;
    scene.history = &h;
    scene.now_ns = 20000 * ms;
    scene.ui.paused = true;
    scene.ui.view_end_ns = end;
    scene.ui.pause_ns = 20000 * ms;
    scene.ui.span_ns = 10000 * ms;
    return scene;
}

// A value's label cut at the plot's left edge (its run began before the
// oldest column in view) is written again whole at the edge; where none is
// cut, nothing is added.
TEST(BoardView, AValueCutAtTheLeftEdgeIsWrittenWholeThere) {
    const std::int64_t ms = 1000000;
    board::History h(4000, 40 * ms);
    for (std::int64_t t = 0; t <= 20000; t += 20) h.push({t * ms, regs(0x5A, 0x7F, 0x04)});
    const board::Layout l = board::make_layout(1000, 700);
    int cut_seen = 0, clean_seen = 0;
    for (std::int64_t end = 15000 * ms; end < 15000 * ms + 400 * 11 * ms; end += 11 * ms) {
        board::Scene scene = paused_over(h, end);
        const board::Plot p = board::strip_plot(l, scene.ui.span_ns, end);
        const int bus_y = p.strip_y + p.row_h * board::kLineCount;
        std::vector<board::Draw> columns;
        board::draw_plot_columns(columns, p, h, p.newest - p.area.w + 1, p.area.w, p.area.x);
        bool cut = false;
        for (const board::Draw &d : columns) {
            if (d.kind == board::Draw::kText && d.r.y == bus_y && d.r.x < p.area.x) cut = true;
        }
        bool whole = false;
        for (const board::Draw &d : board::draw_overlay(l, scene, p)) {
            if (d.kind == board::Draw::kText && d.r.x == p.area.x && d.r.y == bus_y) {
                EXPECT_EQ("0x5A", d.text);
                EXPECT_GE(d.r.w, board::estimated_width("0x5A", l.font));
                whole = true;
            }
        }
        EXPECT_EQ(cut, whole) << "view end " << end;
        (cut ? cut_seen : clean_seen) += 1;
    }
    EXPECT_GT(cut_seen, 0);
    EXPECT_GT(clean_seen, 0);
}

// The view's rules that an analyser's user reaches for, worked by hand
// over a history from 40 s to now at 130 s: zoom out stops at the
// history's ends, a zoom keeps the cursors' middle (else the mouse's time)
// in place, f shows the whole history, and a press takes hold of the
// nearer cursor.
TEST(BoardView, ZoomStopsAtTheEndsFitsTheHistoryAndCursorsAreHeld) {
    const std::int64_t s = 1000000000;
    const board::Layout l = board::make_layout(1000, 700);
    // At the oldest end, zoomed out about the view's middle: the left edge
    // would pass 40 s; it stops there (right edge 40 + 20 s).
    board::Ui ui;
    ui.span_ns = 10 * s;
    board::view_oldest(ui, 130 * s, 40 * s);
    ASSERT_EQ(50 * s, board::view_end(ui, 130 * s));
    board::zoom_view(ui, 130 * s, 40 * s, 90 * s, -1, 45 * s);
    EXPECT_EQ(20 * s, ui.span_ns);
    EXPECT_EQ(60 * s, board::view_end(ui, 130 * s));
    // Zoomed in from a span wider than the history, the view stays where
    // it was held (the pause at 110 s, of a history from 100 s), not now.
    board::Ui wide;
    wide.span_ns = 120 * s;
    board::toggle_pause(wide, 110 * s);
    board::zoom_view(wide, 130 * s, 100 * s, 120 * s, 1, 110 * s);
    EXPECT_EQ(60 * s, wide.span_ns);
    EXPECT_EQ(110 * s, board::view_end(wide, 130 * s));
    // Out to the whole: from 40 s to now.
    board::zoom_view(ui, 130 * s, 40 * s, 90 * s, -10, 45 * s);
    EXPECT_EQ(90 * s, ui.span_ns);
    EXPECT_EQ(130 * s, board::view_end(ui, 130 * s));
    // The anchor: both cursors in view (100 and 104 s) give their middle
    // wherever the mouse is; one cursor alone gives the mouse's time; a
    // mouse off the plot gives the right edge.
    board::Ui anchored;
    anchored.paused = true;
    anchored.view_end_ns = 110 * s;
    anchored.pause_ns = 130 * s;
    anchored.span_ns = 20 * s;
    const board::Plot p = board::strip_plot(l, anchored.span_ns, 110 * s);
    const int mouse = p.area.x + p.area.w / 4;
    anchored.cursor_a_ns = 100 * s;
    anchored.cursor_b_ns = 104 * s;
    EXPECT_EQ(102 * s, board::zoom_anchor(anchored, p, 130 * s, mouse));
    board::zoom_view(anchored, 130 * s, 40 * s, 90 * s, 2, board::zoom_anchor(anchored, p, 130 * s, mouse));
    EXPECT_EQ(5 * s, anchored.span_ns);
    // 102 s stays where it was: 8 of the 20 s from the right edge, 2 of 5 now.
    EXPECT_EQ(104 * s, board::view_end(anchored, 130 * s));
    anchored.cursor_b_ns = board::kNoCursor;
    EXPECT_EQ(board::time_at_x(p, mouse), board::zoom_anchor(anchored, p, 130 * s, mouse));
    anchored.cursor_b_ns = 70 * s;
    anchored.cursor_a_ns = 60 * s;  // both out of view: the mouse
    EXPECT_EQ(board::time_at_x(p, mouse), board::zoom_anchor(anchored, p, 130 * s, mouse));
    EXPECT_EQ(104 * s, board::zoom_anchor(anchored, p, 130 * s, -1));
    // f: live stays live, the whole history across; paused, held at now;
    // a history shorter than the narrowest span gets that span.
    board::Ui live;
    board::fit_view(live, 130 * s, 40 * s);
    EXPECT_FALSE(live.paused);
    EXPECT_EQ(90 * s, live.span_ns);
    board::Ui held;
    held.paused = true;
    held.view_end_ns = 75 * s;
    held.pause_ns = 80 * s;
    board::fit_view(held, 130 * s, 40 * s);
    EXPECT_TRUE(held.paused);
    EXPECT_EQ(130 * s, board::view_end(held, 130 * s));
    EXPECT_EQ(90 * s, held.span_ns);
    board::fit_view(held, 130 * s, 130 * s - 200000);
    EXPECT_EQ(board::kMinSpanNs, held.span_ns);
    // A press within 3 px of a cursor takes hold of it: the nearer of the
    // two, B where they tie; none further off, or out of view.
    board::Ui cursors;
    cursors.paused = true;
    cursors.view_end_ns = 110 * s;
    cursors.span_ns = 20 * s;
    cursors.cursor_a_ns = board::time_at_x(p, p.area.x + 100);
    cursors.cursor_b_ns = board::time_at_x(p, p.area.x + 104);
    const struct {
        int dx, held;
    } presses[] = {{97, 0}, {100, 0}, {101, 0}, {102, 1}, {103, 1}, {107, 1}, {108, -1}, {96, -1}};
    for (const auto &press : presses) {
        EXPECT_EQ(press.held, board::cursor_at(cursors, p, p.area.x + press.dx)) << press.dx;
    }
    cursors.cursor_b_ns = cursors.cursor_a_ns;
    EXPECT_EQ(1, board::cursor_at(cursors, p, p.area.x + 100));
    cursors.cursor_a_ns = cursors.cursor_b_ns = 10 * s;  // out of view
    EXPECT_EQ(-1, board::cursor_at(cursors, p, p.area.x));
}

// The keys: f fits; 1 and 2 with the mouse over the strip set cursor A and
// B there, and elsewhere drive D1 and D2 as before.
TEST(BoardView, FitAndTheCursorKeys) {
    board::Ui ui;
    board::Registers now = regs(0x00, 0x7F, 0x04);
    EXPECT_EQ(board::Action::kFit, board::on_key(ui, board::Key::kChar, 'f', now, board::Bench()).kind);
    EXPECT_EQ(board::Action::kOpen, board::on_key(ui, board::Key::kChar, 'o', now, board::Bench()).kind);
    ui.cursor_x = 300;
    for (const char key : {'1', '2'}) {
        const board::Action a = board::on_key(ui, board::Key::kChar, key, now, board::Bench());
        EXPECT_EQ(board::Action::kCursor, a.kind);
        EXPECT_EQ(key - '1', a.level);
    }
    ui.cursor_x = -1;
    const board::Action d1 = board::on_key(ui, board::Key::kChar, '1', now, board::Bench());
    EXPECT_EQ(board::Action::kSetLine, d1.kind);
    EXPECT_STREQ("D1", tarvik::lines::kLines[d1.line].name);
    EXPECT_EQ(1, d1.level);
}

// Fit has a button too: in the strip's corner under the rows' names, where
// the axis runs, at every size; a click on it fits.
TEST(BoardView, TheFitButtonSitsBesideTheAxis) {
    for (const auto &size : {std::make_pair(800, 560), std::make_pair(1000, 700), std::make_pair(1920, 1200)}) {
        SCOPED_TRACE(size.first);
        const board::Layout l = board::make_layout(size.first, size.second);
        const board::Plot p = board::strip_plot(l, 10000000000, 0);
        EXPECT_LE(l.fit.x + l.fit.w, p.area.x);                 // left of the plot
        EXPECT_GE(l.fit.y, p.strip_y + p.row_h * (board::kLineCount + 1));  // below the data row's name
        EXPECT_LE(l.fit.y + l.fit.h, l.strip.y + l.strip.h);   // inside the strip
        const board::Hit hit = board::hit_test(l, l.fit.cx(), l.fit.cy(), false);
        EXPECT_EQ(board::Hit::kFit, hit.kind);
        board::Ui ui;
        EXPECT_EQ(board::Action::kFit, board::on_click(ui, hit, regs(0, 0x7F, 0x04), board::Bench()).kind);
        bool labelled = false;
        for (const board::Draw &d : board::draw_board(l, board::Scene())) {
            if (d.kind == board::Draw::kText && d.text == "Fit (f)") {
                labelled = true;
                EXPECT_TRUE(d.r.x >= l.fit.x && d.r.x + d.r.w <= l.fit.x + l.fit.w);
                EXPECT_LE(board::estimated_width(d.text, l.font), l.fit.w);
            }
        }
        EXPECT_TRUE(labelled);
    }
}

// The cursors' box stands clear of the row whose edges they count: at the
// plot's bottom left, or at its top where that row is at the bottom.
TEST(BoardView, TheCursorsBoxCoversNoRowItMeasures) {
    const std::int64_t s = 1000000000;
    board::History h(16);
    h.push({0, regs(0x00, 0x7F, 0x04)});
    const board::Layout l = board::make_layout(1000, 700);
    for (int row = 0; row <= board::kLineCount; ++row) {
        SCOPED_TRACE(row);
        board::Scene scene;
        scene.history = &h;
        scene.now_ns = 10 * s;
        scene.ui.span_ns = 10 * s;
        scene.ui.cursor_a_ns = 2 * s;
        scene.ui.cursor_b_ns = 6 * s;
        scene.ui.cursor_row = row;
        const board::Plot p = board::strip_plot(l, scene.ui.span_ns, 10 * s);
        const std::vector<board::Draw> overlay = board::draw_overlay(l, scene, p);
        const std::size_t at = cursor_box_of(overlay);
        ASSERT_LT(at, overlay.size());
        const board::Rect box = overlay[at].r;
        ASSERT_GT(box.h, 0);
        const int top = p.strip_y + p.row_h * row, bottom = top + p.row_h;
        EXPECT_TRUE(bottom <= box.y || top >= box.y + box.h) << "box " << box.y << "+" << box.h << ", row " << top;
        EXPECT_TRUE(box.y >= p.area.y && box.y + box.h <= p.area.y + p.area.h);
    }
}

// The field after a refusal: an edit takes the refusal away (Backspace, or
// Ctrl+A and typing), so that no old refusal stands beside a new value.
TEST(BoardView, AnEditOfTheFieldTakesTheOldRefusalAway) {
    const board::Registers now = regs(0x00, 0x7F, 0x04);
    const auto type = [&](board::Ui &ui, const std::string &text) {
        for (char ch : text) board::on_key(ui, board::Key::kChar, ch, now, board::Bench());
    };
    const auto refused = [&](board::Ui &ui) {
        ui.focus = board::kDataFieldFocus;
        type(ui, "0x1FF");
        board::on_key(ui, board::Key::kEnter, 0, now, board::Bench());
        ASSERT_FALSE(ui.message.empty());
        ASSERT_TRUE(ui.field_selected);
    };
    board::Ui ui;
    refused(ui);
    board::on_key(ui, board::Key::kBackspace, 0, now, board::Bench());  // the selected text goes
    EXPECT_EQ("", ui.field);
    EXPECT_EQ("", ui.message);
    type(ui, "5");
    EXPECT_EQ("5", ui.field);
    EXPECT_EQ("", ui.message);
    // Ctrl+A selects the text: typing replaces it, and the refusal goes.
    board::Ui again;
    refused(again);
    board::on_key(again, board::Key::kBackspace, 0, now, board::Bench());
    type(again, "12");
    board::on_key(again, board::Key::kChar, 0x01, now, board::Bench());
    EXPECT_TRUE(again.field_selected);
    type(again, "7");
    EXPECT_EQ("7", again.field);
    EXPECT_EQ("", again.message);
    const board::Action written = board::on_key(again, board::Key::kEnter, 0, now, board::Bench());
    EXPECT_EQ(board::Action::kWriteData, written.kind);
    EXPECT_EQ(7, written.byte);
}

// Where no port answers (every register 0xFF), the table beside the socket
// gives the bits read and no pin level.
TEST(BoardView, TheTableGivesNoLevelWhereNoPortAnswers) {
    const board::Layout l = board::make_layout(1000, 700);
    board::Scene scene;
    scene.registers = regs(0xFF, 0xFF, 0xFF);
    scene.health.reachable = true;
    scene.health.nothing_answers = true;
    int rows = 0;
    for (const board::Draw &d : board::draw_board(l, scene)) {
        if (d.kind != board::Draw::kText || !l.lines_table.contains(d.r.x, d.r.y + 1) || d.text.size() < 12) continue;
        if (d.text.compare(0, 3, "pin") == 0) continue;  // the heading
        ++rows;
        EXPECT_EQ(std::string::npos, d.text.find("high")) << d.text;
        EXPECT_EQ(std::string::npos, d.text.find("low")) << d.text;
        EXPECT_NE(std::string::npos, d.text.find(" 1 ?")) << d.text;  // the bit read, the level not known
    }
    EXPECT_EQ(board::kLineCount, rows);
    // A port that answers: the levels as the pin model gives them (Busy,
    // pin 11, inverted: status bit 7 clear is the pin high).
    scene.registers = regs(0x00, 0x7F, 0x04);
    scene.health.nothing_answers = false;
    bool busy_high = false;
    for (const board::Draw &d : board::draw_board(l, scene)) {
        if (d.kind == board::Draw::kText && d.text.find("11 Busy      0 high") == 0) busy_high = true;
    }
    EXPECT_TRUE(busy_high);
}

// The cursors' box over a value written again at the left edge: the box
// stays whole, its dt line never written over ("0x00 .85 ms" once stood
// where "dt 12.85 ms" was).
TEST(BoardView, TheCursorsBoxIsNeverWrittenOver) {
    const std::int64_t ms = 1000000;
    board::History h(4000, 40 * ms);
    for (std::int64_t t = 0; t <= 20000; t += 20) h.push({t * ms, regs(0x5A, 0x7F, 0x04)});
    const board::Layout l = board::make_layout(1000, 700);
    int boxes = 0;
    for (std::int64_t end = 15000 * ms; end < 15000 * ms + 400 * 11 * ms; end += 11 * ms) {
        board::Scene scene = paused_over(h, end);
        scene.ui.cursor_a_ns = end - 9000 * ms;
        scene.ui.cursor_b_ns = end - 1000 * ms;
        // Counting nStrobe's edges (the top row), the box stands at the
        // bottom, over the bus row's value; counting the bus's, at the top.
        scene.ui.cursor_row = (end / (11 * ms)) % 2 == 0 ? 0 : board::kLineCount;
        const board::Plot p = board::strip_plot(l, scene.ui.span_ns, end);
        const std::vector<board::Draw> overlay = board::draw_overlay(l, scene, p);
        const std::size_t box = cursor_box_of(overlay);
        ASSERT_LT(box, overlay.size()) << "no cursor box at view end " << end;
        ++boxes;
        const board::Rect b = overlay[box].r;
        for (std::size_t i = box + 1; i < overlay.size(); ++i) {
            const board::Draw &d = overlay[i];
            const bool own = d.kind == board::Draw::kFrame || (d.kind == board::Draw::kText && d.r.x >= b.x &&
                                                                d.r.y >= b.y && d.r.y + d.r.h <= b.y + b.h + 1);
            const bool over = d.r.x < b.x + b.w && b.x < d.r.x + d.r.w && d.r.y < b.y + b.h && b.y < d.r.y + d.r.h;
            EXPECT_TRUE(own || !over) << "'" << d.text << "' drawn over the cursors' box at view end " << end;
        }
    }
    EXPECT_GT(boxes, 0);
}

}  // namespace

namespace {

// The one-pass columns are the rows' own: over a history of random
// registers with holes and unknown stretches, at column widths from finer
// than a sample to coarser than many, every line and the bus match
// strip_columns_from and bus_columns_from column by column.
TEST(BoardView, OnePassColumnsAreEachRowsOwn) {
    const std::int64_t ms = 1000000;
    board::History h(5000, 40 * ms);
    std::uint32_t seed = 12345;
    const auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    std::int64_t t = 0;
    for (int i = 0; i < 4000; ++i) {
        t += (next() >> 16) % 7 == 0 ? 90 * ms : static_cast<std::int64_t>(1 + (next() >> 16) % 25) * ms;
        if ((next() >> 16) % 50 == 0) {
            h.push_unknown(t);
            continue;
        }
        const std::uint32_t r = next();
        h.push({t, regs(static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(r >> 16), static_cast<std::uint8_t>(r >> 24))});
    }
    for (const std::int64_t column_ns : {std::int64_t(300000), 5 * ms, 37 * ms, 400 * ms}) {
        SCOPED_TRACE(column_ns);
        const int count = static_cast<int>(std::min<std::int64_t>(2000, t / column_ns + 5));
        const std::int64_t first = -2 * column_ns;
        const board::AllColumns all = board::all_columns_from(h, first, column_ns, count);
        for (int line = 0; line < board::kLineCount; ++line) {
            EXPECT_EQ(board::strip_columns_from(h, line, first, column_ns, count), all.lines[static_cast<std::size_t>(line)])
                << "line " << line;
        }
        EXPECT_EQ(board::bus_columns_from(h, first, column_ns, count), all.bus);
    }
}

}  // namespace
