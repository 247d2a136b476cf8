/*
 * Forwards port reads and writes through a table of function pointers, after reachable() has
 * checked the table and run its test. Multi-byte calls test once, before the first byte.
 */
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

void write_ports(const Tarvik *t, unsigned port, unsigned long value, unsigned bytes) {
    if (!reachable(t)) return;
    // Writing 0x1234 as 2 bytes to 0x378 puts 0x34 there and 0x12 at 0x379; from port 0xFFFF the
    // second byte wraps to port 0.
    for (unsigned k = 0; k < bytes; ++k) t->write((port + k) & 0xFFFFu, static_cast<unsigned>(value >> (8 * k)) & 0xFFu);
}

unsigned long read_ports(const Tarvik *t, unsigned port, unsigned bytes) {
    const bool can = reachable(t);
    unsigned long value = 0;
    for (unsigned k = 0; k < bytes; ++k) {
        const int byte = can ? t->read((port + k) & 0xFFFFu) : -1;
        // The cast comes before the shift, so a top byte of 0x80 or more does not overflow a
        // signed int.
        value |= static_cast<unsigned long>(byte < 0 ? 0xFF : byte & 0xFF) << (8 * k);
    }
    return value;
}

}  // namespace compat
