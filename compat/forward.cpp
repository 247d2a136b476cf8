#include "forward.h"

namespace compat {

namespace {
bool reachable(const Tarvik *t) {
    return t != nullptr && t->test != nullptr && t->read != nullptr && t->write != nullptr && t->test() == 0;
}
}  // namespace

void write_port(const Tarvik *t, unsigned port, unsigned value) {
    if (reachable(t)) t->write(port & 0xFFFFu, value & 0xFFu);
}

int read_port(const Tarvik *t, unsigned port) {
    if (!reachable(t)) return 0xFF;
    const int byte = t->read(port & 0xFFFFu);
    return byte < 0 ? 0xFF : byte & 0xFF;
}

int driver_open(const Tarvik *t) { return reachable(t) ? 1 : 0; }

}  // namespace compat
