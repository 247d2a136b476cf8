// Which DLL a framework loads by bare name (core/frameworks.h): the two
// search orders, the choice in layouts of files, and the findings.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/frameworks.h"

namespace {

using cli::Choice;
using cli::LoadRule;
using cli::Reach;

// A minimal PE file of one machine, with a version resource's InternalName
// string (the key and value in UTF-16, as a resource holds them).
std::string dll_bytes(unsigned machine, const std::string &internal_name) {
    // 256 zero bytes hold all the headers the tests need, so each field not set below reads as
    // zero. The name entry, if there is one, starts right after them at offset 0x100.
    std::string b(0x100, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    // The four bytes at 0x3C give the offset of the PE header, low byte first. The other three
    // stay zero, so the offset reads as 0x80, which is where the signature goes next.
    b[0x3C] = static_cast<char>(0x80);
    // The explicit length keeps the two NULs of the signature; built from the bare literal, the
    // string would end after "PE".
    b.replace(0x80, 4, std::string("PE\0\0", 4));
    // The machine field follows the signature, low byte first: 0x8664 puts 0x64 at 0x84 and 0x86
    // at 0x85.
    b[0x84] = static_cast<char>(machine & 0xFF);
    b[0x85] = static_cast<char>(machine >> 8);
    // An empty name leaves out the key as well as the value, which gives a DLL with no version
    // string to recognise it by.
    if (internal_name.empty()) return b;
    // These six bytes stay zero, lengths included, so the name can be found only by its key and
    // terminators.
    std::string entry(6, '\0');  // the string's small header
    // A zero after each character makes UTF-16 low byte first. This holds for ASCII names only,
    // which is all the tests pass.
    for (char c : std::string("InternalName")) entry += std::string(1, c) + '\0';
    // The key's terminator, then padding to a multiple of four, where the value starts. For this
    // key the sum is 6 + 24 + 2 = 32, so the loop adds nothing; it matters only if the key
    // changes.
    entry += std::string(2, '\0');
    while (entry.size() % 4 != 0) entry += '\0';
    for (char c : internal_name) entry += std::string(1, c) + '\0';
    entry += std::string(2, '\0');
    return b + entry;
}

// Shared by the tests below. In order: the program's folder, the system folder, the 16-bit system
// folder, the Windows folder, the current folder, then the PATH entries. SysWOW64 stands as the
// system folder for the 64-bit rows too, since the search only compares paths.
const cli::SearchFolders kFolders = {"C:\\py", "C:\\Windows\\SysWOW64", "C:\\Windows\\System", "C:\\Windows",
                                     "D:\\exp", {"C:\\tools", "E:\\bin"}};

TEST(Frameworks, EachRuleSearchesItsFoldersInItsOrder) {
    EXPECT_EQ((std::vector<std::string>{"C:\\py", "C:\\Windows\\SysWOW64"}),
              cli::search_order(LoadRule::kDefaultDirs, kFolders, false));
    // The current folder comes after the three Windows folders and before PATH, so a copy in the
    // system folder hides one beside the experiment.
    EXPECT_EQ((std::vector<std::string>{"C:\\py", "C:\\Windows\\SysWOW64", "C:\\Windows\\System", "C:\\Windows",
                                        "D:\\exp", "C:\\tools", "E:\\bin"}),
              cli::search_order(LoadRule::kLoadLibrary, kFolders, false));
    // A KnownDLL comes from System32 alone, by either rule.
    EXPECT_EQ(std::vector<std::string>{"C:\\Windows\\SysWOW64"}, cli::search_order(LoadRule::kLoadLibrary, kFolders, true));
    // The separator is added only where the folder lacks one, so both spellings give the same
    // path.
    EXPECT_EQ("C:\\py\\inpout32.dll", cli::in_folder("C:\\py", "inpout32.dll"));
    EXPECT_EQ("C:\\py\\inpout32.dll", cli::in_folder("C:\\py\\", "inpout32.dll"));
}

// Bitness and name are read independently: machine 0x1C0 gives 0 bits but still yields its name,
// and a 64-bit file without the resource yields an empty name. Text that merely starts with MZ,
// and an empty file, give 0 and "" rather than an error.
TEST(Frameworks, AFileIsKnownByItsMachineAndVersionResource) {
    const struct {
        std::string bytes;
        int bits;
        const char *name;
    } rows[] = {
        {dll_bytes(0x14C, "tarvik-compat"), 32, "tarvik-compat"},
        {dll_bytes(0x8664, "tarvik-simulated"), 64, "tarvik-simulated"},
        {dll_bytes(0x8664, ""), 64, ""},
        {dll_bytes(0x1C0, "tarvik"), 0, "tarvik"},
        {"MZ not a PE file at all, only some text", 0, ""},
        {"", 0, ""},
    };
    for (const auto &r : rows) {
        const cli::DllFile d = cli::describe_dll("x.dll", r.bytes);
        EXPECT_EQ(r.bits, d.bits);
        EXPECT_EQ(r.name, d.internal_name);
    }
}

// Layouts of files, as labs have them, and what each rule then loads and reaches.
TEST(Frameworks, TheChoiceInEachLayout) {
    // The entry point DLLs and the tarvik.dll variants differ only in machine and internal name,
    // so these two values alone decide the outcome of each row.
    const std::string compat32 = dll_bytes(0x14C, "tarvik-compat"), compat64 = dll_bytes(0x8664, "tarvik-compat");
    const std::string sim32 = dll_bytes(0x14C, "tarvik-simulated"), sim64 = dll_bytes(0x8664, "tarvik-simulated");
    const std::string real32 = dll_bytes(0x14C, "tarvik"), foreign64 = dll_bytes(0x8664, "");
    const struct {
        const char *name;
        std::map<std::string, std::string> files;
        int bits;
        const char *dll;
        LoadRule rule;
        // Matters for the real DLL: with 32-bit files it reaches the port on 32-bit Windows (the
        // PATH row) but nothing on 64-bit Windows.
        bool windows_64bit;
        const char *picked;  // "" when none
        Reach reach;
        // The tarvik copy that a foreign pick keeps from being loaded, or "" when there is none.
        const char *hidden;
    } rows[] = {
        // The guide's steps: beside python.exe, both rules find it.
        {"beside python.exe, ctypes", {{"C:\\py\\inpout32.dll", compat32}, {"C:\\py\\tarvik.dll", sim32}}, 32,
         "inpout32.dll", LoadRule::kDefaultDirs, true, "C:\\py\\inpout32.dll", Reach::kSimulatedPort, ""},
        {"beside python.exe, LoadLibrary", {{"C:\\py\\inpout32.dll", compat32}, {"C:\\py\\tarvik.dll", sim32}}, 32,
         "inpout32.dll", LoadRule::kLoadLibrary, true, "C:\\py\\inpout32.dll", Reach::kSimulatedPort, ""},
        // In the experiment's folder: Python 3.8's rule never looks there.
        {"in the experiment's folder, ctypes", {{"D:\\exp\\inpout32.dll", compat32}, {"D:\\exp\\tarvik.dll", sim32}},
         32, "inpout32.dll", LoadRule::kDefaultDirs, true, "", Reach::kNotFound, ""},
        {"in the experiment's folder, LoadLibrary",
         {{"D:\\exp\\inpout32.dll", compat32}, {"D:\\exp\\tarvik.dll", sim32}}, 32, "inpout32.dll",
         LoadRule::kLoadLibrary, true, "D:\\exp\\inpout32.dll", Reach::kSimulatedPort, ""},
        // An old copy in System32 wins over the experiment's folder, unseen.
        {"a foreign copy in System32",
         {{"C:\\Windows\\SysWOW64\\inpoutx64.dll", foreign64}, {"D:\\exp\\inpoutx64.dll", compat64},
          {"D:\\exp\\tarvik.dll", sim64}},
         64, "inpoutx64.dll", LoadRule::kLoadLibrary, true, "C:\\Windows\\SysWOW64\\inpoutx64.dll", Reach::kForeign,
         "D:\\exp\\inpoutx64.dll"},
        {"found on PATH", {{"E:\\bin\\dlportio.dll", compat32}, {"E:\\bin\\tarvik.dll", real32}}, 32, "dlportio.dll",
         LoadRule::kLoadLibrary, false, "E:\\bin\\dlportio.dll", Reach::kRealPort, ""},
        {"the real DLL on 64-bit Windows", {{"C:\\py\\inpout32.dll", compat32}, {"C:\\py\\tarvik.dll", real32}}, 32,
         "inpout32.dll", LoadRule::kDefaultDirs, true, "C:\\py\\inpout32.dll", Reach::kNothing, ""},
        {"no tarvik.dll beside it", {{"C:\\py\\inpout32.dll", compat32}}, 32, "inpout32.dll", LoadRule::kDefaultDirs,
         false, "C:\\py\\inpout32.dll", Reach::kNoTarvik, ""},
        {"tarvik.dll of the other bitness", {{"C:\\py\\inpoutx64.dll", compat64}, {"C:\\py\\tarvik.dll", sim32}}, 64,
         "inpoutx64.dll", LoadRule::kDefaultDirs, true, "C:\\py\\inpoutx64.dll", Reach::kTarvikWrongBitness, ""},
        {"the entry point of the other bitness", {{"C:\\py\\dlportio.dll", compat32}, {"C:\\py\\tarvik.dll", sim32}}, 64,
         "dlportio.dll", LoadRule::kLoadLibrary, true, "C:\\py\\dlportio.dll", Reach::kWrongBitness, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // The map stands in for the disk, so a path must match its key exactly, letter case
        // included.
        const auto exists = [&r](const std::string &path) { return r.files.count(path) != 0; };
        // at() throws for a path not in the map, so a choice that reads a file without first
        // finding it fails the test.
        const auto read = [&r](const std::string &path) { return r.files.at(path); };
        const Choice c = cli::choose(r.bits, r.dll, r.rule, kFolders, false, exists, read);
        EXPECT_EQ(r.picked, c.picked.path);
        EXPECT_EQ(r.reach, cli::reach(c, r.windows_64bit));
        EXPECT_EQ(r.hidden, c.hidden_tarvik);
    }
}

// Feeds several choices through the findings at once, to check their order, the merging of
// duplicates and the exact text a user sees.
TEST(Frameworks, FindingsNameTheFileAndTheRemedy) {
    const std::string compat64 = dll_bytes(0x8664, "tarvik-compat"), sim64 = dll_bytes(0x8664, "tarvik-simulated");
    const std::map<std::string, std::string> files = {{"C:\\Windows\\SysWOW64\\inpoutx64.dll", dll_bytes(0x8664, "")},
                                                      {"D:\\exp\\inpoutx64.dll", compat64},
                                                      {"D:\\exp\\tarvik.dll", sim64},
                                                      {"C:\\py\\dlportio.dll", compat64}};
    const auto exists = [&files](const std::string &path) { return files.count(path) != 0; };
    const auto read = [&files](const std::string &path) { return files.at(path); };
    cli::FrameworksFacts f;
    f.windows_64bit = true;
    // The two bases differ on purpose, which is what brings up the base-differs finding; the end
    // of the test makes them equal.
    f.simulated_base = 0x378;
    f.experiment_base = 0xD050;
    // Two names by two rules give four choices but only two findings, each naming both rules. Only
    // the LoadLibrary choice searches D:\exp, so the hidden copy in the foreign finding's text
    // comes from that one.
    for (const char *name : {"inpoutx64.dll", "dlportio.dll"}) {
        for (const LoadRule rule : {LoadRule::kDefaultDirs, LoadRule::kLoadLibrary}) {
            f.choices.push_back(cli::choose(64, name, rule, kFolders, false, exists, read));
        }
    }
    // One more layout: the experiment's own copy reaches the simulated port.
    Choice own = cli::choose(64, "inpoutx64.dll", LoadRule::kDefaultDirs,
                             {"D:\\exp", "C:\\Windows\\System32", "", "", "D:\\exp", {}}, false, exists, read);
    // Stops here if the layout does not reach the simulated port, since the findings expected
    // below would then rest on a wrong setup.
    ASSERT_EQ(Reach::kSimulatedPort, cli::reach(own, true));
    f.choices.push_back(own);
    const std::vector<cli::Finding> findings = cli::frameworks_findings(f);
    std::vector<std::string> ids;
    for (const cli::Finding &x : findings) ids.push_back(x.id);
    // Errors first; the foreign file once, though both rules pick it.
    EXPECT_EQ((std::vector<std::string>{"no-tarvik-dll", "foreign-dll-wins", "base-differs"}), ids);
    // The checks from here on index the findings by the order just compared.
    EXPECT_EQ("C:\\py\\dlportio.dll is tarvik's entry point, but no tarvik.dll stands beside it: 64-bit programs "
              "that load dlportio.dll (ctypes, Python 3.8 on and LoadLibrary) reach nothing (reads give 0xFF).",
              findings[0].text);
    EXPECT_EQ("64-bit programs that load inpoutx64.dll (ctypes, Python 3.8 on and LoadLibrary) get C:\\Windows\\SysWOW64\\inpoutx64.dll, which "
              "is not tarvik's: their calls never reach tarvik; tarvik's at D:\\exp\\inpoutx64.dll comes later, and is "
              "not loaded.",
              findings[1].text);
    // Only this phrase of the remedy is fixed; the rest of its wording may change without breaking
    // the test.
    EXPECT_NE(std::string::npos, findings[1].remedy.find("in the program's folder (--app)"));
    EXPECT_EQ("Run tarvik sim base 0xD050 before the run (tarvik sim codes --base 0xD050 reads a run already made).",
              findings[2].remedy);
    // The same base: no finding of it.
    f.experiment_base = 0x378;
    // The choices are unchanged from the first call, so the equal bases alone must remove the
    // finding.
    for (const cli::Finding &x : cli::frameworks_findings(f)) EXPECT_NE("base-differs", x.id);
}

}  // namespace
