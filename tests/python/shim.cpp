// The library's logic with the simulated platform as a plain shared object,
// plus a few functions to set up and inspect the simulated port, so that
// the Python package can be tested on the host through ctypes.
#include <memory>

#include "machine.h"
#include "parallel_port.h"

namespace {
std::unique_ptr<tarvik::sim::Machine> g_machine;
std::unique_ptr<tarvik::sim::ParallelPort> g_port;
}  // namespace

extern "C" {

// A fresh machine with a parallel port at `base`.
void shim_reset(int driver_present, unsigned base) {
    tarvik::sim::Machine::install(nullptr);
    g_port.reset(new tarvik::sim::ParallelPort(static_cast<std::uint16_t>(base)));
    g_machine.reset(new tarvik::sim::Machine);
    g_machine->set_driver_present(driver_present != 0);
    g_machine->attach(g_port.get());
    tarvik::sim::Machine::install(g_machine.get());
}

int shim_pin(int pin) { return g_port->pin(pin) ? 1 : 0; }

void shim_drive(int pin, int high) { g_port->drive(pin, high != 0); }

unsigned shim_port_accesses() {
    return static_cast<unsigned>(g_machine->count(tarvik::sim::Event::kIn) +
                                 g_machine->count(tarvik::sim::Event::kOut));
}

}  // extern "C"
