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
    // The 0x100 zero bytes cover all the offsets set below, up to 0x85. Whatever is not set stays
    // zero, so the buffer has a machine type but no sections.
    std::string b(0x100, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    // Offset 0x3C holds the position of the PE signature as a 32-bit little-endian number. One
    // byte is enough here, because the three after it are already zero: 80 00 00 00 reads as 0x80.
    b[0x3C] = static_cast<char>(0x80);
    // The explicit length of 4 keeps both NUL bytes of the signature; built from the bare literal,
    // the string would end after "PE".
    b.replace(0x80, 4, std::string("PE\0\0", 4));
    // The machine type follows the signature, low byte first: 0x8664 puts 0x64 at 0x84 and 0x86 at
    // 0x85.
    b[0x84] = static_cast<char>(machine & 0xFF);
    b[0x85] = static_cast<char>(machine >> 8);
    // Without a name the file ends at its headers. describe_dll then gives an empty internal_name,
    // and that is how the tests below make a foreign DLL.
    if (internal_name.empty()) return b;
    std::string entry(6, '\0');  // the string's small header
    for (char c : std::string("InternalName")) entry += std::string(1, c) + '\0';
    // The key's UTF-16 terminator. The header (6), the key (24) and this (2) make 32 bytes, so the
    // value starts on a 32-bit boundary and the padding loop adds nothing for this key.
    entry += std::string(2, '\0');
    while (entry.size() % 4 != 0) entry += '\0';
    for (char c : internal_name) entry += std::string(1, c) + '\0';
    entry += std::string(2, '\0');
    // The entry lands at 0x100, also a multiple of 4, so its alignment holds within the whole
    // file. No section table or resource directory leads to it: a reader has to find the key by
    // scanning the bytes.
    return b + entry;
}

// By position: the program's folder, the system folder, the 16-bit system folder, the Windows
// folder, the current folder, PATH, the added folders and the MEX file's folder. The last two are
// empty here. The system folder is plain data to search_order, so the SysWOW64 path serves in
// 64-bit cases too.
const cli::SearchFolders kFolders = {"C:\\py", "C:\\Windows\\SysWOW64", "C:\\Windows\\System", "C:\\Windows",
                                     "D:\\exp", {"C:\\tools", "E:\\bin"}, {}, ""};
// The same, with what an experiment adds: a folder added with
// os.add_dll_directory, a MEX file's folder, and relative PATH entries.
const cli::SearchFolders kMore = {"C:\\py", "C:\\Windows\\SysWOW64", "C:\\Windows\\System", "C:\\Windows", "D:\\exp",
                                  {"C:\\tools", "lib", "..\\shared", "E:\\bin"}, {"F:\\dlls", "F:\\more"}, "G:\\mex"};

// search_order is a function of the rule, the folders and the KnownDLL flag (its last argument)
// and touches no disk, so the whole list is compared, order included. Where one folder moves in
// it, another file is loaded.
TEST(Frameworks, EachRuleSearchesItsFoldersInItsOrder) {
    // The current folder and both PATH entries are set in kFolders, yet this rule leaves them out:
    // two folders are all it searches when none were added.
    EXPECT_EQ((std::vector<std::string>{"C:\\py", "C:\\Windows\\SysWOW64"}),
              cli::search_order(LoadRule::kDefaultDirs, kFolders, false));
    EXPECT_EQ((std::vector<std::string>{"C:\\py", "C:\\Windows\\SysWOW64", "C:\\Windows\\System", "C:\\Windows",
                                        "D:\\exp", "C:\\tools", "E:\\bin"}),
              cli::search_order(LoadRule::kLoadLibrary, kFolders, false));
    // A KnownDLL comes from System32 alone, by either rule.
    EXPECT_EQ(std::vector<std::string>{"C:\\Windows\\SysWOW64"}, cli::search_order(LoadRule::kLoadLibrary, kFolders, true));
    // ctypes: the added folders in the order added, before System32.
    EXPECT_EQ((std::vector<std::string>{"C:\\py", "F:\\dlls", "F:\\more", "C:\\Windows\\SysWOW64"}),
              cli::search_order(LoadRule::kDefaultDirs, kMore, false));
    // LoadLibrary: the added folders are not its; relative PATH entries from the current folder.
    EXPECT_EQ((std::vector<std::string>{"C:\\py", "C:\\Windows\\SysWOW64", "C:\\Windows\\System", "C:\\Windows",
                                        "D:\\exp", "C:\\tools", "D:\\exp\\lib", "D:\\shared", "E:\\bin"}),
              cli::search_order(LoadRule::kLoadLibrary, kMore, false));
    // A MEX file's load-time imports: its folder where the program's was.
    EXPECT_EQ((std::vector<std::string>{"G:\\mex", "C:\\Windows\\SysWOW64", "C:\\Windows\\System", "C:\\Windows",
                                        "D:\\exp", "C:\\tools", "D:\\exp\\lib", "D:\\shared", "E:\\bin"}),
              cli::search_order(LoadRule::kAlteredPath, kMore, false));
    // The KnownDLL flag outranks everything else kMore holds: neither the added folders nor the
    // MEX file's folder comes into the list.
    EXPECT_EQ(std::vector<std::string>{"C:\\Windows\\SysWOW64"}, cli::search_order(LoadRule::kDefaultDirs, kMore, true));
    EXPECT_EQ(std::vector<std::string>{"C:\\Windows\\SysWOW64"}, cli::search_order(LoadRule::kAlteredPath, kMore, true));
    // in_folder puts in a backslash only where the folder does not end in one. The layouts below
    // look files up by the exact path, so a doubled separator would make a file there seem absent.
    EXPECT_EQ("C:\\py\\inpout32.dll", cli::in_folder("C:\\py", "inpout32.dll"));
    EXPECT_EQ("C:\\py\\inpout32.dll", cli::in_folder("C:\\py\\", "inpout32.dll"));
}

// PATH's entries as Windows takes them from the current folder.
TEST(Frameworks, AFolderIsTakenFromTheCurrentFolder) {
    // Cases worth knowing: three ".." from D:\exp use up the one folder and then stop at the root,
    // giving D:\x. "D:bin" names the current folder's own drive, so it continues from D:\exp;
    // "E:bin" names another drive and is taken from that drive's root. In the last row the root
    // keeps its forward slash, while the parts after it are joined with a backslash.
    const struct {
        const char *folder, *cwd, *resolved;
    } rows[] = {
        {"C:\\tools", "D:\\exp", "C:\\tools"},
        {"C:\\tools\\", "D:\\exp", "C:\\tools"},
        {"lib", "D:\\exp", "D:\\exp\\lib"},
        {".\\lib", "D:\\exp\\", "D:\\exp\\lib"},
        {"..\\shared\\bin", "D:\\exp\\run1", "D:\\exp\\shared\\bin"},
        {"..\\..\\..\\x", "D:\\exp", "D:\\x"},
        {"\\Program Files\\bin", "D:\\exp", "D:\\Program Files\\bin"},
        {"D:bin", "D:\\exp", "D:\\exp\\bin"},
        {"E:bin", "D:\\exp", "E:\\bin"},
        {"\\\\server\\share\\dlls", "D:\\exp", "\\\\server\\share\\dlls"},
        {"C:/tools/./x/../y", "D:\\exp", "C:/tools\\y"},
    };
    for (const auto &r : rows) EXPECT_EQ(r.resolved, cli::resolve_folder(r.folder, r.cwd)) << r.folder;
}

// A virtual environment's pyvenv.cfg, as `python -m venv` writes it.
TEST(Frameworks, AVirtualEnvironmentNamesItsBaseInterpreter) {
    // The key matches in either case and with spaces around it, but only as a whole word, so
    // "homes" gives nothing. The value loses its outer spaces and line end, and keeps inner spaces
    // and a final backslash. No home line, or an empty file, gives an empty string.
    const struct {
        const char *cfg, *home;
    } rows[] = {
        {"home = C:\\Users\\lab\\AppData\\Local\\Programs\\Python\\Python311\r\ninclude-system-site-packages = false\r\n"
         "version = 3.11.7\r\n",
         "C:\\Users\\lab\\AppData\\Local\\Programs\\Python\\Python311"},
        {"include-system-site-packages = false\nHome=C:\\Python38\n", "C:\\Python38"},
        {"  home   =   D:\\Py 3\\  \n", "D:\\Py 3\\"},
        {"version = 3.11.7\n", ""},
        {"homes = C:\\x\n", ""},
        {"", ""},
    };
    for (const auto &r : rows) EXPECT_EQ(r.home, cli::venv_home(r.cfg)) << r.cfg;
}

// describe_dll takes the bytes, not a path to open, so the files here are strings; "x.dll" is just
// the path handed along with them.
TEST(Frameworks, AFileIsKnownByItsMachineAndVersionResource) {
    // Bits are 32 for machine 0x14C, 64 for 0x8664 and 0 for anything else. The 0x1C0 row shows
    // that the name is read independently of the bits. The text row begins with MZ but is 39 bytes
    // long, shorter than offset 0x3C, so the length has to be checked before the signature's
    // position is read.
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
    // The files that the layouts are put together from. A DLL's role comes from its InternalName
    // alone: the entry point, the simulated DLL, the real one, or foreign where there is no name.
    // The path it is stored under plays no part in that.
    const std::string compat32 = dll_bytes(0x14C, "tarvik-compat"), compat64 = dll_bytes(0x8664, "tarvik-compat");
    const std::string sim32 = dll_bytes(0x14C, "tarvik-simulated"), sim64 = dll_bytes(0x8664, "tarvik-simulated");
    const std::string real32 = dll_bytes(0x14C, "tarvik"), foreign64 = dll_bytes(0x8664, "");
    const std::string foreign32 = dll_bytes(0x14C, "");
    // The last two fields have defaults, so most rows stop at hidden. A row that sets known must
    // also give skipped, since the values are taken by position.
    const struct {
        const char *name;
        // The whole disk of one row, by full path. The lookup is exact, case included, so a key
        // must be spelled as the folder in kMore joined with the DLL's name.
        std::map<std::string, std::string> files;
        int bits;
        const char *dll;
        LoadRule rule;
        bool windows_64bit;
        const char *picked;  // "" when none
        // What a call ends up at, worked out from the picked file, the tarvik.dll in the same
        // folder and the Windows bitness. The real 32-bit DLL beside a 32-bit entry point gives
        // kRealPort on 32-bit Windows and kNothing on 64-bit Windows.
        Reach reach;
        // Tarvik's own copy that the same rule would reach after the foreign file it picked. A
        // copy outside the rule's folders does not count: with LoadLibrary the one in F:\more is
        // left out, because that rule does not search added folders.
        const char *hidden;
        const char *skipped = "";  // the first file passed over
        bool known = false;        // the name is in KnownDLLs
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
        // A tarvik.dll that is not tarvik's: the entry point does not drive it.
        {"a foreign tarvik.dll beside it", {{"C:\\py\\inpout32.dll", compat32}, {"C:\\py\\tarvik.dll", foreign32}},
         32, "inpout32.dll", LoadRule::kDefaultDirs, false, "C:\\py\\inpout32.dll", Reach::kNoTarvik, ""},
        {"tarvik.dll of the other bitness", {{"C:\\py\\inpoutx64.dll", compat64}, {"C:\\py\\tarvik.dll", sim32}}, 64,
         "inpoutx64.dll", LoadRule::kDefaultDirs, true, "C:\\py\\inpoutx64.dll", Reach::kTarvikWrongBitness, ""},
        // 64-bit Windows passes over a file of the other bitness and loads the next.
        {"the entry point of the other bitness, alone", {{"C:\\py\\dlportio.dll", compat32}, {"C:\\py\\tarvik.dll", sim32}},
         64, "dlportio.dll", LoadRule::kLoadLibrary, true, "", Reach::kNotFound, "", "C:\\py\\dlportio.dll"},
        {"the other bitness first, tarvik's next",
         {{"C:\\py\\inpout32.dll", compat64}, {"C:\\py\\tarvik.dll", sim64}, {"D:\\exp\\inpout32.dll", compat32},
          {"D:\\exp\\tarvik.dll", sim32}},
         32, "inpout32.dll", LoadRule::kLoadLibrary, true, "D:\\exp\\inpout32.dll", Reach::kSimulatedPort, "",
         "C:\\py\\inpout32.dll"},
        {"the other bitness first, a foreign one next",
         {{"C:\\py\\inpoutx64.dll", compat32}, {"C:\\Windows\\SysWOW64\\inpoutx64.dll", foreign64}}, 64,
         "inpoutx64.dll", LoadRule::kDefaultDirs, true, "C:\\Windows\\SysWOW64\\inpoutx64.dll", Reach::kForeign, "",
         "C:\\py\\inpoutx64.dll"},
        // 32-bit Windows stops at it, with the loader's error.
        {"the other bitness first, on 32-bit Windows",
         {{"C:\\py\\inpout32.dll", compat64}, {"D:\\exp\\inpout32.dll", compat32}, {"D:\\exp\\tarvik.dll", sim32}},
         32, "inpout32.dll", LoadRule::kLoadLibrary, false, "C:\\py\\inpout32.dll", Reach::kWrongBitness, ""},
        // A KnownDLL comes from System32 alone, whatever the program's folder holds.
        {"a KnownDLL", {{"C:\\py\\dlportio.dll", compat32}, {"C:\\py\\tarvik.dll", sim32}}, 32, "dlportio.dll",
         LoadRule::kLoadLibrary, false, "", Reach::kNotFound, "", "", true},
        {"a KnownDLL in System32",
         {{"C:\\py\\dlportio.dll", compat32}, {"C:\\Windows\\SysWOW64\\dlportio.dll", foreign32}}, 32, "dlportio.dll",
         LoadRule::kDefaultDirs, false, "C:\\Windows\\SysWOW64\\dlportio.dll", Reach::kForeign, "", "", true},
        // os.add_dll_directory's folder comes before System32, for ctypes only.
        {"an added folder, ctypes", {{"F:\\more\\inpout32.dll", compat32}, {"F:\\more\\tarvik.dll", sim32},
                                     {"C:\\Windows\\SysWOW64\\inpout32.dll", foreign32}},
         32, "inpout32.dll", LoadRule::kDefaultDirs, true, "F:\\more\\inpout32.dll", Reach::kSimulatedPort, ""},
        {"an added folder, LoadLibrary", {{"F:\\more\\inpout32.dll", compat32}, {"F:\\more\\tarvik.dll", sim32},
                                          {"C:\\Windows\\SysWOW64\\inpout32.dll", foreign32}},
         32, "inpout32.dll", LoadRule::kLoadLibrary, true, "C:\\Windows\\SysWOW64\\inpout32.dll", Reach::kForeign, ""},
        {"a foreign copy in an added folder", {{"F:\\dlls\\inpout32.dll", foreign32}, {"F:\\more\\inpout32.dll", compat32}},
         32, "inpout32.dll", LoadRule::kDefaultDirs, true, "F:\\dlls\\inpout32.dll", Reach::kForeign,
         "F:\\more\\inpout32.dll"},
        // A relative PATH entry, from the current folder.
        {"a relative PATH entry", {{"D:\\shared\\dlportio.dll", compat32}, {"D:\\shared\\tarvik.dll", real32}}, 32,
         "dlportio.dll", LoadRule::kLoadLibrary, false, "D:\\shared\\dlportio.dll", Reach::kRealPort, ""},
        // A MEX file's import: its own folder first.
        {"beside the MEX file", {{"G:\\mex\\inpoutx64.dll", compat64}, {"G:\\mex\\tarvik.dll", sim64},
                                 {"C:\\Windows\\SysWOW64\\inpoutx64.dll", foreign64}},
         64, "inpoutx64.dll", LoadRule::kAlteredPath, true, "G:\\mex\\inpoutx64.dll", Reach::kSimulatedPort, ""},
        {"beside the MEX file, by LoadLibrary", {{"G:\\mex\\inpoutx64.dll", compat64}, {"G:\\mex\\tarvik.dll", sim64}},
         64, "inpoutx64.dll", LoadRule::kLoadLibrary, true, "", Reach::kNotFound, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // The two callbacks stand in for the disk, so a row needs no real files and runs on any
        // host.
        const auto exists = [&r](const std::string &path) { return r.files.count(path) != 0; };
        // at() throws for a path that is not in the map, so choose fails the test if it reads a
        // file that exists() denied.
        const auto read = [&r](const std::string &path) { return r.files.at(path); };
        // Each layout runs with kMore, the fuller set of folders. A row that expects nothing to be
        // found thus also shows that the added folders, the MEX folder and the relative PATH
        // entries were not wrongly searched.
        const Choice c = cli::choose(r.bits, r.dll, r.rule, kMore, r.known, r.windows_64bit, exists, read);
        EXPECT_EQ(r.picked, c.picked.path);
        // reach takes the Windows bitness again and has to get the value choose had; with the
        // other one, a real DLL's answer would switch between kRealPort and kNothing.
        EXPECT_EQ(r.reach, cli::reach(c, r.windows_64bit));
        EXPECT_EQ(r.hidden, c.hidden_tarvik);
        // The first element may be read only when there is one, hence the test for empty. Files
        // passed over after the first are not compared.
        EXPECT_EQ(r.skipped, c.skipped.empty() ? std::string() : c.skipped[0]);
    }
}

// Goes one step beyond the choice: several choices are put into one FrameworksFacts, and the
// findings are checked for their ids, order, full text and exit code. The texts are compared whole
// because users read them, so a change of wording has to be made here too.
TEST(Frameworks, FindingsNameTheFileAndTheRemedy) {
    const std::string compat64 = dll_bytes(0x8664, "tarvik-compat"), sim64 = dll_bytes(0x8664, "tarvik-simulated");
    // Under inpoutx64.dll both rules pick the foreign file in the system folder. Under
    // dlportio.dll both pick the entry point in C:\py, which has no tarvik.dll beside it.
    const std::map<std::string, std::string> files = {{"C:\\Windows\\SysWOW64\\inpoutx64.dll", dll_bytes(0x8664, "")},
                                                      {"D:\\exp\\inpoutx64.dll", compat64},
                                                      {"D:\\exp\\tarvik.dll", sim64},
                                                      {"C:\\py\\dlportio.dll", compat64}};
    const auto exists = [&files](const std::string &path) { return files.count(path) != 0; };
    const auto read = [&files](const std::string &path) { return files.at(path); };
    cli::FrameworksFacts f;
    f.windows_64bit = true;
    // The simulated port's base and the experiment's differ on purpose: that difference is what
    // the base-differs finding reports.
    f.simulated_base = 0x378;
    f.experiment_base = 0xD050;
    for (const char *name : {"inpoutx64.dll", "dlportio.dll"}) {
        for (const LoadRule rule : {LoadRule::kDefaultDirs, LoadRule::kLoadLibrary}) {
            // Four choices result, two names by two rules, yet they lead to two findings: what
            // both rules agree on is reported once.
            f.choices.push_back(cli::choose(64, name, rule, kFolders, false, true, exists, read));
        }
    }
    // One more layout: the experiment's own copy reaches the simulated port.
    Choice own = cli::choose(64, "inpoutx64.dll", LoadRule::kDefaultDirs,
                             {"D:\\exp", "C:\\Windows\\System32", "", "", "D:\\exp", {}, {}, ""}, false, true, exists, read);
    // Checked first, so that a change in the choice itself shows up here and not as a puzzling
    // list of findings further down.
    ASSERT_EQ(Reach::kSimulatedPort, cli::reach(own, true));
    f.choices.push_back(own);
    const std::vector<cli::Finding> findings = cli::frameworks_findings(f);
    std::vector<std::string> ids;
    for (const cli::Finding &x : findings) ids.push_back(x.id);
    // Errors first; the foreign file once, though both rules pick it.
    EXPECT_EQ((std::vector<std::string>{"no-tarvik-dll", "foreign-dll-wins", "base-differs"}), ids);
    // The two rules are joined in the brackets of one sentence. This finding comes first although
    // inpoutx64.dll's choices were added before dlportio.dll's, so the order is not that of the
    // choices.
    EXPECT_EQ("C:\\py\\dlportio.dll is tarvik's entry point, but no tarvik.dll stands beside it: 64-bit programs "
              "that load dlportio.dll (ctypes, Python 3.8 on and LoadLibrary) reach nothing (reads give 0xFF).",
              findings[0].text);
    // The copy in D:\exp is known from the LoadLibrary choice alone, since the ctypes rule does
    // not search the current folder. The joined finding still names it.
    EXPECT_EQ("64-bit programs that load inpoutx64.dll (ctypes, Python 3.8 on and LoadLibrary) get C:\\Windows\\SysWOW64\\inpoutx64.dll, which "
              "is not tarvik's: their calls never reach tarvik; tarvik's at D:\\exp\\inpoutx64.dll comes later, and is "
              "not loaded.",
              findings[1].text);
    EXPECT_NE(std::string::npos, findings[1].remedy.find("in the program's folder (--app)"));
    EXPECT_EQ("Run tarvik sim base 0xD050 before the run (tarvik sim codes --base 0xD050 reads a run already made).",
              findings[2].remedy);
    // One error among the findings is enough for an exit code of 1.
    EXPECT_EQ(1, cli::frameworks_exit_code(findings));
    // A tarvik.dll beside the entry point that is not tarvik's: said so.
    const std::map<std::string, std::string> foreign_beside = {{"C:\\py\\inpout32.dll", dll_bytes(0x14C, "tarvik-compat")},
                                                               {"C:\\py\\tarvik.dll", dll_bytes(0x14C, "")}};
    // A second, smaller set of facts: the fields other than choices keep their defaults. The
    // layout is 32-bit, on 32-bit Windows, by the ctypes rule.
    cli::FrameworksFacts g;
    g.choices.push_back(cli::choose(
        32, "inpout32.dll", LoadRule::kDefaultDirs, kFolders, false, false,
        [&foreign_beside](const std::string &path) { return foreign_beside.count(path) != 0; },
        [&foreign_beside](const std::string &path) { return foreign_beside.at(path); }));
    const std::vector<cli::Finding> said = cli::frameworks_findings(g);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ("no-tarvik-dll", said[0].id);
    // The id is the same as when the file is absent, so the text alone tells the user that a
    // tarvik.dll is there but is the wrong one.
    EXPECT_NE(std::string::npos, said[0].text.find("the tarvik.dll beside it is not tarvik's")) << said[0].text;
    // The same base, or none named: no finding of it.
    for (const int base : {0x378, -1}) {
        // f still holds the choice that reaches the simulated port, so the base is the one thing
        // changed: 0x378 equals simulated_base, and -1 stands for no base named.
        f.experiment_base = base;
        for (const cli::Finding &x : cli::frameworks_findings(f)) EXPECT_NE("base-differs", x.id);
    }
}

// The real port behind the entry point, as the probe found it: never a go
// where a call would read 0xFF and drop its writes.
TEST(Frameworks, TheRealPortIsAGoOnlyWhereItAnswers) {
    // One layout for all rows: the entry point with the real DLL beside it. What varies is the
    // answer of the port behind them.
    const std::map<std::string, std::string> files = {{"C:\\py\\inpout32.dll", dll_bytes(0x14C, "tarvik-compat")},
                                                      {"C:\\py\\tarvik.dll", dll_bytes(0x14C, "tarvik")}};
    const auto exists = [&files](const std::string &path) { return files.count(path) != 0; };
    const auto read = [&files](const std::string &path) { return files.at(path); };
    using cli::PortAnswer;
    const struct {
        const char *name;
        PortAnswer::State state;
        // The three registers as the probe read them; the rows whose state is not kAnswers hold
        // -1, as nothing was read.
        int data, status, control;
        // Decides how three readings of 0xFF are taken. At a base the user named they are an
        // error, no-port-at-base; at a base nobody named the same readings give no finding.
        bool base_given;
        Reach reach;
        const char *finding;  // "" when none
    } rows[] = {
        {"the driver missing", PortAnswer::kNoDriver, -1, -1, -1, false, Reach::kRealPortNoDriver, "real-port-no-driver"},
        {"no port access", PortAnswer::kNoAccess, -1, -1, -1, true, Reach::kRealPortNoAccess, "real-port-no-access"},
        {"no port at the experiment's base", PortAnswer::kAnswers, 0xFF, 0xFF, 0xFF, true, Reach::kRealPort,
         "no-port-at-base"},
        {"all 0xFF at a base nobody named", PortAnswer::kAnswers, 0xFF, 0xFF, 0xFF, false, Reach::kRealPort, ""},
        {"a port that answers", PortAnswer::kAnswers, 0x00, 0x7F, 0xCC, true, Reach::kRealPort, ""},
        {"a port whose data lines are all high", PortAnswer::kAnswers, 0xFF, 0x78, 0xC4, true, Reach::kRealPort, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        cli::FrameworksFacts f;
        // The real DLL reaches a port on 32-bit Windows only. With true here, reach would answer
        // kNothing and the port's state would not be tested.
        f.windows_64bit = false;
        for (const LoadRule rule : {LoadRule::kDefaultDirs, LoadRule::kLoadLibrary}) {
            Choice c = cli::choose(32, "inpout32.dll", rule, kFolders, false, false, exists, read);
            // choose looks at files alone, so the probe's answer is filled in by hand. It has to
            // be there before reach is called, which turns kNoDriver and kNoAccess into their own
            // answers.
            c.port.state = r.state;
            c.port.reason = "the device \\\\.\\giveio does not exist";
            c.port.base = 0xD050;
            c.port.base_given = r.base_given;
            c.port.registers[0] = r.data;
            c.port.registers[1] = r.status;
            c.port.registers[2] = r.control;
            // In the no-port-at-base row reach stays kRealPort although the finding is an error.
            // The reach value alone therefore does not say that a run can go ahead.
            EXPECT_EQ(r.reach, cli::reach(c, false));
            f.choices.push_back(c);
        }
        const std::vector<cli::Finding> findings = cli::frameworks_findings(f);
        if (*r.finding == '\0') {
            // The message is built only when the expectation fails, that is when findings has an
            // element, so findings[0] is not read from an empty list.
            EXPECT_TRUE(findings.empty()) << findings[0].id;
            EXPECT_EQ(0, cli::frameworks_exit_code(findings));
            continue;
        }
        ASSERT_EQ(1u, findings.size());  // once, though both rules pick the file
        EXPECT_EQ(r.finding, findings[0].id);
        EXPECT_EQ("error", findings[0].severity);
        EXPECT_EQ(1, cli::frameworks_exit_code(findings));
        // The finding names the tarvik.dll that was probed, not the inpout32.dll the program asked
        // for.
        EXPECT_NE(std::string::npos, findings[0].text.find("C:\\py\\tarvik.dll")) << findings[0].text;
        // The JSON carries the reach under the same id that reach_id gives, so the report and the
        // code cannot drift apart unnoticed.
        const std::string json = cli::frameworks_json(f, findings);
        EXPECT_NE(std::string::npos, json.find(std::string("\"reaches\": \"") + cli::reach_id(r.reach) + "\"")) << json;
    }
}

}  // namespace
