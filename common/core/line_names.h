// Line names on the command line: the line table's names, in any case.
#ifndef TARVIK_CLI_LINE_NAMES_H
#define TARVIK_CLI_LINE_NAMES_H

#include <string>

#include "lines/lines.h"

namespace cli {

// The line named `word`, matched without regard to ASCII case, or nullptr.
const tarvik::lines::Line *find_line(const std::string &word);

// "Strobe, D0, ..., Select_In": the outputs, the inputs, or both.
std::string line_names(bool outputs, bool inputs);

}  // namespace cli

#endif
