// The 41 line exports, generated from the line table.  Each is a plain
// exported stdcall function; the templates below hold the one setter and
// the one reader that they all share.
#include "lines/lines.h"

#include "platform.h"
#include "port_access.h"
#include "tarvik.h"

namespace tarvik {
namespace lines {
namespace {

// The register's address: base + offset, wrapping within 16 bits.
constexpr std::uint16_t register_address(unsigned int base, Register reg) {
    return static_cast<std::uint16_t>(port_number(base) + static_cast<unsigned>(reg));
}

// Where the hardware inverts the line, a set bit is a low pin.
template <Register R, std::uint8_t Mask>
constexpr bool line_is_inverted() {
    return (inverted_bits(R) & Mask) != 0;
}

// Drives a line through the exported Modify primitive, which makes its own
// driver check.  If the driver went away between the two checks, the
// primitive has written the message and touched no port; its -1 is passed
// on so that the caller never sees success for a change that was not made.
template <Register R, std::uint8_t Mask, bool High>
int drive_line(unsigned int base) {
    const platform::CallScope scope;
    if (!Check_Port_Access()) return kFailure;
    const std::uint16_t address = register_address(base, R);
    if (High != line_is_inverted<R, Mask>()) return Modify_Port_Bit_On(address, Mask);
    return Modify_Port_Bit_Off(address, Mask);
}

// Reads the line's register once, directly, and answers 1 for high, 0 for low.
template <Register R, std::uint8_t Mask>
int read_line(unsigned int base) {
    const platform::CallScope scope;
    if (!Check_Port_Access()) return kFailure;
    const std::uint8_t levels =
        static_cast<std::uint8_t>(platform::port_in(register_address(base, R)) ^ inverted_bits(R));
    return (levels & Mask) != 0 ? 1 : 0;
}

}  // namespace
}  // namespace lines
}  // namespace tarvik

#define TARVIK_DEFINE_INPUT(line, reg, mask, inv, pin, read)                              \
    extern "C" TARVIK_FLATTEN int TARVIK_CALL Read_##line(unsigned int base) {            \
        return tarvik::lines::read_line<tarvik::lines::Register::k##reg, mask>(base);     \
    }

#define TARVIK_DEFINE_OUTPUT(line, reg, mask, inv, pin, on, off, read)                    \
    extern "C" TARVIK_FLATTEN int TARVIK_CALL line##_On(unsigned int base) {              \
        return tarvik::lines::drive_line<tarvik::lines::Register::k##reg, mask, true>(base);  \
    }                                                                                     \
    extern "C" TARVIK_FLATTEN int TARVIK_CALL line##_Off(unsigned int base) {             \
        return tarvik::lines::drive_line<tarvik::lines::Register::k##reg, mask, false>(base); \
    }                                                                                     \
    TARVIK_DEFINE_INPUT(line, reg, mask, inv, pin, read)

TARVIK_LINE_TABLE(TARVIK_DEFINE_OUTPUT, TARVIK_DEFINE_INPUT)
