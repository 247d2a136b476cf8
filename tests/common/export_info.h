// The export list as data: name, ordinal and the argument bytes that the
// callee removes, from the hand-written anchors.
#ifndef TARVIK_TEST_EXPORT_INFO_H
#define TARVIK_TEST_EXPORT_INFO_H

#include <string>
#include <vector>

#include "anchors.h"

struct ExportInfo {
    std::string name;
    unsigned ordinal;
    unsigned argument_bytes;
};

inline std::vector<ExportInfo> expected_exports() {
    std::vector<ExportInfo> list;
    for (const anchors::Export &e : anchors::kExports) list.push_back({e.name, e.ordinal, e.argument_bytes});
    return list;
}

#endif
