/*
 * Works out which DLL a program gets when it asks for a bare name, and turns that into findings, a
 * text report and JSON. choose walks the folders from search_order, gets each file's facts from
 * describe_dll and fills a Choice; reach then sorts that Choice into one outcome. The outcome is
 * not stored: the findings and both reports each call reach again, so they agree as long as they
 * are given the same facts. choose touches files only through the two callbacks passed to it,
 * which lets tests supply files from memory.
 */
#include "frameworks.h"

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
    // There is no default label, so that a compiler can warn when a new Reach value has no words
    // here. The return after the switch serves only values outside the enumeration.
    switch (r) {
        case Reach::kNotFound: return "not found";
        case Reach::kForeign: return "not tarvik's: what its calls do is its own";
        case Reach::kWrongBitness: return "the wrong bitness: it does not load";
        case Reach::kNoTarvik: return "nothing: no tarvik.dll beside it";
        case Reach::kTarvikWrongBitness: return "nothing: the tarvik.dll beside it is of the other bitness";
        case Reach::kSimulatedPort: return "the simulated port";
        case Reach::kRealPort: return "the real port";
        case Reach::kNothing: return "nothing: the real port cannot be reached on 64-bit Windows";
    }
    return "";
}

}  // namespace

const char *rule_id(LoadRule rule) { return rule == LoadRule::kDefaultDirs ? "default_dirs" : "load_library"; }
const char *rule_words(LoadRule rule) {
    return rule == LoadRule::kDefaultDirs ? "ctypes, Python 3.8 on" : "LoadLibrary";
}

std::vector<std::string> search_order(LoadRule rule, const SearchFolders &f, bool known_dll) {
    // Tested before the rule, because a known DLL ignores the search order under either rule: a
    // copy in the program's folder is not considered.
    if (known_dll) return {f.system};
    if (rule == LoadRule::kDefaultDirs) return {f.app, f.system};
    // The order matters, since choose takes the first hit. The PATH folders keep their own order
    // and come after the current folder.
    std::vector<std::string> order = {f.app, f.system, f.system16, f.windows, f.cwd};
    order.insert(order.end(), f.path.begin(), f.path.end());
    return order;
}

// Adds a backslash only where the folder does not already end in a separator: "C:\" and "C:\tools"
// give "C:\a.dll" and "C:\tools\a.dll". An empty folder gives the bare name, which would mean the
// current folder; choose skips empty folders for that reason.
std::string in_folder(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    const char last = folder[folder.size() - 1];
    return folder + (last == '\\' || last == '/' ? "" : "\\") + name;
}

// A file that fails any header test keeps bits at 0, which equals no process bitness, so reach
// reports it as the wrong bitness.
DllFile describe_dll(const std::string &path, const std::string &bytes) {
    DllFile d;
    d.path = path;
    // The DOS header is 0x40 bytes long, so this size makes the reads at 0x3C and 0x3E below
    // valid, and keeps the subtraction of 6 from wrapping around.
    if (bytes.size() >= 0x40 && bytes[0] == 'M' && bytes[1] == 'Z') {
        // The 32-bit offset of the PE header, joined from two 16-bit halves.
        const std::size_t pe = read_u16(bytes, 0x3C) | static_cast<std::size_t>(read_u16(bytes, 0x3E)) << 16;
        // Six bytes are needed from this offset: the four of the signature and the two of the
        // machine field. An offset of 0x80 thus needs a file of at least 0x86 bytes. Subtracting
        // from the size, rather than adding to an offset taken from the file, cannot overflow. The
        // signature is built with its length because it contains zero bytes.
        if (pe <= bytes.size() - 6 && bytes.compare(pe, 4, std::string("PE\0\0", 4)) == 0) {
            const unsigned machine = read_u16(bytes, pe + 4);
            // 0x14C is x86 and 0x8664 is x64; other machines, such as ARM64, count as 0.
            d.bits = machine == 0x14C ? 32 : machine == 0x8664 ? 64 : 0;
        }
    }
    // The version resource's strings are in UTF-16 wherever the resource
    // section lies: the key is looked for in the whole file.
    d.internal_name = version_value(bytes, "InternalName");
    return d;
}

// The first existing file becomes picked and is never replaced. If it is not tarvik's, the walk
// goes on only to learn whether one of tarvik's lies later in the order.
Choice choose(int process_bits, const std::string &name, LoadRule rule, const SearchFolders &folders,
              bool known_dll, const std::function<bool(const std::string &)> &exists,
              const std::function<std::string(const std::string &)> &read) {
    Choice c;
    c.process_bits = process_bits;
    c.name = name;
    c.rule = rule;
    for (const std::string &folder : search_order(rule, folders, known_dll)) {
        // A folder that is not set must not turn into a lookup of the bare name in the current
        // folder.
        if (folder.empty()) continue;
        const std::string path = in_folder(folder, name);
        if (!exists(path)) continue;
        const DllFile file = describe_dll(path, read(path));
        // An empty path means that nothing has been picked yet, so this is the first hit.
        if (c.picked.path.empty()) {
            c.picked = file;
            // Nothing can hide tarvik's own file once it wins, so the search ends and
            // hidden_tarvik stays empty.
            if (file.internal_name == "tarvik-compat") break;
            continue;
        }
        // Only the first hidden copy is kept. Further foreign files are passed over without a
        // record.
        if (file.internal_name == "tarvik-compat") {
            c.hidden_tarvik = path;
            break;
        }
    }
    if (c.picked.path.empty()) return c;
    const std::size_t slash = c.picked.path.find_last_of("\\/");
    // Cuts the path before its last separator and lets in_folder put one back: "C:\inpout32.dll"
    // gives "C:" and then "C:\tarvik.dll".
    const std::string beside = in_folder(c.picked.path.substr(0, slash == std::string::npos ? 0 : slash), "tarvik.dll");
    // Looked up for foreign files too; reach does not consult it for those.
    if (exists(beside)) c.beside = describe_dll(beside, read(beside));
    return c;
}

// The tests run from the outside in, and the first that fails decides. Bitness comes before
// ownership, so a foreign 64-bit file in a 32-bit process is kWrongBitness, not kForeign. The
// later tests can rely on the earlier ones: past the kNoTarvik lines, beside is one of the two
// tarvik.dll kinds.
Reach reach(const Choice &c, bool windows_64bit) {
    if (c.picked.path.empty()) return Reach::kNotFound;
    if (c.picked.bits != c.process_bits) return Reach::kWrongBitness;
    if (c.picked.internal_name != "tarvik-compat") return Reach::kForeign;
    if (c.beside.path.empty()) return Reach::kNoTarvik;
    if (c.beside.internal_name != "tarvik" && c.beside.internal_name != "tarvik-simulated") return Reach::kNoTarvik;
    if (c.beside.bits != c.process_bits) return Reach::kTarvikWrongBitness;
    if (c.beside.internal_name == "tarvik-simulated") return Reach::kSimulatedPort;
    // Only the real port depends on Windows' bitness; the simulated one has already returned
    // above.
    return windows_64bit ? Reach::kNothing : Reach::kRealPort;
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
    }
    return "";
}

// Makes findings choice by choice, then adds those that concern the whole set, and sorts at the
// end.
std::vector<Finding> frameworks_findings(const FrameworksFacts &f) {
    std::vector<Finding> out;
    // Two rules that pick the same file give two choices but should give one finding. This works
    // only if both build exactly the same text, which is why the wording below is drawn from all
    // matching choices and not just the current one.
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
                // Takes the first hidden copy among all choices with the same picked file. A copy
                // in the current folder is seen by LoadLibrary's order but not by the default
                // folders; using c.hidden_tarvik alone would give two different texts, and so two
                // findings for one file.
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
            // The real tarvik.dll is offered to 32-bit programs only; 64-bit ones are pointed to
            // the simulated port.
            case Reach::kNoTarvik:
                add("no-tarvik-dll", "error",
                    c.picked.path + " is tarvik's entry point, but no tarvik.dll stands beside it: " + who +
                        " reach nothing (reads give 0xFF).",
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
            case Reach::kSimulatedPort:
                any_port = any_simulated = true;
                break;
            case Reach::kRealPort:
                any_port = true;
                break;
        }
    }
    // A base of -1 is unknown, so both must be known before they are compared. With the simulated
    // port at 0x0378 and the experiment at 0x0278, the finding appears; with no --base it does
    // not.
    if (any_simulated && f.experiment_base >= 0 && f.simulated_base >= 0 && f.experiment_base != f.simulated_base) {
        add("base-differs", "warning",
            "The simulated port is at " + hex_base(f.simulated_base) + ", and the experiment writes to " +
                hex_base(f.experiment_base) + ": its codes would not reach the simulated port.",
            "Run tarvik sim base " + hex_base(f.experiment_base) + " before the run (tarvik sim codes --base " +
                hex_base(f.experiment_base) + " reads a run already made).");
    }
    // Stays false when every choice ends in another outcome, so this can stand next to the more
    // specific findings above. It is also what reports names that were not found, since kNotFound
    // adds nothing by itself.
    if (!any_port) {
        add("no-entry-point", "info", "No rule finds one of tarvik's entry points that reaches a port, in these folders.",
            "Copy the entry point and the tarvik.dll of the framework's bitness into the program's folder "
            "(--app), as the guide's dry run says.");
    }
    // One pass for each severity keeps the order of discovery within it. A finding with a severity
    // outside these three would be dropped, so a new level must be added to this list.
    std::vector<Finding> sorted;
    for (const char *severity : {"error", "warning", "info"}) {
        for (const Finding &x : out) {
            if (x.severity == severity) sorted.push_back(x);
        }
    }
    return sorted;
}

// The headings are printed on change, so choices must come grouped by bitness and, within that, by
// name; otherwise headings repeat.
std::string frameworks_text(const FrameworksFacts &f, const std::vector<Finding> &findings) {
    std::string out = "Parallel-port DLLs that frameworks load by name\n";
    out += "program's folder (--app): " + f.app + "\n";
    out += "current folder (--cwd):   " + f.cwd + "\n";
    out += std::string("Windows is ") + (f.windows_64bit ? "64-bit" : "32-bit");
    if (f.simulated_base >= 0) out += "; the simulated port is at " + hex_base(f.simulated_base);
    out += "\n";
    // No choice has 0 bits, so the first one always prints its heading.
    int bits = 0;
    std::string name;
    for (const Choice &c : f.choices) {
        if (c.process_bits != bits) {
            bits = c.process_bits;
            out += "\n" + std::to_string(bits) + "-bit programs:\n";
            // Forgets the name, so that the same DLL is named again under the next bitness.
            name.clear();
        }
        if (c.name != name) {
            name = c.name;
            out += "  " + name + "\n";
        }
        const Reach r = reach(c, f.windows_64bit);
        out += std::string("    ") + rule_words(c.rule) + ": ";
        if (r == Reach::kNotFound) {
            out += "not found\n";
            continue;
        }
        out += c.picked.path + " (" + (c.picked.internal_name == "tarvik-compat" ? "tarvik's, " : "") +
               bits_words(c.picked.bits);
        // In these four outcomes reach has already found beside to be "tarvik" or
        // "tarvik-simulated", so whatever is not simulated is the real one.
        if (r == Reach::kSimulatedPort || r == Reach::kRealPort || r == Reach::kNothing ||
            r == Reach::kTarvikWrongBitness) {
            out += std::string("; beside it the ") + (c.beside.internal_name == "tarvik-simulated" ? "simulated" : "real") +
                   " " + bits_words(c.beside.bits) + " tarvik.dll";
        }
        out += std::string(") -> ") + reach_words(r) + "\n";
    }
    out += "\nFindings, most serious first:\n";
    for (const Finding &x : findings) out += "  [" + x.severity + "] " + x.text + "\n          " + x.remedy + "\n";
    return out;
}

// Unknown values become null rather than the internal -1, 0 or empty string, so a reader of the
// JSON need not know those markers. Paths and names go through json_string; the rule and reach ids
// are fixed plain words and are quoted directly.
std::string frameworks_json(const FrameworksFacts &f, const std::vector<Finding> &findings) {
    const auto file = [](const DllFile &d) {
        if (d.path.empty()) return std::string("null");
        return "{\"path\": " + json_string(d.path) + ", \"bits\": " + (d.bits == 0 ? "null" : std::to_string(d.bits)) +
               ", \"internal_name\": " + json_string(d.internal_name) + "}";
    };
    std::string out = "{\"app\": " + json_string(f.app) + ", \"cwd\": " + json_string(f.cwd) +
                      ", \"windows_64bit\": " + (f.windows_64bit ? "true" : "false") +
                      ", \"simulated_base\": " + (f.simulated_base < 0 ? "null" : std::to_string(f.simulated_base)) +
                      ", \"experiment_base\": " + (f.experiment_base < 0 ? "null" : std::to_string(f.experiment_base)) +
                      ",\n \"choices\": [";
    // Unlike the findings, choices are not merged: each rule keeps its own entry, even when both
    // pick the same file. The comma goes before every entry but the first.
    for (std::size_t i = 0; i < f.choices.size(); ++i) {
        const Choice &c = f.choices[i];
        out += std::string(i ? "," : "") + "\n  {\"bits\": " + std::to_string(c.process_bits) +
               ", \"name\": " + json_string(c.name) + ", \"rule\": \"" + rule_id(c.rule) + "\", \"file\": " +
               file(c.picked) + ", \"tarvik_dll\": " + file(c.beside) + ", \"hidden_tarvik\": " +
               (c.hidden_tarvik.empty() ? std::string("null") : json_string(c.hidden_tarvik)) + ", \"reaches\": \"" +
               reach_id(reach(c, f.windows_64bit)) + "\"}";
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

}  // namespace cli
