#include "numbers.h"

#include <cstdio>

namespace cli {

namespace {

int digit_value(char c, unsigned radix) {
    if (c >= '0' && c <= '9') return c - '0';
    if (radix == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (radix == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string limit_text(Number limit, bool hex) {
    char text[32];
    std::snprintf(text, sizeof text, hex ? "0x%lX" : "%lu", static_cast<unsigned long>(limit));
    return text;
}

}  // namespace

std::string parse_number(const std::string &word, Number min, Number max, const std::string &what,
                         Number *number) {
    const bool hex = word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const unsigned radix = hex ? 16 : 10;
    const std::size_t first = hex ? 2 : 0;
    const std::string quoted = what + " '" + word + "'";
    bool valid = word.size() > first;
    for (std::size_t i = first; i < word.size() && valid; ++i) {
        valid = digit_value(word[i], radix) >= 0;
    }
    if (!valid) return quoted + " is not a number (decimal, or hex with 0x)";
    // Every character is a digit: now only the size can be wrong.  Limits
    // are shown in hex where they are addresses or bytes (max of 0xFF or
    // 0xFFFF), in decimal otherwise.
    const bool hex_limits = max == 0xFF || max == 0xFFFF;
    // 64 bits hold any value up to max (at most 2^32 - 1) times 16 plus a
    // digit, and the check after each digit stops before anything larger.
    std::uint64_t value = 0;
    for (std::size_t i = first; i < word.size(); ++i) {
        value = value * radix + static_cast<std::uint64_t>(digit_value(word[i], radix));
        if (value > max) return quoted + " is too large (at most " + limit_text(max, hex_limits) + ")";
    }
    if (value < min) return quoted + " is too small (at least " + limit_text(min, hex_limits) + ")";
    *number = static_cast<Number>(value);
    return "";
}

}  // namespace cli
