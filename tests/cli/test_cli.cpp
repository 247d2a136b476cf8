// tarvik.exe as a user runs it: each case starts the program under Wine
// and checks its exit code, stdout and stderr.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>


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

std::wstring wide_of(const std::string &ascii) {
    std::wstring wide;
    for (char c : ascii) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

ToolRun run_program(const std::wstring &exe, const std::wstring &args);

ToolRun run_command(const std::wstring &args) {
    return run_program(wide_of(program_folder()) + L"tarvik.exe", args);
}

ToolRun run_tool(const std::string &args) { return run_command(wide_of(args)); }

ToolRun run_program(const std::wstring &exe, const std::wstring &args) {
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
    std::wstring command = L"\"" + exe + L"\" " + args;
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
         "^Strobe \\(pin 1\\): 3 pulses low for 2000 us, from high\nachieved width: min \\d+\\.\\d us, "
         "median \\d+\\.\\d us, 99th percentile \\d+\\.\\d us, max \\d+\\.\\d us\n"
         "width bounds: every pulse at least (200\\d|20[1-9]\\d|2[1-9]\\d\\d|[3-9]\\d\\d\\d|\\d{5,})\\.\\d us, none over \\d+\\.\\d us\n"
         "timer resolution in effect: [0-9.]+ ms\n",
         "^$"},
    };
    for (const Case &c : cases) expect_runs(c);
}

// A command on the in-process simulated port, its stdout, and its
// registers at exit.
struct RegisterCase {
    const char *args;
    const char *out;  // a regular expression stdout must match
    unsigned data, status, control;
};

void expect_registers(const std::string &globals, const RegisterCase &c) {
    SCOPED_TRACE(globals + c.args);
    const ToolRun run = run_tool("--simulate --simulate-dump " + globals + c.args);
    EXPECT_EQ(0, run.exit_code);
    EXPECT_TRUE(matches(run.out, c.out)) << run.out;
    char registers[96];
    std::snprintf(registers, sizeof registers,
                  "^simulated registers: data 0x%02X status 0x%02X control 0x%02X\n$", c.data, c.status,
                  c.control);
    EXPECT_TRUE(matches(run.err, registers)) << run.err;
}

// What each command did to the simulated port: its registers at exit, as
// worked out by hand from the connector's wiring (loopback plug fitted:
// D0-Error, D1-Select, D2-Pe, D3-Ack, D4-Busy; status bits 0-2 read 1 and
// bit 7 is inverted; control bits 0, 1 and 3 are inverted).
TEST(Cli, CommandsLeaveTheExpectedRegisters) {
    const RegisterCase cases[] = {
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
    for (const auto &c : cases) expect_registers("", c);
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
    // Crossed D0/D1: each input follows the other wire's output.  Only with
    // the other outputs driven the opposite way do both halves fail.
    const ToolRun crossed = run_tool("--simulate --simulate-crossed-wires selftest");
    EXPECT_EQ(1, crossed.exit_code);
    EXPECT_TRUE(matches(crossed.out,
                        "D0 \\(pin 2\\) -> Error  \\(pin 15\\): FAIL \\(driven high, read low; driven low, read high\\)\n"
                        "D1 \\(pin 3\\) -> Select \\(pin 13\\): FAIL \\(driven high, read low; driven low, read high\\)\n"
                        "(.*: pass\n){3}3 of 5 wires pass\n$"))
        << crossed.out;
}

// --base reaches every command that touches the port.  The simulated port
// sits at 0x278; a command that used 0x378 instead would find nothing
// there (reads 0xFF, writes lost), so its output or the registers at exit
// would differ.  Loopback plug fitted, as in the table above.
TEST(Cli, BaseIsHonouredByEveryPortCommand) {
    const RegisterCase cases[] = {
        {"set D3 high", "^D3 \\(pin 5\\): set high\n$", 0x08, 0xC7, 0x04},
        {"set Strobe low", "", 0x00, 0x87, 0x05},
        {"data 0xA5", "^D7..D0 \\(pins 9..2\\) <- 0xA5\n$", 0xA5, 0xAF, 0x04},
        {"get Error", "^Error \\(pin 15\\): low\n$", 0x00, 0x87, 0x04},
        {"status", "^port 0x0278\n[\\s\\S]* 15  Error      status    input      low\n", 0x00, 0x87, 0x04},
        {"watch --count 1", "  Ack=low  Busy=low  Pe=low  Select=low  Error=low\n$", 0x00, 0x87, 0x04},
        {"selftest", "^loopback self-test at 0x0278\n[\\s\\S]*5 of 5 wires pass\n$", 0x00, 0x87, 0x04},
        {"pulse D2 --width 100", "^D2 \\(pin 4\\): 1 pulse high for 100 us, from low\n", 0x00, 0x87, 0x04},
        {"probe", "^giveio driver: reachable \\(simulated\\)\n", 0x00, 0x87, 0x04},
    };
    for (const auto &c : cases) expect_registers("--base 0x278 ", c);
}

// A line that rests low pulses high and comes back low; one that rests
// high pulses low.
TEST(Cli, PulseGoesToTheOppositeLevelAndBack) {
    const Case cases[] = {
        {"--simulate --simulate-dump pulse D5 --width 200 --count 2 --gap 10", 0,
         "^D5 \\(pin 7\\): 2 pulses high for 200 us, from low\nachieved width: ", "data 0x00 "},
        {"--simulate --simulate-dump pulse Init --width 200", 0,
         "^Init \\(pin 16\\): 1 pulse low for 200 us, from high\nachieved width: ", "control 0x04\n$"},
    };
    for (const Case &c : cases) expect_runs(c);
}

TEST(Cli, HelpListsTheLinesByDirection) {
    const ToolRun run = run_tool("--help");
    EXPECT_TRUE(matches(run.out,
                        "\n  outputs: Strobe, D0, D1, D2, D3, D4, D5, D6, D7, Autofeed, Init, Select_In\n"
                        "  inputs:  Ack, Busy, Pe, Select, Error \\(read only\\)\n"))
        << run.out;
    EXPECT_TRUE(matches(run.out, "follows '=' \\(--count=3\\); '--' ends the\noptions")) << run.out;
    // Each group's help starts with what the group is for.
    EXPECT_TRUE(matches(run_tool("sim --help").out, "^Usage: tarvik \\[GLOBAL OPTIONS\\] sim COMMAND \\[ARGS\\]\n\n"
                                                    "Work the simulated port [^\n]+\n\nCommands:\n"));
    EXPECT_TRUE(matches(run_tool("driver --help").out, "^Usage: [^\n]+\n\nLook after the giveio driver"));
}

// tarvik.exe in a folder of its own, with no tarvik.dll or a wrong one:
// what needs no port runs, and the port commands say in one line what is
// wrong with the DLL.
struct LonelyTool : ::testing::Test {
    std::wstring folder;
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"tarvik-lonely-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(folder.c_str(), NULL);
        ASSERT_TRUE(CopyFileW((wide_of(program_folder()) + L"tarvik.exe").c_str(),
                              (folder + L"tarvik.exe").c_str(), FALSE));
    }
    void TearDown() override {
        DeleteFileW((folder + L"tarvik.exe").c_str());
        DeleteFileW((folder + L"tarvik.dll").c_str());
        RemoveDirectoryW(folder.c_str());
    }
    ToolRun run(const std::string &args) { return run_program(folder + L"tarvik.exe", wide_of(args)); }
    void put_dll(const std::wstring &from) {
        ASSERT_TRUE(CopyFileW(from.c_str(), (folder + L"tarvik.dll").c_str(), FALSE));
    }
};

TEST_F(LonelyTool, RunsWithoutTheDll) {
    EXPECT_EQ(0, run("--version").exit_code);
    EXPECT_EQ(0, run("--help").exit_code);
    EXPECT_EQ(0, run("driver --help").exit_code);
    // The device is tried by the tool's own open: it opens in the mapped
    // prefix only, where the port read cannot be tried without the DLL.
    const ToolRun status = run("driver status");
    EXPECT_EQ(std::string(prefix()) == "mapped" ? 0 : 1, status.exit_code);
    EXPECT_TRUE(matches(status.out, "\nLibrary: +.*tarvik-lonely-\\d+\\\\tarvik\\.dll is missing: tarvik\\.dll must "
                                    "be in the same folder as tarvik\\.exe\n"))
        << status.out;
    EXPECT_TRUE(matches(status.out, "\\[warning\\] tarvik\\.dll cannot be used")) << status.out;
    for (const char *command : {"status", "get D0", "probe", "--simulate status"}) {
        SCOPED_TRACE(command);
        const ToolRun r = run(command);
        EXPECT_EQ(1, r.exit_code);
        EXPECT_EQ("", r.out);
        EXPECT_TRUE(matches(r.err, "^tarvik: [^\n]*tarvik-lonely-\\d+\\\\tarvik\\.dll is missing: tarvik\\.dll "
                                   "must be in the same folder as tarvik\\.exe\n$"))
            << r.err;
    }
    const ToolRun json = run("status --json");
    EXPECT_EQ(1, json.exit_code);
    EXPECT_TRUE(matches(json.out, "^\\{\"error\": \"[^\n]*tarvik\\.dll is missing[^\n]*\"\\}\n$")) << json.out;
}

// Usage is checked before tarvik.dll is loaded: a usage error is exit 2
// with or without it, and --json gets its object.
TEST_F(LonelyTool, AUsageErrorIsOneWhateverTheDll) {
    const struct {
        const char *args;
        const char *error;
    } rows[] = {
        {"trigger 5 --reset bogus --json", "--reset 'bogus' is not a number \\(decimal, or hex with 0x\\), nor 'previous'"},
        {"trigger 5 --reset 5 --json", "CODE 0x05 is the reset value: writing it would make no edge \\(nothing was written\\)"},
        {"--json=1 status", "'--json=1' is not a command or option; see tarvik --help"},
        {"pulse D0 --width 0 --json", "--width '0' is too small \\(at least 1\\)"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.args);
        const ToolRun run_ = run(r.args);
        EXPECT_EQ(2, run_.exit_code);
        EXPECT_TRUE(matches(run_.out, std::string("^\\{\"error\": \"") + r.error + "\", \"usage\": true\\}\n$")) << run_.out;
        EXPECT_TRUE(matches(run_.err, std::string("^tarvik: ") + r.error + "\n$")) << run_.err;
    }
}

TEST_F(LonelyTool, RefusesAWrongDllInWords) {
    const std::wstring bin = wide_of(program_folder());
    // A 64-bit DLL: the real one with its machine field changed.
    put_dll(bin + L"tarvik.dll");
    {
        HANDLE f = CreateFileW((folder + L"tarvik.dll").c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL,
                               OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, f);
        unsigned char head[0x200];
        DWORD n = 0;
        ReadFile(f, head, sizeof head, &n, NULL);
        const DWORD pe = head[0x3C] | head[0x3D] << 8;
        const unsigned char amd64[2] = {0x64, 0x86};
        SetFilePointer(f, static_cast<LONG>(pe + 4), NULL, FILE_BEGIN);
        WriteFile(f, amd64, 2, &n, NULL);
        CloseHandle(f);
    }
    ToolRun r = run("status");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_TRUE(matches(r.err, "^tarvik: .*tarvik\\.dll cannot be used: it is a 64-bit DLL \\(machine 0x8664\\); "
                               "tarvik\\.exe needs the 32-bit tarvik\\.dll\n$"))
        << r.err;
    // A program, not a DLL.
    put_dll(bin + L"tarvik.exe");
    r = run("get D0");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_TRUE(matches(r.err, "^tarvik: .*tarvik\\.dll cannot be used: it is a program, not a DLL\n$")) << r.err;
    // A DLL that lacks the exports.
    put_dll(bin + L"not_tarvik.dll");
    r = run("probe");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_TRUE(matches(r.err, "^tarvik: .*tarvik\\.dll is not tarvik\\.dll: it does not export Write_Port_Bit\n$"))
        << r.err;
    // The real tarvik.dll cut to its first half: damaged, not a driver's fault.
    put_dll(bin + L"tarvik.dll");
    {
        HANDLE f = CreateFileW((folder + L"tarvik.dll").c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL,
                               OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, f);
        SetFilePointer(f, static_cast<LONG>(GetFileSize(f, NULL) / 2), NULL, FILE_BEGIN);
        SetEndOfFile(f);
        CloseHandle(f);
    }
    r = run("status");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_TRUE(matches(r.err, "^tarvik: .*tarvik\\.dll cannot be used: it is cut off: its section \\S+ runs to byte "
                               "\\d+, and the file has \\d+ \\(the file is damaged: put the release's tarvik\\.dll "
                               "there again\\)\n$"))
        << r.err;
    r = run("driver status");
    EXPECT_TRUE(matches(r.out, "\\[warning\\] tarvik\\.dll cannot be used: .*the file is damaged")) << r.out;
    EXPECT_FALSE(matches(r.out, "Couldn't access")) << r.out;  // never loaded to fail its own way
}

// tarvik-board.exe says what is wrong in words on stderr (a message box when
// it has none): usage errors exit 2, a missing or wrong library 1.
TEST_F(LonelyTool, TheBoardRefusesBadWordsAndAMissingLibrary) {
    const std::wstring bin = wide_of(program_folder());
    ASSERT_TRUE(CopyFileW((bin + L"tarvik-board.exe").c_str(), (folder + L"tarvik-board.exe").c_str(), FALSE));
    const auto board = [this](const std::string &args) {
        return run_program(folder + L"tarvik-board.exe", wide_of(args));
    };
    const Case usage[] = {
        {"--frob", 2, "^$", "^tarvik-board: '--frob' is not a command or option; see tarvik-board --help\n$"},
        {"extra", 2, "^$", "^tarvik-board: 'extra' is not an option of tarvik-board; see tarvik-board --help\n$"},
        {"--base 0x10000", 2, "^$", "^tarvik-board: --base '0x10000' is too large \\(at most 0xFFFF\\)\n$"},
        {"--interval 2", 2, "^$", "^tarvik-board: --interval '2' is too small \\(at least 5\\)\n$"},
        {"--interval 20x", 2, "^$", "^tarvik-board: --interval '20x' is not a number.*\n$"},
        // A capture it cannot show: refused at start with the reason, before
        // any library is looked for.
        {"--open nothing-here.vcd", 2, "^$", "^tarvik-board: cannot open 'nothing-here\\.vcd': [^\n]*error 2, [^\n]*\n$"},
        {"--open tarvik-board.exe", 2, "^$", "^tarvik-board: cannot open 'tarvik-board\\.exe': a NUL byte at byte \\d+: not a text file\n$"},
        {"--sim --open x.vcd", 2, "^$", "^tarvik-board: --open shows a file, not a port: --sim does not go with it\n$"},
    };
    for (const Case &c : usage) {
        SCOPED_TRACE(c.args);
        const ToolRun r = board(c.args);
        EXPECT_EQ(c.exit_code, r.exit_code);
        EXPECT_TRUE(matches(r.err, c.err)) << r.err;
    }
    ToolRun r = board("");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_TRUE(matches(r.err, "^tarvik-board: [^\n]*tarvik-lonely-\\d+\\\\tarvik\\.dll is missing: tarvik\\.dll must be "
                               "in the same folder as tarvik-board\\.exe\n$"))
        << r.err;
    r = board("--sim");
    EXPECT_EQ(1, r.exit_code);
    // The folder where the simulated DLL must be: sim beside the board.
    EXPECT_TRUE(matches(r.err, "^tarvik-board: the simulated library [^\n]*sim\\\\tarvik\\.dll is missing: the simulated "
                               "tarvik\\.dll must be in the sim folder beside tarvik-board\\.exe \\([^\n]*tarvik-lonely-\\d+\\\\sim\\)\n$"))
        << r.err;
    // Each variant refused in the other's place, in words, exit 1.
    put_dll(bin + L"sim\\tarvik.dll");
    r = board("");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_TRUE(matches(r.err, "tarvik\\.dll is the simulated variant, not the real tarvik\\.dll")) << r.err;
    CreateDirectoryW((folder + L"sim").c_str(), NULL);
    ASSERT_TRUE(CopyFileW((bin + L"tarvik.dll").c_str(), (folder + L"sim\\tarvik.dll").c_str(), FALSE));
    r = board("--sim");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_TRUE(matches(r.err, "sim\\\\tarvik\\.dll is the real tarvik\\.dll, not the simulated variant")) << r.err;
    DeleteFileW((folder + L"sim\\tarvik.dll").c_str());
    RemoveDirectoryW((folder + L"sim").c_str());
    put_dll(bin + L"not_tarvik.dll");
    r = board("");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_TRUE(matches(r.err, "does not export Write_Port_Bit\n$")) << r.err;
    // --help on stdout, nothing on stderr.
    const ToolRun help = board("--help");
    EXPECT_EQ(0, help.exit_code);
    EXPECT_TRUE(matches(help.out, "^Usage: tarvik-board \\[OPTIONS\\]\n[\\s\\S]*--sim[\\s\\S]*--base ADDR")) << help.out;
    EXPECT_EQ("", help.err);
    DeleteFileW((folder + L"tarvik-board.exe").c_str());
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
        // Past 2^32, where Windows' 32-bit long would wrap to a small value.
        {"--simulate pulse D0 --width 99999999999", 2, "^$",
         "^tarvik: --width '99999999999' is too large \\(at most 3600000000\\)\n$"},
        {"--simulate pulse D0 --width 4294967297", 2, "^$",
         "^tarvik: --width '4294967297' is too large \\(at most 3600000000\\)\n$"},
        {"--simulate pulse D0 --gap 4294967296", 2, "^$",
         "^tarvik: --gap '4294967296' is too large \\(at most 3600000000\\)\n$"},
        {"watch --count 4294967296", 2, "^$", "^tarvik: --count '4294967296' is too large.*\n$"},
        // The parser's two spellings: --opt=value, and -- ending the options.
        {"watch --count=x", 2, "^$", "^tarvik: --count 'x' is not a number.*\n$"},
        {"--simulate=1 status", 2, "^$", "^tarvik: --simulate takes no value, but was given '1'\n$"},
        {"get -- --base", 2, "^$", "^tarvik: LINE '--base' is not a line.*\n$"},
        // --simulate leaves the real system alone: no driver command runs.
        {"--simulate driver install giveio.sys", 2, "^$",
         "^tarvik: --simulate leaves the real system alone, and 'driver install' works on the real "
         "giveio driver; 'tarvik sim driver present\\|missing' switches the simulated one \\(nothing was "
         "changed\\)\n$"},
        {"--simulate driver uninstall", 2, "^$", "^tarvik: --simulate leaves the real system alone.*\n$"},
        {"driver status --simulate", 2, "^$", "^tarvik: --simulate leaves the real system alone.*\n$"},
        {"--simulate driver start", 2, "^$", "^tarvik: --simulate leaves the real system alone.*\n$"},
        {"--simulate driver stop", 2, "^$", "^tarvik: --simulate leaves the real system alone.*\n$"},
        // Usage errors exit 2, in every group.
        {"sim trace --json --vcd f.vcd", 2, "^\\{\"error\": \"--vcd and --json cannot be combined\", \"usage\": true\\}\n$",
         "^tarvik: --vcd and --json cannot be combined\n$"},
        {"sim trace --vcd \"\"", 2, "^$", "^tarvik: --vcd needs a file name, not an empty word\n$"},
        {"sim drive D0 low", 2, "^$", "^tarvik: 'D0' is an output line; only input lines .*\n$"},
        {"sim drive Busy sideways", 2, "^$", "^tarvik: LEVEL 'sideways' is not one of high, low, release\n$"},
    };
    for (const Case &c : cases) expect_runs(c);
    // A full-width "0x379" would be mapped best-fit to ASCII by the ANSI
    // code page; numbers stay ASCII, so it is refused, and named as given.
    const ToolRun wide = run_command(L"read \xFF10x\xFF13\xFF17\xFF19");
    EXPECT_EQ(2, wide.exit_code);
    EXPECT_EQ("", wide.out);
    EXPECT_EQ("tarvik: ADDR '\xEF\xBC\x90x\xEF\xBC\x93\xEF\xBC\x97\xEF\xBC\x99' is not a number "
              "(decimal, or hex with 0x)\n",
              wide.err);
    EXPECT_EQ(2, run_command(L"get D\xFF10").exit_code);     // nor line names
    EXPECT_EQ(2, run_command(L"set D0 h\x00EDgh").exit_code);  // nor keywords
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
        // --json always gets JSON: the help, the version, a usage error.
        {"--help --simulate status --json", 0, "^\\{\"help\": \"Usage: tarvik \\[GLOBAL OPTIONS\\] status [^\n]*\"\\}\n$", "^$"},
        {"--version --json", 0, "^\\{\"name\": \"tarvik\", \"version\": \"1\\.0\\.0\"\\}\n$", "^$"},
        {"driver --json --version", 0, "^\\{\"name\": \"tarvik\", \"version\": \"1\\.0\\.0\"\\}\n$", "^$"},
        {"--json --help", 0, "^\\{\"help\": \"Usage: tarvik \\[GLOBAL OPTIONS\\] COMMAND [^\n]*\"\\}\n$", "^$"},
        {"sim --help --json", 0, "^\\{\"help\": \"Usage: tarvik \\[GLOBAL OPTIONS\\] sim COMMAND [^\n]*\"\\}\n$", "^$"},
        {"sim trace --json --help", 0, "^\\{\"help\": \"Usage: tarvik \\[GLOBAL OPTIONS\\] sim trace [^\n]*\"\\}\n$", "^$"},
        {"set D0 --help --json", 0, "^\\{\"help\": \"Usage: tarvik \\[GLOBAL OPTIONS\\] set LINE LEVEL[^\n]*\"\\}\n$", "^$"},
        {"--json", 2, "^\\{\"error\": \"'--json' is not a command or option[^\n]*\", \"usage\": true\\}\n$",
         "^tarvik: '--json' is not a command or option[^\n]*\n$"},
        {"status --json=1", 2, "^\\{\"error\": \"--json takes no value, but was given '1'\", \"usage\": true\\}\n$",
         "^tarvik: --json takes no value, but was given '1'\n$"},
        // An internal error under --json: its object alone, whatever was under way.
        {"--simulate status --simulate-internal-error --json", 1,
         "^\\{\"error\": \"internal error in status: a test asked for one \\(this should never happen; please "
         "report it\\)\"\\}\n$",
         "^tarvik: internal error in status: a test asked for one [^\n]+\n$"},
        // And without it: exit 1 (never msvcrt's abort, 3, "needs administrator
        // rights"), the output so far, and its line.
        {"--simulate status --simulate-internal-error", 1, "^\\{\"partial\": $",
         "^tarvik: internal error in status: a test asked for one \\(this should never happen; please report it\\)\n$"},
        {"driver status --simulate-internal-error", 1, "^\\{\"partial\": $",
         "^tarvik: internal error in driver status: a test asked for one \\(this should never happen; please report it\\)\n$"},
        {"status --json --bogus", 2, "^\\{\"error\": \"[^\n]*--bogus[^\n]*\", \"usage\": true\\}\n$",
         "^tarvik: [^\n]*--bogus[^\n]*\n$"},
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

// The simulated port that every process shares: these change it, so they
// run alone (CliSim, a ctest entry of its own).
std::string sim(const std::string &args) {
    const ToolRun r = run_tool("sim " + args);
    EXPECT_EQ(0, r.exit_code) << "tarvik sim " << args << "\n" << r.err;
    return r.out;
}

TEST(CliSim, TheSimulatedPortsOwnBaseIsHonouredByEverySimCommand) {
    sim("reset");
    sim("base 0x278");
    sim("data 0x0F");
    EXPECT_EQ("0x0278: 0x0F (15)\n", sim("read 0x278"));
    EXPECT_EQ("0x0378: 0xFF (255)\n", sim("read 0x378"));  // nothing there now
    EXPECT_EQ("D0 (pin 2): high\n", sim("get D0"));
    EXPECT_EQ("D7 (pin 9): set high\n", sim("set D7 high"));
    EXPECT_EQ("0x0278: 0x8F (143)\n", sim("read 0x278"));
    EXPECT_TRUE(matches(sim("status --json"), "^\\{\"base\": \"0x0278\", \"driver\": \"present\""));
    EXPECT_TRUE(matches(sim("pulse D6 --width 100"), "^D6 \\(pin 8\\): 1 pulse high for 100 us, from low\n"));
    sim("data 0");
    sim("plug loopback");
    EXPECT_TRUE(matches(sim("selftest"), "^loopback self-test at 0x0278\n[\\s\\S]*\n5 of 5 wires pass\n$"));
    sim("set D3 high");
    EXPECT_TRUE(matches(sim("watch --count 1"), "  Ack=high  Busy=low  Pe=low  Select=low  Error=low\n$"));
    sim("reset");
}

TEST(CliSim, TheAttachedDeviceAndThePlug) {
    sim("reset");
    // A wrong address reads 0xFF and forgets what is written, as on a PC.
    sim("write 0x300 0x42");
    EXPECT_EQ("0x0300: 0xFF (255)\n", sim("read 0x300"));
    // Released, a pin floats high.
    EXPECT_EQ("Busy (pin 11): driven low by the attached device\n", sim("drive Busy low"));
    EXPECT_EQ("Busy (pin 11): low\n", sim("get Busy"));
    EXPECT_EQ("Busy (pin 11): released by the attached device\nBusy (pin 11): reads high, as nothing drives it\n",
              sim("drive Busy release"));
    EXPECT_EQ("Busy (pin 11): high\n", sim("get Busy"));
    // With the plug fitted, the plug decides a wired input, and drive warns.
    sim("plug loopback");
    sim("set D4 high");
    const ToolRun drive = run_tool("sim drive Busy low");
    EXPECT_EQ(0, drive.exit_code);
    EXPECT_EQ("tarvik: warning: the loopback plug wires Busy (pin 11) to D4 (pin 6), so the plug decides it: "
              "it reads high; 'tarvik sim plug none' lets the device drive it\n",
              drive.err);
    EXPECT_EQ("Busy (pin 11): high\n", sim("get Busy"));
    // Taking the plug off: the inputs no longer follow the outputs.
    sim("drive Busy release");
    sim("set D0 low");
    EXPECT_EQ("Error (pin 15): low\n", sim("get Error"));
    sim("plug none");
    EXPECT_EQ("Error (pin 15): high\n", sim("get Error"));
    sim("set D0 high");
    sim("set D0 low");
    EXPECT_EQ("Error (pin 15): high\n", sim("get Error"));
    // Control bit 5 turns the data drivers off: the data register reads what
    // the device drives (nothing: 0xFF), and the latch comes back after.
    sim("data 0x12");
    sim("write 0x37A 0x24");
    EXPECT_EQ("0x0378: 0xFF (255)\n", sim("read 0x378"));
    sim("write 0x37A 0x04");
    EXPECT_EQ("0x0378: 0x12 (18)\n", sim("read 0x378"));
    sim("reset");
}

TEST(CliSim, TraceClearReportsThenClears) {
    sim("reset");
    sim("data 1");
    sim("data 2");
    EXPECT_TRUE(matches(sim("trace --clear"), "^trace: 2 records over [0-9.]+ ms; cleared 2 records\n$"));
    EXPECT_EQ("trace: 0 records\n", sim("trace"));
    sim("data 3");
    EXPECT_TRUE(matches(sim("trace"), "^trace: 1 record over 0\\.000 ms\n$"));
    sim("reset");
}

// The first access after a clear is an edge, and a path may be in any
// language.
TEST(CliSim, TraceWrittenAtANonAsciiPathKeepsItsFirstEdge) {
    sim("reset");
    sim("data 0xFF");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"trac\x00E9-" + std::to_wstring(GetCurrentProcessId()) + L".vcd";
    const ToolRun r = run_command(L"sim trace --vcd \"" + path + L"\"");
    EXPECT_EQ(0, r.exit_code) << r.err;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    char text[4096];
    DWORD n = 0;
    ReadFile(f, text, sizeof text, &n, NULL);
    CloseHandle(f);
    DeleteFileW(path.c_str());
    // data [0] (the 25th wire, '9') starts low and rises at the first record.
    EXPECT_TRUE(matches(std::string(text, n), "\\$dumpvars\n[\\s\\S]*\n09\n\\$end\n#1\n[\\s\\S]*\n19\n"))
        << std::string(text, n);
    sim("reset");
}

// The gap between pulses, measured on the pins in the trace.
TEST(CliSim, PulseKeepsTheGapAsked) {
    sim("reset");
    sim("trace --clear");
    sim("pulse D0 --width 1000 --count 2 --gap 200000");
    const std::string vcd_path = program_folder() + "gap-" + std::to_string(GetCurrentProcessId()) + ".vcd";
    sim("trace --vcd " + vcd_path);
    const std::string vcd = slurp(vcd_path.c_str());
    DeleteFileA(vcd_path.c_str());
    // D0 is the second wire, '"'.
    std::vector<std::pair<long long, char>> edges;
    long long time = 0;
    bool in_dump = false;
    std::size_t at = 0;
    while (at < vcd.size()) {
        const std::size_t end = vcd.find('\n', at);
        const std::string line = vcd.substr(at, end - at);
        at = end == std::string::npos ? vcd.size() : end + 1;
        if (line == "$dumpvars") in_dump = true;
        if (line == "$end") in_dump = false;
        if (!line.empty() && line[0] == '#') time = std::atoll(line.c_str() + 1);
        if (!in_dump && (line == "1\"" || line == "0\"")) edges.push_back({time, line[0]});
    }
    ASSERT_EQ(4u, edges.size()) << vcd;
    EXPECT_EQ('1', edges[0].second);  // D0 rests low: each pulse is high
    EXPECT_EQ('0', edges[1].second);
    // Never shorter than asked, and no gross error: a loaded machine adds
    // what it adds (once 22.9 ms to this gap), and how little is the
    // benchmark's figure, not a test's.
    EXPECT_GE(edges[1].first - edges[0].first, 1000);
    EXPECT_LT(edges[1].first - edges[0].first, 50000);
    EXPECT_GE(edges[2].first - edges[1].first, 200000);
    EXPECT_LT(edges[2].first - edges[1].first, 400000);
    sim("reset");
}

TEST(CliSim, AMissingSimulatedDriverPointsToTheSimulatedSwitch) {
    sim("reset");
    sim("driver missing");
    const ToolRun probe = run_tool("sim probe");
    EXPECT_EQ(1, probe.exit_code);
    EXPECT_EQ("giveio driver: not reachable (simulated driver)\nreason: the simulated driver is missing; "
              "'tarvik sim driver present' brings it back\n",
              probe.out);
    const ToolRun selftest = run_tool("sim selftest");
    EXPECT_EQ(1, selftest.exit_code);
    EXPECT_TRUE(matches(selftest.err, "^tarvik: the simulated driver is missing, so no port was touched; "
                                      "'tarvik sim driver present' brings it back\n$"))
        << selftest.err;
    EXPECT_TRUE(matches(sim("watch --count 1"), "^note: the simulated driver is missing: programs using "
                                                "bin\\\\sim\\\\tarvik\\.dll get -1; [^\n]*\n[0-9:.]+  Ack="));
    sim("reset");
}

// Every match of `pattern`'s first group in `text`.
std::vector<std::string> all_matches(const std::string &text, const std::string &pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

// Event codes as an amplifier would see them, measured from the trace (not
// from the tool's own report).
TEST(CliSim, TriggerSendsResetCodesOfTheWidthAsked) {
    sim("reset");
    const ToolRun run = run_tool("sim trigger 0x2A --width 5000 --count 20");
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_TRUE(matches(run.out, "^D7..D0 \\(pins 9..2\\): 20 codes 0x2A for 5000 us, each reset to 0x00\n"
                                 "achieved width: min \\d+\\.\\d us, median \\d+\\.\\d us, 99th percentile \\d+\\.\\d us, "
                                 "max \\d+\\.\\d us\n"
                                 "width bounds: every code at least \\d+\\.\\d us, none over \\d+\\.\\d us\n"
                                 "timer resolution in effect: [0-9.]+ ms\n"))
        << run.out;
    const ToolRun codes = run_tool("sim codes --all --json --sample-rate 1000");
    EXPECT_EQ(0, codes.exit_code) << codes.out;
    const std::vector<std::string> values = all_matches(codes.out, "\"code\": (\\d+), \"onset_us\"");
    ASSERT_EQ(20u, values.size()) << codes.out;
    for (const std::string &v : values) EXPECT_EQ("42", v);
    const std::vector<std::string> widths = all_matches(codes.out, "\"width_us\": ([0-9.]+),");
    ASSERT_EQ(20u, widths.size());
    for (const std::string &w : widths) {
        // Never shorter than asked; how far over lies in the benchmark's
        // figures (on a loaded machine a test can only catch a gross error).
        EXPECT_GE(std::atof(w.c_str()), 5000.0) << w;
        EXPECT_LE(std::atof(w.c_str()), 100000.0) << w;
    }
    // Every write was at the port's data register: 20 codes, each opened
    // and closed.
    EXPECT_TRUE(matches(codes.out, "\"count\": 20, \"start_missing\": false, \"left_set\": false, "
                                   "\"final_value\": 0, \"empty\": false, \"unknown_stretches\": 0, "
                                   "\"port\": 888, \"writes\": \\[\\{\"port\": 888, \"count\": 40\\}\\], "
                                   "\"reads\": \\d+, \"mistimed\": 0, \"counter_problem\": null, \"clean\": true\\}\n$"))
        << codes.out;
    EXPECT_EQ("0x0378: 0x00 (0)\n", sim("read 0x378"));

    // --reset previous puts back the byte found.
    sim("data 0x81");
    EXPECT_TRUE(matches(sim("trigger 0x2A --reset previous --count 2 --width 1000"),
                        "^D7..D0 \\(pins 9..2\\): 2 codes 0x2A for 1000 us, each reset to 0x81 \\(the value before\\)\n"));
    EXPECT_EQ("0x0378: 0x81 (129)\n", sim("read 0x378"));
    // JSON: each code's onset and width, in sim codes' words, and the gap
    // before it, from one code's reset to the next one's onset.
    sim("data 0");
    const ToolRun json = run_tool("sim trigger 7 --count 3 --width 200 --gap 500 --json");
    EXPECT_EQ(0, json.exit_code);
    EXPECT_EQ(3u, all_matches(json.out, "\\{\"code\": 7, \"onset_us\": ([0-9.]+), \"width_us\": [0-9.]+, "
                                        "\"width_min_us\": [0-9.]+, \"width_max_us\": [0-9.]+, "
                                        "\"gap_before_us\": [0-9.null]+\\}").size())
        << json.out;
    // The lower bound is never under the width asked; the upper never under the lower.
    const std::vector<std::string> lows = all_matches(json.out, "\"width_min_us\": ([0-9.]+),");
    const std::vector<std::string> highs = all_matches(json.out, "\"width_max_us\": ([0-9.]+),");
    ASSERT_EQ(3u, lows.size());
    ASSERT_EQ(3u, highs.size());
    for (std::size_t k = 0; k < lows.size(); ++k) {
        EXPECT_GE(std::atof(lows[k].c_str()), 200.0) << lows[k];
        EXPECT_GE(std::atof(highs[k].c_str()), std::atof(lows[k].c_str())) << highs[k];
    }
    for (const std::string &gap : all_matches(json.out, "\"gap_before_us\": ([0-9.]+)\\}")) {
        EXPECT_GE(std::atof(gap.c_str()), 500.0) << gap;
        EXPECT_LE(std::atof(gap.c_str()), 5000.0) << gap;
    }
    EXPECT_TRUE(matches(json.out, "^\\{\"code\": 7, \"reset\": 0, \"width_asked_us\": 200, \"gap_asked_us\": 500, "
                                  "\"count\": 3,"))
        << json.out;
    sim("reset");
}

TEST(CliSim, SimCodesFlagsWhatAnAmplifierWouldMiss) {
    sim("reset");
    sim("data 5");
    sim("data 6");  // 5 not reset before 6
    sim("data 0");
    sim("data 3");
    sim("data 3");  // 3 again, no reset between
    sim("data 0");
    sim("trigger 9 --width 100");  // narrower than two samples at 1 kHz
    sim("data 4");  // left on the lines
    const ToolRun r = run_tool("sim codes --sample-rate 1000");
    EXPECT_EQ(1, r.exit_code);
    // By default the flagged codes in full, and every value summarised.
    EXPECT_TRUE(matches(r.out, "^event codes on D0-D7 \\(data register 0x0378\\), baseline 0x00; the codes flagged, "
                               "or whose width is unknown \\(--all lists every one\\):\n"))
        << r.out;
    EXPECT_TRUE(matches(r.out, "\nby code: +code +count +width min +median +max +first onset ms +last onset ms\n"
                               " +0x03 +1 [^\n]+\n +0x04 +1 +unknown +unknown +unknown [^\n]+\n"
                               " +0x05 +1 [^\n]+\n +0x06 +1 [^\n]+\n +0x09 +1 [^\n]+\n5 codes\n"))
        << r.out;
    EXPECT_FALSE(matches(r.out, "\n +[0-9.]+  0x06 ")) << r.out;  // 6 is flagged for nothing: summarised only
    EXPECT_TRUE(matches(r.out, "\n +[0-9.]+  0x05 +[0-9.]+  not-reset\n")) << r.out;
    EXPECT_TRUE(matches(r.out, "\n +[0-9.]+  0x03 +[0-9.]+  repeated\n")) << r.out;
    EXPECT_TRUE(matches(r.out, "\n +[0-9.]+  0x09 +[0-9.]+  narrow\n")) << r.out;
    EXPECT_TRUE(matches(r.out, "\n +[0-9.]+  0x04 +unknown  still on\n")) << r.out;
    EXPECT_TRUE(matches(r.out, "\n5 codes\n"
                               "problem: 1 code not reset to 0x00 before the next one[^\n]*\n"
                               "problem: 1 code written again with no reset between[^\n]*\n"
                               "problem: 1 code narrower than two samples at 1000 Hz \\(2000 us\\)[^\n]*\n"
                               "problem: the lines are left at 0x04 at the end, not at the baseline 0x00\n$"))
        << r.out;
    sim("reset");
}

// Refused before anything reaches the port: the trace stays empty.
TEST(CliSim, BadTriggersAreUsageErrorsThatTouchNothing) {
    sim("reset");
    const Case cases[] = {
        {"sim trigger 256", 2, "^$", "^tarvik: CODE '256' is too large \\(at most 0xFF\\)\n$"},
        {"sim trigger 5 --width -1", 2, "^$", "^tarvik: --width '-1' is not a number.*\n$"},
        {"sim trigger 5 --width \"\"", 2, "^$", "^tarvik: --width '' is not a number.*\n$"},
        {"sim trigger 5 --width 0", 2, "^$", "^tarvik: --width '0' is too small \\(at least 1\\)\n$"},
        {"sim trigger 0x2A --reset 0x2A", 2, "^$",
         "^tarvik: CODE 0x2A is the reset value: writing it would make no edge \\(nothing was written\\)\n$"},
        {"sim trigger 0", 2, "^$", "^tarvik: CODE 0x00 is the reset value.*\n$"},
        {"sim trigger 5 --reset maybe", 2, "^$",
         "^tarvik: --reset 'maybe' is not a number \\(decimal, or hex with 0x\\), nor 'previous'\n$"},
        {"sim trigger 5 --reset 256", 2, "^$", "^tarvik: --reset '256' is too large \\(at most 0xFF\\), nor 'previous'\n$"},
        {"sim trigger 5 --json --reset x", 2, "^\\{\"error\": \"--reset .x. is not a number[^\n]*\", \"usage\": true\\}\n$",
         "^tarvik: --reset 'x' is not a number.*\n$"},
    };
    for (const Case &c : cases) expect_runs(c);
    EXPECT_EQ("trace: 0 records\n", sim("trace"));
    // With 'previous', the one read is all: the data lines hold the code.
    sim("data 0x2A");
    sim("trace --clear");
    expect_runs({"sim trigger 0x2A --reset previous", 2, "^$",
                 "^tarvik: CODE 0x2A is the reset value \\(the data lines hold it now\\).*\n$"});
    // (a read changes no pin: it is counted, not recorded)
    EXPECT_TRUE(matches(sim("trace --json"), "^\\{\"dropped\": 0, \"torn\": 0, \"mistimed\": 0, \"counter_problem\": null, \"reads\": 1, \"start_pins\": \\d+, \"start_data\": 42, \"records\": \\[\n\\]\\}\n$"));
    sim("reset");
}

// The simulated DLL put in place of the real one says so.
TEST(CliSim, TheSimulatedDllInPlaceOfTheRealOneIsNamed) {
    sim("reset");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"tarvik-swapped-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder.c_str(), NULL);
    const std::wstring bin = wide_of(program_folder());
    ASSERT_TRUE(CopyFileW((bin + L"tarvik.exe").c_str(), (folder + L"tarvik.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((bin + L"sim\\tarvik.dll").c_str(), (folder + L"tarvik.dll").c_str(), FALSE));
    const ToolRun probe = run_program(folder + L"tarvik.exe", L"probe");
    const ToolRun status = run_program(folder + L"tarvik.exe", L"driver status --json");
    DeleteFileW((folder + L"tarvik.exe").c_str());
    DeleteFileW((folder + L"tarvik.dll").c_str());
    RemoveDirectoryW(folder.c_str());
    EXPECT_EQ(0, probe.exit_code);
    EXPECT_TRUE(matches(probe.out, "^giveio driver: reachable \\(simulated driver\\)\nlibrary: [^\n]*tarvik\\.dll "
                                   "is the simulated variant: it reaches no real port\n"))
        << probe.out;
    EXPECT_TRUE(matches(status.out, "\"simulated\": true")) << status.out;
    EXPECT_TRUE(matches(status.out, "\"id\": \"library-simulated\"")) << status.out;
}

// The framework entry points beside the real tarvik.dll, called in this
// very process as a framework calls them: where \\.\giveio opens but
// grants no port access (the mapped prefix), the port instruction's fault
// never ends the caller; a read gives 0xFF, a write does nothing, and the
// driver is not open.  Where the device does not open (plain), the same.
TEST(Cli, EntryPointsNeverEndTheirCaller) {
    const std::wstring folder = L"entry-points-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), NULL);
    ASSERT_TRUE(CopyFileW(L"compat\\inpout32.dll", (folder + L"\\inpout32.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(L"tarvik.dll", (folder + L"\\tarvik.dll").c_str(), FALSE));
    wchar_t full[MAX_PATH];
    ASSERT_NE(0u, GetFullPathNameW((folder + L"\\inpout32.dll").c_str(), MAX_PATH, full, NULL));
    HMODULE entry = LoadLibraryW(full);
    ASSERT_NE(nullptr, entry);
    typedef short(__stdcall * Inp32)(short);
    typedef void(__stdcall * Out32)(short, short);
    typedef int(__stdcall * IsOpen)();
    typedef unsigned char(__stdcall * ReadUchar)(unsigned long);
    const Inp32 inp = reinterpret_cast<Inp32>(reinterpret_cast<void *>(GetProcAddress(entry, "Inp32")));
    const Out32 out = reinterpret_cast<Out32>(reinterpret_cast<void *>(GetProcAddress(entry, "Out32")));
    const IsOpen open = reinterpret_cast<IsOpen>(reinterpret_cast<void *>(GetProcAddress(entry, "IsInpOutDriverOpen")));
    const ReadUchar read_uchar =
        reinterpret_cast<ReadUchar>(reinterpret_cast<void *>(GetProcAddress(entry, "DlPortReadPortUchar")));
    ASSERT_TRUE(inp != nullptr && out != nullptr && open != nullptr && read_uchar != nullptr);
    // PsychoPy's order: the port's status first, then writes and reads.
    EXPECT_EQ(0, open());
    out(0x378, 0x55);
    EXPECT_EQ(0xFF, inp(0x379) & 0xFF);
    EXPECT_EQ(0xFF, read_uchar(0x378));
    out(0x37A, 0x04);
    EXPECT_EQ(0, open());
    EXPECT_EQ(0xFF, inp(0x378) & 0xFF);
    FreeLibrary(entry);
    DeleteFileW((folder + L"\\inpout32.dll").c_str());
    DeleteFileW((folder + L"\\tarvik.dll").c_str());
    RemoveDirectoryW(folder.c_str());
    std::printf("entry points in the %s prefix: no crash\n", prefix());
}

// A lab's pre-flight with the real tarvik.dll beside the entry point, where
// the real port cannot work: the giveio device missing (plain), or opening
// without port access (mapped).  Never a go: an error naming the cause,
// exit 1, for every rule that picks the file.
TEST(Cli, FrameworksNeverSaysGoWhereTheRealPortCannotWork) {
    const std::string name = prefix();
    if (name != "plain" && name != "mapped") GTEST_SKIP() << "not run by ctest under Wine";
    const std::wstring folder = L"preflight-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), NULL);
    ASSERT_TRUE(CopyFileW(L"compat\\inpout32.dll", (folder + L"\\inpout32.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(L"tarvik.dll", (folder + L"\\tarvik.dll").c_str(), FALSE));
    const ToolRun json = run_command(L"frameworks --app " + folder + L" --base 0x378 --json");
    const ToolRun text = run_command(L"frameworks --app " + folder);
    DeleteFileW((folder + L"\\inpout32.dll").c_str());
    DeleteFileW((folder + L"\\tarvik.dll").c_str());
    RemoveDirectoryW(folder.c_str());
    const bool no_driver = name == "plain";
    EXPECT_EQ(1, json.exit_code) << json.out;
    EXPECT_EQ(1, text.exit_code) << text.out;
    const std::string reach = no_driver ? "real_port_no_driver" : "real_port_no_access";
    std::size_t found = 0;
    for (std::size_t at = json.out.find("\"reaches\": \"" + reach + "\""); at != std::string::npos;
         at = json.out.find("\"reaches\": \"" + reach + "\"", at + 1)) {
        ++found;
    }
    EXPECT_EQ(2u, found) << json.out;  // ctypes and LoadLibrary both pick it
    EXPECT_EQ(std::string::npos, json.out.find("\"reaches\": \"real_port\"")) << json.out;
    EXPECT_TRUE(matches(json.out, no_driver ? "\"id\": \"real-port-no-driver\", \"severity\": \"error\", \"text\": \"[^\"]*"
                                              "the device \\\\\\\\\\\\\\\\.\\\\\\\\giveio does not exist"
                                            : "\"id\": \"real-port-no-access\", \"severity\": \"error\", \"text\": \"[^\"]*"
                                              "a port read through it faulted"))
        << json.out;
    EXPECT_TRUE(matches(text.out, "\\[error\\] 32-bit programs that load inpout32\\.dll \\(ctypes, Python 3\\.8 on and "
                                  "LoadLibrary\\) reach the real port through [^\n]*tarvik\\.dll, but"))
        << text.out;
    EXPECT_TRUE(matches(text.out, "every read gives 0xFF and every write is dropped")) << text.out;
}

// A fault-stepping VEH of the test's own, called only where no handler
// before it took the fault: it counts the port instructions that reached it.
volatile LONG g_direct_faults = 0;
LONG CALLBACK count_direct_fault(EXCEPTION_POINTERS *info) {
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION) return EXCEPTION_CONTINUE_SEARCH;
    const unsigned char *at = static_cast<const unsigned char *>(info->ExceptionRecord->ExceptionAddress);
    const unsigned length = *at == 0xEC || *at == 0xEE ? 1 : *at == 0xE4 || *at == 0xE6 ? 2 : 0;
    if (length == 0) return EXCEPTION_CONTINUE_SEARCH;
    info->ContextRecord->Eip += length;
    InterlockedIncrement(&g_direct_faults);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Where \\.\giveio opens without port access (mapped): once an entry point
// has been called, tarvik.dll called directly in the same process still
// faults, as in a process that never loaded an entry point; the entry
// points' own calls still never end their caller.
TEST(Cli, EntryPointsLeaveDirectCallsAsTheyAre) {
    if (std::string(prefix()) != "mapped") GTEST_SKIP() << "needs \\\\.\\giveio to open (the mapped prefix)";
    const std::wstring folder = L"direct-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), NULL);
    ASSERT_TRUE(CopyFileW(L"compat\\inpout32.dll", (folder + L"\\inpout32.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(L"tarvik.dll", (folder + L"\\tarvik.dll").c_str(), FALSE));
    wchar_t entry_path[MAX_PATH], tarvik_path[MAX_PATH];
    ASSERT_NE(0u, GetFullPathNameW((folder + L"\\inpout32.dll").c_str(), MAX_PATH, entry_path, NULL));
    ASSERT_NE(0u, GetFullPathNameW((folder + L"\\tarvik.dll").c_str(), MAX_PATH, tarvik_path, NULL));
    HMODULE entry = LoadLibraryW(entry_path);
    ASSERT_NE(nullptr, entry);
    typedef int(__stdcall * Inp32)(int);
    typedef int(__stdcall * PortWrite)(unsigned, unsigned);
    typedef int(__stdcall * PortRead)(unsigned);
    const Inp32 inp = reinterpret_cast<Inp32>(reinterpret_cast<void *>(GetProcAddress(entry, "Inp32")));
    ASSERT_NE(nullptr, inp);
    EXPECT_EQ(0xFF, inp(0x378));  // binds tarvik.dll and sets its fault handler
    HMODULE tarvik = GetModuleHandleW(tarvik_path);
    ASSERT_NE(nullptr, tarvik) << "the entry point did not bind the tarvik.dll beside it";
    const PortWrite write = reinterpret_cast<PortWrite>(reinterpret_cast<void *>(GetProcAddress(tarvik, "Write_Port_Bit")));
    const PortRead read = reinterpret_cast<PortRead>(reinterpret_cast<void *>(GetProcAddress(tarvik, "Read_Port_Bit")));
    ASSERT_TRUE(write != nullptr && read != nullptr);
    void *mine = AddVectoredExceptionHandler(0, count_direct_fault);  // after the entry point's
    g_direct_faults = 0;
    write(0x378, 0x55);
    read(0x379);
    const LONG direct = g_direct_faults;
    EXPECT_EQ(0xFF, inp(0x379));  // an entry point's own call: taken by its handler, not mine
    const LONG after_entry_call = g_direct_faults;
    // A port instruction of the caller's own, outside tarvik.dll: the
    // caller's fault, never the entry points'.
    unsigned char own = 0;
    __asm__ volatile("inb %%dx, %%al" : "=a"(own) : "d"(static_cast<unsigned short>(0x378)));
    (void)own;
    const LONG after_own = g_direct_faults;
    RemoveVectoredExceptionHandler(mine);
    FreeLibrary(entry);
    DeleteFileW((folder + L"\\inpout32.dll").c_str());
    DeleteFileW((folder + L"\\tarvik.dll").c_str());
    RemoveDirectoryW(folder.c_str());
    EXPECT_EQ(2, direct) << "a direct call's fault was taken by the entry points' handler";
    EXPECT_EQ(2, after_entry_call);
    EXPECT_EQ(3, after_own) << "a fault outside tarvik.dll was taken by the entry points' handler";
}

// Without port access (mapped) and without the device (plain): 16 threads
// making their first call at once print nothing, run after run.
TEST(Cli, EntryPointsPrintNothingForConcurrentFirstCalls) {
    const std::string name = prefix();
    if (name != "plain" && name != "mapped") GTEST_SKIP() << "not run by ctest under Wine";
    const std::wstring folder = L"threads-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), NULL);
    ASSERT_TRUE(CopyFileW(L"entry_points32.exe", (folder + L"\\entry_points32.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(L"compat\\inpout32.dll", (folder + L"\\inpout32.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(L"tarvik.dll", (folder + L"\\tarvik.dll").c_str(), FALSE));
    wchar_t exe[MAX_PATH];
    ASSERT_NE(0u, GetFullPathNameW((folder + L"\\entry_points32.exe").c_str(), MAX_PATH, exe, NULL));
    std::string all_ones = "Inp32";
    for (int i = 0; i < 16; ++i) all_ones += " 255";
    for (int run = 0; run < 5; ++run) {
        const ToolRun r = run_program(exe, L"inpout32.dll threads 16 0x378");
        EXPECT_EQ(0, r.exit_code);
        EXPECT_TRUE(r.out == all_ones + "\n" || r.out == all_ones + "\r\n") << "run " << run << ": " << r.out;
        EXPECT_EQ("", r.err) << "run " << run;
    }
    DeleteFileW((folder + L"\\entry_points32.exe").c_str());
    DeleteFileW((folder + L"\\inpout32.dll").c_str());
    DeleteFileW((folder + L"\\tarvik.dll").c_str());
    RemoveDirectoryW(folder.c_str());
}

// Without --simulate the DLL's real CreateFileA decides.
TEST(Cli, RealDriverAnswers) {
    const std::string name = prefix();
    if (name == "mapped") {
        // The device opens, but a port read faults: not reachable, and
        // probe and driver status say why, as the port commands find.
        expect_runs({"probe", 1,
                     "^giveio driver: opens, but grants no port access\nreason: a port read through "
                     "tarvik\\.dll faulted",
                     "^$"});
        expect_runs({"driver status --json", 1,
                     "^\\{\"reachable\": false, \"device_opens\": true, \"port_access\": \"refused\"[\\s\\S]*"
                     "\"findings\": \\[[^\\]]*\"id\": \"no-port-access\"",
                     "^$"});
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
