// The tarvik.dll whose exports the commands call, loaded at run time: the
// one beside tarvik.exe, or the simulated variant from the sim folder
// beside it (for `tarvik sim ...`).  tarvik.exe does not import the DLL, so
// that --help, --version and the driver commands run without it; a port
// command that needs it says in one line which DLL is missing or wrong.
// Every command reaches the port only through the current library's exports.
#ifndef TARVIK_CLI_LIBRARY_H
#define TARVIK_CLI_LIBRARY_H

#include <windows.h>

#include <string>

#include "lines/export_list.h"
#include "lines/lines.h"
#include "tarvik.h"

namespace cli {

typedef int(TARVIK_CALL *LineExport)(unsigned int);

struct Library {
    HMODULE module = NULL;
    std::string path;        // the file it was loaded from (UTF-8)
    bool simulated = false;  // its version resource names the simulated variant
#define TARVIK_EXPORT(name, ordinal, args) decltype(&::name) name = nullptr;
    TARVIK_ALL_EXPORTS
#undef TARVIK_EXPORT
    // Each line's exports, in the line table's order (on and off are null
    // for the inputs).
    struct Exports {
        LineExport on, off, read;
    } lines[tarvik::lines::kLineCount];

    const Exports &of(const tarvik::lines::Line &line) const {
        return lines[&line - tarvik::lines::kLines];
    }
};

// The folder tarvik.exe is in, with its trailing backslash (UTF-8).
std::string program_folder();

// Loads tarvik.dll from tarvik.exe's folder and makes it current, once.
// Returns "" or why it cannot be used, in one line naming the file.
std::string load_library();

// Loads sim\tarvik.dll (beside tarvik.exe) and makes it current.  Returns
// "" or why not.
// Refuses a file in sim\ that is the real variant.
std::string use_simulated_library();
// load_library, refusing the simulated variant in the real one's place
// (as the board does; tarvik.exe uses it and says so).
std::string require_real_library();

// The current library; only after load_library or use_simulated_library
// returned "".
const Library &lib();

}  // namespace cli

#endif
