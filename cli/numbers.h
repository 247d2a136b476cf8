// Parsing of the command line's numbers: decimal, or hex with 0x.
#ifndef TARVIK_CLI_NUMBERS_H
#define TARVIK_CLI_NUMBERS_H

#include <string>

namespace cli {

// Parses `word` as a number from 0 to `max`.  Returns "" and stores the
// number on success, or an error message that names the word.
std::string parse_number(const std::string &word, unsigned max, const char *what,
                         unsigned *number);

}  // namespace cli

#endif
