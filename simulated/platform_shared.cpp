// The seam of the simulated tarvik.dll (bin/sim/tarvik.dll): the device
// opens when the shared simulated PC's driver switch is on, and the port
// accesses go to that PC's parallel port, shared by every process of the
// session.  The failure message goes to msvcrt's stdout, as in the real DLL,
// once the export has given the lock up: a write to a pipe that nobody
// reads can block, and nothing that can block is done under the lock.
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

namespace {
// The failure lines an export wrote while it held the lock (only its
// holder touches these), written when it gives the lock up.
const char *g_pending_text = nullptr;
std::size_t g_pending_size = 0;
unsigned g_pending = 0;
}  // namespace

void write_stdout(const char *text, std::size_t size) {
    if (sim::lock_depth_here() == 0) {
        std::fwrite(text, 1, size, stdout);
        return;
    }
    g_pending_text = text;  // the one failure line, whichever export writes it
    g_pending_size = size;
    ++g_pending;
}

// The export's own hold on the lock; the operations above nest inside it.
void begin_call() { sim::lock_shared_pc(); }
void end_call() {
    unsigned lines = 0;
    const char *text = nullptr;
    std::size_t size = 0;
    if (sim::lock_depth_here() == 1) {  // the outermost: the lock is given up now
        lines = g_pending;
        text = g_pending_text;
        size = g_pending_size;
        g_pending = 0;
    }
    sim::unlock_shared_pc();
    for (unsigned i = 0; i < lines; ++i) std::fwrite(text, 1, size, stdout);
}

}  // namespace platform
}  // namespace tarvik
