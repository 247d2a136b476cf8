// The decisions that depend on the Windows version or on how a Windows
// answers, which Wine cannot show (it answers every call alike whatever
// version it reports): administrator rights, the policies each Windows
// has, the simulated lock's takeover, and printf formats in the words of
// XP's msvcrt.dll.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/driver_facts.h"
#include "core/printf_format.h"
#include "core/windows_version.h"
#include "takeover.h"

namespace {

using cli::ElevationAnswers;
using cli::Setting;
using cli::WindowsVersion;

const WindowsVersion kXp{5, 1}, kVista{6, 0}, kSeven{6, 1}, kEight{6, 2}, kEightOne{6, 3}, kTen{10, 0};

TEST(WindowsVersions, EachFeatureFromTheWindowsThatBroughtIt) {
    const struct {
        const char *name;
        WindowsVersion v;
        bool token_elevation, secure_boot, memory_integrity, blocklist;
    } rows[] = {
        {"XP", kXp, false, false, false, false},
        {"Server 2003", {5, 2}, false, false, false, false},
        {"Vista", kVista, true, false, false, false},
        {"7", kSeven, true, false, false, false},
        {"8", kEight, true, true, false, false},
        {"8.1", kEightOne, true, true, false, false},
        {"10", kTen, true, true, true, true},
        {"a later major version", {11, 0}, true, true, true, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.token_elevation, cli::has_token_elevation(r.v));
        EXPECT_EQ(r.secure_boot, cli::has_secure_boot(r.v));
        EXPECT_EQ(r.memory_integrity, cli::has_memory_integrity(r.v));
        EXPECT_EQ(r.blocklist, cli::has_driver_blocklist(r.v));
    }
}

TEST(WindowsVersions, ElevationFromTheTokenWhereItCanSayElseFromTheAdministratorsGroup) {
    const auto answers = [](bool token_read, bool token_elevated, bool member_read, bool member) {
        ElevationAnswers a;
        a.token_elevation_read = token_read;
        a.token_elevated = token_elevated;
        a.membership_read = member_read;
        a.administrators_member = member;
        return a;
    };
    const struct {
        const char *name;
        WindowsVersion v;
        ElevationAnswers a;
        bool elevated;
    } rows[] = {
        // XP: TokenElevation fails; an administrator is a member and can install.
        {"XP administrator", kXp, answers(false, false, true, true), true},
        {"XP user", kXp, answers(false, false, true, false), false},
        {"XP, nothing could be asked", kXp, answers(false, false, false, false), false},
        // Were XP to answer the token query, its answer would be nonsense:
        // only the group counts there.
        {"XP with a stray token answer", kXp, answers(true, true, true, false), false},
        // Vista on: the token decides, the group does not (a filtered
        // administrator token is still a member by name).
        {"7 elevated", kSeven, answers(true, true, true, true), true},
        {"7 administrator not elevated", kSeven, answers(true, false, true, true), false},
        {"10 elevated", kTen, answers(true, true, false, false), true},
        {"Vista, token query failed, member", kVista, answers(false, false, true, true), true},
        {"8.1, token query failed, not member", kEightOne, answers(false, false, true, false), false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.elevated, cli::is_elevated(r.v, r.a));
    }
}

// Which questions the front end asks, in order, with each Windows's answers:
// "t" the token's elevation, "g" the Administrators group.
TEST(WindowsVersions, TheTokenIsAskedWhereItCanSayAndTheGroupWhereItDidNot) {
    const struct {
        const char *name;
        WindowsVersion v;
        bool token_read, token_elevated, group_read, member;
        const char *asked;
        bool elevated;
    } rows[] = {
        {"XP administrator: the group only", kXp, true, true, true, true, "g", true},
        {"XP user", kXp, true, true, true, false, "g", false},
        {"Vista elevated: the token only", kVista, true, true, true, false, "t", true},
        {"10 filtered administrator: the token says no", kTen, true, false, true, true, "t", false},
        {"7, the token query failed: the group decides", kSeven, false, false, true, true, "tg", true},
        {"10, the token query failed, not a member", kTen, false, true, true, false, "tg", false},
        {"10, neither could be asked", kTen, false, true, false, true, "tg", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::string asked;
        const bool elevated = cli::elevated_by(
            r.v,
            [&](bool *out) {
                asked += "t";
                *out = r.token_elevated;
                return r.token_read;
            },
            [&](bool *out) {
                asked += "g";
                *out = r.member;
                return r.group_read;
            });
        EXPECT_EQ(r.asked, asked);
        EXPECT_EQ(r.elevated, elevated);
    }
}

TEST(WindowsVersions, PolicyValuesAreNotApplicableWhereTheFeatureIsMissing) {
    for (Setting read : {Setting::kUnknown, Setting::kOff, Setting::kOn}) {
        EXPECT_EQ(Setting::kNotApplicable, cli::policy_setting(false, read));
        EXPECT_EQ(read, cli::policy_setting(true, read));
    }
    // In the report: "n/a" in JSON, "not applicable" for people, and no
    // finding about a feature the system lacks.
    cli::DriverFacts f;
    f.windows.major = 5;
    f.windows.minor = 1;
    f.elevated = true;
    f.reachable = true;
    f.port_access = Setting::kOn;
    f.policy.hvci = Setting::kNotApplicable;
    f.policy.blocklist = Setting::kNotApplicable;
    f.policy.secure_boot = Setting::kNotApplicable;
    f.policy.test_signing = Setting::kOff;
    const std::vector<cli::Finding> findings = cli::diagnose(f);
    const std::string json = cli::driver_status_json(f, findings);
    EXPECT_NE(std::string::npos,
              json.find("\"policy\": {\"hvci\": \"n/a\", \"vulnerable_driver_blocklist\": \"n/a\", "
                        "\"secure_boot\": \"n/a\", \"test_signing\": \"off\"}"))
        << json;
    const std::string text = cli::driver_status_text(f, findings);
    EXPECT_NE(std::string::npos,
              text.find("Policy:       memory integrity not applicable, vulnerable-driver blocklist not "
                        "applicable, Secure Boot not applicable, test signing off\n"))
        << text;
    for (const cli::Finding &x : findings) {
        EXPECT_EQ(std::string::npos, x.id.find("hvci")) << x.id;
        EXPECT_EQ(std::string::npos, x.id.find("blocklist")) << x.id;
    }
    // A feature the system has but that could not be read stays unknown.
    f.policy.hvci = Setting::kUnknown;
    EXPECT_NE(std::string::npos, cli::driver_status_json(f, findings).find("\"hvci\": \"unknown\""));
}

TEST(WindowsVersions, NoRemedyPromisesADriverThatTarvikDoesNotShip) {
    cli::DriverFacts f;
    f.elevated = true;
    f.service.exists = true;
    f.service.type = 1;
    f.service.start_type = 3;
    f.service.state = 4;
    f.reachable = true;
    f.port_access = Setting::kOff;  // opens, but grants no port access
    std::vector<cli::Finding> findings = cli::diagnose(f);
    f.port_access = Setting::kOn;
    f.reachable = false;
    f.open_error = 2;  // running, without the device
    for (const cli::Finding &x : cli::diagnose(f)) findings.push_back(x);
    f.service.state = 1;
    f.service.exit_code = 1114;  // its entry point failed
    for (const cli::Finding &x : cli::diagnose(f)) findings.push_back(x);
    for (const cli::Finding &x : findings) {
        SCOPED_TRACE(x.id);
        EXPECT_EQ(std::string::npos, x.remedy.find("came with tarvik"));
    }
    const auto remedy_of = [&](const char *id) {
        for (const cli::Finding &x : findings) {
            if (x.id == id) return x.remedy;
        }
        return std::string();
    };
    EXPECT_NE(std::string::npos, remedy_of("no-port-access").find("a source you trust"));
    EXPECT_NE(std::string::npos, remedy_of("no-port-access").find("other driver"));
    EXPECT_NE(std::string::npos, remedy_of("device-not-opening").find("a source you trust"));
    EXPECT_NE(std::string::npos, remedy_of("service-stopped").find("a source you trust"));
}

// The simulated lock's holder, as each Windows answers the open of its
// thread.  THREAD_QUERY_INFORMATION is 0x40, THREAD_QUERY_LIMITED_INFORMATION
// 0x800 (Vista on); ERROR_ACCESS_DENIED 5, ERROR_INVALID_PARAMETER 87;
// STILL_ACTIVE 259.
TEST(LockTakeover, TheHolderIsOpenedWithARightXpGrantsThenTheLimitedOne) {
    struct Answer {
        std::uint32_t right;
        bool opened;
        std::uint32_t error;
        bool code_read;
        std::uint32_t exit_code;
    };
    const struct {
        const char *name;
        bool vista_on;
        std::vector<Answer> answers;  // per right asked, in the order expected
        bool runs;
    } rows[] = {
        {"XP, holder alive", false, {{0x40, true, 0, true, 259}}, true},
        // Killed while another handle keeps its thread object: it opens,
        // with the code it ended with.
        {"XP, holder killed: the thread object lingers, ended", false, {{0x40, true, 0, true, 1}}, false},
        {"10, holder ended with code 0, its object lingering", true, {{0x40, true, 0, true, 0}}, false},
        {"any Windows, the id is free", true, {{0x40, false, 87, false, 0}}, false},
        {"XP, the id is free", false, {{0x40, false, 87, false, 0}}, false},
        // XP does not know the limited right: a refusal there is the last word.
        {"XP, full query refused: the limited right never asked", false, {{0x40, false, 5, false, 0}}, true},
        // Vista on, a holder of another integrity level: the limited right.
        {"7, full query refused, limited says alive", true, {{0x40, false, 5, false, 0}, {0x800, true, 0, true, 259}}, true},
        {"7, full query refused, limited says ended", true, {{0x40, false, 5, false, 0}, {0x800, true, 0, true, 3}}, false},
        // Refused both ways: someone we may not look at, never taken over.
        {"both refused", true, {{0x40, false, 5, false, 0}, {0x800, false, 5, false, 0}}, true},
        {"full refused, limited finds no thread", true, {{0x40, false, 5, false, 0}, {0x800, false, 87, false, 0}}, false},
        // Opened, but its exit code not to be had: taken to run, the wait bounded.
        {"opened, no exit code", true, {{0x40, true, 0, false, 0}}, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        std::size_t asked = 0;
        const bool runs = tarvik::sim::holder_runs(r.vista_on, [&](std::uint32_t right) {
            tarvik::sim::ThreadOpen open;
            EXPECT_LT(asked, r.answers.size()) << "asked once too often";
            if (asked >= r.answers.size()) return open;
            const Answer &a = r.answers[asked++];
            EXPECT_EQ(a.right, right);
            open.opened = a.opened;
            open.error = a.error;
            open.exit_code_read = a.code_read;
            open.exit_code = a.exit_code;
            return open;
        });
        EXPECT_EQ(r.runs, runs);
        EXPECT_EQ(r.answers.size(), asked);
    }
}

// The lock word names its holder's process too: a live thread of that id
// in another process (a word from another session, or a spoilt file) is
// not the holder, and one whose process cannot be asked is taken to be.
TEST(LockTakeover, ALiveThreadOfAnotherProcessIsNotTheHolder) {
    const std::uint32_t mark = tarvik::sim::process_mark(0x20, 133000000000000000ull);
    const std::uint64_t word = tarvik::sim::lock_word(0x3c, mark);
    EXPECT_EQ(0x3cu, tarvik::sim::word_thread(word));
    EXPECT_EQ(mark, tarvik::sim::word_mark(word));
    const struct {
        const char *name;
        bool opened;
        std::uint32_t error;
        std::uint32_t exit_code;
        std::uint32_t process_mark;
        bool holds;
    } rows[] = {
        {"the holder itself, alive", true, 0, 259, mark, true},
        {"a live thread of that id in another process", true, 0, 259, mark ^ 1, false},
        {"a live thread whose process may not be asked", true, 0, 259, 0, true},
        {"the holder, ended", true, 0, 0, mark, false},
        {"no such thread", false, 87, 0, 0, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const bool holds = tarvik::sim::holder_runs(word, true, [&](std::uint32_t) {
            tarvik::sim::ThreadOpen open;
            open.opened = r.opened;
            open.error = r.error;
            open.exit_code_read = r.opened;
            open.exit_code = r.exit_code;
            open.process_mark = r.process_mark;
            return open;
        });
        EXPECT_EQ(r.holds, holds);
    }
    // A process of the same id made at another time has another mark, and
    // no mark is 0 (a free word's half).
    EXPECT_NE(mark, tarvik::sim::process_mark(0x20, 133000000000000001ull));
    EXPECT_NE(mark, tarvik::sim::process_mark(0x24, 133000000000000000ull));
    for (std::uint32_t pid = 0; pid < 5000; pid += 4) EXPECT_NE(0u, tarvik::sim::process_mark(pid, pid * 7919ull));
    EXPECT_LE(tarvik::sim::kLongestLockWaitMs, 2000u);
}

TEST(PrintfFormat, LengthModifiersInTheWordsOfXpsMsvcrt) {
    const struct {
        const char *c99;
        const char *msvcrt;
    } rows[] = {
        {"plain text", "plain text"},
        {"%llu records", "%I64u records"},
        {"%lld %llx %llX", "%I64d %I64x %I64X"},
        {"%zu bytes, %zd", "%Iu bytes, %Id"},
        {"%td %ju %jd", "%Id %I64u %I64d"},
        {"%08llx|%-12llu|%.3f", "%08I64x|%-12I64u|%.3f"},
        {"100%% of %s, %u, %lu, %02X", "100%% of %s, %u, %lu, %02X"},
        {"%%llu stays", "%%llu stays"},
        {"%*d %.*s", "%*d %.*s"},
        {"end %", "end %"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.c99);
        const std::size_t n = cli::runtime::translated_format_size(r.c99);
        EXPECT_EQ(std::string(r.msvcrt).size() + 1, n);
        std::string out(n, '?');
        cli::runtime::translate_format(r.c99, &out[0]);
        EXPECT_EQ(std::string(r.msvcrt) + '\0', out);
    }
}

}  // namespace
