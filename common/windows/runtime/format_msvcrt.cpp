// printf's family for the programs, on msvcrt.dll's own formatter.
//
// In C++, MinGW routes snprintf, vsnprintf, fprintf and the rest to a
// formatter of its own (__mingw_vsnprintf, __mingw_vfprintf), which is
// 27 KB of each program.  These two definitions put msvcrt.dll's in its
// place, with C99's meaning kept:
//   - the length modifiers that the msvcrt.dll of Windows XP does not know
//     are translated to its own: ll and j to I64, z and t to I;
//   - vsnprintf always ends the text with a NUL and returns the length the
//     whole text needs, where msvcrt's _vsnprintf returns -1 when the text
//     does not fit.
// The programs' formats use nothing else that the two formatters spell
// differently (no %e, %g or %a, no %n).
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/printf_format.h"

// msvcrt.dll's vfprintf, which the headers would route to MinGW's own.
// (_vsnprintf and _vscprintf are msvcrt.dll's under their own names.)
extern "C" int __cdecl msvcrt_vfprintf(FILE *stream, const char *format, va_list args) __asm__("_vfprintf");

namespace {

// The translated format, in `small` when it fits.
class Format {
public:
    explicit Format(const char *format) {
        const std::size_t n = cli::runtime::translated_format_size(format);
        text_ = n <= sizeof small_ ? small_ : static_cast<char *>(std::malloc(n));
        if (text_ != nullptr) cli::runtime::translate_format(format, text_);
    }
    ~Format() {
        if (text_ != small_) std::free(text_);
    }
    Format(const Format &) = delete;
    Format &operator=(const Format &) = delete;
    const char *text() const { return text_; }

private:
    char small_[256];
    char *text_;
};

}  // namespace

extern "C" int __cdecl __mingw_vsnprintf(char *buffer, std::size_t size, const char *format, va_list args) {
    const Format f(format);
    if (f.text() == nullptr) return -1;
    va_list measure;
    va_copy(measure, args);
    const int needed = _vscprintf(f.text(), measure);
    va_end(measure);
    if (size == 0) return needed;
    _vsnprintf(buffer, size - 1, f.text(), args);
    const std::size_t end = needed < 0 ? 0 : static_cast<std::size_t>(needed) < size - 1
                                                 ? static_cast<std::size_t>(needed)
                                                 : size - 1;
    buffer[end] = '\0';
    return needed;
}

extern "C" int __cdecl __mingw_vfprintf(FILE *stream, const char *format, va_list args) {
    const Format f(format);
    if (f.text() == nullptr) return -1;
    return msvcrt_vfprintf(stream, f.text(), args);
}
