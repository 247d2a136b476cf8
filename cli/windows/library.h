// The tarvik.dll whose exports the commands call: the one tarvik.exe is
// linked with, or the simulated variant from the sim folder beside it
// (for `tarvik sim ...`).  Every command reaches the port only through the
// current library's exports.
#ifndef TARVIK_CLI_LIBRARY_H
#define TARVIK_CLI_LIBRARY_H

#include <windows.h>

#include <string>

#include "export_list.h"
#include "lines/lines.h"
#include "tarvik.h"

namespace cli {

typedef int(TARVIK_CALL *LineExport)(unsigned int);

struct Library {
    HMODULE module = NULL;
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

// The current library: the linked tarvik.dll unless use_simulated_library
// switched it.
const Library &lib();

// Loads bin\sim\tarvik.dll (beside tarvik.exe) and makes it current.
// Returns false and says why in *error.
bool use_simulated_library(std::string *error);

}  // namespace cli

#endif
