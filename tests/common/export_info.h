// The export list as data: name, ordinal and the argument bytes that the
// callee removes.
#ifndef TARVIK_TEST_EXPORT_INFO_H
#define TARVIK_TEST_EXPORT_INFO_H

#include <string>
#include <vector>

#include "export_list.h"

struct ExportInfo {
    std::string name;
    unsigned ordinal;
    unsigned argument_bytes;
};

inline std::vector<ExportInfo> expected_exports() {
    return {
#define TARVIK_EXPORT(name, ordinal, args) {#name, ordinal, 4 * (args)},
        TARVIK_ALL_EXPORTS
#undef TARVIK_EXPORT
    };
}

#endif
