// tarvik.exe as a user runs it: each case starts the program under Wine
// and checks its exit code, stdout and stderr.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "lines/lines.h"

namespace {

struct ToolRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

std::string program_folder() {
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

std::string slurp(const char *path) {
    std::string text;
    if (FILE *f = std::fopen(path, "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    std::string clean;  // the tool's stdout is in text mode
    for (char c : text) {
        if (c != '\r') clean += c;
    }
    return clean;
}

HANDLE inheritable_file(const char *path) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

ToolRun run_tool(const std::string &args) {
    char folder[MAX_PATH], out_path[MAX_PATH], err_path[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "tvo", 0, out_path);
    GetTempFileNameA(folder, "tve", 0, err_path);
    HANDLE out = inheritable_file(out_path);
    HANDLE err = inheritable_file(err_path);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    std::string command = "\"" + program_folder() + "tarvik.exe\" " + args;
    ToolRun run;
    if (CreateProcessA(NULL, &command[0], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        WaitForSingleObject(process.hProcess, 60000);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exit_code = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    DeleteFileA(out_path);
    DeleteFileA(err_path);
    return run;
}

bool matches(const std::string &text, const std::string &pattern) {
    return std::regex_search(text, std::regex(pattern));
}

struct Case {
    const char *args;
    int exit_code;
    const char *out;  // a regular expression stdout must match
    const char *err;  // and stderr
};

void expect_runs(const Case &c) {
    SCOPED_TRACE(std::string("tarvik ") + c.args);
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(c.exit_code, run.exit_code);
    EXPECT_TRUE(matches(run.out, c.out)) << "stdout:\n" << run.out;
    EXPECT_TRUE(matches(run.err, c.err)) << "stderr:\n" << run.err;
}

const char *prefix() {
    const char *name = std::getenv("TARVIK_WINE_PREFIX");
    return name != nullptr ? name : "";
}

}  // namespace

TEST(Cli, SimulatedCommands) {
    const Case cases[] = {
        {"--simulate selftest", 0,
         "D0 \\(pin 2\\) -> Error  \\(pin 15\\): pass\n(.*: pass\n){4}5 of 5 wires pass\n", "^$"},
        {"--simulate probe", 0, "^giveio driver: reachable \\(simulated\\)\n.*32-bit", "^$"},
        {"--simulate get busy", 0, "^Busy \\(pin 11\\): low\n$", "^$"},
        {"--simulate get SELECT_IN", 0, "^Select_In \\(pin 17\\): high\n$", "^$"},
        {"--simulate set d3 high", 0, "^D3 \\(pin 5\\): set high\n$", "^$"},
        {"--simulate set Strobe LOW", 0, "^Strobe \\(pin 1\\): set low\n$", "^$"},
        {"--simulate read 0x37A", 0, "^0x037A: 0x04 \\(4\\)\n$", "^$"},
        {"--simulate --base 0x278 read 0x27A", 0, "^0x027A: 0x04 \\(4\\)\n$", "^$"},
        {"--simulate write 888 0x5a", 0, "^0x0378 <- 0x5A\n$", "^$"},
        {"--simulate data 255", 0, "^D7..D0 \\(pins 9..2\\) <- 0xFF\n$", "^$"},
        {"--simulate watch --count 3 --interval 1", 0,
         "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  Ack=low  Busy=low  Pe=low  Select=low  Error=low\n$", "^$"},
        {"--simulate list", 0, "LPT1  0x0378-0x037A  simulated", "^$"},
    };
    for (const Case &c : cases) expect_runs(c);
}

TEST(Cli, StatusListsEveryLineOfTheTable) {
    const ToolRun table = run_tool("--simulate status");
    const ToolRun json = run_tool("--simulate status --json");
    EXPECT_EQ(0, table.exit_code);
    EXPECT_EQ(0, json.exit_code);
    for (const tarvik::lines::Line &l : tarvik::lines::kLines) {
        SCOPED_TRACE(l.name);
        const std::string reg = tarvik::lines::register_name(l.reg);
        const std::string direction = l.output ? "output" : "input";
        const std::string row = "\n *" + std::to_string(l.pin) + "  " + l.name + " +" + reg +
                                " +" + direction + " +(high|low)\n";
        EXPECT_TRUE(matches(table.out, row)) << table.out;
        const std::string object = "\\{\"pin\": " + std::to_string(l.pin) + ", \"line\": \"" +
                                   l.name + "\", \"register\": \"" + reg +
                                   "\", \"direction\": \"" + direction +
                                   "\", \"level\": \"(high|low)\"\\}";
        EXPECT_TRUE(matches(json.out, object)) << json.out;
    }
}

TEST(Cli, SelftestFindsEachBrokenWire) {
    const struct {
        int pin;
        const char *failing;
    } wires[] = {{2, "D0 \\(pin 2\\) -> Error"}, {13, "D1 \\(pin 3\\) -> Select"},
                 {4, "D2 \\(pin 4\\) -> Pe"},   {10, "D3 \\(pin 5\\) -> Ack"},
                 {11, "D4 \\(pin 6\\) -> Busy"}};
    for (const auto &w : wires) {
        SCOPED_TRACE(w.pin);
        const ToolRun run = run_tool("--simulate --simulate-broken-wire " + std::to_string(w.pin) + " selftest");
        EXPECT_EQ(1, run.exit_code);
        EXPECT_TRUE(matches(run.out, std::string(w.failing) + " +\\(pin +\\d+\\): FAIL \\(driven low, read high\\)\n"))
            << run.out;
        EXPECT_TRUE(matches(run.out, "\n4 of 5 wires pass\n$")) << run.out;
    }
}

// Bad input: exit 2, one line on stderr naming the word, and no export
// called (without --simulate and without the driver, any port export would
// print the DLL's message on stdout).
TEST(Cli, BadInputIsAUsageErrorThatTouchesNothing) {
    if (std::string(prefix()) != "plain") GTEST_SKIP() << "needs the plain prefix";
    const Case cases[] = {
        {"frob", 2, "^$", "^tarvik: 'frob' is not a command.*\n$"},
        {"--frob status", 2, "^$", "^tarvik: '--frob' is not a command.*\n$"},
        {"get Foo", 2, "^$", "^tarvik: .*'Foo' is not a line.*\n$"},
        {"get", 2, "^$", "^tarvik: LINE is required\n$"},
        {"set Busy high", 2, "^$", "^tarvik: 'Busy' is an input line.*\n$"},
        {"set D0 middle", 2, "^$", "^tarvik: .*middle.*\n$"},
        {"set D0", 2, "^$", "^tarvik: LEVEL is required\n$"},
        {"read 0x10000", 2, "^$", "^tarvik: .*'0x10000' is beyond 0xFFFF.*\n$"},
        {"read 12x", 2, "^$", "^tarvik: .*'12x' is not a valid address.*\n$"},
        {"write 0x378 256", 2, "^$", "^tarvik: .*'256' is beyond 0xFF,.*\n$"},
        {"write 0x378", 2, "^$", "^tarvik: VALUE is required\n$"},
        {"data 0x", 2, "^$", "^tarvik: .*'0x' is not a valid value.*\n$"},
        {"--base 0x1FFFF status", 2, "^$", "^tarvik: .*'0x1FFFF' is beyond 0xFFFF.*\n$"},
        {"--base -1 status", 2, "^$", "^tarvik: .*-1.*\n$"},
        {"get D0 extra", 2, "^$", "^tarvik: .*extra.*\n$"},
        {"--simulate --simulate-broken-wire 7 selftest", 2, "^$", "^tarvik: pin 7 .*\n$"},
    };
    for (const Case &c : cases) expect_runs(c);
}

TEST(Cli, HelpDocumentsCommandsExitCodesAndWiring) {
    const Case cases[] = {
        {"--help", 0,
         "probe[\\s\\S]*status[\\s\\S]*get[\\s\\S]*set[\\s\\S]*read[\\s\\S]*write[\\s\\S]*data[\\s\\S]*"
         "watch[\\s\\S]*selftest[\\s\\S]*list[\\s\\S]*Exit codes: 0 success, 1 [\\s\\S]*, 2 usage[\\s\\S]*"
         "D0 pin 2 - pin 15 Error[\\s\\S]*D4 pin 6 - pin 11 Busy",
         "^$"},
        {"selftest --help", 0, "D1 pin 3 - pin 13 Select[\\s\\S]*Exit codes", "^$"},
        {"probe --help", 0, "access was denied|does not exist[\\s\\S]*Exit codes", "^$"},
        {"watch --help", 0, "--interval[\\s\\S]*--count[\\s\\S]*Exit codes", "^$"},
        {"status --help", 0, "--json[\\s\\S]*Exit codes", "^$"},
    };
    for (const Case &c : cases) expect_runs(c);
}

// Without --simulate the DLL's real CreateFileA decides.
TEST(Cli, RealDriverAnswers) {
    const std::string name = prefix();
    if (name == "mapped") {
        expect_runs({"probe", 0, "^giveio driver: reachable\n", "^$"});
        // The device opens without sharing: while another process holds it,
        // every open fails, and probe reports Windows' reason.
        HANDLE held = CreateFileA("\\\\.\\giveio", GENERIC_READ, 0, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        expect_runs({"probe", 1,
                     "^giveio driver: not reachable\nreason: .*giveio is held open by another "
                     "process.*\\(Windows error 32\\)\n",
                     "^$"});
        CloseHandle(held);
    } else if (name == "plain") {
        const Case cases[] = {
            {"probe", 1,
             "^giveio driver: not reachable\nreason: the device \\\\\\\\.\\\\giveio does not "
             "exist[\\s\\S]*32-bit processes on 32-bit Windows",
             "^$"},
            {"get D0", 1, "Couldn't access giveio device", "^tarvik: the giveio driver is not reachable"},
            {"status", 1, "", "^tarvik: the giveio driver is not reachable"},
            {"list", 0, "No parallel ports found", "^$"},
        };
        for (const Case &c : cases) expect_runs(c);
    } else {
        GTEST_SKIP() << "not run by ctest under Wine";
    }
}
