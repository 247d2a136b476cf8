// The framework entry points' forwarding rules (compat/forward.h): which
// tarvik export each one calls, with what, and what it answers without a
// driver or without tarvik.dll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forward.h"
#include "identity/identity.h"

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
        // Every bit of a 16-bit port: a PCIe card's base above 0xFFF.
        {"write, a base above 12 bits", 0, 0, [](const compat::Tarvik *x) { compat::write_port(x, 0xE010, 5); return 0; }, 0,
         {"Test_Tarvik", "Write_Port_Bit 57360 5"}},
        {"read, a base above 12 bits", 0, 0x33, [](const compat::Tarvik *x) { return compat::read_port(x, 0xD051); }, 0x33,
         {"Test_Tarvik", "Read_Port_Bit 53329"}},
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

// The 16- and 32-bit accessors: consecutive bytes from the port on, low
// byte first, through the byte exports; the driver probed once per call.
TEST(EntryPoints, WordsAndLongsAreBytesLowFirst) {
    compat::Tarvik t;
    t.test = probe;
    t.read = read;
    t.write = write;
    const struct {
        const char *name;
        int probe;
        void (*call)(const compat::Tarvik *);
        std::vector<std::string> calls;
    } writes[] = {
        {"a word", 0, [](const compat::Tarvik *x) { compat::write_ports(x, 0x378, 0x1234, 2); },
         {"Test_Tarvik", "Write_Port_Bit 888 52", "Write_Port_Bit 889 18"}},
        {"a long", 0, [](const compat::Tarvik *x) { compat::write_ports(x, 0x378, 0xAABBCCDDul, 4); },
         {"Test_Tarvik", "Write_Port_Bit 888 221", "Write_Port_Bit 889 204", "Write_Port_Bit 890 187",
          "Write_Port_Bit 891 170"}},
        // The port wraps within 16 bits, as the byte accessor's does.
        {"a long at the top of the space", 0, [](const compat::Tarvik *x) { compat::write_ports(x, 0xFFFE, 0x04030201ul, 4); },
         {"Test_Tarvik", "Write_Port_Bit 65534 1", "Write_Port_Bit 65535 2", "Write_Port_Bit 0 3",
          "Write_Port_Bit 1 4"}},
        {"no driver", 1, [](const compat::Tarvik *x) { compat::write_ports(x, 0x378, 0x1234, 2); }, {"Test_Tarvik"}},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.name);
        g_calls.clear();
        g_probe = w.probe;
        w.call(&t);
        EXPECT_EQ(w.calls, g_calls);
    }
    g_probe = 0;
    g_byte = 0x5A;
    g_calls.clear();
    EXPECT_EQ(0x5A5Au, compat::read_ports(&t, 0x379, 2));
    EXPECT_EQ((std::vector<std::string>{"Test_Tarvik", "Read_Port_Bit 889", "Read_Port_Bit 890"}), g_calls);
    EXPECT_EQ(0x5A5A5A5Aul, compat::read_ports(&t, 0x378, 4));
    g_byte = -1;  // a byte that cannot be read is all ones
    EXPECT_EQ(0xFFFFu, compat::read_ports(&t, 0x378, 2));
    g_probe = 1;
    g_byte = 0;
    g_calls.clear();
    EXPECT_EQ(0xFFFFFFFFul, compat::read_ports(&t, 0x378, 4));
    EXPECT_EQ(std::vector<std::string>{"Test_Tarvik"}, g_calls);
    EXPECT_EQ(0xFFFFu, compat::read_ports(nullptr, 0x378, 2));
}

// The one rule of what is tarvik's, over version resources laid out as
// a resource compiler writes them: each string a 6-byte header, the key in
// UTF-16 with its terminator, padding to 32 bits, the value in UTF-16.
std::string version_string(const std::string &key, const std::string &value, std::size_t lead) {
    std::string b(lead, 'x');
    b += std::string(6, '\0');
    for (char c : key) b += std::string(1, c) + '\0';
    b += std::string(2, '\0');
    while (b.size() % 4 != 0) b += '\0';
    for (char c : value) b += std::string(1, c) + '\0';
    b += std::string(2, '\0');
    return b;
}

TEST(EntryPoints, OnlyTarviksVersionResourceNamesTarvik) {
    const struct {
        std::string bytes;
        tarvik::identity::Identity identity;
    } rows[] = {
        {version_string("InternalName", "tarvik", 0), tarvik::identity::kTarvikReal},
        {version_string("InternalName", "tarvik-simulated", 8), tarvik::identity::kTarvikSimulated},
        {version_string("InternalName", "tarvik-compat", 2), tarvik::identity::kTarvikEntryPoint},
        {version_string("InternalName", "tarvik2", 0), tarvik::identity::kNotTarvik},
        {version_string("InternalName", "tarvi", 0), tarvik::identity::kNotTarvik},
        {version_string("InternalName", "Tarvik", 0), tarvik::identity::kNotTarvik},
        {version_string("InternalName", "", 0), tarvik::identity::kNotTarvik},
        {version_string("OriginalFilename", "tarvik", 0), tarvik::identity::kNotTarvik},
        {version_string("ProductName", "tarvik", 0) + version_string("InternalName", "inpout32", 0), tarvik::identity::kNotTarvik},
        // The first InternalName counts; one cut off in the middle names nothing.
        {version_string("InternalName", "foreign", 0) + version_string("InternalName", "tarvik", 0), tarvik::identity::kNotTarvik},
        {version_string("InternalName", "tarvik", 0).substr(0, 40), tarvik::identity::kNotTarvik},
        {"", tarvik::identity::kNotTarvik},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(r.identity, tarvik::identity::identify(reinterpret_cast<const unsigned char *>(r.bytes.data()),
                                               static_cast<unsigned long>(r.bytes.size())));
    }
    EXPECT_TRUE(tarvik::identity::is_tarvik_dll(tarvik::identity::kTarvikReal));
    EXPECT_TRUE(tarvik::identity::is_tarvik_dll(tarvik::identity::kTarvikSimulated));
    EXPECT_FALSE(tarvik::identity::is_tarvik_dll(tarvik::identity::kTarvikEntryPoint));
    EXPECT_FALSE(tarvik::identity::is_tarvik_dll(tarvik::identity::kNotTarvik));
}

}  // namespace
