/*
 * Looks up entries of the line table by name and lists their names for messages, reading the table
 * afresh on each call.
 */
#include "line_names.h"

namespace cli {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

const tarvik::lines::Line *find_line(const std::string &word) {
    for (const tarvik::lines::Line &line : tarvik::lines::kLines) {
        const std::string name = line.name;
        if (name.size() != word.size()) continue;
        bool same = true;
        // The size test above keeps both indexes in range; "STROBE" matches "Strobe".
        for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(name[i]) == lower(word[i]);
        if (same) return &line;
    }
    return nullptr;
}

std::string line_names(bool outputs, bool inputs) {
    std::string names;
    for (const tarvik::lines::Line &l : tarvik::lines::kLines) {
        // Each line is tested against the flag for its own direction, so (true, false) lists only
        // outputs.
        if (l.output ? !outputs : !inputs) continue;
        names += (names.empty() ? "" : ", ") + std::string(l.name);
    }
    return names;
}

}  // namespace cli
