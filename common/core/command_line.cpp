#include "command_line.h"

#include <cstdio>

#include "line_names.h"
#include "numbers.h"

namespace cli {

ValueRule number(Number min, Number max) {
    ValueRule rule;
    rule.kind = ValueRule::kNumber;
    rule.min = min;
    rule.max = max;
    return rule;
}

// Choices must be given in lower case: check_value lowers only the typed word, so a choice spelled
// "Auto" would never match.
ValueRule choice(std::vector<std::string> choices) {
    ValueRule rule;
    rule.kind = ValueRule::kChoice;
    rule.choices = std::move(choices);
    return rule;
}

ValueRule number_or_word(Number min, Number max, std::vector<std::string> words) {
    ValueRule rule = number(min, max);
    rule.kind = ValueRule::kNumberOrWord;
    rule.choices = std::move(words);
    return rule;
}

ValueRule line(ValueRule::Kind kind) {
    ValueRule rule;
    rule.kind = kind;
    return rule;
}

namespace {

// Changes only A to Z, so the result does not depend on the locale.
std::string lower(std::string word) {
    for (char &c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return word;
}

std::string join(const std::vector<std::string> &words, const char *separator) {
    std::string text;
    for (const std::string &w : words) text += (text.empty() ? "" : separator) + w;
    return text;
}

// Checks one value; on success stores what the handler will see in *value.
std::string check_value(const ValueRule &rule, const std::string &what, const std::string &word,
                        std::string *value, Parsed *parsed) {
    *value = word;
    // Text and numbers keep the word as typed in *value; choices and lines replace it with the
    // table's spelling.
    switch (rule.kind) {
        case ValueRule::kText:
            return "";
        case ValueRule::kNumber: {
            Number n = 0;
            std::string error = parse_number(word, rule.min, rule.max, what, &n);
            // The converted number is filed under the option's or argument's name, so a handler
            // need not parse the text again. The names must differ within one command, or the
            // later number replaces the earlier.
            if (error.empty()) parsed->numbers[what] = n;
            return error;
        }
        case ValueRule::kChoice:
            for (const std::string &c : rule.choices) {
                if (lower(word) == c) {
                    *value = c;
                    return "";
                }
            }
            return what + " '" + word + "' is not one of " + join(rule.choices, ", ");
        case ValueRule::kNumberOrWord: {
            // The words are tried before the number, so a word that matches is never reported as a
            // bad number.
            for (const std::string &c : rule.choices) {
                if (lower(word) == c) {
                    *value = c;
                    return "";
                }
            }
            Number n = 0;
            std::string error = parse_number(word, rule.min, rule.max, what, &n);
            if (error.empty()) {
                parsed->numbers[what] = n;
                return "";
            }
            std::string words;
            // Three choices a, b and c come out as 'a', 'b' or 'c': the second gets a comma and
            // the last gets "or". A single choice gets neither.
            for (std::size_t k = 0; k < rule.choices.size(); ++k) {
                words += std::string(k == 0 ? "" : k + 1 == rule.choices.size() ? " or " : ", ") + "'" +
                         rule.choices[k] + "'";
            }
            return error + ", nor " + words;
        }
        // Takes the three line kinds. kLine accepts both directions, while the other two also
        // check the line's direction.
        default: {
            const tarvik::lines::Line *l = find_line(word);
            if (l == nullptr) {
                return what + " '" + word + "' is not a line (" + line_names(true, true) + ")";
            }
            if (rule.kind == ValueRule::kOutputLine && !l->output) {
                return "'" + std::string(l->name) +
                       "' is an input line; only output lines (" + line_names(true, false) +
                       ") can be driven from this end";
            }
            if (rule.kind == ValueRule::kInputLine && l->output) {
                return "'" + std::string(l->name) + "' is an output line; only input lines (" +
                       line_names(false, true) + ") are driven by the attached device";
            }
            *value = l->name;
            return "";
        }
    }
}

const Option *find_option(const std::vector<Option> &options, const std::string &name) {
    for (const Option &o : options) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

// A group's line for its help, or nothing when it has none.
std::string group_summary(const Program &program, const std::string &group) {
    auto it = program.group_summaries.find(group);
    return it == program.group_summaries.end() ? std::string() : it->second + "\n";
}

bool is_group(const Program &program, const std::string &prefix) {
    for (const Command &c : program.commands) {
        // The trailing space makes whole words match: "driver" is a group of "driver install", but
        // "driv" is not.
        if (c.name.compare(0, prefix.size() + 1, prefix + " ") == 0) return true;
    }
    return false;
}

const Command *find_command(const Program &program, const std::string &name) {
    for (const Command &c : program.commands) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// Points to the narrowest help known so far: the command's, else the group's, else the program's.
std::string see_help(const Program &program, const Parsed &parsed) {
    std::string what = program.name;
    if (parsed.command != nullptr) {
        what += " " + parsed.command->name;
    } else if (!parsed.group.empty()) {
        what += " " + parsed.group;
    }
    return "; see " + what + " --help";
}

std::string usage_of(const Command &c) {
    std::string usage = c.name;
    for (const Argument &a : c.args) usage += " " + a.name;
    for (const Option &o : c.options) {
        if (o.hidden) continue;
        usage += " [" + o.name + (o.value_name.empty() ? "" : " " + o.value_name) + "]";
    }
    return usage;
}

std::string option_rows(const std::vector<Option> &options) {
    std::string text;
    for (const Option &o : options) {
        if (o.hidden) continue;
        // The left column is padded to 20 characters; a longer name is not cut but pushes its help
        // text to the right.
        const std::string left = o.name + (o.value_name.empty() ? "" : " " + o.value_name);
        char row[512];
        std::snprintf(row, sizeof row, "  %-20s %s\n", left.c_str(), o.help.c_str());
        text += row;
    }
    return text;
}

std::string global_rows(const Program &program) {
    // Works on a copy, because these two rows are for display only. parse recognises the words
    // itself, before it looks at any table.
    std::vector<Option> rows = program.globals;
    Option help;
    help.name = "-h, --help";
    help.help = "Show this help and exit";
    Option version;
    version.name = "--version";
    version.help = "Print the version and exit";
    rows.push_back(help);
    rows.push_back(version);
    return "Global options (before or after the command):\n" + option_rows(rows) +
           "An option's value is the next word, or follows '=' (--count=3); '--' ends the\n"
           "options, so that an argument may start with '-'.\n";
}

}  // namespace

std::string parse(const Program &program, const std::vector<std::string> &words, Parsed *parsed) {
    *parsed = Parsed();
    std::string prefix;  // command words so far
    bool only_arguments = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (!only_arguments && word == "--") {
            only_arguments = true;
            continue;
        }
        if (!only_arguments && word.size() > 1 && word[0] == '-') {
            if (word == "-h" || word == "--help") {
                parsed->help = true;
                continue;
            }
            if (word == "--version") {
                parsed->version = true;
                continue;
            }
            const std::size_t equals = word.find('=');
            const std::string name = word.substr(0, equals);
            const Option *option = nullptr;
            if (parsed->command != nullptr) option = find_option(parsed->command->options, name);
            if (option == nullptr) option = find_option(program.globals, name);
            if (option == nullptr && name == "--json" && equals == std::string::npos) {
                // Wherever it stands, --json asks --help or --version for
                // JSON; anywhere else it is a usage error (below).
                parsed->json_beside_help = true;
                continue;
            }
            if (option == nullptr) {
                return "'" + word + "' is not " +
                       (parsed->command != nullptr
                            ? "an option of " + program.name + " " + parsed->command->name
                            : std::string("a command or option")) +
                       see_help(program, *parsed);
            }
            if (parsed->has(name) && !option->repeatable) return name + " is given twice";
            std::string value;
            if (option->value_name.empty()) {
                if (equals != std::string::npos) return name + " takes no value, but was given '" + word.substr(equals + 1) + "'";
            } else {
                std::string given;
                if (equals != std::string::npos) {
                    given = word.substr(equals + 1);
                } else if (i + 1 < words.size()) {
                    given = words[++i];
                } else {
                    return name + " needs a value (" + option->value_name + ")";
                }
                const std::string error = check_value(option->value, name, given, &value, parsed);
                if (!error.empty()) return error;
            }
            parsed->options[name] = value;
            if (option->repeatable) parsed->lists[name].push_back(value);
            continue;
        }
        if (program.commands.empty()) {
            return "'" + word + "' is not an option of " + program.name + see_help(program, *parsed);
        }
        if (parsed->command == nullptr) {
            const std::string candidate = prefix.empty() ? word : prefix + " " + word;
            if (const Command *c = find_command(program, candidate)) {
                parsed->command = c;
                parsed->group.clear();
            } else if (is_group(program, candidate)) {
                prefix = candidate;
                parsed->group = candidate;
            } else {
                return "'" + word + "' is not a command" +
                       (prefix.empty() ? std::string() : " of " + program.name + " " + prefix) +
                       see_help(program, *parsed);
            }
            continue;
        }
        const std::vector<Argument> &args = parsed->command->args;
        if (parsed->args.size() >= args.size()) {
            return "'" + word + "' is one word too many for " + program.name + " " +
                   parsed->command->name + see_help(program, *parsed);
        }
        const Argument &a = args[parsed->args.size()];
        std::string value;
        const std::string error = check_value(a.value, a.name, word, &value, parsed);
        if (!error.empty()) return error;
        parsed->args.push_back(value);
    }
    if (parsed->json_beside_help && parsed->command != nullptr &&
        find_option(parsed->command->options, "--json") != nullptr) {
        // Given before the command's name: the command's own option.
        if (parsed->has("--json")) return "--json is given twice";
        parsed->options["--json"] = "";
        parsed->json_beside_help = false;
    }
    if (parsed->help || parsed->version) return "";
    if (parsed->json_beside_help) {
        return "'--json' is not " +
               (parsed->command != nullptr ? "an option of " + program.name + " " + parsed->command->name
                                           : std::string("a command or option")) +
               see_help(program, *parsed);
    }
    if (program.commands.empty()) return "";
    if (parsed->command == nullptr) {
        if (!parsed->group.empty()) {
            return program.name + " " + parsed->group + " needs a command" + see_help(program, *parsed);
        }
        return "a command is required" + see_help(program, *parsed);
    }
    if (parsed->args.size() < parsed->command->args.size()) {
        return parsed->command->args[parsed->args.size()].name + " is required";
    }
    return parsed->command->check != nullptr ? parsed->command->check(*parsed) : "";
}

std::string help_text(const Program &program, const Parsed &parsed) {
    if (const Command *c = parsed.command) {
        std::string text = "Usage: " + program.name + " [GLOBAL OPTIONS] " + usage_of(*c) + "\n\n" +
                           c->summary + "\n";
        if (!c->args.empty()) {
            text += "\nArguments:\n";
            for (const Argument &a : c->args) {
                char row[512];
                std::snprintf(row, sizeof row, "  %-20s %s\n", a.name.c_str(), a.help.c_str());
                text += row;
            }
        }
        // Built before the heading, so a command whose options are all hidden gets no empty
        // section.
        const std::string options = option_rows(c->options);
        if (!options.empty()) text += "\nOptions:\n" + options;
        text += "\n" + global_rows(program);
        if (!c->details.empty()) text += "\n" + c->details + "\n";
        if (!program.command_footer.empty()) text += "\n" + program.command_footer + "\n";
        return text;
    }
    if (program.commands.empty()) {
        // Swaps only the heading. The text measured here must stay identical to the one that opens
        // global_rows, or the replacement cuts in the wrong place.
        return "Usage: " + program.name + " [OPTIONS]\n\n" + program.summary + "\n\n" +
               global_rows(program).replace(0, std::string("Global options (before or after the command):").size(),
                                            "Options:") +
               (program.footer.empty() ? "" : "\n" + program.footer + "\n");
    }
    const std::string group = parsed.group;
    std::string text = "Usage: " + program.name + " [GLOBAL OPTIONS] " +
                       (group.empty() ? "" : group + " ") + "COMMAND [ARGS]\n\n" +
                       (group.empty() ? program.summary + "\n" : group_summary(program, group)) +
                       "\nCommands:\n";
    for (const Command &c : program.commands) {
        // The space after the group's name again keeps out commands that merely begin with the
        // same letters. For the whole program the group is empty and every command is listed.
        if (!group.empty() && c.name.compare(0, group.size() + 1, group + " ") != 0) continue;
        const std::string usage = usage_of(c);
        char row[512];
        // A usage of up to 34 characters shares its line with the summary. A longer one stands
        // alone, and the empty padded field puts the summary in the same column on the next line.
        if (usage.size() <= 34) {
            std::snprintf(row, sizeof row, "  %-34s %s\n", usage.c_str(), c.summary.c_str());
        } else {
            std::snprintf(row, sizeof row, "  %s\n  %-34s %s\n", usage.c_str(), "", c.summary.c_str());
        }
        text += row;
    }
    text += "\n" + global_rows(program);
    // The two footers exclude each other: the program's help ends with footer, a group's with
    // command_footer.
    if (group.empty() && !program.footer.empty()) text += "\n" + program.footer + "\n";
    if (!group.empty() && !program.command_footer.empty()) text += "\n" + program.command_footer + "\n";
    return text;
}

}  // namespace cli
