// The line table as data, for C++ code that wants to walk it: tests, the
// command-line tool and the documentation generator.
#ifndef TARVIK_LINES_H
#define TARVIK_LINES_H

#include <cstdint>

#include "line_table.h"

namespace tarvik {
namespace lines {

enum class Register : std::uint8_t {
    kData = TARVIK_REGISTER_OFFSET_Data,
    kStatus = TARVIK_REGISTER_OFFSET_Status,
    kControl = TARVIK_REGISTER_OFFSET_Control,
};

struct Line {
    const char *name;       // as in the export names: "Strobe", "D0", "Select_In"
    Register reg;
    std::uint8_t mask;
    bool inverted;          // the hardware inverts this bit
    int pin;                // on the 25-pin connector
    bool output;            // driven by the computer (has On and Off exports)
};

#define TARVIK_LINE_ROW_OUTPUT(line, reg, mask, inv, pin, on, off, read) \
    {#line, Register::k##reg, mask, inv != 0, pin, true},
#define TARVIK_LINE_ROW_INPUT(line, reg, mask, inv, pin, read) \
    {#line, Register::k##reg, mask, inv != 0, pin, false},

// inline: one array for the whole program, so that a Line pointer from any
// file indexes it.
inline constexpr Line kLines[] = {
    TARVIK_LINE_TABLE(TARVIK_LINE_ROW_OUTPUT, TARVIK_LINE_ROW_INPUT)
};

#undef TARVIK_LINE_ROW_OUTPUT
#undef TARVIK_LINE_ROW_INPUT

constexpr int kLineCount = sizeof(kLines) / sizeof(kLines[0]);

inline const char *register_name(Register reg) {
    switch (reg) {
        case Register::kData: return "data";
        case Register::kStatus: return "status";
        default: return "control";
    }
}

// The register bits that the hardware inverts, as one mask per register.
constexpr std::uint8_t inverted_bits(Register reg) {
    std::uint8_t bits = 0;
    for (const Line &line : kLines) {
        if (line.reg == reg && line.inverted) bits = static_cast<std::uint8_t>(bits | line.mask);
    }
    return bits;
}

}  // namespace lines
}  // namespace tarvik

#endif
