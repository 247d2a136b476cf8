// The one number grammar of tarvik.exe, for options and arguments alike:
// decimal digits, or 0x / 0X followed by hex digits.  No sign, no spaces,
// no empty word.  Pure code, built and fuzzed on the host too.
#ifndef TARVIK_CLI_NUMBERS_H
#define TARVIK_CLI_NUMBERS_H

#include <cstdint>
#include <string>

namespace cli {

// Every number of the command line has this width, on every platform: the
// grammar never depends on the size of `long`, which is 32 bits on Windows
// and 64 on Linux.
typedef std::uint32_t Number;

// Parses `word` as a number from `min` to `max`.  On success stores it and
// returns "".  Otherwise returns the message, naming `what` (the option or
// argument, such as "--count" or "ADDR") and the word:
//   ADDR '12x' is not a number (decimal, or hex with 0x)
//   ADDR '0x10000' is too large (at most 0xFFFF)
//   --interval '0' is too small (at least 1)
// Digits past the point where the value exceeds `max` are refused as too
// large, so no value can wrap around.
std::string parse_number(const std::string &word, Number min, Number max, const std::string &what,
                         Number *number);

}  // namespace cli

#endif
