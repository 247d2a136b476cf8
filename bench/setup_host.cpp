// On the host: the library and the direct side share the simulated platform.
#include <chrono>

#include "bench.h"
#include "machine.h"

namespace bench {

namespace {
tarvik::sim::Machine g_machine;
}

double now_ns() {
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
