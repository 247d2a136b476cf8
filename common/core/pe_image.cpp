/*
 * Judges PE images and version resources from a byte string alone; nothing is loaded or mapped.
 * The driver and library checks both begin with pe_header for the header's offset, test the
 * machine and kind, and end in check_whole_image for the extents and the checksum. The first
 * failure ends a check and is returned as text, empty meaning success. The readers test no bounds,
 * so the order matters: pe_header's size test is what covers the fixed header fields read after
 * it. version_value stands apart and searches a resource block for one string.
 */
#include "pe_image.h"

#include <cstdint>
#include <cstdio>

namespace cli {

namespace {

// Little-endian, with no bounds check: the caller has shown that `at + 1` is inside. Going through
// unsigned char stops a byte of 0x80 or more from being sign-extended over the upper bits.
std::uint32_t read_u16(const std::string &b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t read_u32(const std::string &b, std::size_t at) {
    return read_u16(b, at) | read_u16(b, at + 2) << 16;
}

// The PE header's offset, or an error: the checks both kinds of image share.
std::string pe_header(const std::string &image, std::uint32_t *pe) {
    // 0x40 bytes hold the whole DOS header, so the four at 0x3C can be read.
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') {
        return "it is not a Windows executable image (no MZ header)";
    }
    *pe = read_u32(image, 0x3C);
    // The offset is compared with the size first, so the subtraction cannot wrap. 24 bytes are the
    // signature and file header, and 70 reach the end of the subsystem field, the furthest fixed
    // field read later. The explicit length 4 keeps the two NULs in the comparison.
    if (*pe > image.size() || image.size() - *pe < 24 + 70 ||
        image.compare(*pe, 4, std::string("PE\0\0", 4)) != 0) {
        return "it is not a PE image (no PE header)";
    }
    return "";
}

// The whole image is there: its headers, every section's raw data, the
// sections within its size of image, and its checksum where it sets one.
// `pe`: the PE header's offset (pe_header).
std::string check_whole_image(const std::string &image, std::uint32_t pe) {
    const std::size_t optional = pe + 24;
    const std::uint32_t optional_size = read_u16(image, pe + 20);
    const std::uint32_t sections = read_u16(image, pe + 6);
    // The section table follows the optional header, whose size the file states. With pe 0x80 and
    // a size of 224 it starts at 128 + 24 + 224 = 376, and three entries of 40 bytes end at 496.
    const std::uint64_t table = static_cast<std::uint64_t>(optional) + optional_size;
    const std::uint64_t size = image.size();
    // 96 bytes is the PE32 optional header without its data directories.
    if (optional_size < 96 || sections == 0 || sections > 96 || table + 40ull * sections > size) {
        return "its headers are cut off or damaged (the section table is not within the file)";
    }
    const std::uint32_t size_of_headers = read_u32(image, optional + 60);
    if (size_of_headers > size) {
        return "it is cut off: its headers are " + std::to_string(size_of_headers) + " bytes, the file " +
               std::to_string(size);
    }
    const std::uint32_t size_of_image = read_u32(image, optional + 56);
    std::uint64_t image_end = 0, file_end = size_of_headers;
    for (std::uint32_t i = 0; i < sections; ++i) {
        const std::size_t at = static_cast<std::size_t>(table + 40ull * i);
        // Held in 64 bits, since the sum of two 32-bit fields from a damaged file could wrap and
        // pass the tests below.
        const std::uint64_t virtual_size = read_u32(image, at + 8), virtual_address = read_u32(image, at + 12);
        const std::uint64_t raw_size = read_u32(image, at + 16), raw_at = read_u32(image, at + 20);
        // A name of eight characters has no NUL, so the cut is at the NUL or at eight bytes,
        // whichever comes first. A failed find gives npos, which also ends in eight.
        const std::string name = image.substr(at, image.find('\0', at) - at < 8 ? image.find('\0', at) - at : 8);
        // A section without raw data, such as uninitialised data, takes no bytes of the file, so
        // its raw offset is not tested.
        if (raw_size > 0 && raw_at + raw_size > size) {
            return "it is cut off: its section " + name + " runs to byte " + std::to_string(raw_at + raw_size) +
                   ", and the file has " + std::to_string(size);
        }
        // The larger size counts: at address 0x3000 with virtual size 0x1234 and raw size 0x1400,
        // the section ends at 0x4400.
        const std::uint64_t end = virtual_address + (virtual_size > raw_size ? virtual_size : raw_size);
        if (end > image_end) image_end = end;
        if (raw_size > 0 && raw_at + raw_size > file_end) file_end = raw_at + raw_size;
    }
    if (image_end > size_of_image) {
        return "its sections reach past its size of image (" + std::to_string(image_end) + " of " +
               std::to_string(size_of_image) + " bytes): the image is damaged";
    }
    // The checksum, where the image sets one (drivers must): a changed or
    // cut file no longer matches it.
    const std::uint32_t stored = read_u32(image, optional + 64);
    // A stored 0 means that no checksum was set, and passes.
    if (stored != 0 && pe_checksum(image, optional + 64) != stored) {
        char text[128];
        std::snprintf(text, sizeof text, "its checksum does not match (it says 0x%08X, the bytes give 0x%08X): "
                                         "the file is cut off or changed",
                      static_cast<unsigned>(stored), static_cast<unsigned>(pe_checksum(image, optional + 64)));
        return text;
    }
    return "";
}

// Appends one code point as one to four bytes: 0xA9 becomes 0xC2 0xA9, the top bits in the lead
// byte and six in each that follows.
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
    // Tested before the optional header's magic, so that a 64-bit driver is reported by its
    // machine.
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
    return check_whole_image(image, pe);
}

std::uint32_t pe_checksum(const std::string &image, std::size_t checksum_at) {
    // The image's 16-bit words summed with end-around carry, the checksum
    // field itself taken as 0, then the file's length added.
    std::uint64_t sum = 0;
    const std::size_t n = image.size();
    for (std::size_t at = 0; at < n; at += 2) {
        std::uint32_t word = static_cast<unsigned char>(image[at]);
        if (at + 1 < n) word |= static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + 1])) << 8;
        // Goes by where the word starts: with the field at 0xD8, the words at 0xD8 and 0xDA count
        // as 0. This fits the field exactly when `checksum_at` is even.
        if (at >= checksum_at && at < checksum_at + 4) word = 0;
        sum += word;
        // The carry is added back at the low end: 0xFFFF + 3 = 0x10002 becomes 2 + 1 = 3.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    // The length is added unfolded, so the result can exceed 16 bits.
    return static_cast<std::uint32_t>(sum + n);
}

std::string check_library_image(const std::string &image, const std::string &program) {
    std::uint32_t pe = 0;
    const std::string header = pe_header(image, &pe);
    if (!header.empty()) return header;
    const std::uint32_t machine = read_u16(image, pe + 4);
    const bool dll = (read_u16(image, pe + 22) & 0x2000) != 0;  // IMAGE_FILE_DLL
    char text[192];
    // x64 and ARM64 come first because their message names the program and the kind of file;
    // another machine gets only its number.
    if (machine == 0x8664 || machine == 0xAA64) {
        std::snprintf(text, sizeof text, "it is a 64-bit %s (machine 0x%X); %.64s needs the 32-bit tarvik.dll",
                      dll ? "DLL" : "image", static_cast<unsigned>(machine), program.c_str());
        return text;
    }
    if (machine != 0x14C) {
        std::snprintf(text, sizeof text, "it is built for machine 0x%X, not for i386 (32-bit x86, 0x14C)",
                      static_cast<unsigned>(machine));
        return text;
    }
    if (!dll) return "it is a program, not a DLL";
    if (read_u16(image, pe + 24) != 0x10B) return "it is not a 32-bit (PE32) image";
    const std::string whole = check_whole_image(image, pe);
    return whole.empty() ? "" : whole + " (the file is damaged: put the release's tarvik.dll there again)";
}

std::string version_value(const std::string &block, const std::string &key) {
    // Each string of the block is a small header, the key in UTF-16 with
    // its terminator, padding to a 32-bit boundary, and the value in UTF-16
    // with its terminator.
    std::string wide_key;
    for (char c : key) wide_key += std::string(1, c) + '\0';
    // The terminator is part of the search, so "File" does not match at the start of
    // "FileVersion".
    wide_key += std::string(2, '\0');
    for (std::size_t at = block.find(wide_key); at != std::string::npos;
         at = block.find(wide_key, at + 1)) {
        // The search is by bytes and can hit between two UTF-16 units; the three 16-bit header
        // fields before a key need six bytes.
        if (at % 2 != 0 || at < 6) continue;
        // Rounds up to a multiple of 4 from the block's start: 18 becomes 20, and 16 stays.
        std::size_t value = (at + wide_key.size() + 3) & ~static_cast<std::size_t>(3);
        std::string out;
        // A value that runs to the block's end without its terminator is dropped, and the result
        // is "".
        while (value + 1 < block.size()) {
            std::uint32_t c = read_u16(block, value);
            value += 2;
            if (c == 0) return out;
            // A surrogate pair makes one code point: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600. The second unit is consumed only if it is a low surrogate; otherwise the
            // next turn reads it by itself.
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
