// The 41 line operations, at every test level.  Expectations are stated
// as electrical pin levels of the simulated port (sim/parallel_port.h) and
// as the register bytes of the port's standard layout, not taken from the
// library's line table.
#include <map>
#include <memory>

#include "lines/lines.h"
#include "parallel_port.h"
#include "rig.h"
#include "together.h"

using tarvik::sim::Event;
using tarvik::sim::ParallelPort;

namespace {

// The register offsets count from here: data at 0x378, status at 0x379, control at 0x37A.
constexpr unsigned kBase = 0x378;

typedef int(TARVIK_CALL *LineOp)(unsigned int);

// The connector: each line's pin, by the port's standard pinout.
struct OutputLine {
    const char *name;
    int pin;
    // These are pointers to members of Exports, not function addresses, so one static table serves
    // each level: lib.*l.on picks the function out of whatever table that level filled.
    LineOp Exports::*on;
    LineOp Exports::*off;
    LineOp Exports::*read;
};
const OutputLine kOutputs[] = {
    {"Strobe", 1, &Exports::Strobe_On, &Exports::Strobe_Off, &Exports::Read_Strobe},
    {"D0", 2, &Exports::D0_On, &Exports::D0_Off, &Exports::Read_D0},
    {"D1", 3, &Exports::D1_On, &Exports::D1_Off, &Exports::Read_D1},
    {"D2", 4, &Exports::D2_On, &Exports::D2_Off, &Exports::Read_D2},
    {"D3", 5, &Exports::D3_On, &Exports::D3_Off, &Exports::Read_D3},
    {"D4", 6, &Exports::D4_On, &Exports::D4_Off, &Exports::Read_D4},
    {"D5", 7, &Exports::D5_On, &Exports::D5_Off, &Exports::Read_D5},
    {"D6", 8, &Exports::D6_On, &Exports::D6_Off, &Exports::Read_D6},
    {"D7", 9, &Exports::D7_On, &Exports::D7_Off, &Exports::Read_D7},
    {"Autofeed", 14, &Exports::Autofeed_On, &Exports::Autofeed_Off, &Exports::Read_Autofeed},
    {"Init", 16, &Exports::Init_On, &Exports::Init_Off, &Exports::Read_Init},
    {"Select_In", 17, &Exports::Select_In_On, &Exports::Select_In_Off, &Exports::Read_Select_In},
};

struct InputLine {
    const char *name;
    int pin;
    LineOp Exports::*read;
};
const InputLine kInputs[] = {
    {"Ack", 10, &Exports::Read_Ack},       {"Busy", 11, &Exports::Read_Busy},
    {"Pe", 12, &Exports::Read_Pe},         {"Select", 13, &Exports::Read_Select},
    {"Error", 15, &Exports::Read_Error},
};

// Every line export, for the cases that hold for all 41.
std::vector<std::pair<std::string, LineOp>> all_line_ops(const Exports &lib) {
    // Twelve outputs give three operations each and five inputs give one: 36 + 5 = 41. The names
    // matter too, since a caller tells readers from setters by the "Read_" prefix.
    std::vector<std::pair<std::string, LineOp>> ops;
    for (const OutputLine &l : kOutputs) {
        ops.emplace_back(std::string(l.name) + "_On", lib.*l.on);
        ops.emplace_back(std::string(l.name) + "_Off", lib.*l.off);
        ops.emplace_back(std::string("Read_") + l.name, lib.*l.read);
    }
    for (const InputLine &l : kInputs) ops.emplace_back(std::string("Read_") + l.name, lib.*l.read);
    return ops;
}

// A snapshot of the connector in pin order. Callers find pin n at index n - 1, which relies on the
// first pin being 1.
std::vector<bool> pin_levels(const ParallelPort &port) {
    std::vector<bool> levels;
    for (int pin = ParallelPort::kFirstPin; pin <= ParallelPort::kLastPin; ++pin) {
        levels.push_back(port.pin(pin));
    }
    return levels;
}

// A test with a parallel port at kBase.
class PortTest : public LibraryTest {
protected:
    // The base SetUp comes first because it installs the machine that the port then joins. The
    // machine is given the port's address, and the port, being a fixture member, lasts until after
    // TearDown.
    void SetUp() override {
        LibraryTest::SetUp();
        machine.attach(&port);
    }
    ParallelPort port{kBase};
};

}  // namespace

// The library's line table names the same pins and directions as the
// connector above (the documentation and the tool print its pin column).
TEST(LineTable, AgreesWithTheConnector) {
    // Maps keyed by name make the comparison independent of row order, while a line missing from
    // either side, or an extra one, still fails it.
    std::map<std::string, std::pair<int, bool>> connector;
    for (const OutputLine &l : kOutputs) connector[l.name] = {l.pin, true};
    for (const InputLine &l : kInputs) connector[l.name] = {l.pin, false};
    std::map<std::string, std::pair<int, bool>> table;
    for (const tarvik::lines::Line &l : tarvik::lines::kLines) table[l.name] = {l.pin, l.output};
    EXPECT_EQ(connector, table);
    // The direction is also checked against the simulated port, which does not depend on the
    // connector tables above.
    for (const tarvik::lines::Line &l : tarvik::lines::kLines) {
        EXPECT_EQ(l.output, ParallelPort::is_output(l.pin)) << l.name;
    }
}

using Lines = PortTest;

TEST_F(Lines, EveryOutputDrivesItsPinAndReadsItBack) {
    for (const OutputLine &l : kOutputs) {
        // High, low, high makes the pin both rise and fall whatever level it starts at.
        for (bool high : {true, false, true}) {
            SCOPED_TRACE(testing::Message() << l.name << (high ? "_On" : "_Off"));
            // The snapshot is taken before the call and altered in one place, so a setter that
            // disturbs another pin fails the comparison. For Autofeed, pin 14, the altered element
            // is index 13.
            std::vector<bool> expected = pin_levels(port);
            expected[l.pin - 1] = high;
            EXPECT_EQ(0, (lib.*(high ? l.on : l.off))(kBase));
            EXPECT_EQ(expected, pin_levels(port));
            EXPECT_EQ(high ? 1 : 0, (lib.*l.read)(kBase));
        }
    }
    EXPECT_EQ("", TakeStdout());
}

TEST_F(Lines, EveryInputReadsItsPinAsZeroOrOne) {
    for (const InputLine &l : kInputs) {
        for (bool high : {false, true}) {
            SCOPED_TRACE(testing::Message() << l.name << " pin " << l.pin << (high ? " high" : " low"));
            // The other inputs get the opposite level, so a reader that looks at the wrong status
            // bit returns the wrong answer. This loop also drives the tested pin, so the line
            // after it has to come second.
            for (const InputLine &other : kInputs) port.drive(other.pin, !high);
            port.drive(l.pin, high);
            EXPECT_EQ(high ? 1 : 0, (lib.*l.read)(kBase));
            for (const InputLine &other : kInputs) {
                if (other.pin != l.pin) {
                    EXPECT_EQ(high ? 0 : 1, (lib.*other.read)(kBase));
                }
            }
        }
    }
}

TEST_F(Lines, RegisterBytesOfTheStandardLayout) {
    // (register offset, byte it reads, operation, byte written or -1, result)
    struct Case {
        const char *what;
        unsigned offset;
        unsigned before;
        LineOp Exports::*op;
        // Negative means that no write is expected. Zero cannot serve for that, because 0x00 is a
        // byte that Init_Off really writes.
        int written;
        int result;
    };
    // Strobe, Autofeed and Select_In are inverted control bits 0, 1 and 3; Init is plain bit 2.
    // Hence 0x0B stands for four low pins and 0x04 for four high ones. Strobe_On clears its bit,
    // 0x0B to 0x0A, while Init_On sets its own, 0x0B to 0x0F. In the status register Busy is the
    // inverted bit 7, so 0x78 reads as five high pins and 0x80 as five low ones.
    const Case cases[] = {
        {"Read_Strobe", 2, 0x0B, &Exports::Read_Strobe, -1, 0},
        {"Read_Autofeed", 2, 0x0B, &Exports::Read_Autofeed, -1, 0},
        {"Read_Init", 2, 0x0B, &Exports::Read_Init, -1, 0},
        {"Read_Select_In", 2, 0x0B, &Exports::Read_Select_In, -1, 0},
        {"Strobe_On", 2, 0x0B, &Exports::Strobe_On, 0x0A, 0},
        {"Autofeed_On", 2, 0x0B, &Exports::Autofeed_On, 0x09, 0},
        {"Init_On", 2, 0x0B, &Exports::Init_On, 0x0F, 0},
        {"Select_In_On", 2, 0x0B, &Exports::Select_In_On, 0x03, 0},
        {"Strobe_Off", 2, 0x04, &Exports::Strobe_Off, 0x05, 0},
        {"Init_Off", 2, 0x04, &Exports::Init_Off, 0x00, 0},
        {"Read_Strobe", 2, 0x04, &Exports::Read_Strobe, -1, 1},
        {"Read_Autofeed", 2, 0x04, &Exports::Read_Autofeed, -1, 1},
        {"Read_Init", 2, 0x04, &Exports::Read_Init, -1, 1},
        {"Read_Select_In", 2, 0x04, &Exports::Read_Select_In, -1, 1},
        {"Read_Busy", 1, 0x78, &Exports::Read_Busy, -1, 1},
        {"Read_Ack", 1, 0x78, &Exports::Read_Ack, -1, 1},
        {"Read_Pe", 1, 0x78, &Exports::Read_Pe, -1, 1},
        {"Read_Select", 1, 0x78, &Exports::Read_Select, -1, 1},
        {"Read_Error", 1, 0x78, &Exports::Read_Error, -1, 1},
        {"Read_Busy", 1, 0x80, &Exports::Read_Busy, -1, 0},
        {"Read_Ack", 1, 0x80, &Exports::Read_Ack, -1, 0},
        {"Read_Pe", 1, 0x80, &Exports::Read_Pe, -1, 0},
        {"Read_Select", 1, 0x80, &Exports::Read_Select, -1, 0},
        {"Read_Error", 1, 0x80, &Exports::Read_Error, -1, 0},
        {"D7_On", 0, 0x00, &Exports::D7_On, 0x80, 0},
        {"D0_Off", 0, 0xFF, &Exports::D0_Off, 0xFE, 0},
        {"Read_D3", 0, 0x08, &Exports::Read_D3, -1, 1},
        // Already at the wanted level: the register is still written.
        {"D0_On", 0, 0x01, &Exports::D0_On, 0x01, 0},
        {"Strobe_On", 2, 0x04, &Exports::Strobe_On, 0x04, 0},
        {"Init_Off", 2, 0x00, &Exports::Init_Off, 0x00, 0},
    };
    // These cases need exact register bytes, so the wired port is taken off and set_port supplies
    // them.
    machine.detach(&port);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " on 0x" << std::hex << c.before);
        const unsigned address = kBase + c.offset;
        machine.set_port(static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(c.before));
        // The log still holds the previous case's accesses, and the comparison below is with the
        // whole list.
        machine.clear_events();
        EXPECT_EQ(c.result, (lib.*c.op)(kBase));
        std::vector<PortAccess> expected{In(address, c.before)};
        // A setter is one read followed by one write to the same address; a reader stops after the
        // read.
        if (c.written >= 0) expected.push_back(Out(address, static_cast<unsigned>(c.written)));
        EXPECT_EQ(expected, PortAccesses());
    }
}

TEST_F(Lines, SetterChecksTwiceAndClosesBeforeTouchingThePort) {
    if (!rig::abilities().sees_device_opens) GTEST_SKIP() << "this level does not see device opens";
    EXPECT_EQ(0, lib.Select_In_Off(kBase));
    std::vector<Event::Kind> kinds;
    for (const Event &e : machine.events()) kinds.push_back(e.kind);
    // The first open and close are the setter's own check, the second pair belongs to the Modify
    // primitive it calls. Both handles are closed again before the register is read and written.
    EXPECT_EQ((std::vector<Event::Kind>{Event::kOpen, Event::kClose, Event::kOpen, Event::kClose,
                                        Event::kIn, Event::kOut}),
              kinds);
    machine.clear_events();
    EXPECT_EQ(0, lib.Read_Select_In(kBase));
    // A reader does not go through a second checking call, so it opens the device once.
    EXPECT_EQ(1u, Count(Event::kOpen));
    EXPECT_EQ(1u, Count(Event::kIn));
    EXPECT_EQ(0u, machine.open_handle_count());
}

TEST_F(Lines, BaseWrapsWithin16BitsAndIgnoresHighBits) {
    machine.detach(&port);
    machine.set_port(0x0000, 0x78);  // status of base 0xFFFF
    machine.set_port(0x0001, 0x04);  // control of base 0xFFFF
    machine.set_port(0x0378, 0x01);
    // 0xFFFF + 1 wraps to 0x0000 for status, and 0xFFFF + 2 to 0x0001 for control. Busy is
    // inverted, so its clear bit in 0x78 reads as 1, and Strobe_Off sets bit 0, turning 0x04 into
    // 0x05.
    EXPECT_EQ(1, lib.Read_Busy(0xFFFF));
    EXPECT_EQ(0, lib.Strobe_Off(0xFFFF));
    // The upper half of the argument is dropped: 0xABCD0378 and 0x00010378 both reach 0x0378,
    // where D1_On turns 0x01 into 0x03.
    EXPECT_EQ(1, lib.Read_D0(0xABCD0378u));
    EXPECT_EQ(0, lib.D1_On(0x00010378u));
    EXPECT_EQ((std::vector<PortAccess>{In(0x0000, 0x78), In(0x0001, 0x04), Out(0x0001, 0x05),
                                       In(0x0378, 0x01), In(0x0378, 0x01), Out(0x0378, 0x03)}),
              PortAccesses());
}

TEST_F(Lines, MissingDriverFailsEveryLineOperationOnce) {
    machine.set_driver_present(false);
    for (const auto &op : all_line_ops(lib)) {
        SCOPED_TRACE(op.first);
        machine.clear_events();
        EXPECT_EQ(-1, op.second(kBase));
        // TakeStdout restarts the capture, so each pass sees the text of one call. A setter that
        // carried on after its own failed check would print the line twice.
        EXPECT_EQ(kMessage, TakeStdout()) << "a setter must not reach the Modify primitive";
        if (rig::abilities().sees_device_opens) {
            // A failed open is logged as an open too, so one event here means one attempt.
            EXPECT_EQ(1u, Count(Event::kOpen));
        }
        EXPECT_TRUE(PortAccesses().empty());
    }
}

// The driver goes away between a setter's own check and the one inside the
// Modify primitive: the setter reports the failure rather than success.
TEST_F(Lines, SetterPassesOnTheNestedFailure) {
    if (!rig::abilities().loses_the_driver_within_a_call) {
        GTEST_SKIP() << "this level cannot lose the driver between two checks";
    }
    for (const auto &op : all_line_ops(lib)) {
        // Readers check once, so they have no second check that could fail.
        if (op.first.compare(0, 5, "Read_") == 0) continue;
        SCOPED_TRACE(op.first);
        // One open succeeds and the next fails. This is armed anew in each pass because the
        // previous setter has used it up.
        machine.lose_driver_after(1);
        machine.clear_events();
        EXPECT_EQ(-1, op.second(kBase));
        EXPECT_EQ(kMessage, TakeStdout());
        // Two attempts but one close: the first open gave a handle that was closed, the second
        // gave none. The message therefore comes from the nested check alone.
        EXPECT_EQ(2u, Count(Event::kOpen));
        EXPECT_EQ(1u, Count(Event::kClose));
        EXPECT_TRUE(PortAccesses().empty());
    }
}

// Threads on different ports, each with its own wired-up port, at once.
TEST_F(Lines, ThreadsOnDifferentPortsDoNotDisturbEachOther) {
    // Where the level has one port, tests/sim/cross_process.sh runs
    // processes and threads on it at once instead.
    if (!rig::abilities().several_ports) GTEST_SKIP() << "this level has one parallel port";
    // 0x378 is among the bases below, so the fixture's port has to make way for the new one at
    // that address.
    machine.detach(&port);
    const unsigned bases[] = {0x278, 0x378, 0x3BC, 0xBC00};
    // The machine keeps the raw addresses passed to attach. Holding the ports by pointer keeps
    // those addresses valid when the vector grows.
    std::vector<std::unique_ptr<ParallelPort>> ports;
    for (unsigned base : bases) {
        ports.emplace_back(new ParallelPort(static_cast<std::uint16_t>(base)));
        ports.back()->plug_loopback(true);
        machine.attach(ports.back().get());
    }
    constexpr int kRounds = 50;
    // Each thread counts in its own element, so no lock is needed, and the counts are checked
    // after the threads have ended.
    std::vector<int> failures(ports.size(), 0);
    RunTogether(ports.size(), [&](std::size_t t) {
        const unsigned base = bases[t];
        for (int i = 0; i < kRounds; ++i) {
            // Adding the thread index puts neighbours in opposite phase: in round 0 thread 0
            // drives low and thread 1 high, so a mix-up between ports can show as a wrong level.
            const bool high = ((i + static_cast<int>(t)) & 1) != 0;
            // D0 (pin 2) is wired to Error (pin 15) by the loopback plug.
            if ((high ? lib.D0_On(base) : lib.D0_Off(base)) != 0) ++failures[t];
            if (lib.Read_D0(base) != (high ? 1 : 0)) ++failures[t];
            if (lib.Read_Error(base) != (high ? 1 : 0)) ++failures[t];
        }
    });
    for (std::size_t t = 0; t < ports.size(); ++t) EXPECT_EQ(0, failures[t]) << "port " << bases[t];
    // Each round: a setter (2 opens) and two readers (1 each).
    const std::size_t opens = ports.size() * kRounds * 4;
    // With four ports and 50 rounds this is 4 * 50 * 4 = 800 opens, each matched by a close.
    EXPECT_EQ(opens, Count(Event::kOpen));
    EXPECT_EQ(opens, Count(Event::kClose));
    EXPECT_EQ(0u, machine.open_handle_count());
    // The ports are local and are destroyed before the fixture's machine, so it must let go of
    // them first.
    for (auto &p : ports) machine.detach(p.get());
    EXPECT_EQ("", TakeStdout());
}
