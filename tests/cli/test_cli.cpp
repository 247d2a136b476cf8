// tarvik.exe as a user runs it: each case starts the program under Wine
// and checks its exit code, stdout and stderr.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>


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

ToolRun run_command(std::wstring command);

ToolRun run_tool(const std::string &args) {
    std::wstring wide;
    for (char c : args) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return run_command(wide);
}

ToolRun run_command(std::wstring args) {
    char folder[MAX_PATH], out_path[MAX_PATH], err_path[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "tvo", 0, out_path);
    GetTempFileNameA(folder, "tve", 0, err_path);
    HANDLE out = inheritable_file(out_path);
    HANDLE err = inheritable_file(err_path);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    std::wstring command = L"\"";
    for (char c : program_folder()) command += static_cast<wchar_t>(static_cast<unsigned char>(c));
    command += L"tarvik.exe\" " + args;
    ToolRun run;
    if (CreateProcessW(NULL, &command[0], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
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
        {"--simulate read 0x37A", 0, "^0x037A: 0x04 \\(4\\)\n$", "^$"},
        {"--simulate --base 0x278 read 0x27A", 0, "^0x027A: 0x04 \\(4\\)\n$", "^$"},
        {"--simulate list", 0, "LPT1  0x0378-0x037A  simulated", "^$"},
        // Global options may also stand after the command.
        {"get busy --simulate", 0, "^Busy \\(pin 11\\): low\n$", "^$"},
        {"--simulate pulse Strobe --width 2000 --count 3 --gap 100", 0,
         "^Strobe \\(pin 1\\): 3 pulses low for 2000 us, from high\nachieved width: min \\d+ us, "
         "median \\d+ us, max \\d+ us\n",
         "^$"},
    };
    for (const Case &c : cases) expect_runs(c);
}

// What each command did to the simulated port: its registers at exit, as
// worked out by hand from the connector's wiring (loopback plug fitted:
// D0-Error, D1-Select, D2-Pe, D3-Ack, D4-Busy; status bits 0-2 read 1 and
// bit 7 is inverted; control bits 0, 1 and 3 are inverted).
TEST(Cli, CommandsLeaveTheExpectedRegisters) {
    const struct {
        const char *args;
        const char *out;
        unsigned data, status, control;
    } cases[] = {
        {"status", "", 0x00, 0x87, 0x04},
        {"set D3 high", "^D3 \\(pin 5\\): set high\n$", 0x08, 0xC7, 0x04},
        {"set d7 HIGH", "^D7 \\(pin 9\\): set high\n$", 0x80, 0x87, 0x04},
        {"set Strobe low", "^Strobe \\(pin 1\\): set low\n$", 0x00, 0x87, 0x05},
        {"set Autofeed low", "", 0x00, 0x87, 0x06},
        {"set Init low", "", 0x00, 0x87, 0x00},
        {"set Select_In low", "", 0x00, 0x87, 0x0C},
        {"data 0xA5", "^D7..D0 \\(pins 9..2\\) <- 0xA5\n$", 0xA5, 0xAF, 0x04},
        {"data 255", "", 0xFF, 0x7F, 0x04},
        {"write 888 0x5a", "^0x0378 <- 0x5A\n$", 0x5A, 0x57, 0x04},
        {"write 0x37A 0x0F", "", 0x00, 0x87, 0x0F},
        {"write 0x379 0x00", "", 0x00, 0x87, 0x04},  // status is read-only
        {"--base 0x278 write 0x378 0x5A", "", 0x00, 0x87, 0x04},  // not this port
        {"selftest", "5 of 5 wires pass\n$", 0x00, 0x87, 0x04},  // restores the data lines
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = run_tool(std::string("--simulate --simulate-dump ") + c.args);
        EXPECT_EQ(0, run.exit_code);
        EXPECT_TRUE(matches(run.out, c.out)) << run.out;
        char registers[96];
        std::snprintf(registers, sizeof registers,
                      "^simulated registers: data 0x%02X status 0x%02X control 0x%02X\n$", c.data,
                      c.status, c.control);
        EXPECT_TRUE(matches(run.err, registers)) << run.err;
    }
}

TEST(Cli, StatusShowsThePowerOnLevels) {
    const char table[] =
        "port 0x0378\n"
        "pin  line       register  direction  level\n"
        "  1  Strobe     control   output     high\n"
        "  2  D0         data      output     low\n"
        "  3  D1         data      output     low\n"
        "  4  D2         data      output     low\n"
        "  5  D3         data      output     low\n"
        "  6  D4         data      output     low\n"
        "  7  D5         data      output     low\n"
        "  8  D6         data      output     low\n"
        "  9  D7         data      output     low\n"
        " 10  Ack        status    input      low\n"
        " 11  Busy       status    input      low\n"
        " 12  Pe         status    input      low\n"
        " 13  Select     status    input      low\n"
        " 14  Autofeed   control   output     high\n"
        " 15  Error      status    input      low\n"
        " 16  Init       control   output     high\n"
        " 17  Select_In  control   output     high\n";
    const ToolRun run = run_tool("--simulate status");
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(table, run.out);
    const ToolRun json = run_tool("--simulate status --json");
    EXPECT_EQ(0, json.exit_code);
    EXPECT_TRUE(matches(json.out,
                        "^\\{\"base\": \"0x0378\", \"lines\": \\[\n"
                        "  \\{\"pin\": 1, \"line\": \"Strobe\", \"register\": \"control\", "
                        "\"direction\": \"output\", \"level\": \"high\"\\},\n"
                        "  \\{\"pin\": 2, \"line\": \"D0\", \"register\": \"data\", "
                        "\"direction\": \"output\", \"level\": \"low\"\\},\n"
                        "(  \\{[^\n]*\\},\n){14}"
                        "  \\{\"pin\": 17, \"line\": \"Select_In\", \"register\": \"control\", "
                        "\"direction\": \"output\", \"level\": \"high\"\\}\n\\]\\}\n$"))
        << json.out;
}

TEST(Cli, SelftestFindsEachBrokenWireAndACrossedPair) {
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
    const ToolRun crossed = run_tool("--simulate --simulate-crossed-wires selftest");
    EXPECT_EQ(1, crossed.exit_code);
    EXPECT_TRUE(matches(crossed.out, "D0 \\(pin 2\\) -> Error  \\(pin 15\\): FAIL[^\n]*\n"
                                     "D1 \\(pin 3\\) -> Select \\(pin 13\\): FAIL[^\n]*\n"
                                     "(.*: pass\n){3}3 of 5 wires pass\n$"))
        << crossed.out;
}

TEST(Cli, WatchWithCountOneEndsAtOnce) {
    const DWORD start = GetTickCount();
    expect_runs({"--simulate watch --count 1 --interval 3600000", 0,
                 "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  Ack=low  Busy=low  Pe=low  Select=low  Error=low\n$",
                 "^$"});
    EXPECT_LT(GetTickCount() - start, 30000u);
}

// Bad input: exit 2, one line on stderr naming the word at fault, and no
// export called (without --simulate and without the driver, any port
// export would print the DLL's message on stdout).
TEST(Cli, BadInputIsAUsageErrorThatTouchesNothing) {
    if (std::string(prefix()) != "plain") GTEST_SKIP() << "needs the plain prefix";
    const Case cases[] = {
        {"frob", 2, "^$", "^tarvik: 'frob' is not a command; see tarvik --help\n$"},
        {"", 2, "^$", "^tarvik: a command is required; see tarvik --help\n$"},
        {"--frob status", 2, "^$", "^tarvik: '--frob' is not a command or option; see tarvik --help\n$"},
        {"status --frob", 2, "^$", "^tarvik: '--frob' is not an option of tarvik status; see tarvik status --help\n$"},
        {"get Foo", 2, "^$", "^tarvik: LINE 'Foo' is not a line \\(Strobe, D0, .*Select_In\\)\n$"},
        {"get", 2, "^$", "^tarvik: LINE is required\n$"},
        {"set Busy high", 2, "^$", "^tarvik: 'Busy' is an input line.*\n$"},
        {"set D0 middle", 2, "^$", "^tarvik: LEVEL 'middle' is not one of high, low\n$"},
        {"set D0", 2, "^$", "^tarvik: LEVEL is required\n$"},
        {"read 0x10000", 2, "^$", "^tarvik: ADDR '0x10000' is too large \\(at most 0xFFFF\\)\n$"},
        {"read 99999x", 2, "^$", "^tarvik: ADDR '99999x' is not a number \\(decimal, or hex with 0x\\)\n$"},
        {"read 12x", 2, "^$", "^tarvik: ADDR '12x' is not a number.*\n$"},
        {"read +3", 2, "^$", "^tarvik: ADDR '\\+3' is not a number.*\n$"},
        {"write 0x378 256", 2, "^$", "^tarvik: VALUE '256' is too large \\(at most 0xFF\\)\n$"},
        {"write 0x378", 2, "^$", "^tarvik: VALUE is required\n$"},
        {"data 0x", 2, "^$", "^tarvik: VALUE '0x' is not a number.*\n$"},
        {"--base 0x1FFFF status", 2, "^$", "^tarvik: --base '0x1FFFF' is too large \\(at most 0xFFFF\\)\n$"},
        {"--base -1 status", 2, "^$", "^tarvik: --base '-1' is not a number.*\n$"},
        {"--base get D0", 2, "^$", "^tarvik: --base 'get' is not a number.*\n$"},
        {"--base", 2, "^$", "^tarvik: --base needs a value \\(ADDR\\)\n$"},
        {"watch --count \"\"", 2, "^$", "^tarvik: --count '' is not a number.*\n$"},
        {"watch --count \" 3\"", 2, "^$", "^tarvik: --count ' 3' is not a number.*\n$"},
        {"watch --count +3", 2, "^$", "^tarvik: --count '\\+3' is not a number.*\n$"},
        {"watch --count -1", 2, "^$", "^tarvik: --count '-1' is not a number.*\n$"},
        {"watch --interval 0", 2, "^$", "^tarvik: --interval '0' is too small \\(at least 1\\)\n$"},
        {"watch --count 1 --count 2", 2, "^$", "^tarvik: --count is given twice\n$"},
        {"get D0 extra more", 2, "^$", "^tarvik: 'extra' is one word too many for tarvik get.*\n$"},
        {"pulse Busy", 2, "^$", "^tarvik: 'Busy' is an input line.*\n$"},
        {"--simulate --simulate-broken-wire 7 selftest", 2, "^$", "^tarvik: pin 7 .*\n$"},
    };
    for (const Case &c : cases) expect_runs(c);
    // A full-width "0x379" would be mapped best-fit to ASCII by the ANSI
    // code page; it must be refused instead.
    const ToolRun wide = run_command(L"read \xFF10x\xFF13\xFF17\xFF19");
    EXPECT_EQ(2, wide.exit_code);
    EXPECT_EQ("", wide.out);
    EXPECT_TRUE(matches(wide.err, "^tarvik: argument 2 holds the character U\\+FF10, and only "
                                  "printable ASCII is accepted\n$"))
        << wide.err;
}

TEST(Cli, HelpDocumentsCommandsExitCodesAndWiring) {
    const Case cases[] = {
        {"--help", 0,
         "probe[\\s\\S]*status[\\s\\S]*get[\\s\\S]*set[\\s\\S]*read[\\s\\S]*write[\\s\\S]*data[\\s\\S]*"
         "watch[\\s\\S]*selftest[\\s\\S]*pulse[\\s\\S]*list[\\s\\S]*Exit codes: 0 success, 1 [\\s\\S]*, 2 usage[\\s\\S]*"
         "D0 pin 2 - pin 15 Error[\\s\\S]*D4 pin 6 - pin 11 Busy",
         "^$"},
        {"selftest --help", 0, "Loopback-plug test[\\s\\S]*Exit codes", "^$"},
        {"probe --help", 0, "access was denied|does not exist[\\s\\S]*Exit codes", "^$"},
        {"watch --help", 0, "--interval MS[\\s\\S]*--count N[\\s\\S]*Exit codes", "^$"},
        {"status --help", 0, "--json[\\s\\S]*Exit codes", "^$"},
        {"--version", 0, "^tarvik 1\\.0\\.0\n$", "^$"},
    };
    for (const Case &c : cases) expect_runs(c);
    // Every command's help names the global options and shows no parser
    // residue (type names, "REQUIRED", validator names).
    for (const char *command : {"", "probe", "status", "get", "set", "read", "write", "data",
                                "watch", "selftest", "pulse", "list"}) {
        SCOPED_TRACE(command);
        const ToolRun run = run_tool(std::string(command) + " --help");
        EXPECT_EQ(0, run.exit_code);
        EXPECT_TRUE(matches(run.out, "Global options[^\n]*\n  --base ADDR +[^\n]+\n  --simulate "))
            << run.out;
        EXPECT_FALSE(matches(run.out, "REQUIRED|TEXT|:ADDR|ADDR:|UINT|INT\\b|=0x")) << run.out;
    }
}

// Without --simulate the DLL's real CreateFileA decides.
TEST(Cli, RealDriverAnswers) {
    const std::string name = prefix();
    if (name == "mapped") {
        expect_runs({"probe", 0, "^giveio driver: reachable\n", "^$"});
        // The device opens, but nothing grants port access: one line on
        // stderr and exit 1, never a crash dump; JSON stays JSON.
        const char no_access[] =
            "^tarvik: \\\\\\\\.\\\\giveio opened, but this process got no port access[^\n]*\n$";
        expect_runs({"get D0", 1, "^$", no_access});
        expect_runs({"set D0 high", 1, "^$", no_access});
        expect_runs({"watch --count 2", 1, "^$", no_access});
        expect_runs({"status --json", 1, "^\\{\"error\": \"[^\n]*got no port access[^\n]*\"\\}\n$", "^$"});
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
            {"get D0", 1, "^Couldn't access giveio device\n$", "^tarvik: the giveio driver is not reachable"},
            {"status", 1, "^Couldn't access giveio device\n$", "^tarvik: the giveio driver is not reachable"},
            {"status --json", 1, "^\\{\"error\": \"the giveio driver is not reachable[^\n]*\"\\}\n$", "^$"},
            {"list", 0, "No parallel ports found", "^$"},
        };
        for (const Case &c : cases) expect_runs(c);
    } else {
        GTEST_SKIP() << "not run by ctest under Wine";
    }
}
