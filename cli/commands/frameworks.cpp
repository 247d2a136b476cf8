// tarvik frameworks: which parallel-port DLL each framework will really
// load, by the rules Windows follows, and what its calls reach.  The folders
// and the files are read here; the choices and findings are
// core/frameworks.h's.
#include <windows.h>

#include <cstdio>

#include "core/frameworks.h"
#include "groups.h"
#include "shared_pc.h"
#include "windows/advapi32.h"
#include "windows/console.h"
#include "windows/diagnosis.h"
#include "windows/driver_system.h"
#include "windows/text.h"

namespace cli {

namespace {

// The names each bitness's frameworks load: inpout32.dll by 32-bit ones,
// inpoutx64.dll by 64-bit ones, dlportio.dll by both.
const std::vector<std::string> kNames32 = {"inpout32.dll", "dlportio.dll"};
const std::vector<std::string> kNames64 = {"inpoutx64.dll", "dlportio.dll"};

// The file system as a 64-bit process sees it, for a 32-bit tarvik.exe on
// 64-bit Windows: System32's redirection to SysWOW64 switched off while it
// lives (the switch is looked up at run time: XP's 32-bit kernel32 has none).
class NativeView {
public:
    explicit NativeView(bool on) {
        if (!on) return;
        typedef BOOL(WINAPI * Disable)(void **);
        const Disable disable = reinterpret_cast<Disable>(reinterpret_cast<void *>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "Wow64DisableWow64FsRedirection")));
        switched_ = disable != nullptr && disable(&old_);
    }
    ~NativeView() {
        if (!switched_) return;
        typedef BOOL(WINAPI * Revert)(void *);
        const Revert revert = reinterpret_cast<Revert>(reinterpret_cast<void *>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "Wow64RevertWow64FsRedirection")));
        if (revert != nullptr) revert(old_);
    }
    NativeView(const NativeView &) = delete;
    NativeView &operator=(const NativeView &) = delete;

private:
    void *old_ = nullptr;
    bool switched_ = false;
};

bool is_file(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The file's bytes, up to 16 MB (an entry point is a few KB).
std::string file_bytes(const std::string &path) {
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string bytes;
    char chunk[65536];
    DWORD n = 0;
    while (ReadFile(file, chunk, sizeof chunk, &n, NULL) && n > 0 && bytes.size() < (16u << 20)) bytes.append(chunk, n);
    CloseHandle(file);
    return bytes;
}

std::string full_path(const std::string &folder) {
    wchar_t out[MAX_PATH];
    const DWORD n = GetFullPathNameW(widen(folder).c_str(), MAX_PATH, out, NULL);
    return n > 0 && n < MAX_PATH ? narrow(std::wstring(out, n)) : folder;
}

std::string windows_folder(UINT (WINAPI *get)(LPWSTR, UINT)) {
    wchar_t out[MAX_PATH];
    const UINT n = get(out, MAX_PATH);
    return n > 0 && n < MAX_PATH ? narrow(std::wstring(out, n)) : "";
}

// The System32 that a 32-bit process sees on 64-bit Windows: SysWOW64.
std::string wow64_folder() {
    typedef UINT(WINAPI * Get)(LPWSTR, UINT);
    const Get get = reinterpret_cast<Get>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemWow64DirectoryW")));
    return get != nullptr ? windows_folder(get) : "";
}

std::vector<std::string> path_folders() {
    std::vector<std::string> folders;
    const DWORD n = GetEnvironmentVariableW(L"PATH", NULL, 0);
    if (n == 0) return folders;
    std::wstring path(n, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", &path[0], n));
    std::size_t from = 0;
    while (from <= path.size()) {
        const std::size_t end = path.find(L';', from);
        const std::wstring one = path.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from);
        if (!one.empty()) folders.push_back(narrow(one));
        if (end == std::wstring::npos) break;
        from = end + 1;
    }
    return folders;
}

// What the real port answers through the tarvik.dll at `dll`, asked as
// `tarvik probe` asks: Test_Tarvik (which prints nothing), then the three
// registers at `base` read under the fault guard.
PortAnswer probe_through(const std::string &dll, unsigned base, bool base_given) {
    PortAnswer a;
    a.base = base;
    a.base_given = base_given;
    HMODULE module = LoadLibraryExW(widen(dll).c_str(), NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == NULL) {
        a.state = PortAnswer::kNoDriver;
        a.reason = dll + " does not load here: " + windows_error_text(GetLastError());
        return a;
    }
    typedef int(__stdcall * Test)();
    typedef int(__stdcall * Read)(unsigned int);
    const Test test = reinterpret_cast<Test>(reinterpret_cast<void *>(GetProcAddress(module, "Test_Tarvik")));
    const Read read = reinterpret_cast<Read>(reinterpret_cast<void *>(GetProcAddress(module, "Read_Port_Bit")));
    if (test == nullptr || read == nullptr) {
        a.state = PortAnswer::kNoDriver;
        a.reason = dll + " lacks Test_Tarvik or Read_Port_Bit";
    } else if (test() != 0) {
        a.state = PortAnswer::kNoDriver;
        std::uint32_t error = 0;
        if (device_opens(&a.reason, &error)) {
            a.reason = "\\\\.\\giveio opened on a second try: the driver may just have started; run this check again";
        }
    } else {
        a.state = PortAnswer::kAnswers;
        for (unsigned k = 0; k < 3; ++k) {
            bool faulted = false;
            const int value = console::guarded_port_read(read, (base + k) & 0xFFFFu, &faulted);
            if (faulted) {
                a.state = PortAnswer::kNoAccess;
                a.reason = "a port read through it faulted: the device is not the giveio driver's, or the driver "
                           "file is a wrong or incompatible build";
                break;
            }
            a.registers[k] = value;
        }
    }
    FreeLibrary(module);
    return a;
}

// A virtual environment's pyvenv.cfg, in `app` or the folder above it
// (python.exe is in its Scripts folder): its path, or "".
std::string venv_config(const std::string &app) {
    std::string above = app;
    while (!above.empty() && (above.back() == '\\' || above.back() == '/')) above.pop_back();
    const std::size_t slash = above.find_last_of("\\/");
    above = slash == std::string::npos ? "" : above.substr(0, slash);
    for (const std::string &folder : {app, above}) {
        if (folder.empty()) continue;
        const std::string cfg = in_folder(folder, "pyvenv.cfg");
        if (is_file(cfg)) return cfg;
    }
    return "";
}

bool is_folder(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether `name` is one of the KnownDLLs, which Windows loads from
// System32 alone: their values are named by the DLL's stem.
bool known_dll(const std::string &name) {
    HKEY key = NULL;
    if (advapi32().RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    char value[MAX_PATH];
    DWORD size = sizeof value - 1, type = 0;
    const std::string stem = name.substr(0, name.find('.'));
    const bool found = advapi32().RegQueryValueExA(key, stem.c_str(), NULL, &type, reinterpret_cast<BYTE *>(value), &size) ==
                           ERROR_SUCCESS &&
                       type == REG_SZ && lstrcmpiA(std::string(value, size).c_str(), name.c_str()) == 0;
    advapi32().RegCloseKey(key);
    return found;
}

int frameworks(const Context &c) {
    const Parsed &p = c.parsed;
    FrameworksFacts f;
    f.app = full_path(p.has("--app") ? p.options.at("--app") : ".");
    f.cwd = full_path(p.has("--cwd") ? p.options.at("--cwd") : ".");
    if (p.has("--module")) f.module = full_path(p.options.at("--module"));
    if (p.lists.count("--add-dir")) {
        for (const std::string &added : p.lists.at("--add-dir")) f.added.push_back(full_path(added));
    }
    if (!is_folder(f.app)) return fail(p, "--app " + f.app + " is not a folder", kUsage);
    if (!is_folder(f.cwd)) return fail(p, "--cwd " + f.cwd + " is not a folder", kUsage);
    if (!f.module.empty() && !is_folder(f.module)) return fail(p, "--module " + f.module + " is not a folder", kUsage);
    for (const std::string &added : f.added) {
        // os.add_dll_directory refuses a folder that is not there.
        if (!is_folder(added)) return fail(p, "--add-dir " + added + " is not a folder", kUsage);
    }
    // A virtual environment's python.exe starts the base interpreter, whose
    // folder is the program's folder for every rule.
    f.venv_config = venv_config(f.app);
    if (!f.venv_config.empty()) {
        const std::string bytes = file_bytes(f.venv_config);
        f.venv_home = venv_home(bytes);
        if (f.venv_home.empty()) {
            return fail(p, f.venv_config + " names no home (the base interpreter's folder): the virtual environment "
                           "is damaged", kFailed);
        }
        f.venv_home = full_path(f.venv_home);
    }
    f.windows_64bit = driver_system::windows_is_64bit();
    if (p.has("--base")) f.experiment_base = static_cast<int>(c.base);
    {
        tarvik::sim::SharedPcLock lock;
        if (lock.state() != nullptr) f.simulated_base = lock.state()->port.base;
    }
    SearchFolders folders;
    folders.app = f.venv_config.empty() ? f.app : f.venv_home;
    folders.cwd = f.cwd;
    folders.added = f.added;
    folders.module = f.module;
    folders.windows = windows_folder(GetWindowsDirectoryW);
    folders.system16 = folders.windows.empty() ? "" : in_folder(folders.windows, "System");
    folders.path = path_folders();
    const std::string system = windows_folder(GetSystemDirectoryW);
    for (const int bits : {32, 64}) {
        if (bits == 64 && !f.windows_64bit) break;
        // A 32-bit process on 64-bit Windows sees SysWOW64 as its System32;
        // a 64-bit one sees the real System32, which this 32-bit process
        // reaches with the redirection off.
        folders.system = bits == 32 && f.windows_64bit ? wow64_folder() : system;
        const NativeView native(bits == 64);
        for (const std::string &name : bits == 32 ? kNames32 : kNames64) {
            const bool known = known_dll(name);
            for (const LoadRule rule : {LoadRule::kDefaultDirs, LoadRule::kLoadLibrary, LoadRule::kAlteredPath}) {
                if (rule == LoadRule::kAlteredPath && f.module.empty()) continue;
                f.choices.push_back(choose(bits, name, rule, folders, known, f.windows_64bit, is_file, file_bytes));
            }
        }
    }
    // Where a choice reaches the real port, the port is asked through the
    // very tarvik.dll the entry point binds (once for each file).
    std::vector<std::pair<std::string, PortAnswer>> asked;
    for (Choice &choice : f.choices) {
        if (reach(choice, f.windows_64bit) != Reach::kRealPort) continue;
        bool found = false;
        for (const auto &a : asked) {
            if (lstrcmpiW(widen(a.first).c_str(), widen(choice.beside.path).c_str()) == 0) {
                choice.port = a.second;
                found = true;
            }
        }
        if (!found) {
            choice.port = probe_through(choice.beside.path, c.base, p.has("--base"));
            asked.push_back({choice.beside.path, choice.port});
        }
    }
    const std::vector<Finding> findings = frameworks_findings(f);
    print_text(p.has("--json") ? frameworks_json(f, findings) : frameworks_text(f, findings));
    return frameworks_exit_code(findings) == 0 ? kSuccess : kFailed;
}

}  // namespace

std::vector<Command> frameworks_commands() {
    Command c;
    c.name = "frameworks";
    c.summary = "Which parallel-port DLL each framework will load, and what its calls reach";
    c.options = {{"--app", "DIR", "The framework's program folder, where python.exe or MATLAB lives (default: the\n"
                                  "                       current folder)", {}},
                 {"--cwd", "DIR", "The experiment's folder, which it runs in (default: the current folder)", {}},
                 {"--add-dir", "DIR", "A folder the experiment adds with os.add_dll_directory (again for each one,\n"
                                      "                       in the order added)", {}, false, true},
                 {"--module", "DIR", "The folder of a module that imports the entry point when it loads, as a\n"
                                     "                       MATLAB MEX file (io64) does", {}},
                 {"--json", "", "Print the choices and findings as one JSON object", {}}};
    c.details =
        "For 32-bit programs' inpout32.dll and dlportio.dll, and (on 64-bit Windows) 64-bit\n"
        "programs' inpoutx64.dll and dlportio.dll, the file each rule picks: ctypes from Python 3.8 on (the\n"
        "program's folder, the --add-dir folders, then System32), LoadLibrary (the program's folder,\n"
        "System32, the 16-bit system folder, the Windows folder, the current folder, then PATH, a\n"
        "relative entry taken from --cwd), and with --module a module's load-time import (its folder,\n"
        "then as LoadLibrary). KnownDLLs come from System32; on 64-bit Windows a file of the other\n"
        "bitness is passed over. A virtual environment (pyvenv.cfg in --app or above it) is searched\n"
        "as its base interpreter's folder. Each file is named tarvik's or not by its version\n"
        "resource, with its bitness and the tarvik.dll beside it. Where that is the real port, the\n"
        "port is probed through it as tarvik probe does; with --base, the experiment's base is read\n"
        "there (all 0xFF: no port) and checked against the simulated port's. Changes nothing.\n"
        "Exit 1 when a finding is an error.";
    c.run = frameworks;
    return {c};
}

}  // namespace cli
