// The driver check, the four byte-wide register primitives, the driver
// probe and the two stub exports.
#include "port_access.h"

#include "platform.h"
#include "tarvik.h"

namespace tarvik {

TARVIK_READ_ONLY_DATA const char kDevicePath[] = "\\\\.\\giveio";
TARVIK_READ_ONLY_DATA const char kFailureMessage[] = "Couldn't access giveio device\n";
static_assert(sizeof(kFailureMessage) - 1 == kFailureMessageSize, "message is 30 bytes");
static_assert(sizeof(kDevicePath) - 1 == 10, "device path is 10 characters");

// The failure's one path, out of line: every export shares it.
TARVIK_OUT_OF_LINE void report_no_access() { platform::write_stdout(kFailureMessage, kFailureMessageSize); }

bool Check_Port_Access() {
    platform::Device device;
    if (!platform::open_device(kDevicePath, &device)) {
        report_no_access();
        return false;
    }
    // The grant outlives the handle, so it is closed before any port access.
    platform::close_device(device);
    return true;
}

}  // namespace tarvik

using tarvik::Check_Port_Access;
using tarvik::kFailure;
using tarvik::port_number;
using tarvik::register_byte;

extern "C" {

TARVIK_FLATTEN int TARVIK_CALL Write_Port_Bit(unsigned int port, unsigned int value) {
    const tarvik::platform::CallScope scope;
    if (!Check_Port_Access()) return kFailure;
    tarvik::platform::port_out(port_number(port), register_byte(value));
    return 0;
}

TARVIK_FLATTEN int TARVIK_CALL Read_Port_Bit(unsigned int port) {
    const tarvik::platform::CallScope scope;
    if (!Check_Port_Access()) return kFailure;
    return tarvik::platform::port_in(port_number(port));
}

// Both Modify primitives read once and write once, even when no bit changes.
TARVIK_FLATTEN int TARVIK_CALL Modify_Port_Bit_Off(unsigned int port, unsigned int mask) {
    const tarvik::platform::CallScope scope;
    if (!Check_Port_Access()) return kFailure;
    const std::uint16_t p = port_number(port);
    const std::uint8_t b = tarvik::platform::port_in(p);
    tarvik::platform::port_out(p, static_cast<std::uint8_t>(b & ~register_byte(mask)));
    return 0;
}

TARVIK_FLATTEN int TARVIK_CALL Modify_Port_Bit_On(unsigned int port, unsigned int mask) {
    const tarvik::platform::CallScope scope;
    if (!Check_Port_Access()) return kFailure;
    const std::uint16_t p = port_number(port);
    const std::uint8_t b = tarvik::platform::port_in(p);
    tarvik::platform::port_out(p, static_cast<std::uint8_t>(b | register_byte(mask)));
    return 0;
}

// Probes the driver: the same open as the driver check, but silent.
TARVIK_FLATTEN int TARVIK_CALL Test_Tarvik(void) {
    const tarvik::platform::CallScope scope;
    tarvik::platform::Device device;
    if (!tarvik::platform::open_device(tarvik::kDevicePath, &device)) return 1;
    tarvik::platform::close_device(device);
    return 0;
}

int TARVIK_CALL LibMain(void) { return 1; }

int TARVIK_CALL _WEP(void) { return 1; }

}  // extern "C"
