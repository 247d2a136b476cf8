#include "frameworks.h"

#include <cctype>
#include <cstdio>

#include "json.h"
#include "pe_image.h"

namespace cli {

namespace {

// Little-endian, low byte first: the bytes 0x64 0x86 give 0x8664. The casts to unsigned char keep
// bytes from 0x80 up from being sign-extended. Nothing is checked here, so the caller must make
// sure that at + 1 lies inside the string.
unsigned read_u16(const std::string &b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// Pads to four digits: 888 gives "0x0378". A negative base would print as a huge unsigned number,
// so callers rule out -1 first.
std::string hex_base(int base) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(base));
    return text;
}

std::string bits_words(int bits) { return bits == 0 ? std::string("not a Windows DLL") : std::to_string(bits) + "-bit"; }

// Where each bitness's files come from in the release.
std::string compat_folder(int bits) { return bits == 64 ? "bin\\x64\\compat" : "bin\\compat"; }
std::string sim_folder(int bits) { return bits == 64 ? "bin\\x64\\sim" : "bin\\sim"; }

const char *reach_words(Reach r) {
    switch (r) {
        case Reach::kNotFound: return "not found";
        case Reach::kForeign: return "not tarvik's: what its calls do is its own";
        case Reach::kWrongBitness: return "the wrong bitness: it does not load";
        case Reach::kNoTarvik: return "nothing: no tarvik.dll of tarvik's beside it";
        case Reach::kTarvikWrongBitness: return "nothing: the tarvik.dll beside it is of the other bitness";
        case Reach::kSimulatedPort: return "the simulated port";
        case Reach::kRealPort: return "the real port";
        case Reach::kNothing: return "nothing: the real port cannot be reached on 64-bit Windows";
        case Reach::kRealPortNoDriver: return "the real port, but the giveio driver is not reachable: reads give 0xFF, writes are dropped";
        case Reach::kRealPortNoAccess: return "the real port, but without port access: reads give 0xFF, writes are dropped";
    }
    return "";
}

bool absolute(const std::string &folder) {
    if (folder.size() >= 2 && (folder[0] == '\\' || folder[0] == '/') && (folder[1] == '\\' || folder[1] == '/')) return true;
    return folder.size() >= 3 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':' &&
           (folder[2] == '\\' || folder[2] == '/');
}

// "." and ".." folded away, after the root (a drive's "X:\" or a share's
// "\\server\share\").
std::string fold_dots(const std::string &path) {
    std::size_t root = 0;
    if (path.size() >= 3 && path[1] == ':') {
        root = 3;
    } else if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/')) {
        std::size_t parts = 0;
        root = 2;
        while (root < path.size() && parts < 2) {
            if (path[root] == '\\' || path[root] == '/') ++parts;
            ++root;
        }
    }
    std::vector<std::string> parts;
    std::size_t from = root;
    while (from <= path.size()) {
        std::size_t end = path.find_first_of("\\/", from);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(from, end - from);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = end + 1;
    }
    std::string out = path.substr(0, root);
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
    return out;
}

std::string trim(const std::string &text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

const char *rule_id(LoadRule rule) {
    switch (rule) {
        case LoadRule::kDefaultDirs: return "default_dirs";
        case LoadRule::kLoadLibrary: return "load_library";
        case LoadRule::kAlteredPath: return "load_time_import";
    }
    return "";
}
const char *rule_words(LoadRule rule) {
    switch (rule) {
        case LoadRule::kDefaultDirs: return "ctypes, Python 3.8 on";
        case LoadRule::kLoadLibrary: return "LoadLibrary";
        case LoadRule::kAlteredPath: return "imported by the module in --module";
    }
    return "";
}

std::vector<std::string> search_order(LoadRule rule, const SearchFolders &f, bool known_dll) {
    if (known_dll) return {f.system};
    if (rule == LoadRule::kDefaultDirs) {
        std::vector<std::string> order = {f.app};
        order.insert(order.end(), f.added.begin(), f.added.end());
        order.push_back(f.system);
        return order;
    }
    std::vector<std::string> order = {rule == LoadRule::kAlteredPath ? f.module : f.app, f.system, f.system16,
                                      f.windows, f.cwd};
    for (const std::string &entry : f.path) order.push_back(resolve_folder(entry, f.cwd));
    return order;
}

std::string resolve_folder(const std::string &folder, const std::string &cwd) {
    if (folder.empty() || absolute(folder)) return folder.empty() ? folder : fold_dots(folder);
    if (folder[0] == '\\' || folder[0] == '/') {
        // Rooted: on the current folder's drive (or share).
        const std::size_t root = cwd.size() >= 2 && cwd[1] == ':' ? 2 : cwd.find_first_of("\\/", 2);
        return fold_dots(cwd.substr(0, root == std::string::npos ? cwd.size() : root) + folder);
    }
    if (folder.size() >= 2 && folder[1] == ':') {
        // "X:dir": relative to X's own current folder, which is cwd only on cwd's drive.
        const bool same_drive = cwd.size() >= 2 && std::toupper(static_cast<unsigned char>(cwd[0])) ==
                                                       std::toupper(static_cast<unsigned char>(folder[0]));
        return fold_dots(same_drive ? in_folder(cwd, folder.substr(2)) : folder.substr(0, 2) + "\\" + folder.substr(2));
    }
    return fold_dots(in_folder(cwd, folder));
}

std::string venv_home(const std::string &cfg) {
    std::size_t from = 0;
    while (from < cfg.size()) {
        std::size_t end = cfg.find('\n', from);
        if (end == std::string::npos) end = cfg.size();
        const std::string line = cfg.substr(from, end - from);
        from = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = trim(line.substr(0, equals));
        for (char &ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (key == "home") return trim(line.substr(equals + 1));
    }
    return "";
}

// Adds a backslash only where the folder does not already end in a separator: "C:\" and "C:\tools"
// give "C:\a.dll" and "C:\tools\a.dll". An empty folder gives the bare name, which would mean the
// current folder; choose skips empty folders for that reason.
std::string in_folder(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    const char last = folder[folder.size() - 1];
    return folder + (last == '\\' || last == '/' ? "" : "\\") + name;
}

DllFile describe_dll(const std::string &path, const std::string &bytes) {
    DllFile d;
    d.path = path;
    if (bytes.size() >= 0x40 && bytes[0] == 'M' && bytes[1] == 'Z') {
        const std::size_t pe = read_u16(bytes, 0x3C) | static_cast<std::size_t>(read_u16(bytes, 0x3E)) << 16;
        if (pe <= bytes.size() - 6 && bytes.compare(pe, 4, std::string("PE\0\0", 4)) == 0) {
            const unsigned machine = read_u16(bytes, pe + 4);
            d.bits = machine == 0x14C ? 32 : machine == 0x8664 ? 64 : 0;
        }
    }
    // The version resource's strings are in UTF-16 wherever the resource
    // section lies: the key is looked for in the whole file.
    d.internal_name = version_value(bytes, "InternalName");
    d.identity = tarvik::identity::identify(reinterpret_cast<const unsigned char *>(bytes.data()),
                                  static_cast<unsigned long>(bytes.size()));
    return d;
}

Choice choose(int process_bits, const std::string &name, LoadRule rule, const SearchFolders &folders,
              bool known_dll, bool windows_64bit, const std::function<bool(const std::string &)> &exists,
              const std::function<std::string(const std::string &)> &read) {
    Choice c;
    c.process_bits = process_bits;
    c.name = name;
    c.rule = rule;
    for (const std::string &folder : search_order(rule, folders, known_dll)) {
        if (folder.empty()) continue;
        const std::string path = in_folder(folder, name);
        if (!exists(path)) continue;
        const DllFile file = describe_dll(path, read(path));
        // 64-bit Windows's loader passes over an image of the other machine
        // and searches on; 32-bit Windows's stops at it with its error.
        const bool other_bitness = file.bits != 0 && file.bits != process_bits;
        if (c.picked.path.empty()) {
            if (windows_64bit && other_bitness) {
                c.skipped.push_back(path);
                continue;
            }
            c.picked = file;
            if (file.identity == tarvik::identity::kTarvikEntryPoint) break;
            continue;
        }
        if (file.identity == tarvik::identity::kTarvikEntryPoint && !other_bitness) {
            c.hidden_tarvik = path;
            break;
        }
    }
    if (c.picked.path.empty()) return c;
    const std::size_t slash = c.picked.path.find_last_of("\\/");
    const std::string beside = in_folder(c.picked.path.substr(0, slash == std::string::npos ? 0 : slash), "tarvik.dll");
    if (exists(beside)) c.beside = describe_dll(beside, read(beside));
    return c;
}

Reach reach(const Choice &c, bool windows_64bit) {
    if (c.picked.path.empty()) return Reach::kNotFound;
    if (c.picked.bits != c.process_bits) return Reach::kWrongBitness;
    if (c.picked.identity != tarvik::identity::kTarvikEntryPoint) return Reach::kForeign;
    // The entry point binds only what the one rule calls tarvik.dll.
    if (c.beside.path.empty() || !tarvik::identity::is_tarvik_dll(c.beside.identity)) return Reach::kNoTarvik;
    if (c.beside.bits != c.process_bits) return Reach::kTarvikWrongBitness;
    if (c.beside.identity == tarvik::identity::kTarvikSimulated) return Reach::kSimulatedPort;
    if (windows_64bit) return Reach::kNothing;
    if (c.port.state == PortAnswer::kNoDriver) return Reach::kRealPortNoDriver;
    if (c.port.state == PortAnswer::kNoAccess) return Reach::kRealPortNoAccess;
    return Reach::kRealPort;
}

const char *reach_id(Reach r) {
    switch (r) {
        case Reach::kNotFound: return "not_found";
        case Reach::kForeign: return "foreign";
        case Reach::kWrongBitness: return "wrong_bitness";
        case Reach::kNoTarvik: return "no_tarvik_dll";
        case Reach::kTarvikWrongBitness: return "tarvik_dll_wrong_bitness";
        case Reach::kSimulatedPort: return "simulated_port";
        case Reach::kRealPort: return "real_port";
        case Reach::kNothing: return "nothing";
        case Reach::kRealPortNoDriver: return "real_port_no_driver";
        case Reach::kRealPortNoAccess: return "real_port_no_access";
    }
    return "";
}

std::vector<Finding> frameworks_findings(const FrameworksFacts &f) {
    std::vector<Finding> out;
    const auto add = [&out](const char *id, const char *severity, const std::string &text, const std::string &remedy) {
        for (const Finding &x : out) {
            if (x.text == text) return;  // the same file, found by both rules
        }
        out.push_back({id, severity, text, remedy});
    };
    // The rules that pick the same file for the same programs, in words.
    const auto rules_picking = [&f](const Choice &c) {
        std::string words;
        for (const Choice &o : f.choices) {
            if (o.process_bits == c.process_bits && o.name == c.name && o.picked.path == c.picked.path) {
                words += std::string(words.empty() ? "" : " and ") + rule_words(o.rule);
            }
        }
        return words;
    };
    bool any_port = false, any_simulated = false;
    for (const Choice &c : f.choices) {
        const Reach r = reach(c, f.windows_64bit);
        const std::string who =
            std::to_string(c.process_bits) + "-bit programs that load " + c.name + " (" + rules_picking(c) + ")";
        const std::string bits = std::to_string(c.process_bits);
        switch (r) {
            case Reach::kNotFound:
                break;
            case Reach::kForeign: {
                // tarvik's, where any rule that picks this file finds it later.
                std::string hidden;
                for (const Choice &o : f.choices) {
                    if (hidden.empty() && o.process_bits == c.process_bits && o.name == c.name &&
                        o.picked.path == c.picked.path) {
                        hidden = o.hidden_tarvik;
                    }
                }
                add("foreign-dll-wins", "warning",
                    who + " get " + c.picked.path + ", which is not tarvik's: their calls never reach tarvik" +
                        (hidden.empty() ? std::string(".") : "; tarvik's at " + hidden + " comes later, and is not loaded."),
                    "Put tarvik's " + c.name + " (" + compat_folder(c.process_bits) +
                        ") and a tarvik.dll of the same bitness in the program's folder (--app), which every rule "
                        "searches first; or rename " + c.picked.path + " if nothing else needs it.");
                break;
            }
            case Reach::kWrongBitness:
                add("wrong-bitness", "error",
                    who + " get " + c.picked.path + ", a " + bits_words(c.picked.bits) +
                        " file: it does not load, and the framework has no parallel port.",
                    "Use the " + bits + "-bit " + c.name + " (" + compat_folder(c.process_bits) + ") there.");
                break;
            case Reach::kNoTarvik:
                add("no-tarvik-dll", "error",
                    c.picked.path + " is tarvik's entry point, but " +
                        (c.beside.path.empty()
                             ? std::string("no tarvik.dll stands beside it")
                             : "the tarvik.dll beside it is not tarvik's (its version resource does not say so), and "
                               "the entry point does not drive it") +
                        ": " + who + " reach nothing (reads give 0xFF).",
                    "Copy the " + bits + "-bit tarvik.dll beside it: " + sim_folder(c.process_bits) +
                        "\\tarvik.dll for the simulated port" +
                        (c.process_bits == 32 ? std::string(", bin\\tarvik.dll for the real one.") : std::string(".")));
                break;
            case Reach::kTarvikWrongBitness:
                add("tarvik-dll-wrong-bitness", "error",
                    "The tarvik.dll beside " + c.picked.path + " is " + bits_words(c.beside.bits) + ": " + who +
                        " reach nothing (reads give 0xFF).",
                    "Put the " + bits + "-bit tarvik.dll beside it: " + sim_folder(c.process_bits) +
                        "\\tarvik.dll for the simulated port.");
                break;
            case Reach::kNothing:
                add("real-port-on-64-bit-windows", "warning",
                    c.picked.path + " forwards to the real tarvik.dll, and on 64-bit Windows the giveio driver "
                                    "cannot load: " + who + " reach nothing.",
                    "For a dry run put the simulated tarvik.dll beside it (" + sim_folder(c.process_bits) +
                        "\\tarvik.dll); the real port needs 32-bit Windows.");
                break;
            case Reach::kRealPortNoDriver:
            case Reach::kRealPortNoAccess: {
                const bool no_driver = r == Reach::kRealPortNoDriver;
                add(no_driver ? "real-port-no-driver" : "real-port-no-access", "error",
                    who + " reach the real port through " + c.beside.path + ", but " +
                        (no_driver ? "the giveio driver is not reachable" : "\\\\.\\giveio grants no port access") +
                        (c.port.reason.empty() ? std::string("") : " (" + c.port.reason + ")") +
                        ": every read gives 0xFF and every write is dropped, without a word, so no trigger leaves "
                        "the port.",
                    std::string(no_driver ? "Install and start the giveio driver as an administrator (tarvik driver "
                                            "status says what is missing)"
                                          : "Put the release's giveio driver in place (tarvik driver status names the "
                                            "cause)") +
                        "; for a dry run without the port, put the simulated tarvik.dll beside it (" +
                        sim_folder(c.process_bits) + "\\tarvik.dll).");
                any_port = true;
                break;
            }
            case Reach::kSimulatedPort:
                any_port = any_simulated = true;
                break;
            case Reach::kRealPort:
                any_port = true;
                if (c.port.state == PortAnswer::kAnswers && c.port.base_given && c.port.registers[0] == 0xFF &&
                    c.port.registers[1] == 0xFF && c.port.registers[2] == 0xFF) {
                    add("no-port-at-base", "error",
                        "No port answers at " + hex_base(static_cast<int>(c.port.base)) +
                            ", the experiment's base: its data, status and control registers all read 0xFF through " +
                            c.beside.path + ", so " + who + " send their codes to nothing.",
                        "Find the card's base in Device Manager (the port's Resources, its first I/O range) and give "
                        "the experiment, and this check (--base), that base.");
                }
                break;
        }
    }
    if (any_simulated && f.experiment_base >= 0 && f.simulated_base >= 0 && f.experiment_base != f.simulated_base) {
        add("base-differs", "warning",
            "The simulated port is at " + hex_base(f.simulated_base) + ", and the experiment writes to " +
                hex_base(f.experiment_base) + ": its codes would not reach the simulated port.",
            "Run tarvik sim base " + hex_base(f.experiment_base) + " before the run (tarvik sim codes --base " +
                hex_base(f.experiment_base) + " reads a run already made).");
    }
    if (!any_port) {
        add("no-entry-point", "info", "No rule finds one of tarvik's entry points that reaches a port, in these folders.",
            "Copy the entry point and the tarvik.dll of the framework's bitness into the program's folder "
            "(--app), as the guide's dry run says.");
    }
    std::vector<Finding> sorted;
    for (const char *severity : {"error", "warning", "info"}) {
        for (const Finding &x : out) {
            if (x.severity == severity) sorted.push_back(x);
        }
    }
    return sorted;
}

std::string frameworks_text(const FrameworksFacts &f, const std::vector<Finding> &findings) {
    std::string out = "Parallel-port DLLs that frameworks load by name\n";
    out += "program's folder (--app): " + f.app + "\n";
    if (!f.venv_config.empty()) {
        out += "  a virtual environment (" + f.venv_config + "): its python.exe runs the base interpreter in " +
               f.venv_home + ", whose folder is the one searched\n";
    }
    out += "current folder (--cwd):   " + f.cwd + "\n";
    for (const std::string &added : f.added) out += "added folder (--add-dir): " + added + "\n";
    if (!f.module.empty()) out += "module's folder (--module): " + f.module + "\n";
    out += std::string("Windows is ") + (f.windows_64bit ? "64-bit" : "32-bit");
    if (f.simulated_base >= 0) out += "; the simulated port is at " + hex_base(f.simulated_base);
    out += "\n";
    int bits = 0;
    std::string name;
    for (const Choice &c : f.choices) {
        if (c.process_bits != bits) {
            bits = c.process_bits;
            out += "\n" + std::to_string(bits) + "-bit programs:\n";
            name.clear();
        }
        if (c.name != name) {
            name = c.name;
            out += "  " + name + "\n";
        }
        const Reach r = reach(c, f.windows_64bit);
        out += std::string("    ") + rule_words(c.rule) + ": ";
        std::string skipped;
        for (const std::string &path : c.skipped) {
            skipped += "      (passed over: " + path + ", a " + bits_words(c.process_bits == 32 ? 64 : 32) + " file)\n";
        }
        if (r == Reach::kNotFound) {
            out += "not found\n" + skipped;
            continue;
        }
        out += c.picked.path + " (" + (c.picked.internal_name == "tarvik-compat" ? "tarvik's, " : "") +
               bits_words(c.picked.bits);
        if (r == Reach::kSimulatedPort || r == Reach::kRealPort || r == Reach::kNothing ||
            r == Reach::kTarvikWrongBitness || r == Reach::kRealPortNoDriver || r == Reach::kRealPortNoAccess) {
            out += std::string("; beside it the ") + (c.beside.identity == tarvik::identity::kTarvikSimulated ? "simulated" : "real") +
                   " " + bits_words(c.beside.bits) + " tarvik.dll";
        }
        out += std::string(") -> ") + reach_words(r);
        if (r == Reach::kRealPort && c.port.state == PortAnswer::kAnswers) {
            char registers[96];
            std::snprintf(registers, sizeof registers, "; at 0x%04X it reads 0x%02X 0x%02X 0x%02X", c.port.base,
                          static_cast<unsigned>(c.port.registers[0] & 0xFF),
                          static_cast<unsigned>(c.port.registers[1] & 0xFF),
                          static_cast<unsigned>(c.port.registers[2] & 0xFF));
            out += registers;
        }
        out += "\n" + skipped;
    }
    out += "\nFindings, most serious first:\n";
    for (const Finding &x : findings) out += "  [" + x.severity + "] " + x.text + "\n          " + x.remedy + "\n";
    return out;
}

std::string frameworks_json(const FrameworksFacts &f, const std::vector<Finding> &findings) {
    const auto file = [](const DllFile &d) {
        if (d.path.empty()) return std::string("null");
        return "{\"path\": " + json_string(d.path) + ", \"bits\": " + (d.bits == 0 ? "null" : std::to_string(d.bits)) +
               ", \"internal_name\": " + json_string(d.internal_name) + "}";
    };
    std::string folders_json = "[";
    for (std::size_t i = 0; i < f.added.size(); ++i) folders_json += (i ? ", " : "") + json_string(f.added[i]);
    folders_json += "]";
    std::string out = "{\"app\": " + json_string(f.app) + ", \"cwd\": " + json_string(f.cwd) +
                      ", \"venv\": " +
                      (f.venv_config.empty() ? std::string("null")
                                             : "{\"config\": " + json_string(f.venv_config) +
                                                   ", \"home\": " + json_string(f.venv_home) + "}") +
                      ", \"added\": " + folders_json +
                      ", \"module\": " + (f.module.empty() ? std::string("null") : json_string(f.module)) +
                      ", \"windows_64bit\": " + (f.windows_64bit ? "true" : "false") +
                      ", \"simulated_base\": " + (f.simulated_base < 0 ? "null" : std::to_string(f.simulated_base)) +
                      ", \"experiment_base\": " + (f.experiment_base < 0 ? "null" : std::to_string(f.experiment_base)) +
                      ",\n \"choices\": [";
    for (std::size_t i = 0; i < f.choices.size(); ++i) {
        const Choice &c = f.choices[i];
        std::string skipped = "[";
        for (std::size_t k = 0; k < c.skipped.size(); ++k) skipped += (k ? ", " : "") + json_string(c.skipped[k]);
        skipped += "]";
        std::string port = "null";
        if (c.port.state != PortAnswer::kNotProbed) {
            static const char *const kStates[] = {"not_probed", "answers", "no_driver", "no_access"};
            port = std::string("{\"state\": \"") + kStates[c.port.state] + "\", \"reason\": " +
                   (c.port.reason.empty() ? std::string("null") : json_string(c.port.reason)) +
                   ", \"base\": " + std::to_string(c.port.base) + ", \"registers\": [";
            for (int k = 0; k < 3; ++k) {
                port += std::string(k ? ", " : "") + (c.port.registers[k] < 0 ? "null" : std::to_string(c.port.registers[k]));
            }
            port += "]}";
        }
        out += std::string(i ? "," : "") + "\n  {\"bits\": " + std::to_string(c.process_bits) +
               ", \"name\": " + json_string(c.name) + ", \"rule\": \"" + rule_id(c.rule) + "\", \"file\": " +
               file(c.picked) + ", \"tarvik_dll\": " + file(c.beside) + ", \"hidden_tarvik\": " +
               (c.hidden_tarvik.empty() ? std::string("null") : json_string(c.hidden_tarvik)) + ", \"skipped\": " +
               skipped + ", \"port\": " + port + ", \"reaches\": \"" + reach_id(reach(c, f.windows_64bit)) + "\"}";
    }
    out += "\n ],\n \"findings\": [";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding &x = findings[i];
        out += std::string(i ? "," : "") + "\n  {\"id\": " + json_string(x.id) + ", \"severity\": " +
               json_string(x.severity) + ", \"text\": " + json_string(x.text) + ", \"remedy\": " +
               json_string(x.remedy) + "}";
    }
    out += "\n]}\n";
    return out;
}

int frameworks_exit_code(const std::vector<Finding> &findings) {
    for (const Finding &x : findings) {
        if (x.severity == "error") return 1;
    }
    return 0;
}

}  // namespace cli
