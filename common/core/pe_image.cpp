#include "pe_image.h"

#include <cstdint>
#include <cstdio>

namespace cli {

namespace {

std::uint32_t read_u16(const std::string &b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t read_u32(const std::string &b, std::size_t at) {
    return read_u16(b, at) | read_u16(b, at + 2) << 16;
}

// The PE header's offset, or an error: the checks both kinds of image share.
std::string pe_header(const std::string &image, std::uint32_t *pe) {
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') {
        return "it is not a Windows executable image (no MZ header)";
    }
    *pe = read_u32(image, 0x3C);
    if (*pe > image.size() || image.size() - *pe < 24 + 70 ||
        image.compare(*pe, 4, std::string("PE\0\0", 4)) != 0) {
        return "it is not a PE image (no PE header)";
    }
    return "";
}

void append_utf8(std::string *out, std::uint32_t c) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | c >> 6);
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | c >> 12);
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | c >> 18);
        *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string check_driver_image(const std::string &image) {
    std::uint32_t pe = 0;
    const std::string header = pe_header(image, &pe);
    if (!header.empty()) return header;
    const std::uint32_t machine = read_u16(image, pe + 4);
    if (machine != 0x14C) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "it is built for machine 0x%X, not for i386 (32-bit x86, 0x14C)",
                      static_cast<unsigned>(machine));
        return text;
    }
    const std::size_t optional = pe + 24;
    if (read_u16(image, optional) != 0x10B) return "it is not a 32-bit (PE32) image";
    const std::uint32_t subsystem = read_u16(image, optional + 68);
    if (subsystem != 1) {
        return "its subsystem is " + std::to_string(subsystem) +
               ", not native (1): it is a program or a DLL, not a kernel driver";
    }
    return "";
}

std::string check_library_image(const std::string &image) {
    std::uint32_t pe = 0;
    const std::string header = pe_header(image, &pe);
    if (!header.empty()) return header;
    const std::uint32_t machine = read_u16(image, pe + 4);
    const bool dll = (read_u16(image, pe + 22) & 0x2000) != 0;  // IMAGE_FILE_DLL
    char text[128];
    if (machine == 0x8664 || machine == 0xAA64) {
        std::snprintf(text, sizeof text, "it is a 64-bit %s (machine 0x%X); tarvik.exe needs the 32-bit tarvik.dll",
                      dll ? "DLL" : "image", static_cast<unsigned>(machine));
        return text;
    }
    if (machine != 0x14C) {
        std::snprintf(text, sizeof text, "it is built for machine 0x%X, not for i386 (32-bit x86, 0x14C)",
                      static_cast<unsigned>(machine));
        return text;
    }
    if (!dll) return "it is a program, not a DLL";
    return "";
}

std::string version_value(const std::string &block, const std::string &key) {
    // Each string of the block is a small header, the key in UTF-16 with
    // its terminator, padding to a 32-bit boundary, and the value in UTF-16
    // with its terminator.
    std::string wide_key;
    for (char c : key) wide_key += std::string(1, c) + '\0';
    wide_key += std::string(2, '\0');
    for (std::size_t at = block.find(wide_key); at != std::string::npos;
         at = block.find(wide_key, at + 1)) {
        if (at % 2 != 0 || at < 6) continue;
        std::size_t value = (at + wide_key.size() + 3) & ~static_cast<std::size_t>(3);
        std::string out;
        while (value + 1 < block.size()) {
            std::uint32_t c = read_u16(block, value);
            value += 2;
            if (c == 0) return out;
            if (c >= 0xD800 && c < 0xDC00 && value + 1 < block.size()) {
                const std::uint32_t low = read_u16(block, value);
                if (low >= 0xDC00 && low < 0xE000) {
                    value += 2;
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                }
            }
            append_utf8(&out, c);
        }
        return "";
    }
    return "";
}

}  // namespace cli
