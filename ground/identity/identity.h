// What a DLL is, by its version resource's InternalName: tarvik.dll (the
// real or the simulated variant), one of tarvik's framework entry points,
// or not tarvik's.  The one rule by which the entry points (compat/) bind
// a tarvik.dll and `tarvik frameworks` (common/core/frameworks.h) names a
// file tarvik's.  Header only, with no library: the entry points are
// built without the C++ runtime.
#ifndef TARVIK_IDENTITY_IDENTITY_H
#define TARVIK_IDENTITY_IDENTITY_H

namespace tarvik {
namespace identity {

enum Identity { kNotTarvik, kTarvikReal, kTarvikSimulated, kTarvikEntryPoint };

// Whether the UTF-16 string at `at` (terminated) is `ascii`, exactly.
inline bool wide_equals(const unsigned char *bytes, unsigned long size, unsigned long at, const char *ascii) {
    for (;; ++ascii, at += 2) {
        if (at + 1 >= size) return false;
        const unsigned c = bytes[at] | static_cast<unsigned>(bytes[at + 1]) << 8;
        if (c != static_cast<unsigned char>(*ascii)) return false;
        if (c == 0) return true;
    }
}

// `bytes` is a version resource, or a whole file: the first InternalName
// string found counts.  A resource's string is a small header (6 bytes),
// the key in UTF-16 with its terminator, padding to 32 bits, then the
// value in UTF-16.
inline Identity identify(const unsigned char *bytes, unsigned long size) {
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

// kTarvikReal and kTarvikSimulated: what an entry point forwards to.
inline bool is_tarvik_dll(Identity id) {
    return id == kTarvikReal || id == kTarvikSimulated;
}

}  // namespace identity
}  // namespace tarvik

#endif
