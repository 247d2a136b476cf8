/*
 * Rewrites length modifiers in one scan, walk, which both public functions share: one adds up the
 * pieces' sizes and the other copies them, so the size and the text agree.
 */
#include "core/printf_format.h"

#include <cstring>

namespace cli {
namespace runtime {

namespace {

// Walks `format`, handing each piece of the translation to `emit`.
template <typename Emit>
void walk(const char *format, Emit emit) {
    const char *p = format;
    while (*p != '\0') {
        if (*p != '%') {
            emit(p, 1);
            ++p;
            continue;
        }
        emit(p++, 1);  // the '%'
        // Both signs are taken together, so the second starts no conversion: "%%lld" stays as it
        // is.
        if (*p == '%') {
            emit(p++, 1);
            continue;
        }
        // Flags, width and precision are spelled alike.
        while (*p != '\0' && std::strchr("-+ #0123456789.*", *p) != nullptr) emit(p++, 1);
        // Only the pair is replaced: %5lld becomes %5I64d, while the l of %ld is copied on the
        // next turn.
        if (p[0] == 'l' && p[1] == 'l') {
            emit("I64", 3);
            p += 2;
        } else if (*p == 'j') {
            emit("I64", 3);
            ++p;
        } else if (*p == 'z' || *p == 't') {
            emit("I", 1);
            ++p;
        }
    }
}

}  // namespace

std::size_t translated_format_size(const char *format) {
    std::size_t n = 1;
    walk(format, [&n](const char *, std::size_t size) { n += size; });
    return n;
}

void translate_format(const char *format, char *out) {
    walk(format, [&out](const char *piece, std::size_t size) {
        std::memcpy(out, piece, size);
        out += size;
    });
    *out = '\0';
}

}  // namespace runtime
}  // namespace cli
