// Event codes read back from the simulated trace, with the faults a lab
// must see before the amplifier is booked.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codes.h"
#include "shared_state.h"
#include "vcd.h"
#include "vcd_reader.h"

namespace {

using tarvik::sim::SharedState;

// What the decoder reports: every code, and the summary.
struct Decoded {
    std::vector<tarvik::sim::EventCode> codes;
    tarvik::sim::CodeSummary summary;
};

struct CodesTest : ::testing::Test {
    std::unique_ptr<SharedState> s{new SharedState()};
    void SetUp() override { tarvik::sim::reset(s.get()); }
    // A write of the data register at t microseconds.
    void data(std::uint8_t value, std::uint64_t t_us) {
        tarvik::sim::port_out(s.get(), 0x378, value, 1000000 + t_us * 1000, 1);
    }
    Decoded decode(double rate = 0, std::uint8_t baseline = 0) {
        Decoded d;
        tarvik::sim::CodeOptions options;
        options.sample_rate_hz = rate;
        options.baseline = baseline;
        tarvik::sim::CodeDecoder decoder(options, [&](const tarvik::sim::EventCode &c) { d.codes.push_back(c); });
        d.summary = tarvik::sim::decode_trace(tarvik::sim::read_trace(*s), 0x378, decoder);
        return d;
    }
};

TEST_F(CodesTest, CleanCodesWithTheirOnsetsAndWidths) {
    data(0x2A, 0);
    data(0x00, 5000);
    data(0x2A, 6000);
    data(0x00, 11000);
    tarvik::sim::port_in(s.get(), 0x379, 1000000 + 20000000, 1);  // later, a read
    const Decoded r = decode(1000);
    ASSERT_EQ(2u, r.codes.size());
    EXPECT_EQ(1000000u, r.codes[0].onset_ns);
    EXPECT_EQ(0x2A, r.codes[0].value);
    EXPECT_EQ(5000000u, r.codes[0].width_ns);
    EXPECT_EQ(7000000u, r.codes[1].onset_ns);
    for (const auto &c : r.codes) {
        EXPECT_FALSE(c.not_reset || c.repeated || c.narrow || c.still_on || c.onset_unknown);
        EXPECT_TRUE(c.width_known());
    }
    EXPECT_FALSE(r.summary.left_set);
    EXPECT_TRUE(r.summary.clean());
}

// Only a write of the data register holding its code again is a rewrite:
// a control write (Strobe set), a device's edge or a read during the code
// leaves it clean.
TEST_F(CodesTest, OnlyDataWritesCountAsACodesRewrites) {
    const struct {
        const char *name;
        void (*during)(SharedState *, std::uint64_t);
        bool repeated;
    } rows[] = {
        {"a control write", [](SharedState *x, std::uint64_t t) { tarvik::sim::port_out(x, 0x37A, 0x01, t, 1); }, false},
        {"a device's edge", [](SharedState *x, std::uint64_t t) { tarvik::sim::drive_pin(x, 11, 0, t, 2); }, false},
        {"a status read, recorded", [](SharedState *x, std::uint64_t t) {
             x->record_reads = 1;
             tarvik::sim::port_in(x, 0x379, t, 1);
         }, false},
        {"a write elsewhere", [](SharedState *x, std::uint64_t t) { tarvik::sim::port_out(x, 0x278, 0x05, t, 1); }, false},
        {"the data register again", [](SharedState *x, std::uint64_t t) { tarvik::sim::port_out(x, 0x378, 0x05, t, 1); }, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        tarvik::sim::reset(s.get());
        data(0x05, 0);
        r.during(s.get(), 1000000 + 2000 * 1000);
        data(0x00, 5000);
        const Decoded d = decode(1000);
        ASSERT_EQ(1u, d.codes.size());
        EXPECT_EQ(0x05, d.codes[0].value);
        EXPECT_EQ(5000000u, d.codes[0].width_ns);
        EXPECT_EQ(r.repeated, d.codes[0].repeated);
        EXPECT_EQ(!r.repeated, d.summary.clean());
    }
}

TEST_F(CodesTest, EachFaultIsFlagged) {
    data(0x01, 0);
    data(0x02, 5000);    // not reset before the next code
    data(0x00, 10000);
    data(0x03, 20000);
    data(0x03, 25000);   // the same code again, no reset between
    data(0x00, 30000);
    data(0x04, 40000);
    data(0x00, 41000);   // 1 ms: narrower than two samples at 1 kHz
    data(0x05, 50000);   // left on the lines
    const Decoded r = decode(1000);
    ASSERT_EQ(5u, r.codes.size());
    EXPECT_TRUE(r.codes[0].not_reset);
    EXPECT_FALSE(r.codes[1].not_reset);
    EXPECT_EQ(0x03, r.codes[2].value);
    EXPECT_TRUE(r.codes[2].repeated);
    EXPECT_EQ(10000000u, r.codes[2].width_ns);  // one code, as the amplifier sees it
    EXPECT_TRUE(r.codes[3].narrow);
    EXPECT_FALSE(r.codes[2].narrow);
    EXPECT_TRUE(r.codes[4].still_on);
    EXPECT_FALSE(r.codes[4].narrow);
    EXPECT_TRUE(r.summary.left_set);
    EXPECT_EQ(0x05, r.summary.final_value);
    EXPECT_EQ(5u, r.summary.codes);
    EXPECT_EQ(1u, r.summary.not_reset);
    EXPECT_EQ(1u, r.summary.repeated);
    EXPECT_EQ(1u, r.summary.narrow);
    EXPECT_FALSE(r.summary.clean());
    // Without a sample rate, nothing is narrow.
    EXPECT_FALSE(decode().codes[3].narrow);
}

TEST_F(CodesTest, ACodeOnTheLinesWhenTheTraceBeganCounts) {
    data(0x07, 0);
    tarvik::sim::clear_trace(s.get());
    data(0x00, 3000);
    const Decoded r = decode();
    ASSERT_EQ(1u, r.codes.size());
    EXPECT_EQ(0x07, r.codes[0].value);
    EXPECT_FALSE(r.summary.left_set);
}

// The edges of a trace: a code already on when it began was on for an
// unknown time and is never narrow; one still on at the end is still on.
TEST_F(CodesTest, TheEdgesOfTheTraceAreNeverMisread) {
    data(0x07, 0);
    tarvik::sim::clear_trace(s.get());  // 10 s later, the trace starts
    data(0x00, 10000000);
    data(0x09, 10004000);  // a code that is still on at the end
    data(0x09, 10004500);  // (rewritten once)
    const Decoded r = decode(1000);
    ASSERT_EQ(2u, r.codes.size());
    EXPECT_EQ(0x07, r.codes[0].value);
    EXPECT_TRUE(r.codes[0].onset_unknown);
    EXPECT_FALSE(r.codes[0].width_known());
    EXPECT_FALSE(r.codes[0].narrow);
    EXPECT_FALSE(r.codes[0].not_reset);
    EXPECT_EQ(0x09, r.codes[1].value);
    EXPECT_TRUE(r.codes[1].still_on);
    EXPECT_FALSE(r.codes[1].narrow);
    EXPECT_TRUE(r.codes[1].repeated);
    EXPECT_TRUE(r.summary.left_set);
}

// A non-zero resting value: --reset 0x80 with --baseline 0x80 is clean, and
// the baseline itself is never a code.
TEST_F(CodesTest, TheBaselineIsTheRestingValue) {
    data(0x80, 0);  // the lines rest at 0x80 when the run's trace begins
    tarvik::sim::clear_trace(s.get());
    data(0x81, 1000);
    data(0x80, 6000);
    data(0x85, 10000);
    data(0x80, 15000);
    const Decoded with = decode(1000, 0x80);
    ASSERT_EQ(2u, with.codes.size());
    EXPECT_EQ(0x81, with.codes[0].value);
    EXPECT_EQ(5000000u, with.codes[0].width_ns);
    EXPECT_EQ(0x85, with.codes[1].value);
    EXPECT_TRUE(with.summary.clean());
    // Read against a baseline of 0, the same run is codes run together, the
    // first on before the trace began, the last still on.
    const Decoded without = decode(1000, 0);
    ASSERT_EQ(5u, without.codes.size());
    EXPECT_TRUE(without.codes[0].onset_unknown);
    EXPECT_TRUE(without.codes[4].still_on);
    EXPECT_FALSE(without.summary.clean());
}

// A history from a value change dump, through the same decoder.
Decoded decode_vcd(const std::string &text, const std::vector<std::string> &bits, std::string *error,
                   double rate = 0, bool *ambiguous = nullptr) {
    Decoded d;
    tarvik::sim::CodeOptions options;
    options.sample_rate_hz = rate;
    tarvik::sim::CodeDecoder decoder(options, [&](const tarvik::sim::EventCode &c) { d.codes.push_back(c); });
    std::size_t at = 0;
    const tarvik::sim::ByteSource source = [&](char *buffer, std::size_t size) {
        const std::size_t n = std::min(size, text.size() - at);
        text.copy(buffer, n, at);
        at += n;
        return n;
    };
    tarvik::sim::VcdHistory history;
    history.start = [&](std::uint64_t t, std::uint8_t v, bool known) { decoder.start(t, v, known); };
    history.change = [&](std::uint64_t t, std::uint8_t v, bool known) { decoder.change(t, v, known); };
    tarvik::sim::VcdLines lines;
    lines.bits = bits;
    const tarvik::sim::VcdResult result = tarvik::sim::read_vcd_lines(source, lines, history);
    *error = result.error;
    if (ambiguous != nullptr) *ambiguous = result.ambiguous;
    if (result.error.empty()) d.summary = decoder.finish(result.end_ns);
    return d;
}

// The dump tarvik's own writer makes of a trace reads back as the same codes.
TEST_F(CodesTest, OurOwnDumpReadsBackAsTheSameCodes) {
    tarvik::sim::port_out(s.get(), 0x80, 0x00, 0, 1);  // the trace's time 0: nothing changes
    data(0x2A, 0);
    data(0x00, 5000);
    data(0x11, 9000);
    data(0x12, 9500);  // not reset
    data(0x00, 12000);
    const std::string vcd = tarvik::sim::trace_to_vcd(tarvik::sim::read_trace(*s), tarvik::sim::line_wires(), "t");
    std::string error;
    const Decoded r = decode_vcd(vcd, {}, &error, 1000);
    ASSERT_EQ("", error);
    ASSERT_EQ(3u, r.codes.size());
    const struct {
        std::uint64_t onset_ns, width_ns;
        unsigned value;
        bool not_reset, narrow;
    } expected[] = {{1000000, 5000000, 0x2A, false, false}, {10000000, 500000, 0x11, true, true},
                    {10500000, 2500000, 0x12, false, false}};
    // (The dump's times are in whole microseconds from the trace's first record.)
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].onset_ns, r.codes[i].onset_ns);
        EXPECT_EQ(expected[i].width_ns, r.codes[i].width_ns);
        EXPECT_EQ(expected[i].value, r.codes[i].value);
        EXPECT_EQ(expected[i].not_reset, r.codes[i].not_reset);
        EXPECT_EQ(expected[i].narrow, r.codes[i].narrow);
    }
    EXPECT_FALSE(r.summary.left_set);
}

// Files written by hand in the forms other programs write: an 8-bit vector,
// signals named otherwise (--bits), other timescales, x and z.
TEST(VcdCodes, OtherProgramsFormsReadAsCodes) {
    const char *header_vector =
        "$timescale 10 ns $end\n$scope module top $end\n$var wire 8 # trig [7:0] $end\n"
        "$var wire 1 ! clk $end\n$upscope $end\n$enddefinitions $end\n";
    std::string error;
    Decoded r = decode_vcd(std::string(header_vector) + "#0\nb0 #\n1!\n#100\nb101 #\n0!\n#600\nb0 #\n#1000\n",
                           {}, &error);
    ASSERT_EQ("", error);
    ASSERT_EQ(1u, r.codes.size());
    EXPECT_EQ(1000u, r.codes[0].onset_ns);  // 100 units of 10 ns
    EXPECT_EQ(5000u, r.codes[0].width_ns);
    EXPECT_EQ(5u, r.codes[0].value);
    // x while a code is on: its end is unknown, and the next onset too.
    r = decode_vcd(std::string(header_vector) + "#0\nb0 #\n#100\nb11 #\n#200\nbx #\n#300\nb11 #\n#400\nb0 #\n",
                   {}, &error, 1e9);
    ASSERT_EQ("", error);
    ASSERT_EQ(2u, r.codes.size());
    EXPECT_TRUE(r.codes[0].end_unknown);
    EXPECT_TRUE(r.codes[1].onset_unknown);
    EXPECT_FALSE(r.codes[0].narrow || r.codes[1].narrow);
    // A logic analyser's channels, named 0 ... 7 (sigrok-cli -O vcd, with the
    // line it writes before the header).
    std::string sigrok = "META samplerate: 1000000\n$timescale 1 us $end\n$scope module libsigrok $end\n";
    for (int i = 0; i < 8; ++i) {
        sigrok += "$var wire 1 " + std::string(1, static_cast<char>('!' + i)) + " " + std::to_string(i) + " $end\n";
    }
    sigrok += "$upscope $end\n$enddefinitions $end\n#0 0! 0\" 0# 0$ 0% 0& 0' 0(\n#20 1! 1#\n#2020 0! 0#\n#3000\n";
    r = decode_vcd(sigrok, {"0", "1", "2", "3", "4", "5", "6", "7"}, &error);
    ASSERT_EQ("", error);
    ASSERT_EQ(1u, r.codes.size());
    EXPECT_EQ(5u, r.codes[0].value);
    EXPECT_EQ(20000u, r.codes[0].onset_ns);
    EXPECT_EQ(2000000u, r.codes[0].width_ns);
    // Without --bits, that file names neither D0-D7 nor a vector.
    decode_vcd(sigrok, {}, &error);
    EXPECT_NE(std::string::npos, error.find("--bits")) << error;
}

TEST(VcdCodes, MalformedFilesGetOneClearLine) {
    const std::string ok_header =
        "$timescale 1 us $end\n$var wire 8 # d $end\n$enddefinitions $end\n";
    const struct {
        const char *name;
        std::string text;
        std::vector<std::string> bits;
        const char *error;
    } rows[] = {
        {"empty", "", {}, "the file is empty"},
        {"not a dump", "hello world\n", {}, "it holds no declaration ($...): not a value change dump"},
        {"words before the header, then more", std::string(200, 'w') + "\n" + "x x x x x x x x x x x x x x x x x x x x ", {},
         "where a declaration ($...) belongs"},
        {"text in the header", "$timescale 1 us $end\nhello\n", {}, "'hello' at byte 22 where a declaration"},
        {"cut in the header", "$timescale 1 us $end\n$var wire 8 # d", {}, "it ends inside its $var declaration"},
        {"no end of definitions", "$timescale 1 us $end\n", {}, "it ends inside its header"},
        {"bad timescale", "$timescale 3 us $end\n$enddefinitions $end\n", {}, "its timescale '3us'"},
        {"time going back", ok_header + "#10\nb1 #\n#5\n", {}, "time goes back from 10 to 5"},
        {"time past 64 bits", ok_header + "#99999999999999999999999\n", {}, "the time stamp '#99999999999999999999999'"},
        // 20,000,000,000 s is 2 x 10^19 ns: past 64 bits only at its timescale.
        {"time past 64 bits at a 1 s timescale",
         "$timescale 1 s $end\n$var wire 8 # d $end\n$enddefinitions $end\n#0\nb1 #\n#20000000000\nb0 #\n", {},
         "the time stamp '#20000000000' at byte 71 is not a number of time units that fits in 64 bits"},
        {"cut in a value", ok_header + "#0\nb1", {}, "it ends in the middle of a value change"},
        {"garbage in the changes", ok_header + "#0\n@@@\n", {}, "'@@@' at byte"},
        {"a NUL byte", ok_header + std::string("#0\n\0\n", 5), {}, "a NUL byte at byte"},
        {"a word too long", ok_header + "#0\n" + std::string(5000, 'b'), {}, "a word longer than 4096 characters"},
        {"--bits not eight", ok_header, {"a", "b"}, "--bits names 2 signals, not 8"},
        {"--bits unknown", ok_header, {"a", "b", "c", "d", "e", "f", "g", "h"}, "it has no signal named 'a'"},
        // Cut short: inside a block, or a dump of tarvik's without its closing mark.
        {"cut inside a $comment", ok_header + "#0\nb1 #\n#10\n$comment a note that", {}, "it ends inside a $comment"},
        {"cut inside $dumpvars", ok_header + "#0\n$dumpvars\nb1 #\n", {}, "it ends inside its $dumpvars block"},
        {"a $end that closes nothing", ok_header + "#0\nb1 #\n$end\n", {}, "a $end at byte"},
        {"tarvik's, cut at a line", "$version tarvik 1.0.0 simulated port $end\n" + ok_header + "#0\nb1 #\n#161248\n",
         {}, "it was cut short"},
        {"tarvik-board's, cut at a line", "$version tarvik-board 1.0.0 $end\n" + ok_header + "#0\nb1 #\n#5\nb0 #\n",
         {}, "it was cut short"},
        {"tarvik's naming its end, cut at a line",
         "$version tarvik 1.0.0 simulated port (ends at #200000) $end\n" + ok_header + "#0\nb1 #\n#161248\n", {},
         "it was cut short: its $version says it ends at #200000, and its last time stamp is #161248"},
        {"an identifier over 1 KB", "$timescale 1 us $end\n$var wire 8 " + std::string(1025, 'i') +
                                        " d $end\n$enddefinitions $end\n",
         {}, "identifier or name longer than 1024 characters"},
        // What the file holds is quoted short, its control bytes escaped.
        {"a terminal's escape in the header", "$timescale 1 us $end\nhel\x1b[31mlo\x07\n", {},
         "'hel\\x1B[31mlo\\x07' at byte 22 where a declaration"},
        {"a long word in the header", "$timescale 1 us $end\n" + std::string(3000, 'w') + "\n", {},
         "'wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww...' at byte 22"},
        {"a long name in --bits", ok_header, {std::string(500, 'n'), "b", "c", "d", "e", "f", "g", "h"},
         "it has no signal named 'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...'"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        decode_vcd(row.text, row.bits, &error);
        EXPECT_NE(std::string::npos, error.find(row.error)) << error;
        EXPECT_LE(error.size(), 240u) << error;
        for (char c : error) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << error;
    }
    // 18,000,000,000 s still fits (1.8 x 10^19 ns).
    std::string fits;
    decode_vcd("$timescale 1 s $end\n$var wire 8 # d $end\n$enddefinitions $end\n#0\nb1 #\n#18000000000\nb0 #\n", {},
               &fits);
    EXPECT_EQ("", fits);
    // Converted (fst2vcd keeps $version and drops comments): whole, for its
    // last time stamp is the one its $version names.
    std::string error;
    decode_vcd("$version tarvik 1.0.0 simulated port (ends at #20) $end\n" + ok_header + "#0\nb1 #\n#10\nb0 #\n#20\n",
               {}, &error);
    EXPECT_EQ("", error);
}

// What was not seen is never called clean: x or z in any bit, as a bit
// or in a vector, makes that stretch unknown, and the run with it.
TEST(VcdCodes, UnknownLinesAreNeverClean) {
    const std::string vector =
        "$timescale 1 us $end\n$scope module top $end\n$var wire 8 # trig [7:0] $end\n$upscope $end\n"
        "$enddefinitions $end\n#0\nb0 #\n";
    std::string bits = "$timescale 1 us $end\n$scope module top $end\n";
    for (int i = 0; i < 8; ++i) {
        bits += "$var wire 1 " + std::string(1, static_cast<char>('a' + i)) + " D" + std::to_string(i) + " $end\n";
    }
    bits += "$upscope $end\n$enddefinitions $end\n#0\n0a\n0b\n0c\n0d\n0e\n0f\n0g\n0h\n";
    const struct {
        const char *name;
        std::string text;
        unsigned codes, unknown;
        bool clean;
    } rows[] = {
        {"a known code", vector + "#9000\nb101 #\n#10000\nb0 #\n#12000\n", 1, 0, true},
        {"bx between resting values", vector + "#9000\nbx #\n#10000\nb0 #\n#12000\n", 0, 1, false},
        {"b1x1", vector + "#9000\nb1x1 #\n#10000\nb0 #\n#12000\n", 0, 1, false},
        {"bz", vector + "#9000\nbz #\n#10000\nb0 #\n#12000\n", 0, 1, false},
        {"b1z1 while a code is on", vector + "#1000\nb101 #\n#9000\nb1z1 #\n#10000\nb0 #\n#12000\n", 1, 1, false},
        {"one bit x", bits + "#9000\nxc\n#10000\n0c\n#12000\n", 0, 1, false},
        {"one bit z", bits + "#9000\nZc\n#10000\n0c\n#12000\n", 0, 1, false},
        {"one bit high", bits + "#9000\n1c\n#10000\n0c\n#12000\n", 1, 0, true},
        // Unknown from #0 on, and never known: one stretch, nothing seen.
        {"bx from #0 to the end", "$timescale 1 us $end\n$scope module top $end\n$var wire 8 # trig [7:0] $end\n"
                                  "$upscope $end\n$enddefinitions $end\n#0\nbx #\n#12000\n", 0, 1, false},
        {"a bit x from #0 to the end", bits.substr(0, bits.size() - 3) + "xh\n#12000\n", 0, 1, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        const Decoded r = decode_vcd(row.text, {}, &error);
        ASSERT_EQ("", error);
        EXPECT_EQ(row.codes, r.summary.codes);
        EXPECT_EQ(row.unknown, r.summary.unknown);
        EXPECT_EQ(row.clean, r.summary.clean());
        EXPECT_EQ(std::string(row.name).find("from #0 to the end") != std::string::npos, r.summary.never_known);
    }
}

// Values given before the first time stamp are those at time 0: a code
// that starts later has its onset and width.
TEST(VcdCodes, ValuesBeforeTheFirstTimeStampHoldFromZero) {
    const std::string header =
        "$timescale 1 us $end\n$var wire 8 # d $end\n$enddefinitions $end\n";
    std::string error;
    Decoded r = decode_vcd(header + "$dumpvars\nb0 #\n$end\n#10\nb1 #\n#20\nb0 #\n#30\n", {}, &error);
    ASSERT_EQ("", error);
    ASSERT_EQ(1u, r.codes.size());
    EXPECT_FALSE(r.codes[0].onset_unknown);
    EXPECT_EQ(10000u, r.codes[0].onset_ns);
    EXPECT_EQ(10000u, r.codes[0].width_ns);
    EXPECT_TRUE(r.summary.clean());
    // A code on from the dump's start is on at time 0, its onset unknown.
    r = decode_vcd(header + "$dumpvars\nb1 #\n$end\n#10\nb0 #\n#30\n", {}, &error);
    ASSERT_EQ("", error);
    ASSERT_EQ(1u, r.codes.size());
    EXPECT_TRUE(r.codes[0].onset_unknown);
    EXPECT_EQ(0u, r.codes[0].onset_ns);
}

// Two sets of D0-D7 in two scopes cannot be told apart: an error that names
// both, which the scope-qualified names of --bits settle.  One signal
// declared in two scopes (one identifier) is one signal.
TEST(VcdCodes, TwoCandidateSignalSetsAreNamedNotGuessed) {
    const auto scope = [](const std::string &name, char first_id) {
        std::string text = "$scope module " + name + " $end\n";
        for (int i = 0; i < 8; ++i) {
            text += "$var wire 1 " + std::string(1, static_cast<char>(first_id + i)) + " D" + std::to_string(i) +
                    " $end\n";
        }
        return text + "$upscope $end\n";
    };
    std::string changes = "#0\n";
    for (char id = 'a'; id < 'a' + 8; ++id) changes += std::string("0") + id + "\n";
    for (char id = 'A'; id < 'A' + 8; ++id) changes += std::string("0") + id + "\n";
    changes += "#10\n1C\n#20\n0C\n#30\n";  // 0x04 on the second set only
    const std::string two = "$timescale 1 us $end\n$scope module top $end\n" + scope("left", 'a') +
                            scope("right", 'A') + "$upscope $end\n$enddefinitions $end\n" + changes;
    std::string error;
    bool ambiguous = false;
    decode_vcd(two, {}, &error, 0, &ambiguous);
    EXPECT_TRUE(ambiguous);
    EXPECT_NE(std::string::npos, error.find("top.left.D0")) << error;
    EXPECT_NE(std::string::npos, error.find("top.right.D0")) << error;
    std::vector<std::string> right;
    for (int i = 0; i < 8; ++i) right.push_back("top.right.D" + std::to_string(i));
    Decoded r = decode_vcd(two, right, &error, 0, &ambiguous);
    ASSERT_EQ("", error);
    ASSERT_EQ(1u, r.codes.size());
    EXPECT_EQ(4u, r.codes[0].value);
    // Two 8-bit vectors, likewise.
    const std::string vectors = "$timescale 1 us $end\n$scope module a $end\n$var wire 8 # x $end\n$upscope $end\n"
                                "$scope module b $end\n$var wire 8 % y $end\n$upscope $end\n$enddefinitions $end\n#0\n";
    decode_vcd(vectors, {}, &error, 0, &ambiguous);
    EXPECT_TRUE(ambiguous);
    EXPECT_NE(std::string::npos, error.find("a.x, b.y")) << error;
    // The same identifier in two scopes: one signal, no question.
    const std::string aliased = "$timescale 1 us $end\n$scope module a $end\n$var wire 8 # x $end\n$upscope $end\n"
                                "$scope module b $end\n$var wire 8 # x $end\n$upscope $end\n$enddefinitions $end\n"
                                "#0\nb0 #\n#5\nb11 #\n#9\nb0 #\n";
    r = decode_vcd(aliased, {}, &error, 0, &ambiguous);
    ASSERT_EQ("", error);
    EXPECT_FALSE(ambiguous);
    ASSERT_EQ(1u, r.codes.size());
    EXPECT_EQ(3u, r.codes[0].value);
}

// The values written to an address the simulated port does not decode, as
// codes, and every address's writes counted.
TEST_F(CodesTest, WritesElsewhereAreCountedAndReadAsCodes) {
    tarvik::sim::port_out(s.get(), 0xD050, 0x07, 1000000, 1);
    tarvik::sim::port_out(s.get(), 0xD050, 0x00, 3000000, 1);
    tarvik::sim::port_out(s.get(), 0xD050, 0x00, 4000000, 1);
    tarvik::sim::port_out(s.get(), 0x37A, 0x04, 5000000, 1);
    const tarvik::sim::Trace t = tarvik::sim::read_trace(*s);
    const std::vector<tarvik::sim::WritesAt> writes = tarvik::sim::writes_by_address(t);
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ(0x37A, writes[0].port);
    EXPECT_EQ(1u, writes[0].count);
    EXPECT_EQ(0xD050, writes[1].port);
    EXPECT_EQ(3u, writes[1].count);
    EXPECT_EQ(0u, decode().summary.codes);  // nothing on the port's own data lines
    Decoded d;
    tarvik::sim::CodeDecoder decoder(tarvik::sim::CodeOptions(),
                                     [&](const tarvik::sim::EventCode &c) { d.codes.push_back(c); });
    d.summary = tarvik::sim::decode_writes(t, 0xD050, decoder);
    ASSERT_EQ(1u, d.codes.size());
    EXPECT_EQ(7u, d.codes[0].value);
    EXPECT_EQ(1000000u, d.codes[0].onset_ns);
    EXPECT_EQ(2000000u, d.codes[0].width_ns);
    EXPECT_FALSE(d.codes[0].onset_unknown);
    EXPECT_TRUE(d.summary.clean());
    // A code written again, with no reset between, at that other base: the
    // amplifier there sees one code, and the run is not clean.
    tarvik::sim::port_out(s.get(), 0xD050, 0x09, 6000000, 1);
    tarvik::sim::port_out(s.get(), 0xD050, 0x09, 7000000, 1);
    tarvik::sim::port_out(s.get(), 0xD050, 0x00, 8000000, 1);
    Decoded again;
    tarvik::sim::CodeDecoder rewrites(tarvik::sim::CodeOptions(),
                                      [&](const tarvik::sim::EventCode &c) { again.codes.push_back(c); });
    again.summary = tarvik::sim::decode_writes(tarvik::sim::read_trace(*s), 0xD050, rewrites);
    ASSERT_EQ(2u, again.codes.size());
    EXPECT_TRUE(again.codes[1].repeated);
    EXPECT_EQ(1u, again.summary.repeated);
    EXPECT_FALSE(again.summary.clean());
}

// What a write is to the port at a base: the SPP's three registers, an ECP
// port's three extended ones 0x400 above (PsychoPy writes the ECR, base +
// 0x402, on opening), or an address the port does not decode.
TEST(WriteKinds, EachAddressIsWhatThePortMakesOfIt) {
    using tarvik::sim::WriteKind;
    const struct {
        unsigned port, base;
        WriteKind kind;
    } rows[] = {
        {0x378, 0x378, WriteKind::kData},         {0x379, 0x378, WriteKind::kPortRegister},
        {0x37A, 0x378, WriteKind::kPortRegister}, {0x37B, 0x378, WriteKind::kElsewhere},
        {0x377, 0x378, WriteKind::kElsewhere},    {0x778, 0x378, WriteKind::kEcpRegister},
        {0x77A, 0x378, WriteKind::kEcpRegister},  {0x77B, 0x378, WriteKind::kElsewhere},
        {0x777, 0x378, WriteKind::kElsewhere},    {0xD452, 0xD050, WriteKind::kEcpRegister},
        {0xD052, 0xD050, WriteKind::kPortRegister}, {0xD050, 0x378, WriteKind::kElsewhere},
        {0x0001, 0xFFFF, WriteKind::kPortRegister}, {0x0378, 0xD050, WriteKind::kElsewhere},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(r.kind, tarvik::sim::write_kind(static_cast<std::uint16_t>(r.port), static_cast<std::uint16_t>(r.base)))
            << std::hex << r.port << " at " << r.base;
    }
}

// A report lists what is flagged and summarises the rest by value: counts,
// widths (the lower median), first and last onsets, in bounded memory.
TEST(CodeDigest, EachValueSummarised) {
    const auto code = [](std::uint8_t value, std::uint64_t onset, std::uint64_t width) {
        tarvik::sim::EventCode c;
        c.value = value;
        c.onset_ns = onset;
        c.width_ns = width;
        return c;
    };
    tarvik::sim::CodeDigest digest;
    digest.add(code(5, 1000, 300));
    digest.add(code(5, 5000, 100));
    digest.add(code(5, 9000, 200));
    digest.add(code(5, 12000, 400));  // four widths: the lower median is 200
    digest.add(code(9, 20000, 7));
    tarvik::sim::EventCode on = code(9, 0, 0);
    on.onset_unknown = true;  // on before the record began: counted, no width, no onset
    digest.add(on);
    tarvik::sim::EventCode left = code(0x80, 30000, 0);
    left.still_on = true;
    digest.add(left);
    const std::vector<tarvik::sim::CodeDigest::Value> v = digest.values();
    ASSERT_EQ(3u, v.size());
    const struct {
        unsigned value;
        std::uint64_t count, widths, min, median, max;
        bool onsets;
        std::uint64_t first, last;
    } rows[] = {
        {5, 4, 4, 100, 200, 400, true, 1000, 12000},
        {9, 2, 1, 7, 7, 7, true, 20000, 20000},
        {0x80, 1, 0, 0, 0, 0, true, 30000, 30000},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].value);
        EXPECT_EQ(rows[i].value, v[i].value);
        EXPECT_EQ(rows[i].count, v[i].count);
        EXPECT_EQ(rows[i].widths, v[i].widths);
        EXPECT_EQ(rows[i].min, v[i].width_min_ns);
        EXPECT_EQ(rows[i].median, v[i].width_median_ns);
        EXPECT_EQ(rows[i].max, v[i].width_max_ns);
        EXPECT_EQ(0u, v[i].median_within_ns);
        EXPECT_EQ(rows[i].onsets, v[i].onsets);
        EXPECT_EQ(rows[i].first, v[i].first_onset_ns);
        EXPECT_EQ(rows[i].last, v[i].last_onset_ns);
    }
    // What is listed in full by default: a flag, or a width not known.
    EXPECT_FALSE(tarvik::sim::listed_in_full(code(5, 0, 10)));
    EXPECT_TRUE(tarvik::sim::listed_in_full(on));
    EXPECT_TRUE(tarvik::sim::listed_in_full(left));
    tarvik::sim::EventCode narrow = code(5, 0, 10);
    narrow.narrow = true;
    EXPECT_TRUE(tarvik::sim::listed_in_full(narrow));
}

TEST(CodeDigest, AMillionDistinctWidthsStayInBoundedBins) {
    tarvik::sim::CodeDigest digest;
    // Widths 1,000,000 ns to 2,999,998 ns, every one different, in a shuffled order.
    const std::uint64_t n = 1000000;
    std::uint64_t x = 12345;
    std::vector<std::uint64_t> widths;
    for (std::uint64_t i = 0; i < n; ++i) widths.push_back(1000000 + 2 * i);
    for (std::uint64_t i = n - 1; i > 0; --i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        std::swap(widths[i], widths[(x >> 33) % (i + 1)]);
    }
    for (std::uint64_t w : widths) {
        tarvik::sim::EventCode c;
        c.value = 0x42;
        c.width_ns = w;
        digest.add(c);
    }
    const tarvik::sim::CodeDigest::Value v = digest.values().at(0);
    EXPECT_EQ(n, v.count);
    EXPECT_EQ(1000000u, v.width_min_ns);
    EXPECT_EQ(2999998u, v.width_max_ns);
    // The true lower median is 1,999,998 ns; the digest's is within its bin.
    EXPECT_GT(v.median_within_ns, 0u);
    EXPECT_LE(v.median_within_ns, 1024u);  // about 0.05 % of it
    const std::uint64_t truth = 1999998;
    EXPECT_LE(v.width_median_ns > truth ? v.width_median_ns - truth : truth - v.width_median_ns, v.median_within_ns);
}

}  // namespace
