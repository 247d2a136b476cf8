// Which parallel-port DLL a framework will really load, by the rules
// Windows follows for a DLL named bare, and what its calls will reach:
// the folders and the files' facts come in, the choices, findings and
// report go out.  Pure code, tested on the host; `tarvik frameworks`
// (cli/commands/frameworks.cpp) gathers the facts.
#ifndef TARVIK_CLI_FRAMEWORKS_H
#define TARVIK_CLI_FRAMEWORKS_H

#include <functional>
#include <string>
#include <vector>

#include "driver_facts.h"

namespace cli {

// The two ways frameworks load a DLL by bare name.
enum class LoadRule {
    // LoadLibraryEx with LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, as ctypes does
    // from Python 3.8 on: the program's folder, then System32.
    kDefaultDirs,
    // LoadLibrary's own order (io64, Python 3.7 and earlier): the
    // program's folder, System32, the 16-bit system folder, the Windows
    // folder, the current folder, then PATH.
    kLoadLibrary,
};
const char *rule_id(LoadRule rule);     // "default_dirs", "load_library"
const char *rule_words(LoadRule rule);  // "ctypes, Python 3.8 on", "LoadLibrary"

// The folders a process of one bitness searches.  `system` is the System32
// that process sees (SysWOW64 for a 32-bit process on 64-bit Windows).
struct SearchFolders {
    std::string app, system, system16, windows, cwd;
    std::vector<std::string> path;
};
// The folders `rule` searches, in its order; a DLL in KnownDLLs comes from
// `system` alone.
std::vector<std::string> search_order(LoadRule rule, const SearchFolders &folders, bool known_dll);
// `folder` and `name` as one path.
std::string in_folder(const std::string &folder, const std::string &name);

// What a DLL file is, from its bytes: its bitness (32 or 64; 0 when it is
// not a Windows DLL of either) and the InternalName of its version
// resource ("tarvik-compat" for tarvik's entry points, "tarvik" and
// "tarvik-simulated" for tarvik.dll).
struct DllFile {
    std::string path;  // "" when no folder holds it
    int bits = 0;
    std::string internal_name;
};
DllFile describe_dll(const std::string &path, const std::string &bytes);

// One DLL name, as a process of one bitness loads it by one rule.
struct Choice {
    int process_bits = 32;
    std::string name;  // "inpout32.dll"
    LoadRule rule = LoadRule::kDefaultDirs;
    DllFile picked;    // the file it loads (path "" when none is found)
    DllFile beside;    // the tarvik.dll beside that file (path "" when none)
    // Where picked is not tarvik's: a tarvik entry point further down the
    // order, which that one hides ("" when none).
    std::string hidden_tarvik;
};
// Finds the choice: `exists` tells whether a path is a file, `read` gives
// its bytes.
Choice choose(int process_bits, const std::string &name, LoadRule rule, const SearchFolders &folders,
              bool known_dll, const std::function<bool(const std::string &)> &exists,
              const std::function<std::string(const std::string &)> &read);

// What the framework's calls reach through the choice.
enum class Reach {
    kNotFound, kForeign, kWrongBitness, kNoTarvik, kTarvikWrongBitness, kSimulatedPort, kRealPort, kNothing
};
Reach reach(const Choice &c, bool windows_64bit);
const char *reach_id(Reach r);  // "not found", "not tarvik", ..., "simulated port"

struct FrameworksFacts {
    std::string app, cwd;
    bool windows_64bit = false;
    int simulated_base = -1;   // the simulated port's base; -1 when it cannot be read
    int experiment_base = -1;  // --base: where the experiment writes; -1 when not given
    std::vector<Choice> choices;
};
// Findings with remedies, most serious first: a foreign DLL that wins, a
// wrong bitness, a missing or mismatched tarvik.dll, the real port where it
// cannot work, and the simulated port at another base than the experiment's.
std::vector<Finding> frameworks_findings(const FrameworksFacts &f);
std::string frameworks_text(const FrameworksFacts &f, const std::vector<Finding> &findings);
std::string frameworks_json(const FrameworksFacts &f, const std::vector<Finding> &findings);

}  // namespace cli

#endif
