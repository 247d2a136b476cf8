// The exports that are not line operations: name, ordinal and the argument
// bytes that the callee removes.
#ifndef TARVIK_TEST_EXPORT_LIST_H
#define TARVIK_TEST_EXPORT_LIST_H

#include <string>
#include <vector>

struct ExportInfo {
    std::string name;
    unsigned ordinal;
    unsigned argument_bytes;
};

inline std::vector<ExportInfo> expected_exports() {
    return {
        {"Write_Port_Bit", 1, 8}, {"Read_Port_Bit", 2, 4}, {"Modify_Port_Bit_Off", 3, 8},
        {"Modify_Port_Bit_On", 4, 8}, {"Test_Tarvik", 46, 0}, {"LibMain", 47, 0},
        {"_WEP", 48, 0},
    };
}

#endif
