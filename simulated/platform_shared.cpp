// The seam of the simulated tarvik.dll (bin/sim/tarvik.dll): the device
// opens when the shared simulated PC's driver switch is on, and the port
// accesses go to that PC's parallel port, shared by every process of the
// session.  The failure message goes to msvcrt's stdout, as in the real DLL.
#include "platform.h"

#include <cstdio>

#include "shared_pc.h"

namespace tarvik {
namespace platform {

namespace {
// Any non-null value: the handle is only handed back to close_device.
Device const kSimulatedDevice = reinterpret_cast<Device>(static_cast<std::uintptr_t>(0x51A));
}  // namespace

bool open_device(const char *, Device *device) {
    sim::SharedPcLock lock;
    if (lock.state() == nullptr || lock.state()->driver_present == 0) return false;
    *device = kSimulatedDevice;
    return true;
}

void close_device(Device) {}

std::uint8_t port_in(std::uint16_t port) {
    sim::SharedPcLock lock;
    if (lock.state() == nullptr) return 0xFF;
    return sim::port_in(lock.state(), port, sim::monotonic_ns(), sim::process_id());
}

void port_out(std::uint16_t port, std::uint8_t value) {
    sim::SharedPcLock lock;
    if (lock.state() != nullptr) {
        sim::port_out(lock.state(), port, value, sim::monotonic_ns(), sim::process_id());
    }
}

void write_stdout(const char *text, std::size_t size) { std::fwrite(text, 1, size, stdout); }

// The export's own hold on the lock; the operations above nest inside it.
void begin_call() { sim::lock_shared_pc(); }
void end_call() { sim::unlock_shared_pc(); }

}  // namespace platform
}  // namespace tarvik
