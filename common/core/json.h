// JSON text for the --json outputs: strings are escaped so that any byte
// sequence gives valid JSON.
#ifndef TARVIK_CLI_JSON_H
#define TARVIK_CLI_JSON_H

#include <cstdint>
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

// UTF-16 (Windows' strings) as UTF-8, each half of a surrogate pair that
// has no other half as U+FFFD: on every Windows alike (XP's own conversion
// writes a lone surrogate as bytes that are not UTF-8).
inline std::string utf8_from_utf16(const std::uint16_t *s, std::size_t n) {
    std::string out;
    const auto put = [&out](std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            put(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00u));
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            put(0xFFFD);
        } else {
            put(c);
        }
    }
    return out;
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
