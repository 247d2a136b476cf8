// On the host: the simulated platform's seam, called directly.
#include <chrono>

#include "bench.h"
#include "machine.h"
#include "platform.h"

namespace bench {

namespace {
tarvik::sim::Machine g_machine;
}

bool open_and_close() {
    tarvik::platform::Device device;
    // A failed open returns without closing: close_device is given only a device that open_device
    // has filled in.
    if (!tarvik::platform::open_device("\\\\.\\giveio", &device)) return false;
    tarvik::platform::close_device(device);
    return true;
}

std::uint8_t port_in(std::uint16_t port) { return tarvik::platform::port_in(port); }

void port_out(std::uint16_t port, std::uint8_t value) { tarvik::platform::port_out(port, value); }

double now_ns() {
    // The count is a double, so the benchmark can subtract and divide it without integer
    // truncation. Only differences between two calls mean anything, because the epoch of
    // steady_clock is arbitrary.
    return std::chrono::duration<double, std::nano>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool prepare() {
    g_machine.set_logging(false);
    tarvik::sim::Machine::install(&g_machine);
    return true;
}

const char *build_name() { return "host, simulated platform"; }
bool reports_ratio() { return false; }

}  // namespace bench
