// The shared simulated PC's state and its trace as a value change dump.
#include <gtest/gtest.h>

#include <cstddef>

#include <algorithm>
#include <cstring>
#include <memory>

#include "shared_state.h"
#include "vcd.h"

namespace {

using tarvik::sim::SharedState;
using tarvik::sim::TraceRecord;

struct SharedStateTest : ::testing::Test {
    std::unique_ptr<SharedState> s{new SharedState()};
    void SetUp() override { tarvik::sim::reset(s.get()); }
};

TEST_F(SharedStateTest, PowerOnPortLatchesAndPins) {
    // A bare port at 0x378: data 0, control 0x04, inputs float high, so the
    // status register reads 0x7F (bit 7 inverted, bits 0-2 unwired).
    EXPECT_EQ(0x00, tarvik::sim::port_in(s.get(), 0x378, 0, 1));
    EXPECT_EQ(0x7F, tarvik::sim::port_in(s.get(), 0x379, 0, 1));
    EXPECT_EQ(0x04, tarvik::sim::port_in(s.get(), 0x37A, 0, 1));
    // Nothing answers at 0x80 or 0x300: reads give 0xFF, writes are lost,
    // as on a PC (a program with the wrong base reads no data back).
    EXPECT_EQ(0xFF, tarvik::sim::port_in(s.get(), 0x80, 0, 1));
    tarvik::sim::port_out(s.get(), 0x300, 0x42, 0, 1);
    EXPECT_EQ(0xFF, tarvik::sim::port_in(s.get(), 0x300, 0, 1));
    tarvik::sim::set_answer(s.get(), 0x80, 0x12);  // a bench's fixed answer
    EXPECT_EQ(0x12, tarvik::sim::port_in(s.get(), 0x80, 0, 1));
    // Pins 1, 10-17 high at power-on; D0 (pin 2) follows the data register.
    EXPECT_EQ(0x1FE01u, tarvik::sim::pin_levels(*s));
    tarvik::sim::port_out(s.get(), 0x378, 0x01, 0, 1);
    EXPECT_EQ(0x1FE03u, tarvik::sim::pin_levels(*s));
    tarvik::sim::drive_pin(s.get(), 11, 0, 0, 1);  // Busy low: status bit 7 set
    EXPECT_EQ(0xFF, tarvik::sim::port_in(s.get(), 0x379, 0, 1));
    tarvik::sim::set_plug(s.get(), true, 0, 1);  // D0 high -> Error (pin 15) high
    EXPECT_EQ(0x8F, tarvik::sim::port_in(s.get(), 0x379, 0, 1));
    tarvik::sim::set_base(s.get(), 0x278, 0, 1);
    EXPECT_EQ(0xFF, tarvik::sim::port_in(s.get(), 0x379, 0, 1));  // no longer the port
    EXPECT_EQ(0x04, tarvik::sim::port_in(s.get(), 0x27A, 0, 1));
}

TEST_F(SharedStateTest, TheTraceRingKeepsTheNewestAndCountsTheDropped) {
    const std::uint64_t n = SharedState::kTraceCapacity + 5;
    for (std::uint64_t i = 0; i < n; ++i) {
        tarvik::sim::port_out(s.get(), 0x80, static_cast<std::uint8_t>(i), 1000 * i, 7);
    }
    const tarvik::sim::Trace t = tarvik::sim::read_trace(*s);
    EXPECT_EQ(5u, t.dropped);
    ASSERT_EQ(SharedState::kTraceCapacity, t.records.size());
    EXPECT_EQ(5000u, t.records.front().time_ns);
    EXPECT_EQ(1000 * (n - 1), t.records.back().time_ns);
    EXPECT_EQ(TraceRecord::kOut, t.records.back().kind);
    EXPECT_EQ(7u, t.records.back().pid);
    tarvik::sim::clear_trace(s.get());
    EXPECT_TRUE(tarvik::sim::read_trace(*s).records.empty());
    EXPECT_EQ(0u, tarvik::sim::read_trace(*s).dropped);
}

// Touching the ring's next slots ahead of the writes leaves every byte of
// the state as it was: ahead of a fresh trace, of one part written, and of
// a full ring about to wrap (where the slots ahead hold the oldest records).
TEST_F(SharedStateTest, TouchingTheTraceAheadChangesNothing) {
    for (const std::uint64_t written : {std::uint64_t(0), std::uint64_t(100), SharedState::kTraceCapacity - 50,
                                        SharedState::kTraceCapacity + 3000}) {
        SCOPED_TRACE(written);
        tarvik::sim::reset(s.get());
        for (std::uint64_t i = 0; i < written; ++i) {
            tarvik::sim::port_out(s.get(), 0x378, static_cast<std::uint8_t>(i * 7 + 1), 1000 * i + 1, 9);
        }
        std::unique_ptr<SharedState> before{new SharedState(*s)};
        tarvik::sim::touch_trace_ahead(s.get(), 8192);
        EXPECT_EQ(0, std::memcmp(before.get(), s.get(), sizeof(SharedState)));
        // And the trace still reads as written.
        const tarvik::sim::Trace t = tarvik::sim::read_trace(*s);
        EXPECT_EQ(std::min<std::uint64_t>(written, SharedState::kTraceCapacity), t.records.size());
        EXPECT_EQ(0u, t.torn);
    }
}

TEST_F(SharedStateTest, VcdShowsEachEdgeInOrder) {
    tarvik::sim::clear_trace(s.get());
    tarvik::sim::port_out(s.get(), 0x80, 0x00, 1000, 1);    // t = 0: nothing changes (nothing at 0x80)
    tarvik::sim::port_out(s.get(), 0x378, 0x01, 5000, 1);   // D0 high 4 us on
    tarvik::sim::port_out(s.get(), 0x378, 0x00, 5200, 1);   // and low 200 ns later: one time stamp, in order
    tarvik::sim::port_out(s.get(), 0x37A, 0x05, 12000, 1);  // Strobe low 11 us on
    const std::vector<tarvik::sim::VcdWire> wires = {{1, "Strobe"}, {2, "D0"}};
    const std::string vcd = tarvik::sim::trace_to_vcd(tarvik::sim::read_trace(*s), wires, "test");
    EXPECT_EQ(
        "$version test (ends at #13) $end\n$timescale 1 us $end\n$scope module parallel_port $end\n"
        "$var wire 1 ! Strobe $end\n$var wire 1 \" D0 $end\n"
        "$var wire 1 # data [7] $end\n$var wire 1 $ data [6] $end\n$var wire 1 % data [5] $end\n"
        "$var wire 1 & data [4] $end\n$var wire 1 ' data [3] $end\n$var wire 1 ( data [2] $end\n"
        "$var wire 1 ) data [1] $end\n$var wire 1 * data [0] $end\n"
        "$upscope $end\n$enddefinitions $end\n"
        "#0\n$dumpvars\n1!\n0\"\n0#\n0$\n0%\n0&\n0'\n0(\n0)\n0*\n$end\n"
        "#5\n1\"\n1*\n0\"\n0*\n#12\n0!\n#13\n"
        "$comment end of dump $end\n",  // the closing mark: the file is whole
        vcd);
}

// Widths in the dump are the trace's to the microsecond, whatever the
// edges' times: never a microsecond less (the trace's VCD once moved an
// edge that followed another within a microsecond, and made a code of
// 2000.2 us read 1999).  Edge times in ns, and the widths read back from
// the file, in us.
TEST_F(SharedStateTest, VcdWidthsAreTheTracesWidths) {
    const struct {
        const char *name;
        std::vector<std::uint64_t> edges;  // D0 up, down, up, down ... (ns)
    } rows[] = {
        {"2000.2 us after an edge 300 ns before it", {1000000, 1000300, 3000500, 5000000}},
        {"codes of 2000.2 and 2000.3 us", {10000100, 12000300, 12000900, 14001200}},
        {"2000.2 us, its onset a microsecond's last ns", {1999999, 2000000, 2999999, 5000199}},
        {"codes of 2000.9 us either side of a microsecond", {7000001, 9000901, 9001000, 11001900}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        tarvik::sim::reset(s.get());
        tarvik::sim::port_out(s.get(), 0x80, 0, 500, 1);  // the trace's first record: nothing changes
        for (std::size_t i = 0; i < r.edges.size(); ++i) {
            tarvik::sim::port_out(s.get(), 0x378, static_cast<std::uint8_t>(i % 2 == 0 ? 1 : 0), r.edges[i], 1);
        }
        const std::string vcd = tarvik::sim::trace_to_vcd(tarvik::sim::read_trace(*s), {{2, "D0"}}, "test");
        // D0's edges as the file gives them: the time stamp before each of its changes.
        std::vector<std::uint64_t> at;
        std::uint64_t time = 0;
        bool body = false;
        std::size_t from = 0;
        while (from < vcd.size()) {
            const std::size_t end = vcd.find('\n', from);
            const std::string line = vcd.substr(from, end - from);
            from = end + 1;
            if (line == "$end") body = true;
            if (!body) continue;
            if (line[0] == '#') time = std::stoull(line.substr(1));
            if (line == "0!" || line == "1!") at.push_back(time);
        }
        ASSERT_EQ(r.edges.size(), at.size()) << vcd;
        for (std::size_t i = 1; i < at.size(); ++i) {
            const std::uint64_t trace_ns = r.edges[i] - r.edges[i - 1], file_us = at[i] - at[i - 1];
            EXPECT_GE(file_us, trace_ns / 1000) << i;     // never a microsecond less
            EXPECT_LE(file_us * 1000, trace_ns + 999) << i;  // nor one more
        }
    }
}

// A sampled history that begins unknown (no port answers at the base): the
// dump says x from #0, $dumpvars included, never the levels it never saw.
TEST_F(SharedStateTest, VcdOfAHistoryThatBeginsUnknownIsXFromTheStart) {
    tarvik::sim::Trace t;
    TraceRecord r = {};
    r.time_ns = 1000000;
    r.kind = TraceRecord::kUnknown;
    r.sequence = 1;
    t.records.push_back(r);
    r.time_ns = 5000000;
    r.kind = TraceRecord::kIn;
    r.pins = 0x1FE43;
    r.data = 0x21;
    r.sequence = 2;
    t.records.push_back(r);
    const std::string vcd = tarvik::sim::trace_to_vcd(t, {{1, "Strobe"}, {2, "D0"}}, "test");
    const std::size_t dump = vcd.find("$dumpvars\n");
    ASSERT_NE(std::string::npos, dump);
    EXPECT_EQ("$dumpvars\nx!\nx\"\nx#\nx$\nx%\nx&\nx'\nx(\nx)\nx*\n$end\n#4001\n1!\n1\"\n0#\n0$\n1%\n0&\n0'\n0(\n0)\n1*\n",
              vcd.substr(dump, vcd.find("#4002\n", dump) - dump));
}

// The starting values are the pins before the first record: after a reset
// or a clear, the first access that changes a pin is an edge, and the dump
// closes at the last record, not at the last change.
TEST_F(SharedStateTest, VcdStartsFromThePinsBeforeTheFirstRecord) {
    const std::vector<tarvik::sim::VcdWire> wires = {{1, "Strobe"}, {2, "D0"}};
    static const char kHeaderRest[] =
        "$timescale 1 us $end\n$scope module parallel_port $end\n"
        "$var wire 1 ! Strobe $end\n$var wire 1 \" D0 $end\n"
        "$var wire 1 # data [7] $end\n$var wire 1 $ data [6] $end\n$var wire 1 % data [5] $end\n"
        "$var wire 1 & data [4] $end\n$var wire 1 ' data [3] $end\n$var wire 1 ( data [2] $end\n"
        "$var wire 1 ) data [1] $end\n$var wire 1 * data [0] $end\n"
        "$upscope $end\n$enddefinitions $end\n";
    // (the $version names the last time stamp)
    const auto header = [](const char *end) {
        return std::string("$version test (ends at #") + end + ") $end\n" + kHeaderRest;
    };
    // sim reset; data 0xFF: every data bit rises at the first record.
    tarvik::sim::port_out(s.get(), 0x378, 0xFF, 3000, 1);
    tarvik::sim::port_out(s.get(), 0x80, 0x00, 40000, 1);  // 37 us later, nothing changes
    EXPECT_EQ(header("38") +
                  "#0\n$dumpvars\n1!\n0\"\n0#\n0$\n0%\n0&\n0'\n0(\n0)\n0*\n$end\n"
                  "#1\n1\"\n1#\n1$\n1%\n1&\n1'\n1(\n1)\n1*\n#38\n$comment end of dump $end\n",
              tarvik::sim::trace_to_vcd(tarvik::sim::read_trace(*s), wires, "test"));
    // trace --clear, then a Strobe pulse as the program's first act.
    tarvik::sim::clear_trace(s.get());
    tarvik::sim::port_out(s.get(), 0x37A, 0x05, 1000, 1);
    tarvik::sim::port_out(s.get(), 0x37A, 0x04, 6000, 1);
    EXPECT_EQ(header("7") +
                  "#0\n$dumpvars\n1!\n1\"\n1#\n1$\n1%\n1&\n1'\n1(\n1)\n1*\n$end\n"
                  "#1\n0!\n#6\n1!\n#7\n$comment end of dump $end\n",
              tarvik::sim::trace_to_vcd(tarvik::sim::read_trace(*s), wires, "test"));
    // An empty trace is the pins now, at time 0.
    tarvik::sim::clear_trace(s.get());
    EXPECT_EQ(header("0") +
                  "#0\n$dumpvars\n1!\n1\"\n1#\n1$\n1%\n1&\n1'\n1(\n1)\n1*\n$end\n$comment end of dump $end\n",
              tarvik::sim::trace_to_vcd(tarvik::sim::read_trace(*s), wires, "test"));
}

// sim trace --clear after a read, while a program goes on writing: the
// records read are cleared, the ones written since are kept, and the trace
// starts from the levels the last cleared record left (still in the ring),
// not from those before it.
TEST_F(SharedStateTest, AClearUpToARecordStartsFromTheLevelsItLeft) {
    tarvik::sim::port_out(s.get(), 0x378, 0x11, 100, 1);
    tarvik::sim::port_out(s.get(), 0x378, 0x22, 200, 1);
    const std::uint64_t end = tarvik::sim::read_trace(*s).end;  // read: two records
    tarvik::sim::port_out(s.get(), 0x378, 0x33, 300, 1);         // written since
    tarvik::sim::clear_trace_until(s.get(), end);
    const tarvik::sim::Trace t = tarvik::sim::read_trace(*s);
    ASSERT_EQ(1u, t.records.size());
    EXPECT_EQ(0x33, t.records[0].data);
    EXPECT_EQ(0x22, t.start_data);  // what the last cleared record left, not 0x00
    EXPECT_EQ(0x1FE45u, t.start_pins);  // pin 1, D1 (pin 3) and D5 (pin 7) high, and 10-17: 0x22 on the data pins
}

// After a clear, the next trace starts from the pins as they were at the
// clear, inputs driven and outputs set alike, not from the power-on state:
// Busy (pin 11) driven low, Ack (10) low, D3 (5) high, Strobe (1) set low.
TEST_F(SharedStateTest, AClearedTraceStartsFromThePinsAtTheClear) {
    const std::uint32_t power_on = tarvik::sim::pin_levels(*s);
    tarvik::sim::drive_pin(s.get(), 11, 0, 100, 2);
    tarvik::sim::drive_pin(s.get(), 10, 0, 200, 2);
    tarvik::sim::port_out(s.get(), 0x378, 0x08, 300, 1);
    tarvik::sim::port_out(s.get(), 0x37A, 0x05, 400, 1);  // Strobe's bit set: the pin low
    const std::uint32_t at_clear = tarvik::sim::pin_levels(*s);
    const std::uint32_t pin = [](int n) { return 1u << (n - 1); }(1);
    ASSERT_EQ(0u, at_clear & (1u << 10));  // Busy low
    ASSERT_EQ(0u, at_clear & (1u << 9));   // Ack low
    ASSERT_NE(0u, at_clear & (1u << 4));   // D3 high
    ASSERT_EQ(0u, at_clear & pin);         // Strobe low
    ASSERT_NE(power_on, at_clear);
    tarvik::sim::clear_trace(s.get());
    tarvik::sim::port_out(s.get(), 0x378, 0x09, 500, 1);
    const tarvik::sim::Trace t = tarvik::sim::read_trace(*s);
    EXPECT_EQ(at_clear, t.start_pins);
    EXPECT_EQ(0x08, t.start_data);
    ASSERT_EQ(1u, t.records.size());
    EXPECT_EQ(at_clear | (1u << 1), t.records[0].pins);  // D0 (pin 2) rose
}

// When the ring drops records, the start is what the newest dropped
// record left.
TEST_F(SharedStateTest, TheRingKeepsTheStateBeforeItsOldestRecord) {
    tarvik::sim::port_out(s.get(), 0x378, 0x5A, 0, 1);
    for (std::uint64_t i = 0; i < SharedState::kTraceCapacity; ++i) {
        tarvik::sim::port_out(s.get(), 0x80, 0x00, 10 + i, 1);  // writes that change no pin
    }
    const tarvik::sim::Trace t = tarvik::sim::read_trace(*s);
    EXPECT_EQ(1u, t.dropped);
    EXPECT_EQ(0x5A, t.start_data);
    EXPECT_EQ(0x1FE01u | (0x5Au << 1), t.start_pins);
}

// Reads change no pin: they are counted, and never push a write out of the
// ring; a bench that checks every access's order turns recording them on.
TEST_F(SharedStateTest, ReadsAreCountedNotRecorded) {
    tarvik::sim::port_out(s.get(), 0x378, 0x2A, 100, 1);
    for (std::uint64_t i = 0; i < 2 * SharedState::kTraceCapacity; ++i) {
        tarvik::sim::port_in(s.get(), 0x379, 200 + i, 1);  // an idle reader, for a long while
    }
    tarvik::sim::Trace t = tarvik::sim::read_trace(*s);
    ASSERT_EQ(1u, t.records.size());
    EXPECT_EQ(0u, t.dropped);
    EXPECT_EQ(0x2Au, t.records[0].data);
    EXPECT_EQ(2 * SharedState::kTraceCapacity, t.reads);
    s->record_reads = 1;
    EXPECT_EQ(0x7F, tarvik::sim::port_in(s.get(), 0x379, 999999, 3));
    t = tarvik::sim::read_trace(*s);
    ASSERT_EQ(2u, t.records.size());
    EXPECT_EQ(TraceRecord::kIn, t.records[1].kind);
    EXPECT_EQ(0x7Fu, t.records[1].value);
    EXPECT_EQ(2 * SharedState::kTraceCapacity + 1, t.reads);  // counted as well, whatever the switch
    s->record_reads = 0;
    tarvik::sim::port_in(s.get(), 0x379, 1000000, 3);
    t = tarvik::sim::read_trace(*s);
    EXPECT_EQ(2u, t.records.size());
    EXPECT_EQ(2 * SharedState::kTraceCapacity + 2, t.reads);
    tarvik::sim::reset(s.get());
    EXPECT_EQ(0u, tarvik::sim::read_trace(*s).reads);
    EXPECT_EQ(0u, s->record_reads);
}

// A writer killed between filling a slot and publishing it: in a full ring,
// the slot it was overwriting is the oldest record.  Readers leave the torn
// slot out and count it; the next write completes the slot properly.
// A reader that follows the trace (the board) reads each record once, past
// a clear, and is told how many of the records it had not read the ring lost.
TEST_F(SharedStateTest, AFollowingReaderGetsEachRecordOnceAndCountsTheLost) {
    for (std::uint64_t i = 0; i < 3; ++i) tarvik::sim::port_out(s.get(), 0x378, 1, 100 + i, 1);
    tarvik::sim::Trace t = tarvik::sim::read_trace_from(*s, 0);
    ASSERT_EQ(3u, t.records.size());
    EXPECT_EQ(3u, t.end);
    tarvik::sim::clear_trace(s.get());  // another program clears: the follower still gets what follows
    tarvik::sim::port_out(s.get(), 0x378, 2, 200, 1);
    t = tarvik::sim::read_trace_from(*s, 3);
    ASSERT_EQ(1u, t.records.size());
    EXPECT_EQ(200u, t.records[0].time_ns);
    EXPECT_EQ(0u, t.dropped);
    EXPECT_TRUE(tarvik::sim::read_trace_from(*s, 4).records.empty());
    // The ring overtakes a follower that stopped at 4: 10 of its records gone.
    const std::uint64_t n = SharedState::kTraceCapacity + 10;
    for (std::uint64_t i = 0; i < n; ++i) tarvik::sim::port_out(s.get(), 0x378, 3, 1000 + i, 1);
    t = tarvik::sim::read_trace_from(*s, 4);
    EXPECT_EQ(10u, t.dropped);
    ASSERT_EQ(SharedState::kTraceCapacity, t.records.size());
    EXPECT_EQ(1010u, t.records.front().time_ns);
    // A reset starts the count again: a follower ahead of it reads nothing.
    tarvik::sim::reset(s.get());
    t = tarvik::sim::read_trace_from(*s, 4);
    EXPECT_TRUE(t.records.empty());
    EXPECT_EQ(0u, t.end);
}

TEST_F(SharedStateTest, ATornRecordIsLeftOutAndCounted) {
    const std::uint64_t n = SharedState::kTraceCapacity;
    for (std::uint64_t i = 0; i < n; ++i) {
        tarvik::sim::port_out(s.get(), 0x378, static_cast<std::uint8_t>(i & 1), 1000 + i, 1);
    }
    // The next record's slot, half written: its sequence cleared, its time
    // the newest, its pins all low; the count not advanced.
    TraceRecord &slot = s->trace[n % SharedState::kTraceCapacity];
    slot.sequence = 0;
    slot.time_ns = 0xFFFFFFFFFFFFFFF0ull;
    slot.pins = 0;
    tarvik::sim::Trace t = tarvik::sim::read_trace(*s);
    EXPECT_EQ(1u, t.torn);
    ASSERT_EQ(n - 1, t.records.size());
    EXPECT_EQ(1001u, t.records.front().time_ns);
    EXPECT_EQ(1000 + n - 1, t.records.back().time_ns);  // the span stays the run's
    for (const TraceRecord &r : t.records) ASSERT_LT(r.time_ns, 1000 + n);
    // The writer that takes over the lock writes that slot again, whole.
    tarvik::sim::port_out(s.get(), 0x378, 0x00, 5000000, 2);
    t = tarvik::sim::read_trace(*s);
    EXPECT_EQ(0u, t.torn);
    EXPECT_EQ(1u, t.dropped);
    EXPECT_EQ(5000000u, t.records.back().time_ns);
}

// A state found in another start of Windows, or with times later than now,
// starts a new trace, the pins keeping their levels; one of this start is
// taken up as it is.  Times: boot estimates in ms since 1601, the counter in ns.
TEST_F(SharedStateTest, AStateOfAnotherStartOfWindowsStartsANewTrace) {
    const std::uint64_t boot = 13400000000000ull;  // a start in 2025
    const std::uint32_t reported = 1340000000u;  // as Windows reports it, in s (low 32 bits)
    const struct {
        const char *name;
        std::uint64_t boot_ms;
        std::uint64_t now_ns;
        const char *why;  // "" when the trace is kept
        std::uint32_t first_reported = 0, now_reported = 0;  // 0: not known
    } rows[] = {
        {"the same start, later", boot, 60000000000ull, ""},
        {"the same start, the clock set 29 s back", boot - 29000, 60000000000ull, ""},
        {"another start, 10 minutes on", boot + 600000, 60000000000ull, "it was taken up in another start of Windows"},
        {"another start, 31 s on", boot + 31000, 60000000000ull, "it was taken up in another start of Windows"},
        {"the clock set 40 s back", boot - 40000, 60000000000ull, "it was taken up in another start of Windows"},
        {"within the tolerance, the counter went back", boot + 1000, 20000000000ull,
         "its times are later than now"},
        // With the start as Windows reports it: a restart of any length is
        // seen, a setting of the clock is not one.
        {"down 12 s and up 13 s: a start 22 s on", boot + 22000, 60000000000ull,
         "it was taken up in another start of Windows", reported, reported + 22},
        {"another start 3 s on", boot + 3000, 60000000000ull, "it was taken up in another start of Windows", reported,
         reported + 3},
        {"the same reported start, the clock set an hour on", boot + 3600000, 60000000000ull, "", reported, reported},
        {"the same reported start to the second", boot + 1000, 60000000000ull, "", reported, reported + 1},
        {"another reported start, the counter running on (Wine's server restarted)", boot + 300, 60000000000ull, "",
         reported, reported + 40},
        {"a reported start on one side only", boot + 20000, 60000000000ull, "", reported, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        tarvik::sim::reset(s.get());
        EXPECT_EQ("", tarvik::sim::take_up(s.get(), tarvik::sim::BootMark(boot, r.first_reported), 10000000000ull));
        tarvik::sim::port_out(s.get(), 0x378, 0x21, 30000000000ull, 1);  // a code at 30 s
        const std::uint32_t pins = tarvik::sim::pin_levels(*s);
        const std::string why = tarvik::sim::take_up(s.get(), tarvik::sim::BootMark(r.boot_ms, r.now_reported), r.now_ns);
        EXPECT_EQ(0u, why.find(r.why)) << why;
        EXPECT_EQ(*r.why == '\0', why.empty());
        const tarvik::sim::Trace t = tarvik::sim::read_trace(*s, r.now_ns);
        EXPECT_EQ(*r.why == '\0' ? 1u : 0u, t.records.size());
        EXPECT_EQ(0u, t.mistimed);
        EXPECT_EQ(0x1FE43u, pins);  // pin 1, D0 and D5, and 10-17 high
        EXPECT_EQ(pins, tarvik::sim::pin_levels(*s));
        if (*r.why != '\0') {
            EXPECT_EQ(pins, t.start_pins);  // the new trace starts from them
        }
        EXPECT_EQ(0x21, tarvik::sim::port_in(s.get(), 0x378, r.now_ns, 1));
    }
}

// Readers leave out a record whose time cannot be, and count it: before the
// time base, before the record ahead of it, later than now.
TEST_F(SharedStateTest, ARecordWhoseTimeCannotBeIsLeftOutAndCounted) {
    const std::uint64_t base = 5000000000ull, now = 9000000000ull;
    const struct {
        const char *name;
        std::uint64_t second_time;  // of three records at 6, ?, 7 s
        std::uint64_t kept;
    } rows[] = {
        {"in order", 6500000000ull, 3},
        {"zero", 0, 2},
        {"2^64 - 16", 0xFFFFFFFFFFFFFFF0ull, 2},  // and the one after it is then fine
        {"before the time base", 4000000000ull, 2},
        {"later than now", 9500000000ull, 2},
        {"back before the first", 5500000000ull, 2},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        tarvik::sim::reset(s.get());
        tarvik::sim::take_up(s.get(), 13400000000000ull, base);
        tarvik::sim::port_out(s.get(), 0x378, 1, 6000000000ull, 1);
        tarvik::sim::port_out(s.get(), 0x378, 0, r.second_time, 1);
        tarvik::sim::port_out(s.get(), 0x378, 2, 7000000000ull, 1);
        const tarvik::sim::Trace t = tarvik::sim::read_trace(*s, now);
        EXPECT_EQ(r.kept, t.records.size());
        EXPECT_EQ(3 - r.kept, t.mistimed);
        for (const TraceRecord &rec : t.records) {
            EXPECT_GE(rec.time_ns, base);
            EXPECT_LE(rec.time_ns, now);
        }
        EXPECT_EQ("", t.counter_problem);
    }
}

// The records counted agree with the ring: a torn slot in a ring not yet
// full, or more than one, means the count is wrong, and the reader says
// which counter and its value.
TEST_F(SharedStateTest, ACountOfRecordsNeverWrittenIsNamed) {
    for (std::uint64_t i = 0; i < 4; ++i) tarvik::sim::port_out(s.get(), 0x378, 1, 100 + i, 1);
    EXPECT_EQ("", tarvik::sim::read_trace(*s).counter_problem);
    s->trace_written = 200;
    const tarvik::sim::Trace t = tarvik::sim::read_trace(*s);
    EXPECT_EQ(4u, t.records.size());
    EXPECT_EQ("trace_written is 200, but 196 of the slots it counts hold no whole record", t.counter_problem);
}

// A count lowered below the records written would hide the newest: the
// reader says so, and the run is not clean.
TEST_F(SharedStateTest, ACountThatHidesRecordsIsNamed) {
    for (std::uint64_t i = 0; i < 4; ++i) tarvik::sim::port_out(s.get(), 0x378, static_cast<std::uint8_t>(i), 100 + i, 1);
    s->trace_written = 2;
    const tarvik::sim::Trace t = tarvik::sim::read_trace(*s);
    EXPECT_EQ(2u, t.records.size());
    EXPECT_EQ("trace_written is 2, but the ring holds record 3 after it", t.counter_problem);
    // A ring that went round: the slot after the count holds an older lap's record, no problem.
    tarvik::sim::reset(s.get());
    for (std::uint64_t i = 0; i < SharedState::kTraceCapacity + 3; ++i) tarvik::sim::port_out(s.get(), 0x378, 1, 100 + i, 1);
    EXPECT_EQ("", tarvik::sim::read_trace(*s).counter_problem);
}

TEST_F(SharedStateTest, AStateThatDoesNotCheckOutIsNamed) {
    EXPECT_EQ("", tarvik::sim::check_shared_state(*s));
    EXPECT_FALSE(tarvik::sim::is_blank(*s));
    const struct {
        const char *name;
        void (*spoil)(SharedState *);
        const char *problem;
    } rows[] = {
        {"random bytes", [](SharedState *x) { x->magic = 0x12345678; }, "it does not start with the simulated PC's mark"},
        {"an older layout", [](SharedState *x) { x->version = 2; }, "its layout is version 2, and this program's is 4"},
        {"a newer layout", [](SharedState *x) { x->version = 5; }, "its layout is version 5, and this program's is 4"},
        {"another size", [](SharedState *x) { x->size = 100; }, "its layout is 100 bytes, and this program's "},
        {"a switch not 0 or 1", [](SharedState *x) { x->driver_present = 7; }, "its field driver_present holds 7, not 0 or 1"},
        {"reads recorded, neither on nor off", [](SharedState *x) { x->record_reads = 2; },
         "its field record_reads holds 2, not 0 or 1"},
        // Bools as the bytes the file holds (a bool of another value is none).
        {"the plug's byte 0x55", [](SharedState *x) {
             reinterpret_cast<unsigned char *>(&x->port)[offsetof(tarvik::sim::ParallelPort::State, plugged)] = 0x55;
         }, "its field plugged holds 85, not 0 or 1"},
        {"a broken wire's byte 93", [](SharedState *x) {
             reinterpret_cast<unsigned char *>(&x->port)[offsetof(tarvik::sim::ParallelPort::State, broken) + 2] = 93;
         }, "its field broken[2] holds 93, not 0 or 1"},
        {"an input driven at 5", [](SharedState *x) { x->port.driven[11] = 5; },
         "its field driven[11] holds 5, where -1 (released), 0 or 1 can be"},
        {"an output driven by a device", [](SharedState *x) { x->port.driven[2] = 1; },
         "its field driven[2] holds 1, where only -1 (no device drives an output) can be"},
        {"a wire to no input", [](SharedState *x) { x->port.input_of[1] = 3; },
         "its field input_of[1] holds 3, which is no input pin of the plug"},
        {"start levels of more than 17 pins", [](SharedState *x) { x->trace_start_pins = 1u << 17; },
         "its field trace_start_pins holds 131072, more than 17 pins"},
        {"records written past all reason", [](SharedState *x) { x->trace_written = ~0ull; },
         "its counter trace_written is out of range (18446744073709551615)"},
        {"reads past all reason", [](SharedState *x) { x->reads = ~0ull; },
         "its counter reads is out of range (18446744073709551615)"},
        {"the start past the end", [](SharedState *x) { x->trace_first = x->trace_written + 1; },
         "its counters are out of range (the trace starts at record 1 of 0)"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        tarvik::sim::reset(s.get());
        r.spoil(s.get());
        const std::string problem = tarvik::sim::check_shared_state(*s);
        EXPECT_EQ(0u, problem.find(r.problem)) << problem;
        tarvik::sim::reset(s.get());
        EXPECT_EQ("", tarvik::sim::check_shared_state(*s));
    }
    std::unique_ptr<SharedState> blank(new SharedState());
    EXPECT_TRUE(tarvik::sim::is_blank(*blank));
}

}  // namespace
