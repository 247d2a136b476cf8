// The third level: the behaviour tests against the simulated DLL,
// bin/sim/tarvik.dll, which talks to the shared simulated PC instead of a
// port.  Each export is called through a bridge:
//   before the call, the test's Machine is mirrored into the shared PC:
//     the driver switch, every latch, and the attached parallel port (or,
//     with none attached, the shared port is moved to 0x1230, where no
//     test looks);
//   after it, the accesses that the shared PC traced are replayed on the
//     Machine, in order: each write changes the Machine (and its port) as
//     it changed the shared PC, and each read must find the byte the DLL
//     read.
// So the tests see the simulated DLL's results, stdout and register
// traffic as they see the real DLL's.  They cannot see its device opens
// (see rig::abilities), nor a driver that goes away after a number
// of opens, nor more than the shared PC's one parallel port.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "parallel_port.h"
#include "rig.h"
#include "shared_pc.h"

using tarvik::sim::Machine;
using tarvik::sim::ParallelPort;
using tarvik::sim::SharedPcLock;
using tarvik::sim::SharedState;
using tarvik::sim::TraceRecord;

namespace {

constexpr std::uint16_t kNowhere = 0x1230;

SharedState *locked_state(SharedPcLock &lock) {
    if (lock.state() == nullptr) {
        std::fprintf(stderr, "the shared simulated PC cannot be mapped\n");
        std::abort();
    }
    return lock.state();
}

void mirror_into_shared_pc(const Machine &machine) {
    if (machine.opens_limited()) {
        ADD_FAILURE() << "lose_driver_after cannot be mirrored into the shared simulated PC";
    }
    SharedPcLock lock;
    SharedState *s = locked_state(lock);
    tarvik::sim::reset(s);
    // Every access, reads too, in order: the machine replays them all.
    s->record_reads = 1;
    s->driver_present = machine.driver_present() ? 1 : 0;
    for (const auto &latch : machine.latches()) {
        tarvik::sim::set_answer(s, latch.first, latch.second);
    }
    int ports = 0;
    for (tarvik::sim::PortDevice *device : machine.devices()) {
        if (const ParallelPort *port = dynamic_cast<const ParallelPort *>(device)) {
            s->port = port->state();
            ++ports;
        }
    }
    if (ports == 0) s->port = ParallelPort::power_on(kNowhere);
    if (ports > 1) ADD_FAILURE() << "the shared simulated PC has one parallel port, not " << ports;
    tarvik::sim::clear_trace(s);
}

void replay_on_machine(Machine &machine) {
    tarvik::sim::Trace trace;
    {
        SharedPcLock lock;
        trace = tarvik::sim::read_trace(*locked_state(lock));
    }
    for (const TraceRecord &r : trace.records) {
        if (r.kind == TraceRecord::kOut) {
            machine.out(r.port, r.value);
        } else if (r.kind == TraceRecord::kIn) {
            const unsigned held = machine.in(r.port);
            EXPECT_EQ(held, r.value) << "port 0x" << std::hex << r.port
                                     << ": the simulated DLL read a byte the machine does not hold";
        }
    }
}

// One call of an export: mirror, call, replay.
struct Bridge {
    Bridge() : machine(*Machine::installed()) { mirror_into_shared_pc(machine); }
    ~Bridge() { replay_on_machine(machine); }
    Machine &machine;
};

HMODULE simulated_dll() {
    static HMODULE dll = [] {
        char path[MAX_PATH];
        const DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
        std::string file(path, n);
        file = file.substr(0, file.find_last_of('\\') + 1) + "sim\\tarvik.dll";
        HMODULE loaded = LoadLibraryA(file.c_str());
        if (loaded == NULL) {
            std::fprintf(stderr, "cannot load %s (error %lu)\n", file.c_str(), GetLastError());
            std::abort();
        }
        return loaded;
    }();
    return dll;
}

// Each export's bridge, by ordinal: the same signature as the export.
template <unsigned Ordinal>
FARPROC &address() {
    static FARPROC a = nullptr;
    return a;
}
template <unsigned Ordinal, int Arguments>
struct Bridged;
template <unsigned Ordinal>
struct Bridged<Ordinal, 0> {
    static int TARVIK_CALL call() {
        Bridge bridge;
        return reinterpret_cast<NoArgument>(reinterpret_cast<void *>(address<Ordinal>()))();
    }
};
template <unsigned Ordinal>
struct Bridged<Ordinal, 1> {
    static int TARVIK_CALL call(unsigned int a) {
        Bridge bridge;
        return reinterpret_cast<OneArgument>(reinterpret_cast<void *>(address<Ordinal>()))(a);
    }
};
template <unsigned Ordinal>
struct Bridged<Ordinal, 2> {
    static int TARVIK_CALL call(unsigned int a, unsigned int b) {
        Bridge bridge;
        return reinterpret_cast<TwoArguments>(reinterpret_cast<void *>(address<Ordinal>()))(a, b);
    }
};

Exports load_exports() {
    Exports lib;
#define TARVIK_EXPORT(name, ordinal, args)                                        \
    address<ordinal>() = GetProcAddress(simulated_dll(), #name);                  \
    if (address<ordinal>() == NULL) {                                             \
        std::fprintf(stderr, "the simulated tarvik.dll does not export " #name "\n"); \
        std::abort();                                                             \
    }                                                                             \
    lib.name = &Bridged<ordinal, args>::call;
    TARVIK_ALL_EXPORTS
#undef TARVIK_EXPORT
    return lib;
}

}  // namespace

namespace rig {

const Exports &exports() {
    static const Exports lib = load_exports();
    return lib;
}

const Abilities &abilities() {
    static const Abilities bridged = {false, false, false};
    return bridged;
}

}  // namespace rig
