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
    for (unsigned k = 0; k < bytes; ++k) t->write((port + k) & 0xFFFFu, static_cast<unsigned>(value >> (8 * k)) & 0xFFu);
}

unsigned long read_ports(const Tarvik *t, unsigned port, unsigned bytes) {
    const bool can = reachable(t);
    unsigned long value = 0;
    for (unsigned k = 0; k < bytes; ++k) {
        const int byte = can ? t->read((port + k) & 0xFFFFu) : -1;
        value |= static_cast<unsigned long>(byte < 0 ? 0xFF : byte & 0xFF) << (8 * k);
    }
    return value;
}

namespace {

// Whether the UTF-16 string at `at` (terminated) is `ascii`, exactly.
bool wide_equals(const unsigned char *bytes, unsigned long size, unsigned long at, const char *ascii) {
    for (;; ++ascii, at += 2) {
        if (at + 1 >= size) return false;
        const unsigned c = bytes[at] | static_cast<unsigned>(bytes[at + 1]) << 8;
        if (c != static_cast<unsigned char>(*ascii)) return false;
        if (c == 0) return true;
    }
}

}  // namespace

Identity identify(const unsigned char *bytes, unsigned long size) {
    // A version resource's string: a small header (6 bytes), the key in
    // UTF-16 with its terminator, padding to 32 bits, the value in UTF-16.
    static const char kKey[] = "InternalName";
    const unsigned long key_bytes = 2 * sizeof kKey;  // the terminator included
    for (unsigned long at = 6; at + key_bytes <= size; at += 2) {
        if (!wide_equals(bytes, size, at, kKey)) continue;
        const unsigned long value = (at + key_bytes + 3) & ~3ul;
        if (wide_equals(bytes, size, value, "tarvik")) return kTarvikReal;
        if (wide_equals(bytes, size, value, "tarvik-simulated")) return kTarvikSimulated;
        if (wide_equals(bytes, size, value, "tarvik-compat")) return kTarvikEntryPoint;
        return kNotTarvik;
    }
    return kNotTarvik;
}

}  // namespace compat
