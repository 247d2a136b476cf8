// The driver check and the byte-wide primitives, at every test level.
#include <functional>

#include "rig.h"

using tarvik::sim::Event;

namespace {

constexpr unsigned kPort = 0x378;

struct PortCall {
    const char *name;
    // Takes the exports as an argument, so the table can be built statically and run against
    // whichever functions the level supplies.
    std::function<int(const Exports &)> call;
};

// Every export that touches a port, called on kPort.
const PortCall kPortCalls[] = {
    {"Write_Port_Bit", [](const Exports &l) { return l.Write_Port_Bit(kPort, 0x5A); }},
    {"Read_Port_Bit", [](const Exports &l) { return l.Read_Port_Bit(kPort); }},
    {"Modify_Port_Bit_Off", [](const Exports &l) { return l.Modify_Port_Bit_Off(kPort, 0x01); }},
    {"Modify_Port_Bit_On", [](const Exports &l) { return l.Modify_Port_Bit_On(kPort, 0x01); }},
};

}  // namespace

using DriverCheck = LibraryTest;

TEST_F(DriverCheck, MissingDriverFailsWithOneMessageAndNoPortAccess) {
    for (const PortCall &c : kPortCalls) {
        SCOPED_TRACE(c.name);
        machine.set_driver_present(false);
        machine.clear_events();
        EXPECT_EQ(-1, c.call(lib));
        EXPECT_EQ(kMessage, TakeStdout());
        EXPECT_TRUE(PortAccesses().empty());
        if (rig::abilities().sees_device_opens) {
            EXPECT_EQ(1u, Count(Event::kOpen));
            // The open failed, so there is no handle to close.
            EXPECT_EQ(0u, Count(Event::kClose));
        }
    }
}

TEST_F(DriverCheck, EveryFailingCallWritesTheMessageAgain) {
    machine.set_driver_present(false);
    EXPECT_EQ(-1, lib.Write_Port_Bit(kPort, 1));
    EXPECT_EQ(-1, lib.Read_Port_Bit(kPort));
    // Two failures give two lines: the message is not held back after its first appearance.
    EXPECT_EQ(kMessage + kMessage, TakeStdout());
}

TEST_F(DriverCheck, DeviceIsOpenedAndClosedBeforeThePortIsTouched) {
    if (!rig::abilities().sees_device_opens) GTEST_SKIP() << "this level does not see device opens";
    for (const PortCall &c : kPortCalls) {
        SCOPED_TRACE(c.name);
        machine.clear_events();
        // Success is not 0 for each of these calls, since Read_Port_Bit returns the port's byte.
        // What they share is that -1 means failure.
        EXPECT_NE(-1, c.call(lib));
        const auto events = machine.events();
        // Stops the test here if the log is too short, because the next lines index into it. Three
        // is the least: open, close and one access; the Modify calls make two accesses.
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(Event::kOpen, events[0].kind);
        EXPECT_EQ("\\\\.\\giveio", events[0].open.path);
        EXPECT_EQ(Event::kClose, events[1].kind);
        // The handle that is closed must be the one that was just opened.
        EXPECT_EQ(events[0].handle, events[1].handle);
        for (std::size_t i = 2; i < events.size(); ++i) {
            EXPECT_TRUE(events[i].kind == Event::kIn || events[i].kind == Event::kOut);
        }
        EXPECT_EQ(0u, machine.open_handle_count());
    }
    EXPECT_EQ("", TakeStdout());
}

using Primitives = LibraryTest;

TEST_F(Primitives, OnlyTheLowBitsOfPortValueAndMaskCount) {
    machine.set_port(0x379, 0x42);
    machine.set_port(0x280, 0x10);
    // Ports are cut to 16 bits, values and masks to 8. So 0x15A is written as 0x5A, mask 0x301
    // acts as 0x01 and turns 0x10 into 0x11, and mask 0xF10 acts as 0x10 and turns 0x11 into 0x01.
    EXPECT_EQ(0, lib.Write_Port_Bit(0xABCD0378u, 0x15A));
    EXPECT_EQ(0x42, lib.Read_Port_Bit(0x12340379u));
    EXPECT_EQ(0, lib.Modify_Port_Bit_On(0xFFFF0280u, 0x301));
    EXPECT_EQ(0, lib.Modify_Port_Bit_Off(0x00010280u, 0xF10));
    EXPECT_EQ((std::vector<PortAccess>{Out(0x378, 0x5A), In(0x379, 0x42), In(0x280, 0x10),
                                       Out(0x280, 0x11), In(0x280, 0x11), Out(0x280, 0x01)}),
              PortAccesses());
}

TEST_F(Primitives, ReadReturnsTheByteZeroExtended) {
    // 0x80 and 0xFF have the top bit set. Sign extension would return them as -128 and -1, and the
    // latter could not be told from a missing driver.
    for (unsigned byte : {0x00u, 0x5Au, 0x80u, 0xFFu}) {
        machine.set_port(kPort, static_cast<std::uint8_t>(byte));
        EXPECT_EQ(static_cast<int>(byte), lib.Read_Port_Bit(kPort));
    }
}

TEST_F(Primitives, ModifyReadsOnceAndWritesOnceEvenWhenNothingChanges) {
    struct Case {
        bool on;
        unsigned before;
        unsigned mask;
        unsigned written;
    };
    // On gives before | mask and Off gives before & ~mask, with the mask cut to 8 bits: 0x0F with
    // mask 0x04 off is 0x0B. Rows with an empty mask, or a bit already at the wanted level, still
    // expect the write.
    const Case cases[] = {
        {true, 0x3C, 0x00, 0x3C},  {true, 0x01, 0x80, 0x81},  {true, 0x81, 0x80, 0x81},
        {true, 0x00, 0x1FF, 0xFF}, {false, 0xFF, 0x1FF, 0x00}, {false, 0x0F, 0x04, 0x0B},
        {false, 0x0B, 0x04, 0x0B}, {false, 0xA5, 0x00, 0xA5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.on ? "On" : "Off") << " before=" << c.before
                                        << " mask=" << c.mask);
        machine.set_port(kPort, static_cast<std::uint8_t>(c.before));
        machine.clear_events();
        const int result = c.on ? lib.Modify_Port_Bit_On(kPort, c.mask)
                                : lib.Modify_Port_Bit_Off(kPort, c.mask);
        EXPECT_EQ(0, result);
        EXPECT_EQ((std::vector<PortAccess>{In(kPort, c.before), Out(kPort, c.written)}),
                  PortAccesses());
    }
}

using Probe = LibraryTest;

TEST_F(Probe, AnswersWithoutWritingOrTouchingAPort) {
    const bool opens = rig::abilities().sees_device_opens;
    // The probe answers 0 when the driver is there and 1 when it is not, without the -1 and the
    // message of the port calls.
    EXPECT_EQ(0, lib.Test_Tarvik());
    if (opens) {
        EXPECT_EQ(1u, Count(Event::kOpen));
        EXPECT_EQ(1u, Count(Event::kClose));
        EXPECT_EQ(0u, machine.open_handle_count());
    }

    machine.set_driver_present(false);
    EXPECT_EQ(1, lib.Test_Tarvik());
    if (opens) {
        // The log was not cleared in between, so these are totals: two attempts, of which the
        // first was closed and the second gave no handle.
        EXPECT_EQ(2u, Count(Event::kOpen));
        EXPECT_EQ(1u, Count(Event::kClose));
    }

    EXPECT_TRUE(PortAccesses().empty());
    EXPECT_EQ("", TakeStdout());
}

TEST_F(Probe, StubsReturnOneAndDoNothing) {
    // The answer is the same with and without the driver, and the empty log below shows that the
    // device is not even opened.
    for (bool present : {true, false}) {
        machine.set_driver_present(present);
        EXPECT_EQ(1, lib.LibMain());
        EXPECT_EQ(1, lib._WEP());
    }
    EXPECT_TRUE(machine.events().empty());
    EXPECT_EQ("", TakeStdout());
}
