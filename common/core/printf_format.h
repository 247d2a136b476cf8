// A C99 printf format in the words of the msvcrt.dll of Windows XP: the
// length modifiers ll and j become I64, z and t become I; everything else
// is copied.  Pure, and tested on the host.
#ifndef TARVIK_CORE_PRINTF_FORMAT_H
#define TARVIK_CORE_PRINTF_FORMAT_H

#include <cstddef>

namespace cli {
namespace runtime {

// Bytes the translation of `format` needs, its NUL included.
std::size_t translated_format_size(const char *format);
// Writes the translation into `out`, which holds translated_format_size bytes.
void translate_format(const char *format, char *out);

}  // namespace runtime
}  // namespace cli

#endif
