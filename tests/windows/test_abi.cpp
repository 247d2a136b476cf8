// What an application sees of the built tarvik.dll: its export and import
// tables, the calling convention, the exact CreateFileA call, the bytes on
// stdout, and the real CreateFileA under Wine.
#include <windows.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "emulator.h"
#include "export_info.h"
#include "rig.h"
#include "windows_rig.h"

using tarvik::sim::Event;

namespace {

// GetProcAddress reads a pointer value that fits in 16 bits as an ordinal instead of the address
// of a name.
const void *by_ordinal(unsigned ordinal) {
    return reinterpret_cast<const void *>(
        GetProcAddress(rig::module(), reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))));
}

const void *by_name(const std::string &name) {
    return reinterpret_cast<const void *>(GetProcAddress(rig::module(), name.c_str()));
}

}  // namespace

TEST(DllImage, ExportsExactlyTheListedNamesAtTheirOrdinals) {
    std::map<unsigned, std::string> expected;
    for (const ExportInfo &e : expected_exports()) expected[e.ordinal] = e.name;
    // Comparing whole maps catches a missing, extra, renamed or renumbered export, and one without
    // a name.
    EXPECT_EQ(expected, rig::export_directory());
    for (const ExportInfo &e : expected_exports()) {
        SCOPED_TRACE(e.name);
        // Must stop the test on null: two failed lookups would compare equal in the next check.
        ASSERT_NE(nullptr, by_name(e.name));
        EXPECT_EQ(by_name(e.name), by_ordinal(e.ordinal));
    }
}

TEST(DllImage, ImportsOnlyKernel32AndMsvcrt) {
    std::set<std::string> dlls;
    for (const std::string &imported : rig::imported_dlls()) {
        std::string name = imported;
        // DLL names are case-insensitive, so an import table may spell them either way. The cast
        // matters because tolower is undefined for negative char values.
        for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        dlls.insert(name);
    }
    EXPECT_EQ((std::set<std::string>{"kernel32.dll", "msvcrt.dll"}), dlls);
}

using CallingConvention = LibraryTest;

TEST_F(CallingConvention, EveryExportRemovesExactlyItsArguments) {
    // The probe reads as many words from here as the export takes, so two are enough only while no
    // export has more than two arguments.
    const unsigned args[2] = {0x378, 0x01};
    // The missing driver sends calls down their failure path, which must clean the stack as well.
    for (bool present : {true, false}) {
        machine.set_driver_present(present);
        for (const ExportInfo &e : expected_exports()) {
            SCOPED_TRACE(e.name + (present ? " (driver present)" : " (driver missing)"));
            // Starts nonzero so that a 0 can come only from the probe.
            int delta = 12345;
            // The probe wants a count of 32-bit words: 8 argument bytes become 2.
            tarvik_probe_call(by_name(e.name), e.argument_bytes / 4, args, &delta);
            EXPECT_EQ(0, delta);
        }
    }
}

using DeviceOpen = LibraryTest;

TEST_F(DeviceOpen, UsesExactlyTheDriverCheckArguments) {
    lib.Read_Port_Bit(0x378);
    lib.Test_Tarvik();
    machine.set_driver_present(false);
    lib.Write_Port_Bit(0x378, 0);
    lib.Test_Tarvik();
    std::size_t opens = 0;
    for (const Event &e : machine.events()) {
        // Other kinds of event are recorded in the same list and carry no open to check.
        if (e.kind != Event::kOpen) continue;
        ++opens;
        EXPECT_EQ("\\\\.\\giveio", e.open.path);
        EXPECT_EQ(GENERIC_READ, e.open.access);
        EXPECT_EQ(0u, e.open.share);
        EXPECT_TRUE(e.open.security_null);
        EXPECT_EQ(static_cast<std::uint32_t>(OPEN_EXISTING), e.open.disposition);
        EXPECT_EQ(static_cast<std::uint32_t>(FILE_ATTRIBUTE_NORMAL), e.open.flags);
        EXPECT_TRUE(e.open.template_null);
    }
    // Two calls with the driver present and two without make one open each. The total also fails
    // the test if the loop found no open to check.
    EXPECT_EQ(4u, opens);
}

using FailureText = LibraryTest;

TEST_F(FailureText, IsThirtyBytesLeftUnflushedInTheStream) {
    machine.set_driver_present(false);
    EXPECT_EQ(-1, lib.Read_Port_Bit(0x378));
    // Has to come before the capture ends, because end_stdout flushes the stream and would hide
    // whether the library had done so.
    EXPECT_EQ(0u, rig::stdout_bytes_in_file()) << "the library flushed stdout";
    const std::string bytes = TakeStdout();
    EXPECT_EQ(30u, bytes.size());
    EXPECT_EQ(std::string("Couldn't access giveio device\n"), bytes);
}

TEST_F(FailureText, TextModeStdoutIsTheHostsChoice) {
    // In text mode the C runtime expands the newline as the bytes go to the descriptor, so the
    // 30-byte message arrives as 31.
    rig::set_stdout_text_mode(true);
    machine.set_driver_present(false);
    lib.Write_Port_Bit(0x378, 0);
    EXPECT_EQ("Couldn't access giveio device\r\n", TakeStdout());
}

// These go through the real CreateFileA.  ctest runs this program in two
// Wine prefixes: "mapped" has a dosdevices link that makes \\.\giveio
// open, "plain" has none.
class RealDevice : public LibraryTest {
protected:
    void SetUp() override {
        const char *prefix = std::getenv("TARVIK_WINE_PREFIX");
        // GTEST_SKIP returns from SetUp at once, so the switch to real opens is not made and the
        // test body does not run.
        if (prefix == nullptr) GTEST_SKIP() << "not run by ctest under Wine";
        mapped_ = std::string(prefix) == "mapped";
        LibraryTest::SetUp();
        tarvik::sim::win32::set_opens(tarvik::sim::win32::Opens::kReal);
    }
    void TearDown() override {
        // The setting outlives the fixture, so it is put back for the tests that follow in the
        // same process.
        tarvik::sim::win32::set_opens(tarvik::sim::win32::Opens::kSimulated);
        LibraryTest::TearDown();
    }
    bool mapped_ = false;
};

TEST_F(RealDevice, ProbeAndReadFollowTheMapping) {
    // Only the opens become real; port instructions still reach the emulated machine, so the byte
    // read back is the one set here.
    machine.set_port(0x378, 0x3C);
    if (mapped_) {
        EXPECT_EQ(0, lib.Test_Tarvik());
        EXPECT_EQ(0x3C, lib.Read_Port_Bit(0x378));
        EXPECT_EQ("", TakeStdout());
        // The probe and the read each open the device once and must each close it.
        EXPECT_EQ(2u, Count(Event::kClose));
        EXPECT_EQ(0u, machine.open_handle_count());
    } else {
        EXPECT_EQ(1, lib.Test_Tarvik());
        EXPECT_EQ(-1, lib.Read_Port_Bit(0x378));
        EXPECT_EQ(kMessage, TakeStdout());
        EXPECT_TRUE(PortAccesses().empty());
        // A failed open yields no handle to close, yet the attempt is still recorded, hence two
        // opens in both branches.
        EXPECT_EQ(0u, Count(Event::kClose));
    }
    EXPECT_EQ(2u, Count(Event::kOpen));
}
