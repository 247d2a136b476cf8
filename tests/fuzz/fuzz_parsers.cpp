// libFuzzer target for the two parsers of tarvik.exe's command line: the
// number grammar and the line-name matcher, each against a small reference
// written differently (character sets and strtoull; a literal name list
// and the C library's tolower).  Any disagreement aborts.
//
// The first input byte picks the limits from the ones the tool uses, the
// rest is the word.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/line_names.h"
#include "core/numbers.h"

namespace {

// The tool's limits, in the grammar's fixed 32-bit type: the same widths as
// in the Windows build, so values near and past 2^32 are tried as there.
struct Limits {
    cli::Number min, max;
};
const Limits kLimits[] = {{0, 0xFFFF}, {0, 0xFF},        {1, 3600000}, {1, 3600000000u},
                          {0, 3600000000u}, {1, 0xFFFFFFFFu}, {0, 0},       {5, 9}};

bool all_of(const std::string &text, const char *set) {
    for (char c : text) {
        if (c == '\0' || std::strchr(set, c) == nullptr) return false;
    }
    return true;
}

std::string limit(unsigned long long value, bool hex) {
    char text[32];
    std::snprintf(text, sizeof text, hex ? "0x%llX" : "%llu", value);
    return text;
}

// What parse_number must say about `word`, and the number when it is valid.
std::string reference_number(const std::string &word, Limits limits, unsigned long long *number) {
    const std::string quoted = "N '" + word + "'";
    std::string digits;
    int base = 10;
    if (word.compare(0, 2, "0x") == 0 || word.compare(0, 2, "0X") == 0) {
        digits = word.substr(2);
        base = 16;
        if (digits.empty() || !all_of(digits, "0123456789abcdefABCDEF")) {
            return quoted + " is not a number (decimal, or hex with 0x)";
        }
    } else {
        digits = word;
        if (digits.empty() || !all_of(digits, "0123456789")) {
            return quoted + " is not a number (decimal, or hex with 0x)";
        }
    }
    const bool hex_limits = limits.max == 0xFF || limits.max == 0xFFFF;
    const std::string too_large = quoted + " is too large (at most " + limit(limits.max, hex_limits) + ")";
    const std::size_t nonzero = digits.find_first_not_of('0');
    if (nonzero != std::string::npos && digits.size() - nonzero > 20) return too_large;
    errno = 0;
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, base);
    if (errno == ERANGE || value > limits.max) return too_large;
    if (value < limits.min) return quoted + " is too small (at least " + limit(limits.min, hex_limits) + ")";
    *number = value;
    return "";
}

const char *const kNames[17] = {"Strobe", "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "Ack",
                                "Busy", "Pe", "Select", "Autofeed", "Error", "Init", "Select_In"};

const char *reference_line(const std::string &word) {
    for (const char *name : kNames) {
        if (std::strlen(name) != word.size()) continue;
        std::size_t i = 0;
        while (i < word.size() && std::tolower(static_cast<unsigned char>(word[i])) ==
                                      std::tolower(static_cast<unsigned char>(name[i]))) {
            ++i;
        }
        if (i == word.size()) return name;
    }
    return nullptr;
}

void fail(const char *what, const std::string &word, const std::string &got, const std::string &want) {
    std::fprintf(stderr, "%s disagrees on '%s':\n  got  %s\n  want %s\n", what, word.c_str(), got.c_str(),
                 want.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const Limits limits = kLimits[data[0] % (sizeof kLimits / sizeof kLimits[0])];
    const std::string word(reinterpret_cast<const char *>(data + 1), size - 1);

    cli::Number got = 12345;
    unsigned long long want = 12345;
    const std::string message = cli::parse_number(word, limits.min, limits.max, "N", &got);
    const std::string expected = reference_number(word, limits, &want);
    if (message != expected) fail("parse_number", word, message, expected);
    if (got != want) fail("parse_number's value", word, std::to_string(got), std::to_string(want));

    const tarvik::lines::Line *line = cli::find_line(word);
    const char *name = reference_line(word);
    if ((line == nullptr) != (name == nullptr) || (line && std::strcmp(line->name, name) != 0)) {
        fail("find_line", word, line ? line->name : "no line", name ? name : "no line");
    }
    return 0;
}
