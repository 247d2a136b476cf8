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
#include "identity/identity.h"

namespace cli {

// The ways frameworks load a DLL by bare name.
enum class LoadRule {
    // LoadLibraryEx with LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, as ctypes does
    // from Python 3.8 on: the program's folder, the folders added with
    // os.add_dll_directory (in the order added), then System32.
    kDefaultDirs,
    // LoadLibrary's own order (io64, Python 3.7 and earlier): the
    // program's folder, System32, the 16-bit system folder, the Windows
    // folder, the current folder, then PATH.
    kLoadLibrary,
    // A DLL imported at load time by a module loaded with
    // LOAD_WITH_ALTERED_SEARCH_PATH (a MATLAB MEX file): the module's
    // folder in the program's place, then as LoadLibrary.
    kAlteredPath,
};
const char *rule_id(LoadRule rule);     // "default_dirs", "load_library", "load_time_import"
const char *rule_words(LoadRule rule);  // "ctypes, Python 3.8 on", "LoadLibrary", ...

// The folders a process of one bitness searches.  `system` is the System32
// that process sees (SysWOW64 for a 32-bit process on 64-bit Windows).
// PATH's entries are as PATH holds them: a relative one is taken from `cwd`.
struct SearchFolders {
    std::string app, system, system16, windows, cwd;
    std::vector<std::string> path;
    std::vector<std::string> added;  // os.add_dll_directory's folders, in order
    std::string module;              // the folder of the module whose imports are loaded ("": none)
};
// The folders `rule` searches, in its order; a DLL in KnownDLLs comes from
// `system` alone.
std::vector<std::string> search_order(LoadRule rule, const SearchFolders &folders, bool known_dll);
// `folder` and `name` as one path.
std::string in_folder(const std::string &folder, const std::string &name);
// A folder as Windows takes it from the current folder `cwd`: an absolute
// one as it is, a rooted one (\x) on cwd's drive, a relative one under cwd;
// "." and ".." folded away.
std::string resolve_folder(const std::string &folder, const std::string &cwd);
// The base interpreter's folder that a virtual environment's pyvenv.cfg
// names (its `home` key); "" when the text names none.
std::string venv_home(const std::string &pyvenv_cfg);

// What a DLL file is, from its bytes: its bitness (32 or 64; 0 when it is
// not a Windows DLL of either) and the InternalName of its version
// resource ("tarvik-compat" for tarvik's entry points, "tarvik" and
// "tarvik-simulated" for tarvik.dll), and what that makes it by the rule
// the entry points bind by (identity/identity.h).
struct DllFile {
    std::string path;  // "" when no folder holds it
    int bits = 0;
    std::string internal_name;
    tarvik::identity::Identity identity = tarvik::identity::kNotTarvik;
};
DllFile describe_dll(const std::string &path, const std::string &bytes);

// What a probe of the real port through one tarvik.dll found: as `tarvik
// probe` finds it (the driver, the device, port access), and the three
// registers at the base read.
struct PortAnswer {
    enum State { kNotProbed, kAnswers, kNoDriver, kNoAccess } state = kNotProbed;
    std::string reason;       // kNoDriver, kNoAccess: why, in words
    unsigned base = 0x378;    // where it was read
    int registers[3] = {-1, -1, -1};  // data, status, control; -1 not read
    bool base_given = false;  // the base is the experiment's (--base)
};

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
    // Files of the other bitness that the loader passed over, on 64-bit
    // Windows, before it came to `picked`.
    std::vector<std::string> skipped;
    PortAnswer port;   // where the choice reaches the real port: what it answers
};
// Finds the choice: `exists` tells whether a path is a file, `read` gives
// its bytes.
// On 64-bit Windows a file of the other bitness is passed over and the
// search goes on; on 32-bit Windows the first file found is the one.
Choice choose(int process_bits, const std::string &name, LoadRule rule, const SearchFolders &folders,
              bool known_dll, bool windows_64bit, const std::function<bool(const std::string &)> &exists,
              const std::function<std::string(const std::string &)> &read);

// What the framework's calls reach through the choice.
enum class Reach {
    kNotFound, kForeign, kWrongBitness, kNoTarvik, kTarvikWrongBitness, kSimulatedPort, kRealPort, kNothing,
    // The real port, where the probe found that it cannot work: every read
    // gives 0xFF and every write is dropped.
    kRealPortNoDriver, kRealPortNoAccess
};
Reach reach(const Choice &c, bool windows_64bit);
const char *reach_id(Reach r);  // "not found", "not tarvik", ..., "simulated port"

struct FrameworksFacts {
    std::string app, cwd;
    std::string venv_config;  // the pyvenv.cfg read ("" when --app is no virtual environment)
    std::string venv_home;    // its base interpreter's folder, which is searched as the program's
    std::vector<std::string> added;  // --add-dir
    std::string module;              // --module
    bool windows_64bit = false;
    int simulated_base = -1;   // the simulated port's base; -1 when it cannot be read
    int experiment_base = -1;  // --base: where the experiment writes; -1 when not given
    std::vector<Choice> choices;
};
// Findings with remedies, most serious first: a foreign DLL that wins, a
// wrong bitness, a missing or mismatched tarvik.dll, the real port where it
// cannot work (no driver, no port access, no port at the experiment's
// base), and the simulated port at another base than the experiment's.
std::vector<Finding> frameworks_findings(const FrameworksFacts &f);
std::string frameworks_text(const FrameworksFacts &f, const std::vector<Finding> &findings);
std::string frameworks_json(const FrameworksFacts &f, const std::vector<Finding> &findings);
// 1 when a finding is an error, else 0.
int frameworks_exit_code(const std::vector<Finding> &findings);

}  // namespace cli

#endif
