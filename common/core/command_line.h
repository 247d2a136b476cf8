// The one command-line parser of tarvik.exe.  Every command of every group
// (`tarvik status`, `tarvik driver install`, `tarvik sim drive`, ...) is a
// row of one Program; the parser checks every word in command-line order,
// so the first word at fault is the one a usage error names, and it makes
// the help texts from the same rows.  Pure code: built and fuzzed on the
// host as well.
#ifndef TARVIK_CLI_COMMAND_LINE_H
#define TARVIK_CLI_COMMAND_LINE_H

#include <map>
#include <string>
#include <vector>

#include "numbers.h"

namespace cli {

// Exit codes, the same for every command.
constexpr int kSuccess = 0;
constexpr int kFailed = 1;      // the operation failed
constexpr int kUsage = 2;       // usage error: nothing was touched
constexpr int kNotAllowed = 3;  // needs administrator rights: nothing was touched

// What a word must be.  Checked while parsing, in command-line order.
struct ValueRule {
    // kNumberOrWord: a number in range, or one of the choices.
    enum Kind { kText, kNumber, kLine, kOutputLine, kInputLine, kChoice, kNumberOrWord };
    Kind kind = kText;
    Number min = 0, max = 0;             // kNumber, kNumberOrWord
    std::vector<std::string> choices;    // kChoice, kNumberOrWord; matched in any case
};
ValueRule number(Number min, Number max);
ValueRule number_or_word(Number min, Number max, std::vector<std::string> words);
ValueRule choice(std::vector<std::string> choices);
ValueRule line(ValueRule::Kind kind = ValueRule::kLine);

struct Option {
    std::string name;        // "--count"
    std::string value_name;  // "N"; empty for a flag
    std::string help;
    ValueRule value;
    bool hidden = false;     // for the tests; left out of the help
    bool repeatable = false; // may be given more than once: every value kept, in order
};

struct Argument {
    std::string name;  // "ADDR"
    std::string help;
    ValueRule value;
};

struct Parsed;
struct Context;
typedef int (*Handler)(const Context &);

struct Command {
    std::string name;     // one or two words: "status", "sim drive"
    std::string summary;  // one line
    std::vector<Argument> args;
    std::vector<Option> options;
    std::string details;  // after the options in the command's help
    Handler run = nullptr;
    bool needs_library = false;  // reaches the port through tarvik.dll
    // What the rows cannot say of a usage (two words that must differ): ""
    // when the words may be run, else the usage error.  Checked by parse,
    // before anything is loaded or touched.
    std::string (*check)(const Parsed &) = nullptr;
};

// A program without commands (tarvik-board) takes only its options.
struct Program {
    std::string name;     // "tarvik"
    std::string summary;
    std::string version;
    std::vector<Option> globals;
    std::vector<Command> commands;
    std::map<std::string, std::string> group_summaries;  // "sim" -> one line, for its help
    std::string footer;          // after the whole program's help
    std::string command_footer;  // after every command's help
};

struct Parsed {
    const Command *command = nullptr;
    std::string group;  // "sim" for `tarvik sim` alone or `tarvik sim --help`
    bool help = false;
    bool version = false;
    // --json given where the command takes none: only beside --help or
    // --version, which then answer in JSON.
    bool json_beside_help = false;
    // Given options, by name: the value, or "" for a flag.
    std::map<std::string, std::string> options;
    // Every value of a repeatable option, in command-line order.
    std::map<std::string, std::vector<std::string>> lists;
    // The arguments in order; lines by their table name, choices in lower case.
    std::vector<std::string> args;
    // Every number given, by option or argument name.
    std::map<std::string, Number> numbers;

    bool has(const std::string &option) const { return options.count(option) != 0; }
    Number number_or(const std::string &name, Number fallback) const {
        auto it = numbers.find(name);
        return it == numbers.end() ? fallback : it->second;
    }
};

// What a handler gets: the parsed words and the global settings.
struct Context {
    const Parsed &parsed;
    unsigned base;
};

// Parses the words after the program name.  Returns "" and fills *parsed,
// or the usage error's message (without the "tarvik: " in front).  Global
// options are accepted before and after the command.
std::string parse(const Program &program, const std::vector<std::string> &words, Parsed *parsed);

// The help for what `parsed` names: one command, a group, or the program.
std::string help_text(const Program &program, const Parsed &parsed);

}  // namespace cli

#endif
