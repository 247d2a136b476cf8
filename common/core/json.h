// JSON text for the --json outputs: strings are escaped so that any byte
// sequence gives valid JSON.
#ifndef TARVIK_CLI_JSON_H
#define TARVIK_CLI_JSON_H

#include <cstdio>
#include <string>

namespace cli {

// The length of the well-formed UTF-8 sequence at `s` (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF), 0 when there is none.
inline std::size_t utf8_sequence(const unsigned char *s, std::size_t left) {
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    const auto cont = [&](std::size_t i, unsigned char lo, unsigned char hi) {
        return i < left && s[i] >= lo && s[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2, 0x80, 0xBF) ? 3 : 0;  // not a surrogate
    if (c == 0xF0) return cont(1, 0x90, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

// `text` (UTF-8, as every string of the tools is) as a JSON string, in
// UTF-8: characters as they are, escapes only where JSON needs them (the
// quote, the backslash, control characters), and U+FFFD for each byte
// that is not part of a well-formed character, so that any bytes give
// valid JSON.
inline std::string json_string(const std::string &text) {
    std::string out = "\"";
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = s[i];
        switch (c) {
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            ++i;
            continue;
        }
        const std::size_t n = utf8_sequence(s + i, text.size() - i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out + "\"";
}

}  // namespace cli

#endif
