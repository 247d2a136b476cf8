// tarvik.exe's pure parts on the host: the number grammar, the driver
// diagnosis and the driver-image check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/driver_facts.h"
#include "core/driver_plan.h"
#include "core/file_names.h"
#include "core/json.h"
#include "core/numbers.h"
#include "core/pe_image.h"
#include "core/whole_file.h"

namespace {

// Each call takes the word, a minimum, a maximum and a name for messages. The rows fix the order
// of the checks as well as the texts: "99999x" is above 0xFFFF, yet it is reported as not a
// number, so the whole word must have a valid shape before its size counts.
TEST(NumberGrammar, AcceptsDecimalAndHexOnly) {
    const struct {
        const char *word;
        // The maximum is inclusive: 0xFFFF passes under 0xFFFF and 65536 does not. The messages
        // print it in hex for 0xFF and 0xFFFF, but in decimal for the larger limits such as
        // 3600000000.
        cli::Number max;
        const char *error;  // "" when accepted
        // Compared only for accepted words; rows with an error carry a 0 here that nothing reads.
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
        // 12345 is the value of no row, so it works as a marker: if a refused word still wrote to
        // the output, the check in the else branch below would see the marker gone.
        cli::Number value = 12345;
        EXPECT_EQ(c.error, cli::parse_number(c.word, 0, c.max, "ADDR", &value));
        if (*c.error == '\0') EXPECT_EQ(c.value, value);
        else EXPECT_EQ(12345u, value);
    }
    // The table always passes 0 as the minimum, so the lower limit is checked here, with 1 to
    // 3600000. Each refused word lies one step outside: 0 below the minimum, 3600001 above the
    // maximum.
    cli::Number value = 0;
    EXPECT_EQ("--interval '0' is too small (at least 1)", cli::parse_number("0", 1, 3600000, "--interval", &value));
    EXPECT_EQ("--interval '3600001' is too large (at most 3600000)",
              cli::parse_number("3600001", 1, 3600000, "--interval", &value));
}

// A little program of the shapes tarvik.exe has: a command with --json, one
// without, a group, and a command whose words are checked together.
cli::Program parser_program() {
    cli::Program p;
    p.name = "tool";
    p.globals = {{"--base", "ADDR", "", cli::number(0, 0xFFFF)}};
    // The second field is empty here, where --base has "ADDR" and --reset has "VALUE". It goes
    // with an option that takes no value, which is why the row with "--json=1" after status
    // expects a refusal.
    cli::Option json{"--json", "", "", {}};
    cli::Command status;
    status.name = "status";
    status.options = {json};
    cli::Command set;
    // This command has no --json of its own, so it shows the difference between "set high --json",
    // which is refused, and "set --json --help", which is accepted because help is asked for.
    set.name = "set";
    set.args = {{"LEVEL", "", cli::choice({"high", "low"})}};
    cli::Command trace;
    // The space in the name makes "sim" a group: the rows ask "sim" alone for help and version,
    // and its error message points to "tool sim --help".
    trace.name = "sim trace";
    trace.options = {json};
    cli::Command trigger;
    trigger.name = "trigger";
    trigger.args = {{"CODE", "", cli::number(0, 0xFF)}};
    // Accepts either a number from 0 to 0xFF or the word "previous". A refused value gets the
    // number's own error followed by "nor 'previous'", as the rows with "bogus" and 256 show.
    trigger.options = {{"--reset", "VALUE", "", cli::number_or_word(0, 0xFF, {"previous"})}, json};
    // The returned text is the error, and "" accepts the words. The fallback 0 of number_or would
    // equal a CODE of 0 when --reset is absent, so the count test is needed as well. Comparing
    // with lower-case "previous" is enough, because the parser stores that spelling even for
    // "PREVIOUS".
    trigger.check = [](const cli::Parsed &parsed) -> std::string {
        return parsed.number_or("--reset", 0) == parsed.numbers.at("CODE") && parsed.options.count("--reset") &&
                       parsed.options.at("--reset") != "previous"
                   ? "CODE is the reset value"
                   : "";
    };
    p.commands = {status, set, trace, trigger};
    return p;
}

// --json next to --help or --version is accepted in either order, at the top, in a group and on a
// command without the option. Without them it must belong to a command: "status --json" passes,
// while "--json" alone and "set high --json" are errors.
TEST(CommandLine, JsonAsksHelpAndVersionForJsonAtEveryLevelAndOrder) {
    const cli::Program program = parser_program();
    const struct {
        std::vector<std::string> words;
        const char *error;  // "" when parsed
        // The last flag tells whether the command's own --json was set. It stays false for "--help
        // --json" at the top, where the word is accepted but belongs to no command, and is true
        // for "status --help --json".
        bool help, version, json_option;
    } rows[] = {
        {{"--help", "--json"}, "", true, false, false},
        {{"--json", "--help"}, "", true, false, false},
        {{"--version", "--json"}, "", false, true, false},
        {{"--json", "--version"}, "", false, true, false},
        {{"sim", "--help", "--json"}, "", true, false, false},
        {{"sim", "--json", "--version"}, "", false, true, false},
        {{"set", "--json", "--help"}, "", true, false, false},
        {{"status", "--help", "--json"}, "", true, false, true},
        {{"--json", "status"}, "", false, false, true},  // before its command: the command's own
        {{"status", "--json"}, "", false, false, true},
        {{"--json"}, "'--json' is not a command or option; see tool --help", false, false, false},
        {{"sim", "--json"}, "'--json' is not a command or option; see tool sim --help", false, false, false},
        {{"set", "high", "--json"}, "'--json' is not an option of tool set; see tool set --help", false, false, false},
        {{"--json", "status", "--json"}, "--json is given twice", false, false, false},
        {{"status", "--json=1"}, "--json takes no value, but was given '1'", false, false, false},
        {{"--json=1", "--help"}, "'--json=1' is not a command or option; see tool --help", false, false, false},
        // A number or a word; and what the rows cannot check, before any work.
        {{"trigger", "5", "--reset", "previous"}, "", false, false, false},
        {{"trigger", "5", "--reset", "PREVIOUS"}, "", false, false, false},
        {{"trigger", "5", "--reset", "0x10"}, "", false, false, false},
        {{"trigger", "5", "--reset", "bogus"},
         "--reset 'bogus' is not a number (decimal, or hex with 0x), nor 'previous'", false, false, false},
        {{"trigger", "5", "--reset", "256"}, "--reset '256' is too large (at most 0xFF), nor 'previous'", false, false,
         false},
        {{"trigger", "5", "--reset", "5"}, "CODE is the reset value", false, false, false},
        {{"trigger", "5", "--reset", "5", "--help"}, "", true, false, false},
    };
    for (const auto &r : rows) {
        std::string words;
        for (const std::string &w : r.words) words += w + " ";
        SCOPED_TRACE(words);
        // A fresh result for each row, so that a flag set by one row cannot make a later one pass.
        cli::Parsed parsed;
        EXPECT_EQ(r.error, cli::parse(program, r.words, &parsed));
        // After an error the contents of the result are not part of what is tested, so the flags
        // of refused rows are not compared.
        if (*r.error != '\0') continue;
        EXPECT_EQ(r.help, parsed.help);
        EXPECT_EQ(r.version, parsed.version);
        EXPECT_EQ(r.json_option, parsed.has("--json"));
    }
    // The rows above see only flags and errors; these calls look at what is stored. A word goes
    // into options in the program's own spelling, and a number goes into numbers already
    // converted, so 0x10 is read back as 16.
    cli::Parsed parsed;
    ASSERT_EQ("", cli::parse(program, {"trigger", "5", "--reset", "PREVIOUS"}, &parsed));
    EXPECT_EQ("previous", parsed.options.at("--reset"));
    ASSERT_EQ("", cli::parse(program, {"trigger", "5", "--reset", "0x10"}, &parsed));
    EXPECT_EQ(16u, parsed.numbers.at("--reset"));
}

// The base that the diagnosis tests start from: every fact is good, so diagnose gives the single
// finding "reachable". Facts do not follow from one another here. A test that stops the service by
// setting state to 1 must also clear reachable, or it describes a stopped driver whose device
// still opens.
cli::DriverFacts healthy() {
    cli::DriverFacts f;
    f.windows.major = 5;
    f.windows.minor = 1;
    f.windows.build = 2600;
    f.elevated = true;
    f.service.exists = true;
    f.service.type = 1;
    // Start type 3 is printed as "demand" by the JSON test below, and the tests use 4 for a
    // disabled service. State 4 further down is a running service, and 1 a stopped one.
    f.service.start_type = 3;
    f.service.image_path = "System32\\drivers\\giveio.sys";
    f.service.state = 4;
    f.file.path = "C:\\WINDOWS\\System32\\drivers\\giveio.sys";
    f.file.exists = true;
    f.reachable = true;
    // Kept apart from reachable: one says that the device opens, the other that a port access
    // worked. cli::port_reachable needs both.
    f.port_access = cli::Setting::kOn;
    f.library.path = "C:\\tarvik\\bin\\tarvik.dll";
    return f;
}

TEST(DriverDiagnosis, EachFactSetLeadsWithItsFinding) {
    using cli::DriverFacts;
    using cli::Setting;
    // Each row alters the healthy facts and names the finding that must come first. Several rows
    // have more than one thing to report, so this is a test of rank: a missing driver file and a
    // disabled service both lead over the plain fact that the service is stopped.
    const struct {
        const char *name;
        // A lambda without captures converts to this plain function pointer, so a row can change
        // only the facts it is handed.
        void (*change)(DriverFacts &);
        const char *first;
        // A warning or a note can lead although the driver works: with memory integrity on and the
        // device reachable, "hvci-on" comes first with severity "warning".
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
        // Start again from healthy facts in each row, or the changes of earlier rows would pile
        // up.
        DriverFacts f = healthy();
        row.change(f);
        const std::vector<cli::Finding> findings = cli::diagnose(f);
        // ASSERT rather than EXPECT, because it leaves the test at once and so keeps findings[0]
        // from being read in an empty vector.
        ASSERT_FALSE(findings.empty());
        EXPECT_EQ(row.first, findings[0].id);
        EXPECT_EQ(row.severity, findings[0].severity);
        // Holds for notes too: even "reachable" must carry a remedy text, so a caller can print
        // both parts without testing for empty ones.
        for (const cli::Finding &x : findings) {
            EXPECT_FALSE(x.text.empty());
            EXPECT_FALSE(x.remedy.empty());
        }
    }
}

TEST(DriverDiagnosis, ABlockPolicyIsNamedAndItsCostStated) {
    // Windows error 1275 says that a driver was blocked, and memory integrity is on as a possible
    // cause. The finding must then show the number in its text, and its remedy must name the
    // setting and say what turning it off gives up.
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
        // Searches for the letters "off" anywhere, so a remedy that uses them in another sense
        // must also contain one of the three phrases below. Keep this in mind when wording a new
        // remedy.
        if (x.remedy.find("off") != std::string::npos) {
            EXPECT_TRUE(x.remedy.find("protection") != std::string::npos ||
                        x.remedy.find("weakens") != std::string::npos ||
                        x.remedy.find("known hole") != std::string::npos)
                << x.remedy;
        }
    }
}

// Fact sets in combination, with every finding they must give, in order,
// and the start of each remedy, written out.
TEST(DriverDiagnosis, CombinedFactsGiveEveryFindingWithItsOwnRemedy) {
    using cli::DriverFacts;
    using cli::Setting;
    struct Expected {
        const char *id;
        // Compared as a prefix, so the rest of a remedy can be reworded without touching the
        // table, while the advice it opens with cannot.
        const char *remedy_start;
    };
    const struct {
        const char *name;
        void (*change)(DriverFacts &);
        // The complete list in order: a finding too many fails the row just as a missing one does.
        std::vector<Expected> findings;
    } rows[] = {
        {"1275 with memory integrity and the blocklist both on",
         [](DriverFacts &f) {
             // With both policies on, memory integrity is named as the likely cause inside
             // "start-blocked", and the blocklist keeps a finding of its own. In the next row the
             // blocklist is the named cause, and it then gets no separate finding.
             f.service.state = 1;
             f.service.exit_code = 1275;
             f.reachable = false;
             f.policy.hvci = Setting::kOn;
             f.policy.blocklist = Setting::kOn;
         },
         {{"start-blocked", "Memory integrity (HVCI) is on and is the likely cause: turning memory integrity off"},
          {"blocklist-on", "If the driver does not start: turning the blocklist off"}}},
        {"1275 with only the blocklist on",
         [](DriverFacts &f) {
             f.service.state = 1;
             f.service.exit_code = 1275;
             f.reachable = false;
             f.policy.blocklist = Setting::kOn;
         },
         {{"start-blocked", "The vulnerable-driver blocklist is on and is the likely cause"}}},
        {"577 with test signing on",
         [](DriverFacts &f) {
             // Error 577 is a refused signature. The same finding gets different advice by test
             // signing: when it is on, the driver needs a test signature; when it is off, as in
             // the next row, the remedy first asks for a build signed for this Windows.
             f.service.state = 1;
             f.service.exit_code = 577;
             f.reachable = false;
             f.policy.test_signing = Setting::kOn;
         },
         {{"start-refused-signature", "Test signing is on, so the driver must carry a test signature"}}},
        {"577 with test signing off",
         [](DriverFacts &f) {
             f.service.state = 1;
             f.service.exit_code = 577;
             f.reachable = false;
             f.policy.test_signing = Setting::kOff;
         },
         {{"start-refused-signature", "Use a build of the driver signed for this Windows. Turning test signing on"}}},
        // A driver whose own start-up failed: starting it again fails the
        // same way, so the remedy is the file, not `driver start`.
        {"stopped after its entry point failed (1114)",
         [](DriverFacts &f) {
             f.service.state = 1;
             f.service.exit_code = 1114;
             f.reachable = false;
         },
         {{"service-stopped", "The driver's own start-up failed, so starting it again fails the same way"}}},
        {"stopped, never started",
         [](DriverFacts &f) {
             // 1077 means that no start has been tried since the last boot. The finding has the
             // same id as for 1114 above, but here starting the driver is the right advice.
             f.service.state = 1;
             f.service.exit_code = 1077;
             f.reachable = false;
         },
         {{"service-stopped", "As an administrator, run: tarvik driver start"}}},
        // A running service whose device never appears runs another file.
        {"running, but no device",
         [](DriverFacts &f) {
             // The service state stays 4, so the driver counts as running although its device is
             // missing. Error 2, not found, leads to replacing the file, while error 32 in the
             // next row, a sharing violation, leads to closing the program that holds the device.
             f.reachable = false;
             f.open_error = 2;
             f.reason = "the device does not exist";
         },
         {{"device-not-opening", "Get giveio.sys again from a source you trust and, as an administrator"}}},
        {"running, device held by another process",
         [](DriverFacts &f) {
             f.reachable = false;
             f.open_error = 32;
             f.reason = "held open";
         },
         {{"device-not-opening", "Close other programs that use the port"}}},
        // Whether the device opens is not whether the port can be reached.
        {"opens, but no port access",
         [](DriverFacts &f) { f.port_access = Setting::kOff; },
         {{"no-port-access", "The device is not the giveio driver's, or the driver file is a wrong or incompatible build"}}},
        {"the simulated DLL beside the tool",
         [](DriverFacts &f) {
             // A problem with the DLL is listed before the driver's own result and does not
             // replace it. Port access is unknown because the real port was not tried through this
             // DLL, and unknown must not be reported as "no-port-access".
             f.library.simulated = true;
             f.port_access = Setting::kUnknown;
         },
         {{"library-simulated", "For the real port, use the tarvik.dll from the release's bin folder"},
          {"reachable", "Nothing to do for the driver."}}},
        {"no DLL beside the tool",
         [](DriverFacts &f) {
             // A non-empty problem marks the DLL as unusable. The driver still opens, so
             // "reachable" follows, but with "Nothing to do for the driver." in place of the plain
             // "Nothing to do." of the healthy case.
             f.library.problem = "it is missing";
             f.port_access = Setting::kUnknown;
         },
         {{"library-unusable", "Put the 32-bit tarvik.dll of the release beside tarvik.exe"},
          {"reachable", "Nothing to do for the driver."}}},
        {"everything fine", [](DriverFacts &) {}, {{"reachable", "Nothing to do."}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        DriverFacts f = healthy();
        row.change(f);
        const std::vector<cli::Finding> findings = cli::diagnose(f);
        // Must stop the test when the counts differ, since the loop below indexes both vectors by
        // the length of one.
        ASSERT_EQ(row.findings.size(), findings.size());
        for (std::size_t i = 0; i < findings.size(); ++i) {
            EXPECT_EQ(row.findings[i].id, findings[i].id);
            // A find result of 0 means that the remedy begins with the expected words; finding
            // them further on would give another number and fail.
            EXPECT_EQ(0u, findings[i].remedy.find(row.findings[i].remedy_start)) << findings[i].remedy;
            // A remedy that asks for the driver file says where it comes from.
            if (findings[i].remedy.find("install giveio.sys") != std::string::npos) {
                // The sentence is required wherever a remedy tells the user to install giveio.sys,
                // whichever finding it belongs to, so a new remedy with those words needs it too.
                EXPECT_NE(std::string::npos,
                          findings[i].remedy.find("tarvik ships no driver: giveio.sys comes with the hardware or "
                                                  "software that uses it, or from another source you trust."))
                    << findings[i].remedy;
            }
        }
    }
    // On 64-bit Windows, whatever the service's state, nothing suggests an
    // install that would be refused: the remedy is the simulated port.
    const struct {
        const char *name;
        void (*change)(DriverFacts &);
    } wide[] = {
        {"no service", [](DriverFacts &x) { x.service.exists = false; }},
        {"disabled", [](DriverFacts &x) { x.service.start_type = 4; }},
        {"stopped", [](DriverFacts &x) { x.service.state = 1; x.service.exit_code = 1077; }},
        {"its file gone", [](DriverFacts &x) { x.file.exists = false; }},
        {"running without its device", [](DriverFacts &x) { x.reachable = false; x.open_error = 2; }},
        {"no port access", [](DriverFacts &x) { x.port_access = Setting::kOff; }},
    };
    // The 64-bit flag and the closed device are set before the row's own change, so each row adds
    // one more trouble to a system that already cannot run the driver. The 64-bit finding must
    // still lead.
    for (const auto &w : wide) {
        SCOPED_TRACE(std::string("64-bit Windows, ") + w.name);
        DriverFacts x = healthy();
        x.windows.is_64bit = true;
        x.reachable = false;
        w.change(x);
        const std::vector<cli::Finding> findings = cli::diagnose(x);
        ASSERT_FALSE(findings.empty());
        EXPECT_EQ("windows-64-bit", findings[0].id);
        EXPECT_NE(std::string::npos, findings[0].remedy.find("the simulated port (tarvik sim"));
        for (const cli::Finding &g : findings) {
            // Text and remedy are searched together and for every finding, not just the first: a
            // later one such as "service-stopped" must also drop its usual advice to install or
            // start the driver.
            EXPECT_EQ(std::string::npos, (g.text + g.remedy).find("driver install")) << g.id << ": " << g.remedy;
            EXPECT_EQ(std::string::npos, (g.text + g.remedy).find("driver start")) << g.id << ": " << g.remedy;
        }
    }
    // The port can be reached only when the device opens and a read did not fault.
    DriverFacts f = healthy();
    // Three cases, changing one fact at a time from the healthy set: both good gives true, port
    // access off gives false, and a device that does not open gives false even though port access
    // is still marked on.
    EXPECT_TRUE(cli::port_reachable(f));
    f.port_access = Setting::kOff;
    EXPECT_FALSE(cli::port_reachable(f));
    f = healthy();
    f.reachable = false;
    EXPECT_FALSE(cli::port_reachable(f));
}

// What each driver command does, from the facts: the not-elevated path
// touches nothing and exits 3, which Wine (always elevated) cannot show.
TEST(DriverPlan, EachCommandFromTheFacts) {
    using cli::DriverCommand;
    using cli::DriverStep;
    // Stand for two different files. Only whether the two are equal matters to the plan; 64
    // characters is the length of a SHA-256 in hex.
    const std::string sha_a(64, 'a'), sha_b(64, 'b');
    const struct {
        const char *name;
        DriverCommand command;
        // Filled by position. As the rows use them, the values are: elevated, 64-bit Windows,
        // service present, service running, hash of the driver in place, hash of the file to
        // install. An empty hash means there is no such file in the case.
        cli::PlanFacts facts;
        int exit_code;
        // The order matters: a running driver is stopped before its file is replaced. With a
        // stopped driver the stop is left out, and with an identical file both stop and copy are,
        // while configuring and starting remain.
        std::vector<DriverStep> steps;
        // An empty string is found at position 0 of any text, so the rows with "" here make no
        // demand on the wording.
        const char *words;  // in the refusal or the note
    } rows[] = {
        {"install, not elevated", DriverCommand::kInstall, {false, false, true, true, sha_a, sha_b}, 3, {},
         "tarvik driver install needs administrator rights"},
        {"start, not elevated", DriverCommand::kStart, {false, false, true, false, "", ""}, 3, {},
         "tarvik driver start needs administrator rights"},
        {"stop, not elevated", DriverCommand::kStop, {false, false, true, true, "", ""}, 3, {},
         "tarvik driver stop needs administrator rights"},
        {"uninstall, not elevated", DriverCommand::kUninstall, {false, false, true, true, "", ""}, 3, {},
         "tarvik driver uninstall needs administrator rights"},
        {"install on 64-bit Windows", DriverCommand::kInstall, {true, true, false, false, "", sha_a}, 1, {},
         "Windows is 64-bit"},
        {"first install", DriverCommand::kInstall, {true, false, false, false, "", sha_a}, 0,
         {DriverStep::kCopy, DriverStep::kConfigure, DriverStep::kStart}, ""},
        {"another file over a running driver", DriverCommand::kInstall, {true, false, true, true, sha_a, sha_b}, 0,
         {DriverStep::kStop, DriverStep::kCopy, DriverStep::kConfigure, DriverStep::kStart}, ""},
        {"another file over a stopped driver", DriverCommand::kInstall, {true, false, true, false, sha_a, sha_b}, 0,
         {DriverStep::kCopy, DriverStep::kConfigure, DriverStep::kStart}, ""},
        {"the same file over a running driver", DriverCommand::kInstall, {true, false, true, true, sha_a, sha_a}, 0,
         {DriverStep::kConfigure, DriverStep::kStart}, "the driver in place is the same file"},
        {"start", DriverCommand::kStart, {true, false, true, false, "", ""}, 0, {DriverStep::kStart}, ""},
        {"stop", DriverCommand::kStop, {true, false, true, true, "", ""}, 0, {DriverStep::kStop}, ""},
        {"uninstall", DriverCommand::kUninstall, {true, false, true, true, "", ""}, 0, {DriverStep::kRemove}, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const cli::DriverPlan plan = cli::plan_driver_command(row.command, row.facts);
        EXPECT_EQ(row.exit_code, plan.exit_code);
        EXPECT_EQ(row.steps, plan.steps);
        // A refusal text must be there exactly when the exit code is not 0, so a caller may test
        // either one.
        EXPECT_EQ(row.exit_code != 0, !plan.refusal.empty());
        const std::string said = plan.refusal + plan.note;
        EXPECT_NE(std::string::npos, said.find(row.words)) << said;
        // Asked only of exit code 3, missing rights. The 64-bit refusal ends with 1 and is not
        // held to this phrase.
        if (row.exit_code == 3) {
            EXPECT_NE(std::string::npos, said.find("(nothing was changed)"));
        }
    }
}

TEST(DriverDiagnosis, ImagePathsResolveUnderTheSystemRoot) {
    // The root replaces a leading \SystemRoot and is put before a relative path. What follows
    // keeps its case, so "system32" stays in lower case in the second example.
    const std::string root = "C:\\WINDOWS";
    EXPECT_EQ("C:\\WINDOWS\\System32\\drivers\\giveio.sys",
              cli::resolve_image_path("System32\\drivers\\giveio.sys", root));
    EXPECT_EQ("C:\\WINDOWS\\system32\\drivers\\giveio.sys",
              cli::resolve_image_path("\\SystemRoot\\system32\\drivers\\giveio.sys", root));
    EXPECT_EQ("D:\\tools\\giveio.sys", cli::resolve_image_path("\\??\\D:\\tools\\giveio.sys", root));
    EXPECT_EQ("D:\\giveio.sys", cli::resolve_image_path("D:\\giveio.sys", root));
    // An empty path must stay empty. Joining it to the root would give the Windows folder and look
    // like a real location.
    EXPECT_EQ("", cli::resolve_image_path("", root));
}

// A minimal PE image: MZ, e_lfanew at 0x3C, "PE\0\0", the machine, and the
// optional header's magic and subsystem.
std::string image(unsigned machine, unsigned magic, unsigned subsystem) {
    // The zero fill means no sections, no sizes and no flags, so this image is enough for the
    // checks of machine, magic and subsystem but is not a whole file. driver_image below adds the
    // rest.
    std::string b(0x200, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    // The PE header is put at 0x80. From there the machine is at 0x84, after the 4-byte signature,
    // and the optional header at 0x98, after the 20-byte file header. The fixed offsets in the
    // tests below depend on this.
    b[0x3C] = static_cast<char>(0x80);
    // The length is given because a string built from the literal alone would end at its first
    // zero byte and be two bytes long.
    b.replace(0x80, 4, std::string("PE\0\0", 4));
    // The low byte comes first: 0x8664 is stored as 0x64 at 0x84 and 0x86 at 0x85.
    b[0x84] = static_cast<char>(machine & 0xFF);
    b[0x85] = static_cast<char>(machine >> 8);
    b[0x98] = static_cast<char>(magic & 0xFF);
    b[0x99] = static_cast<char>(magic >> 8);
    b[0x98 + 68] = static_cast<char>(subsystem);
    return b;
}

// Declared ahead because the next test uses it before its definition. The default arguments stand
// here and must not be repeated at the definition, which C++ does not allow.
std::string driver_image(bool with_checksum = true, unsigned subsystem = 1, unsigned characteristics = 0);

TEST(LibraryImage, OnlyA32BitDllPasses) {
    // A whole image of a Windows DLL: characteristics DLL, 32-bit machine, executable.
    const std::string dll = driver_image(true, 2, 0x2102);
    // Passes with a correct checksum, and in the next line also with the checksum field left at 0,
    // which counts as not set.
    EXPECT_EQ("", cli::check_library_image(dll));
    EXPECT_EQ("", cli::check_library_image(driver_image(false, 2, 0x2102)));
    // A damaged copy is named damaged, by the same checks as a driver's image.
    const struct {
        // For the first row .text is 0x200 bytes at 0x200, so it should end at 1024. For the
        // second the section table starts at 0x178 and its two 40-byte entries end at 456, past
        // the 448 bytes kept. For the third the byte at 0x300 is 3 and becomes '!'.
        const char *name;
        std::string image;
        const char *problem;
    } damaged[] = {
        {"its first 1000 bytes", dll.substr(0, 1000), "it is cut off: its section .text runs to byte 1024, and the file has 1000"},
        {"its headers only", dll.substr(0, 0x1C0), "its headers are cut off or damaged"},
        {"a byte changed", dll.substr(0, 0x300) + "!" + dll.substr(0x301), "its checksum does not match"},
    };
    for (const auto &d : damaged) {
        SCOPED_TRACE(d.name);
        const std::string problem = cli::check_library_image(d.image);
        EXPECT_EQ(0u, problem.find(d.problem)) << problem;
        // The checks are shared with driver images, but the advice is the library's own, so it is
        // looked for separately, anywhere in the message.
        EXPECT_NE(std::string::npos, problem.find("(the file is damaged: put the release's tarvik.dll there again)"))
            << problem;
    }
    std::string amd64 = image(0x8664, 0x20B, 2);
    // The high byte of the characteristics at 0x96. It sets 0x2000, the DLL flag, which image()
    // leaves clear, so that the file is a real 64-bit DLL and not a program.
    amd64[0x84 + 19] = 0x20;
    EXPECT_EQ("it is a 64-bit DLL (machine 0x8664); tarvik.exe needs the 32-bit tarvik.dll",
              cli::check_library_image(amd64));
    // The board's own name where the board loads it.
    EXPECT_EQ("it is a 64-bit DLL (machine 0x8664); tarvik-board.exe needs the 32-bit tarvik.dll",
              cli::check_library_image(amd64, "tarvik-board.exe"));
    EXPECT_EQ("it is a program, not a DLL", cli::check_library_image(image(0x14C, 0x10B, 3)));
    // This image has no DLL flag either, yet the machine is what gets reported, so the machine is
    // judged before the flag. The image in the check above has the right machine and therefore
    // gets as far as the flag.
    EXPECT_EQ("it is built for machine 0x1C0, not for i386 (32-bit x86, 0x14C)",
              cli::check_library_image(image(0x1C0, 0x10B, 2)));
    // The two letters alone are not enough: a file too short to hold the header is reported in the
    // same way as one without the letters.
    EXPECT_EQ("it is not a Windows executable image (no MZ header)", cli::check_library_image("MZ"));
}

// A version resource's strings: a small header, the UTF-16 key, padding to
// 32 bits, the UTF-16 value.
TEST(LibraryImage, VersionStringsAreFoundByKey) {
    // Builds one key and value as they lie in the resource. For "FileDescription" that is 6 header
    // bytes and 16 two-byte units, 38 bytes, padded to 40 before the value. Each entry ends on a
    // multiple of 4, so joining entries keeps the next one aligned.
    const auto entry = [](const std::u16string &key, const std::u16string &value) {
        // The header stays zero, so its length fields say nothing, and the lookup has to work from
        // the key and the padding alone.
        std::string b(6, '\0');
        for (char16_t c : key + u'\0') b += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        while (b.size() % 4 != 0) b += '\0';
        for (char16_t c : value + u'\0') b += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        while (b.size() % 4 != 0) b += '\0';
        return b;
    };
    const std::string block = entry(u"FileDescription", u"tarvik SIMULATED variant") +
                              entry(u"InternalName", u"tarvik-simulated") +
                              entry(u"ProductName", u"J\u00FCrgen's \u00E9dition");
    EXPECT_EQ("tarvik-simulated", cli::version_value(block, "InternalName"));
    EXPECT_EQ("tarvik SIMULATED variant", cli::version_value(block, "FileDescription"));
    // The units above 0x7F come back as UTF-8: 0xFC becomes C3 BC. The expected literal is split
    // before "dition" because the 'd' would otherwise be read as one more hex digit of the escape.
    EXPECT_EQ("J\xC3\xBCrgen's \xC3\xA9" "dition", cli::version_value(block, "ProductName"));
    // The whole key must match: "Internal" is the beginning of "InternalName" and still finds
    // nothing. A key that is absent gives an empty string as well.
    EXPECT_EQ("", cli::version_value(block, "Internal"));
    EXPECT_EQ("", cli::version_value(block, "CompanyName"));
}

// Writes the low byte first, as PE files store numbers, over bytes that must already exist: the
// string is not grown, so at + 1 has to lie inside it.
void put16(std::string *b, std::size_t at, unsigned v) {
    (*b)[at] = static_cast<char>(v & 0xFF);
    (*b)[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
// The low half goes first, so 0x3000 is stored as 00 30 00 00.
void put32(std::string *b, std::size_t at, unsigned v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A whole native i386 image, as a linker writes a driver: headers to 0x200,
// .text raw at 0x200 (0x200 bytes) mapped at 0x1000, .data raw at 0x400
// (0x200 bytes) mapped at 0x2000, size of image 0x3000, 0x600 bytes in all;
// its checksum set (by the rule written out here, not by the code tested).
std::string driver_image(bool with_checksum, unsigned subsystem, unsigned characteristics) {
    std::string b = image(0x14C, 0x10B, subsystem);
    put16(&b, 0x84 + 18, characteristics);
    // Has to come before the sections are filled, since image() gives only the 0x200 header bytes.
    b.resize(0x600, '\0');
    // A changing pattern rather than zeros, so that the sections add something to the checksum and
    // an altered byte stands out. The cast keeps the low 8 bits.
    for (std::size_t i = 0x200; i < 0x600; ++i) b[i] = static_cast<char>(i * 7 + 3);  // code and data
    put16(&b, 0x86, 2);                  // two sections
    put16(&b, 0x94, 224);                // the optional header's size
    put32(&b, 0x98 + 56, 0x3000);        // size of image
    put32(&b, 0x98 + 60, 0x200);         // size of headers
    // The section table follows the optional header directly: 0x98 plus 224 is 0x178. The 224 must
    // be the same as the size written at 0x94 above.
    const std::size_t table = 0x98 + 224;
    const struct {
        const char *name;
        unsigned virtual_size, virtual_address, raw_size, raw_at;
    } sections[] = {{".text", 0x100, 0x1000, 0x200, 0x200}, {".data", 0x80, 0x2000, 0x200, 0x400}};
    for (int i = 0; i < 2; ++i) {
        // An entry takes 40 bytes, so the second starts at 0x1A0 and the table ends at 0x1C8,
        // inside the 0x200 bytes of headers.
        const std::size_t at = table + 40 * static_cast<std::size_t>(i);
        // Replaces as many bytes as the name has, so the string keeps its length and the rest of
        // the 8-byte name field stays zero.
        b.replace(at, std::strlen(sections[i].name), sections[i].name);
        put32(&b, at + 8, sections[i].virtual_size);
        put32(&b, at + 12, sections[i].virtual_address);
        put32(&b, at + 16, sections[i].raw_size);
        put32(&b, at + 20, sections[i].raw_at);
    }
    // Comes last because the sum covers the headers too: a field written after this point would
    // make the stored value wrong.
    if (with_checksum) {
        // 16-bit words summed with end-around carry, the field itself as 0, plus the length.
        unsigned long sum = 0;
        for (std::size_t at = 0; at < b.size(); at += 2) {
            // Skips both halves of the checksum field, at 0xD8 and 0xDA, since the sum is defined
            // with the field as 0.
            if (at == 0x98 + 64 || at == 0x98 + 66) continue;
            // The casts to unsigned char matter where char is signed: a byte such as 0x80 would
            // otherwise turn into a negative number and spoil the upper bits.
            sum += static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
            // Adds the carry back in at the low end, so the sum stays within 16 bits: 0xFFFF plus
            // 2 is 0x10001, which becomes 2.
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
        put32(&b, 0x98 + 64, static_cast<unsigned>(sum + b.size()));
    }
    return b;
}

// A driver file that is not whole is refused before anything is copied,
// with the check that failed named.
TEST(DriverImage, OnlyAWholeImagePasses) {
    EXPECT_EQ("", cli::check_driver_image(driver_image()));
    EXPECT_EQ("", cli::check_driver_image(driver_image(false)));  // no checksum set: not checked
    // Each row spoils a whole image in one way. The rows that change the size of image or the
    // section count leave the old checksum in place, and still expect their own message, so those
    // checks come before the checksum.
    const struct {
        const char *name;
        void (*spoil)(std::string *);
        // The numbers follow from the layout. .data is mapped at 8192 and its raw size of 512 is
        // larger than its virtual size of 128, so it reaches 8704, past a size of image cut to
        // 8192. In the file it ends at 0x400 plus 0x200, byte 1536.
        const char *problem;
    } rows[] = {
        {"the first 700 bytes", [](std::string *b) { b->resize(700); },
         "it is cut off: its section .text runs to byte 1024, and the file has 700"},
        {"cut in its last section", [](std::string *b) { b->resize(0x500); },
         "it is cut off: its section .data runs to byte 1536, and the file has 1280"},
        {"cut inside the headers", [](std::string *b) { b->resize(0x1C0); },
         "its headers are cut off or damaged (the section table is not within the file)"},
        {"cut after the section table", [](std::string *b) { b->resize(0x1F0); },
         "it is cut off: its headers are 512 bytes, the file 496"},
        {"a byte changed", [](std::string *b) { (*b)[0x300] = static_cast<char>((*b)[0x300] ^ 1); },
         "its checksum does not match"},
        {"a section past the size of image", [](std::string *b) { put32(b, 0x98 + 56, 0x2000); },
         "its sections reach past its size of image (8704 of 8192 bytes): the image is damaged"},
        {"no sections", [](std::string *b) { put16(b, 0x86, 0); },
         "its headers are cut off or damaged"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::string b = driver_image();
        r.spoil(&b);
        // Only the start of the message is compared; the driver's texts may go on with advice, as
        // the library's do.
        EXPECT_EQ(0u, cli::check_driver_image(b).find(r.problem)) << cli::check_driver_image(b);
    }
}

// JSON strings in UTF-8: characters as they are, escapes only where JSON
// needs them, U+FFFD for each byte of no well-formed character.
// Windows' UTF-16 as UTF-8: a pair as one character, a lone half as U+FFFD.
TEST(JsonText, Utf16BecomesUtf8WithLoneSurrogatesReplaced) {
    const struct {
        // Held as numbers, not as a string literal, because halves without a partner are needed
        // here and a literal cannot spell them as characters.
        std::vector<std::uint16_t> utf16;
        const char *utf8;
    } rows[] = {
        {{'a', 0xFC, 0x540D}, "a\xC3\xBC\xE5\x90\x8D"},             // a, u-umlaut, a CJK character
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},                      // beyond the first plane
        {{'x', 0xD83D, 'y'}, "x\xEF\xBF\xBDy"},                       // a high half alone
        {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},            // the halves in the wrong order
        {{0xD83D}, "\xEF\xBF\xBD"},                                   // cut after the high half
        {{}, ""},
    };
    for (const auto &r : rows) {
        // The length is passed along, so no terminator is needed. For the empty row data() may be
        // null, and the length of 0 is what keeps it from being read.
        EXPECT_EQ(r.utf8, cli::utf8_from_utf16(r.utf16.data(), r.utf16.size()));
    }
}

TEST(JsonText, StringsAreUtf8WithTheEscapesJsonNeeds) {
    const struct {
        const char *name;
        // The expected text includes the surrounding quotes. Byte 0x7F is escaped like the control
        // bytes. Malformed input gives one U+FFFD for each byte: two for the overlong C0 AF, three
        // for ED A0 80 and four for F4 90 80 80. Texts with a zero byte inside are built with an
        // explicit length.
        std::string text, json;
    } rows[] = {
        {"ASCII", "Z:\\a b", "\"Z:\\\\a b\""},
        {"quote, newline, tab, CR", "a\"b\nc\td\re", "\"a\\\"b\\nc\\td\\re\""},
        {"control bytes and DEL", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"Latin, Turkish, CJK", "J\xC3\xBCrgen \xC3\xB6l\xC3\xA7\xC3\xBC \xE5\x90\x8D",
         "\"J\xC3\xBCrgen \xC3\xB6l\xC3\xA7\xC3\xBC \xE5\x90\x8D\""},
        {"outside the BMP", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"a lone continuation byte", "a\x80z", "\"a\xEF\xBF\xBDz\""},
        {"an overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"a surrogate, as UTF-16 made it", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"cut at the end", "ok\xE5\x90", "\"ok\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"a NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.json, cli::json_string(r.text));
    }
}

TEST(OutputPaths, DosDeviceNamesAreNotFiles) {
    // The name is the last part of the path, cut at its first dot or colon and with trailing
    // spaces removed: "sub/aux.tar.gz" gives AUX and "Z:\nul .vcd" gives NUL. A device name used
    // as a folder, as in "nul\trace.vcd", does not count.
    const struct {
        const char *path;
        // Given in upper case, or "" for an ordinary file. COM and LPT take exactly one digit from
        // 0 to 9 or a superscript one, two or three; "com10", "lpt" alone and a superscript four
        // are ordinary names.
        const char *device;
    } rows[] = {
        {"aux.vcd", "AUX"}, {"NUL", "NUL"}, {"nul.vcd", "NUL"}, {"C:\\out\\COM1.vcd", "COM1"},
        {"con", "CON"}, {"Prn.txt", "PRN"}, {"lpt9", "LPT9"}, {"sub/aux.tar.gz", "AUX"}, {"CON. ", "CON"},
        {"COM0", "COM0"}, {"lpt0.txt", "LPT0"}, {"NUL:", "NUL"}, {"COM1:", "COM1"}, {"LPT1:", "LPT1"},
        {"AUX:", "AUX"}, {"CONOUT$", "CONOUT$"}, {"conin$.txt", "CONIN$"}, {"con:.vcd", "CON"},
        {"\\\\.\\COM1", "COM1"}, {"\\\\?\\C:\\x\\NUL", "NUL"}, {"Z:NUL", "NUL"}, {"Z:\\nul .vcd", "NUL"},
        {"COM\xC2\xB9", "COM\xC2\xB9"}, {"lpt\xC2\xB2.vcd", "LPT\xC2\xB2"}, {"com\xC2\xB3", "COM\xC2\xB3"},
        {"trace.vcd", ""}, {"aux1.vcd", ""}, {"com10.vcd", ""}, {"lpt", ""}, {"console.vcd", ""},
        {"nul\\trace.vcd", ""}, {"Z:/tmp/auxiliary", ""}, {"", ""}, {"C:", ""}, {"conout.vcd", ""},
        {"COM\xE2\x81\xB4", ""}, {"D:\\data\\conin.vcd", ""}, {"coma", ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(r.device, cli::dos_device_name(r.path));
    }
    // Several Windows errors share a sentence: 112 and 39 are both a full disk, 232 and 109 both a
    // closed pipe.
    EXPECT_EQ("the disk is full", cli::file_error_cause(112));
    EXPECT_EQ("the disk is full", cli::file_error_cause(39));
    EXPECT_EQ("the folder does not exist", cli::file_error_cause(3));
    EXPECT_EQ("it is a folder, not a file", cli::file_error_cause(267));
    EXPECT_EQ(0u, cli::file_error_cause(5).find("access is denied"));
    EXPECT_EQ("the program reading it closed the pipe", cli::file_error_cause(232));
    EXPECT_EQ("the program reading it closed the pipe", cli::file_error_cause(109));
    // An error without a sentence of its own gives an empty string, so the caller can tell that
    // there is no known cause to print.
    EXPECT_EQ("", cli::file_error_cause(87));
}

// After a stopped service's last start failed, the remedy fits the error:
// a driver that cannot run (its file) is never told to start again.
TEST(DriverDiagnosis, EachStartErrorGetsTheRemedyForItsCause) {
    // All rows describe a stopped service and differ in its last exit code alone. The first three
    // give the same finding id as 1077 and 0, so here only the remedy separates a driver that
    // fails to run from one that was simply not started.
    const struct {
        std::uint32_t exit_code;
        const char *first;       // the first finding
        // For 1275 no policy is set in the facts, so the remedy opens with a block policy in
        // general. The combined test above expects a named cause when memory integrity or the
        // blocklist is known to be on.
        const char *remedy;      // how its remedy starts
        bool start_again_is_ok;  // may it say "tarvik driver start"?
    } rows[] = {
        {31, "service-stopped", "The driver's own start-up failed", false},
        {193, "service-stopped", "The driver's own start-up failed", false},
        {1114, "service-stopped", "The driver's own start-up failed", false},
        {577, "start-refused-signature", "Use a build of the driver signed for this Windows", false},
        {1275, "start-blocked", "A driver block policy", false},
        {1077, "service-stopped", "As an administrator, run: tarvik driver start", true},
        {0, "service-stopped", "As an administrator, run: tarvik driver start", true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.exit_code);
        cli::DriverFacts f = healthy();
        f.service.state = 1;
        f.service.exit_code = r.exit_code;
        f.reachable = false;
        // The device does not open in these rows, so no port access was tried. Leaving the healthy
        // value would claim an access that worked.
        f.port_access = cli::Setting::kUnknown;
        const std::vector<cli::Finding> findings = cli::diagnose(f);
        ASSERT_FALSE(findings.empty());
        EXPECT_EQ(r.first, findings[0].id);
        EXPECT_EQ(0u, findings[0].remedy.find(r.remedy)) << findings[0].remedy;
        // Looks through every finding, because wrong advice in a later one would mislead just as
        // much. Rows that allow the start command already demand it as the beginning of their
        // first remedy.
        if (!r.start_again_is_ok) {
            for (const cli::Finding &x : findings) {
                EXPECT_EQ(std::string::npos, x.remedy.find("tarvik driver start")) << x.id << ": " << x.remedy;
            }
        }
    }
}

// Access denied to a process that already is administrator points elsewhere.
TEST(DriverDiagnosis, AccessDeniedWhenElevatedDoesNotSayRunAsAdministrator) {
    // The second argument tells whether the process is elevated. Error 5 is access denied:
    // advising to run as administrator helps only when it is not, and otherwise the remedy has to
    // name other causes.
    EXPECT_NE(std::string::npos, cli::win32_error_remedy(5, false).find("Run as administrator"));
    const std::string elevated = cli::win32_error_remedy(5, true);
    EXPECT_EQ(std::string::npos, elevated.find("Run as administrator"));
    EXPECT_NE(std::string::npos, elevated.find("read-only"));
    EXPECT_NE(std::string::npos, elevated.find("security software"));
}

TEST(DriverImage, OnlyANativeI386ImagePasses) {
    EXPECT_EQ("", cli::check_driver_image(driver_image()));
    // This image has no sections either, yet the subsystem is what gets reported, so the user
    // learns that it is the wrong kind of file before hearing of damage.
    EXPECT_EQ("its subsystem is 3, not native (1): it is a program or a DLL, not a kernel driver",
              cli::check_driver_image(image(0x14C, 0x10B, 3)));
    // The magic 0x20B is wrong here too, but the machine is named first. The next check has the
    // right machine, so there the magic is what fails.
    EXPECT_EQ("it is built for machine 0x8664, not for i386 (32-bit x86, 0x14C)",
              cli::check_driver_image(image(0x8664, 0x20B, 1)));
    EXPECT_EQ("it is not a 32-bit (PE32) image", cli::check_driver_image(image(0x14C, 0x20B, 1)));
    EXPECT_EQ("it is not a Windows executable image (no MZ header)", cli::check_driver_image("not a driver\n"));
    std::string truncated = image(0x14C, 0x10B, 1);
    // Points the header offset at 0x7FF0, far beyond the 0x200 bytes of the image. The check must
    // compare the offset with the file's size before it reads there.
    truncated[0x3C] = static_cast<char>(0xF0);
    truncated[0x3D] = 0x7F;
    EXPECT_EQ("it is not a PE image (no PE header)", cli::check_driver_image(truncated));
}

}  // namespace

// The whole JSON of one fact set with a service, a driver file and other
// drivers, written out: every field, its type and its order.
TEST(DriverStatusJson, EveryFieldWithAServiceAndADriverFile) {
    cli::DriverFacts f = healthy();  // XP, elevated, the service installed as a kernel driver (demand)
    // Printed as "not tried". The settings in policy use other words: not applicable is "n/a", and
    // the two that this test leaves alone come out as "unknown".
    f.port_access = cli::Setting::kUnknown;
    f.service.image_path = "\\SystemRoot\\System32\\drivers\\giveio.sys";
    f.service.state = 1;
    f.service.exit_code = 1275;
    f.service.exit_text = "blocked";
    f.file.size = 5120;
    f.file.sha256 = "ab01";
    f.policy.hvci = cli::Setting::kNotApplicable;
    f.policy.test_signing = cli::Setting::kOff;
    // The second name holds quotes to show that entries of the list are escaped like any other
    // string.
    f.other_drivers = {"inpout32", "\"q\""};
    f.reachable = false;
    f.reason = "it does not open";
    // The backslashes stand before the letter t on purpose: each must come out doubled, and the
    // pair must not turn into a tab.
    f.library.path = "C:\\t\\tarvik.dll";
    // The JSON has no separate input for "usable": a problem text makes it false.
    f.library.problem = "too short";
    // Made up rather than taken from diagnose, since the function prints the findings it is given.
    // This keeps the expected text independent of the wording of the real ones.
    const std::vector<cli::Finding> findings = {{"a", "error", "T", "R"}, {"b", "info", "U", "S"}};
    // Compared as one string, so spaces and line breaks count too. Numbers and booleans stand
    // without quotes. A field added to the output must be added here in the same place.
    EXPECT_EQ("{\"reachable\": false, \"device_opens\": false, \"port_access\": \"not tried\", "
              "\"reason\": \"it does not open\",\n"
              " \"library\": {\"path\": \"C:\\\\t\\\\tarvik.dll\", \"usable\": false, \"problem\": \"too short\", "
              "\"simulated\": false},\n"
              " \"windows\": {\"version\": \"5.1\", \"build\": 2600, \"is_64bit\": false, \"process_32bit\": true},\n"
              " \"elevated\": true,\n"
              " \"service\": {\"name\": \"giveio\", \"type\": 1, \"kernel_driver\": true, \"start_type\": \"demand\", "
              "\"image_path\": \"\\\\SystemRoot\\\\System32\\\\drivers\\\\giveio.sys\", \"state\": \"stopped\", "
              "\"exit_code\": 1275, \"exit_text\": \"blocked\"},\n"
              " \"driver_file\": {\"path\": \"C:\\\\WINDOWS\\\\System32\\\\drivers\\\\giveio.sys\", \"exists\": true, "
              "\"size\": 5120, \"sha256\": \"ab01\"},\n"
              " \"policy\": {\"hvci\": \"n/a\", \"vulnerable_driver_blocklist\": \"unknown\", \"secure_boot\": "
              "\"unknown\", \"test_signing\": \"off\"},\n"
              " \"other_drivers\": [\"inpout32\", \"\\\"q\\\"\"],\n"
              " \"findings\": [\n"
              "  {\"id\": \"a\", \"severity\": \"error\", \"text\": \"T\", \"remedy\": \"R\"},\n"
              "  {\"id\": \"b\", \"severity\": \"info\", \"text\": \"U\", \"remedy\": \"S\"}\n"
              "]}\n",
              cli::driver_status_json(f, findings));
}

namespace {

// The steps of a whole file, recorded; `fail` names the step that fails
// (with error 5), "short" a write that takes one byte less without one.
struct RecordedSteps {
    std::string fail;
    std::vector<std::string> calls;
    std::size_t bytes = 0;
    // Records the call before it decides on failure, so a step that fails still appears in the
    // list. With an empty fail, no name matches and every step succeeds with 0.
    std::uint32_t step(const char *name) {
        calls.push_back(name);
        return fail == name ? 5u : 0u;
    }
    std::uint32_t create() { return step("create"); }
    // A failed write reports 0 bytes taken. A short one reports size - 1 and no error, so the
    // caller can notice it only by comparing the count with the size it asked for.
    std::uint32_t write(const char *, std::size_t size, std::size_t *written) {
        const std::uint32_t error = step("write");
        *written = error != 0 ? 0 : fail == "short" ? size - 1 : size;
        bytes += *written;
        return error;
    }
    std::uint32_t flush() { return step("flush"); }
    std::uint32_t close() { return step("close"); }
    std::uint32_t rename() { return step("rename"); }
    // Returns nothing and cannot fail here: when the clean-up runs, the error to report is already
    // known.
    void remove() { calls.push_back("remove"); }
};

}  // namespace

// A file is renamed into place only once it is written, flushed and closed;
// after any failure its temporary goes, and no rename is made.
TEST(WholeFile, WrittenFlushedAndClosedBeforeItIsRenamed) {
    const struct {
        const char *fail;
        std::size_t size;
        // 112 in the "short" row comes from the tested function itself, since no step returns it.
        // In the other failing rows the 5 of the failed step must come through unchanged, even
        // though close and remove run after it.
        std::uint32_t error;
        // After a failed create there is nothing to close or remove. After a failed write or flush
        // the file is closed first and then removed; after a failed close it is not closed again.
        // 2621440 bytes make two writes of 1048576 and one of 524288.
        std::vector<std::string> calls;
    } rows[] = {
        {"", 10, 0, {"create", "write", "flush", "close", "rename"}},
        {"", 0, 0, {"create", "flush", "close", "rename"}},  // an empty file is a file too
        // 2.5 MiB: three writes of at most 1 MiB.
        {"", (5u << 20) / 2, 0, {"create", "write", "write", "write", "flush", "close", "rename"}},
        {"create", 10, 5, {"create"}},
        {"write", 10, 5, {"create", "write", "close", "remove"}},
        {"short", 10, 112, {"create", "write", "close", "remove"}},  // ERROR_DISK_FULL
        {"flush", 10, 5, {"create", "write", "flush", "close", "remove"}},
        {"close", 10, 5, {"create", "write", "flush", "close", "remove"}},
        {"rename", 10, 5, {"create", "write", "flush", "close", "rename", "remove"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.fail) + " " + std::to_string(r.size));
        RecordedSteps steps;
        steps.fail = r.fail;
        // The function calls the steps by name on whatever type it gets, so this recorder needs no
        // base class and no real file is touched.
        EXPECT_EQ(r.error, cli::write_then_publish(steps, std::string(r.size, 'x')));
        EXPECT_EQ(r.calls, steps.calls);
        // The byte count is compared on success only, where the pieces must add up to the whole. A
        // short write of 10 bytes, for instance, leaves 9.
        if (r.error == 0) {
            EXPECT_EQ(r.size, steps.bytes);
        }
    }
}
