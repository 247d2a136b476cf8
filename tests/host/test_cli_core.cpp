// tarvik.exe's pure parts on the host: the number grammar, the driver
// diagnosis and the driver-image check.
#include <gtest/gtest.h>

#include <string>

#include "core/driver_facts.h"
#include "core/numbers.h"

namespace {

TEST(NumberGrammar, AcceptsDecimalAndHexOnly) {
    const struct {
        const char *word;
        cli::Number max;
        const char *error;  // "" when accepted
        cli::Number value;
    } cases[] = {
        {"0", 0xFFFF, "", 0},
        {"888", 0xFFFF, "", 888},
        {"0x378", 0xFFFF, "", 0x378},
        {"0XfFfF", 0xFFFF, "", 0xFFFF},
        {"007", 0xFF, "", 7},
        {"", 0xFFFF, "ADDR '' is not a number (decimal, or hex with 0x)", 0},
        {"0x", 0xFFFF, "ADDR '0x' is not a number (decimal, or hex with 0x)", 0},
        {" 3", 0xFFFF, "ADDR ' 3' is not a number (decimal, or hex with 0x)", 0},
        {"+3", 0xFFFF, "ADDR '+3' is not a number (decimal, or hex with 0x)", 0},
        {"-1", 0xFFFF, "ADDR '-1' is not a number (decimal, or hex with 0x)", 0},
        {"12x", 0xFFFF, "ADDR '12x' is not a number (decimal, or hex with 0x)", 0},
        {"99999x", 0xFFFF, "ADDR '99999x' is not a number (decimal, or hex with 0x)", 0},
        {"0x1g", 0xFFFF, "ADDR '0x1g' is not a number (decimal, or hex with 0x)", 0},
        {"0x10000", 0xFFFF, "ADDR '0x10000' is too large (at most 0xFFFF)", 0},
        {"65536", 0xFFFF, "ADDR '65536' is too large (at most 0xFFFF)", 0},
        {"256", 0xFF, "ADDR '256' is too large (at most 0xFF)", 0},
        {"99999999999999999999999", 0xFFFF, "ADDR '99999999999999999999999' is too large (at most 0xFFFF)", 0},
        // Past 2^32, where a 32-bit accumulator would wrap to a small value.
        {"3600000000", 3600000000u, "", 3600000000u},
        {"4294967297", 3600000000u, "ADDR '4294967297' is too large (at most 3600000000)", 0},
        {"4294967296", 3600000000u, "ADDR '4294967296' is too large (at most 3600000000)", 0},
        {"99999999999", 3600000000u, "ADDR '99999999999' is too large (at most 3600000000)", 0},
        {"4294967295", 0xFFFFFFFFu, "", 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu, "ADDR '4294967296' is too large (at most 4294967295)", 0},
        {"0x100000001", 0xFFFFFFFFu, "ADDR '0x100000001' is too large (at most 4294967295)", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        cli::Number value = 12345;
        EXPECT_EQ(c.error, cli::parse_number(c.word, 0, c.max, "ADDR", &value));
        if (*c.error == '\0') EXPECT_EQ(c.value, value);
        else EXPECT_EQ(12345u, value);
    }
    cli::Number value = 0;
    EXPECT_EQ("--interval '0' is too small (at least 1)", cli::parse_number("0", 1, 3600000, "--interval", &value));
    EXPECT_EQ("--interval '3600001' is too large (at most 3600000)",
              cli::parse_number("3600001", 1, 3600000, "--interval", &value));
}

cli::DriverFacts healthy() {
    cli::DriverFacts f;
    f.windows.major = 5;
    f.windows.minor = 1;
    f.windows.build = 2600;
    f.elevated = true;
    f.service.exists = true;
    f.service.type = 1;
    f.service.start_type = 3;
    f.service.image_path = "System32\\drivers\\giveio.sys";
    f.service.state = 4;
    f.file.path = "C:\\WINDOWS\\System32\\drivers\\giveio.sys";
    f.file.exists = true;
    f.reachable = true;
    return f;
}

TEST(DriverDiagnosis, EachFactSetLeadsWithItsFinding) {
    using cli::DriverFacts;
    using cli::Setting;
    const struct {
        const char *name;
        void (*change)(DriverFacts &);
        const char *first;
        const char *severity;
    } rows[] = {
        {"64-bit Windows", [](DriverFacts &f) { f.windows.is_64bit = true; f.reachable = false; },
         "windows-64-bit", "error"},
        {"not elevated", [](DriverFacts &f) { f.elevated = false; }, "not-elevated", "info"},
        {"no service", [](DriverFacts &f) { f.service = DriverFacts::Service(); f.file = DriverFacts::DriverFile(); f.reachable = false; },
         "no-service", "error"},
        {"stopped, last start 577", [](DriverFacts &f) { f.service.state = 1; f.service.exit_code = 577; f.reachable = false; },
         "start-refused-signature", "error"},
        {"stopped, last start 1275", [](DriverFacts &f) { f.service.state = 1; f.service.exit_code = 1275; f.reachable = false; },
         "start-blocked", "error"},
        {"image path at a missing file", [](DriverFacts &f) { f.service.state = 1; f.file.exists = false; f.reachable = false; },
         "driver-file-missing", "error"},
        {"HVCI on", [](DriverFacts &f) { f.policy.hvci = Setting::kOn; }, "hvci-on", "warning"},
        {"blocklist on", [](DriverFacts &f) { f.policy.blocklist = Setting::kOn; }, "blocklist-on", "warning"},
        {"another port-I/O driver", [](DriverFacts &f) { f.other_drivers = {"inpout32"}; }, "other-port-driver", "warning"},
        {"stopped without an error", [](DriverFacts &f) { f.service.state = 1; f.reachable = false; }, "service-stopped", "error"},
        {"disabled", [](DriverFacts &f) { f.service.start_type = 4; f.service.state = 1; f.reachable = false; },
         "service-disabled", "error"},
        {"everything fine", [](DriverFacts &) {}, "reachable", "info"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        DriverFacts f = healthy();
        row.change(f);
        const std::vector<cli::Finding> findings = cli::diagnose(f);
        ASSERT_FALSE(findings.empty());
        EXPECT_EQ(row.first, findings[0].id);
        EXPECT_EQ(row.severity, findings[0].severity);
        for (const cli::Finding &x : findings) {
            EXPECT_FALSE(x.text.empty());
            EXPECT_FALSE(x.remedy.empty());
        }
    }
}

TEST(DriverDiagnosis, ABlockPolicyIsNamedAndItsCostStated) {
    cli::DriverFacts f = healthy();
    f.service.state = 1;
    f.service.exit_code = 1275;
    f.reachable = false;
    f.policy.hvci = cli::Setting::kOn;
    const std::vector<cli::Finding> findings = cli::diagnose(f);
    EXPECT_EQ("start-blocked", findings[0].id);
    EXPECT_NE(std::string::npos, findings[0].text.find("1275"));
    EXPECT_NE(std::string::npos, findings[0].remedy.find("Memory integrity"));
    EXPECT_NE(std::string::npos, findings[0].remedy.find("removes the protection"));
    // Every finding that mentions turning a protection off states its cost.
    for (const cli::Finding &x : findings) {
        if (x.remedy.find("off") != std::string::npos) {
            EXPECT_TRUE(x.remedy.find("protection") != std::string::npos ||
                        x.remedy.find("weakens") != std::string::npos ||
                        x.remedy.find("known hole") != std::string::npos)
                << x.remedy;
        }
    }
}

TEST(DriverDiagnosis, ImagePathsResolveUnderTheSystemRoot) {
    const std::string root = "C:\\WINDOWS";
    EXPECT_EQ("C:\\WINDOWS\\System32\\drivers\\giveio.sys",
              cli::resolve_image_path("System32\\drivers\\giveio.sys", root));
    EXPECT_EQ("C:\\WINDOWS\\system32\\drivers\\giveio.sys",
              cli::resolve_image_path("\\SystemRoot\\system32\\drivers\\giveio.sys", root));
    EXPECT_EQ("D:\\tools\\giveio.sys", cli::resolve_image_path("\\??\\D:\\tools\\giveio.sys", root));
    EXPECT_EQ("D:\\giveio.sys", cli::resolve_image_path("D:\\giveio.sys", root));
    EXPECT_EQ("", cli::resolve_image_path("", root));
}

// A minimal PE image: MZ, e_lfanew at 0x3C, "PE\0\0", the machine, and the
// optional header's magic and subsystem.
std::string image(unsigned machine, unsigned magic, unsigned subsystem) {
    std::string b(0x200, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    b[0x3C] = static_cast<char>(0x80);
    b.replace(0x80, 4, std::string("PE\0\0", 4));
    b[0x84] = static_cast<char>(machine & 0xFF);
    b[0x85] = static_cast<char>(machine >> 8);
    b[0x98] = static_cast<char>(magic & 0xFF);
    b[0x99] = static_cast<char>(magic >> 8);
    b[0x98 + 68] = static_cast<char>(subsystem);
    return b;
}

TEST(DriverImage, OnlyANativeI386ImagePasses) {
    EXPECT_EQ("", cli::check_driver_image(image(0x14C, 0x10B, 1)));
    EXPECT_EQ("its subsystem is 3, not native (1): it is a program or a DLL, not a kernel driver",
              cli::check_driver_image(image(0x14C, 0x10B, 3)));
    EXPECT_EQ("it is built for machine 0x8664, not for i386 (32-bit x86, 0x14C)",
              cli::check_driver_image(image(0x8664, 0x20B, 1)));
    EXPECT_EQ("it is not a 32-bit (PE32) image", cli::check_driver_image(image(0x14C, 0x20B, 1)));
    EXPECT_EQ("it is not a Windows executable image (no MZ header)", cli::check_driver_image("not a driver\n"));
    std::string truncated = image(0x14C, 0x10B, 1);
    truncated[0x3C] = static_cast<char>(0xF0);
    truncated[0x3D] = 0x7F;
    EXPECT_EQ("it is not a PE image (no PE header)", cli::check_driver_image(truncated));
}

}  // namespace
