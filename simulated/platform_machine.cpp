// The seam on the host build: every operation is handed to the installed
// simulated machine (sim/machine.h), which decides and records.
#include "platform.h"

#include <cstdio>
#include <cstdlib>

#include "machine.h"

namespace tarvik {
namespace platform {

namespace {
sim::Machine &machine() {
    sim::Machine *m = sim::Machine::installed();
    if (m == nullptr) {
        std::fputs("tarvik: no simulated machine installed\n", stderr);
        std::abort();
    }
    return *m;
}
}  // namespace

bool open_device(const char *path, Device *device) {
    sim::OpenCall call;
    call.path = path;
    std::uintptr_t handle = 0;
    if (!machine().open_device(call, &handle)) return false;
    *device = reinterpret_cast<Device>(handle);
    return true;
}

void close_device(Device device) { machine().close_device(reinterpret_cast<std::uintptr_t>(device)); }

std::uint8_t port_in(std::uint16_t port) { return machine().in(port); }

void port_out(std::uint16_t port, std::uint8_t value) { machine().out(port, value); }

void write_stdout(const char *text, std::size_t size) { machine().write_stdout(text, size); }

void begin_call() {}
void end_call() {}

}  // namespace platform
}  // namespace tarvik
