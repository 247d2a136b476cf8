// The framework entry points' forwarding rules (compat/forward.h): which
// tarvik export each one calls, with what, and what it answers without a
// driver or without tarvik.dll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forward.h"

namespace {

// A stand-in tarvik.dll that records each call.
std::vector<std::string> g_calls;
int g_probe = 0;       // Test_Tarvik's answer
int g_byte = 0x5A;     // what Read_Port_Bit gives
int probe() {
    g_calls.push_back("Test_Tarvik");
    return g_probe;
}
int read(unsigned port) {
    g_calls.push_back("Read_Port_Bit " + std::to_string(port));
    return g_byte;
}
int write(unsigned port, unsigned value) {
    g_calls.push_back("Write_Port_Bit " + std::to_string(port) + " " + std::to_string(value));
    return 0;
}

TEST(EntryPoints, EachForwardsToItsExport) {
    compat::Tarvik t;
    t.test = probe;
    t.read = read;
    t.write = write;
    const struct {
        const char *name;
        int probe, byte;
        int (*call)(const compat::Tarvik *);
        int result;
        std::vector<std::string> calls;
    } rows[] = {
        // Out32(0x378, 0x2A) / DlPortWritePortUchar: the byte, to Write_Port_Bit.
        {"write", 0, 0, [](const compat::Tarvik *x) { compat::write_port(x, 0x378, 0x2A); return 0; }, 0,
         {"Test_Tarvik", "Write_Port_Bit 888 42"}},
        // Only the low 16 bits of the port and 8 of the value, as an int argument holds them.
        {"write, high bits", 0, 0, [](const compat::Tarvik *x) { compat::write_port(x, 0x10378, 0x1FF); return 0; }, 0,
         {"Test_Tarvik", "Write_Port_Bit 888 255"}},
        // Inp32(0x379): the raw byte, zero-extended.
        {"read", 0, 0xFE, [](const compat::Tarvik *x) { return compat::read_port(x, 0x379); }, 0xFE,
         {"Test_Tarvik", "Read_Port_Bit 889"}},
        {"IsInpOutDriverOpen", 0, 0, [](const compat::Tarvik *x) { return compat::driver_open(x); }, 1,
         {"Test_Tarvik"}},
        // Without the driver: nothing reaches the port (so tarvik.dll prints
        // nothing), reads give 0xFF, and the driver is not open.
        {"no driver: write", 1, 0, [](const compat::Tarvik *x) { compat::write_port(x, 0x378, 1); return 0; }, 0,
         {"Test_Tarvik"}},
        {"no driver: read", 1, 0, [](const compat::Tarvik *x) { return compat::read_port(x, 0x378); }, 0xFF,
         {"Test_Tarvik"}},
        {"no driver: open", 1, 0, [](const compat::Tarvik *x) { return compat::driver_open(x); }, 0, {"Test_Tarvik"}},
        // A read that fails between the probe and the read: 0xFF, never -1.
        {"read fails", 0, -1, [](const compat::Tarvik *x) { return compat::read_port(x, 0x378); }, 0xFF,
         {"Test_Tarvik", "Read_Port_Bit 888"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        g_calls.clear();
        g_probe = r.probe;
        g_byte = r.byte;
        EXPECT_EQ(r.result, r.call(&t));
        EXPECT_EQ(r.calls, g_calls);
    }
    // Without tarvik.dll (or one of its exports): no call at all.
    compat::Tarvik none;
    g_calls.clear();
    EXPECT_EQ(0xFF, compat::read_port(&none, 0x378));
    EXPECT_EQ(0, compat::driver_open(&none));
    compat::write_port(nullptr, 0x378, 1);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
