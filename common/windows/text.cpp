/*
 * Converts text between UTF-8 and UTF-16 and puts Windows error codes into words.
 * windows_error_text builds on windows_message, which brings the system's text back through
 * narrow.
 */
#include "text.h"

#include <windows.h>

#include "core/driver_facts.h"
#include "core/json.h"

namespace cli {

std::wstring widen(const std::string &utf8) {
    if (utf8.empty()) return std::wstring();
    // The first call only measures, in UTF-16 units; the second fills a string of that size. Empty
    // input has already returned, because MultiByteToWideChar fails on a length of 0.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), NULL, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

std::string narrow(const std::wstring &utf16) {
    return utf8_from_utf16(reinterpret_cast<const std::uint16_t *>(utf16.data()), utf16.size());
}

std::string windows_message(std::uint32_t code) {
    wchar_t *text = NULL;
    // ALLOCATE_BUFFER makes Windows store the address of its own buffer in `text`, hence the cast;
    // LocalFree releases it after the copy.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   NULL, code, 0, reinterpret_cast<wchar_t *>(&text), 0, NULL);
    std::string message = n > 0 && text != NULL ? narrow(std::wstring(text, n)) : std::string();
    if (text != NULL) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    // Checked after trimming, so a text of nothing but line ends, spaces and full stops falls back
    // too.
    if (message.empty()) message = win32_error_text(code);
    return message;
}

std::string windows_error_text(std::uint32_t code) {
    return "error " + std::to_string(code) + ", " + windows_message(code);
}

FILE *open_file(const std::string &path, const char *mode) {
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

}  // namespace cli
