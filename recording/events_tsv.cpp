// BIDS events.tsv: a header row naming the columns (onset and duration in
// seconds, and the code in `value`, or else in `trial_type` where that is
// a number), then a row for each event; "n/a" where a value is missing.
#include <cmath>

#include "readers.h"

namespace tarvik {
namespace recording {

namespace {

// A line with n tabs gives n + 1 cells, empty ones kept: "1.5\t\t7" gives "1.5", "" and "7", so a
// cell's index is its column's index. Even an empty line gives one cell.
std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        out.push_back(trim(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at)));
        if (tab == std::string::npos) return out;
        at = tab + 1;
    }
}

}  // namespace

// Returns "" on success, else the message. Rows go into `out` as they are read, so after an error
// in a later row it still holds the rows before it.
std::string open_events_tsv(const File &file, Recording *out) {
    std::string text;
    std::string error = whole_text(file, 256u << 20, &text);
    if (!error.empty()) return error;
    const std::string at_name = "'" + file.name + "'";
    std::size_t from = 0, line_number = 0;
    int onset = -1, duration = -1, value = -1, trial_type = -1;
    std::size_t columns = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        // Counted before blank lines are skipped, so the number in a message is the line's place
        // in the file.
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A UTF-8 byte order mark left in place would become part of the first column's name, and
        // "onset" would not match there.
        if (line_number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line = line.substr(3);
        if (trim(line).empty()) continue;
        const std::vector<std::string> cells = split_tabs(line);
        // Zero means no header yet; split_tabs returns at least one cell, so the first line that
        // isn't blank ends that state. If a name appears twice, the last column with it wins.
        if (columns == 0) {
            columns = cells.size();
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const std::string c = lower(cells[i]);
                if (c == "onset") onset = static_cast<int>(i);
                if (c == "duration") duration = static_cast<int>(i);
                if (c == "value") value = static_cast<int>(i);
                if (c == "trial_type") trial_type = static_cast<int>(i);
            }
            if (onset < 0)
                return at_name + ": its first row names no onset column (BIDS events have onset, duration, ...)";
            if (value < 0 && trial_type < 0) return at_name + ": it has neither a value nor a trial_type column";
            continue;
        }
        const std::string where = at_name + " line " + std::to_string(line_number);
        // Equal counts keep the header's column indices in range for the lookups below.
        if (cells.size() != columns) {
            return where + ": " + std::to_string(cells.size()) + " cells where the header has " +
                   std::to_string(columns);
        }
        double seconds = 0;
        // Unlike a duration, an onset must be there: "n/a" or a negative time rejects the whole
        // file, and the cast to unsigned below relies on that.
        if (!parse_seconds(cells[static_cast<std::size_t>(onset)], &seconds) || seconds < 0) {
            return where + ": the onset '" + cells[static_cast<std::size_t>(onset)] + "' is not a time in seconds";
        }
        Mark m;
        m.onset_ns = static_cast<std::uint64_t>(std::llround(seconds * 1e9));
        double width = 0;
        // A missing, unreadable, zero or negative duration isn't an error; the width just stays
        // unknown.
        if (duration >= 0 && parse_seconds(cells[static_cast<std::size_t>(duration)], &width) && width > 0) {
            m.width_known = true;
            m.width_ns = static_cast<std::uint64_t>(std::llround(width * 1e9));
        }
        // The column is chosen once for the file: an "n/a" in `value` does not fall back to that
        // row's `trial_type`.
        const std::string &code = cells[static_cast<std::size_t>(value >= 0 ? value : trial_type)];
        unsigned v = 0;
        if (code_of(code, &v)) {
            m.value = v;
            out->codes.push_back(m);
        } else {
            // Text that is no code is tallied by its wording, and its row still counts towards the
            // duration below.
            ++out->others[code];
        }
        // The latest end wins, whatever the row order: onset 2 s with width 0.5 s raises a shorter
        // duration to 2,500,000,000 ns.
        const std::uint64_t end_ns = m.onset_ns + m.width_ns;
        if (end_ns > out->duration_ns) out->duration_ns = end_ns;
    }
    // A header with no rows under it is accepted and adds no codes.
    if (columns == 0) return at_name + " is empty: no header row";
    out->what = std::string("the ") + (value >= 0 ? "value" : "trial_type") + " column of " + file.name;
    return "";
}

}  // namespace recording
}  // namespace tarvik
