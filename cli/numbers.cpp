/*
 * Converts one word of digits to an unsigned value, one digit at a time, and reports failure only
 * through the returned text. *number is written just before the successful return, so after an
 * error the caller's variable keeps its old value.
 */
#include "numbers.h"

#include <cstdio>

namespace cli {

std::string parse_number(const std::string &word, unsigned max, const char *what,
                         unsigned *number) {
    // The length test needs a digit after the prefix: a bare "0x" is read as decimal and fails at
    // the 'x'.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const std::string digits = hex ? word.substr(2) : word;
    const unsigned radix = hex ? 16 : 10;
    unsigned long value = 0;
    bool valid = !digits.empty();
    for (char c : digits) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            valid = false;
            break;
        }
        value = value * radix + digit;
        // Tested after each digit, so an excess ends the loop at once. With max 255, "0x1FF" goes
        // 1, 31, 511 and stops there.
        if (value > max) {
            char limit[16];
            std::snprintf(limit, sizeof limit, "0x%X", max);
            return "'" + word + "' is beyond " + limit + ", the largest " + what;
        }
    }
    if (!valid) {
        return "'" + word + "' is not a valid " + what + " (decimal, or hex with 0x)";
    }
    *number = static_cast<unsigned>(value);
    return "";
}

}  // namespace cli
