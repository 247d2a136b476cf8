// BrainVision: a text header (.vhdr) naming its data and marker files and
// the sampling interval in microseconds, and the markers (.vmrk), each
// "Mk<n>=<type>,<description>,<position>,<size>,<channel>[,<date>]" at a
// 1-based data point.  The Stimulus markers ("S  5") are the codes; the
// Response markers ("R  5") are kept apart; the rest are counted by type.
#include <cmath>
#include <cstdlib>

#include "readers.h"

namespace tarvik {
namespace recording {

namespace {

// The same ceiling, 268,435,456 bytes, bounds the marker file and the header opened beside it; a
// header opened directly gets a smaller limit of its own.
const std::uint64_t kMostText = 256u << 20;  // a marker file of millions of markers fits

// What parse_ini hands back. A non-empty error means parsing stopped at that line, so values and
// markers hold just what came before it.
struct Ini {
    // "section/key" (both in lower case) -> value, and the keys of one
    // section in file order.
    std::map<std::string, std::string> values;
    // Kept apart from values because the map sorts its keys, which would put "mk10" before "mk2",
    // and because a repeated key would overwrite the earlier marker there.
    std::vector<std::pair<std::string, std::string>> markers;  // [Marker Infos], in order
    std::string origin;                                        // what a "; tarvik sim record:" comment says
    std::string error;
};

// Splits the text at line feeds and files each "key=value" under the section last seen. Section
// names and keys are lower-cased here, so look-ups must use lower case too; values keep their
// case.
Ini parse_ini(const std::string &text, const std::string &name) {
    Ini ini;
    std::string section;
    std::size_t from = 0, line_number = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(text.substr(from, end - from));
        from = end + 1;
        ++line_number;
        // The first line identifies the format and is no entry; read_markers checks it separately,
        // through detect.
        if (line.empty() || line_number == 1) continue;
        if (line[0] == ';') {
            const std::string lead = "; tarvik sim record:";
            if (line.compare(0, lead.size(), lead) == 0) ini.origin = line.substr(lead.size());
            continue;
        }
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string::npos) {
                ini.error = "'" + name + "' line " + std::to_string(line_number) + ": a section's name has no ']'";
                return ini;
            }
            section = lower(line.substr(1, close - 1));
            continue;
        }
        // The first '=' splits the line, so a value may itself contain '='.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;  // free text (a comment section's)
        const std::string key = lower(trim(line.substr(0, equals)));
        const std::string value = trim(line.substr(equals + 1));
        if (section == "marker infos") ini.markers.push_back({key, value});
        // When a key is repeated within a section, the last value wins.
        ini.values[section + "/" + key] = value;
    }
    return ini;
}

// A missing key and a key with an empty value both give "", so callers test for emptiness alone.
std::string value_of(const Ini &ini, const std::string &key) {
    const auto it = ini.values.find(key);
    return it == ini.values.end() ? "" : it->second;
}

// Accepts unsigned decimal digits alone, with no sign or fraction. The limit of 18 digits keeps v
// below 10^18, so the multiplication cannot overflow 64 bits. *out is written on success only,
// which lets callers preset a default.
bool parse_count(const std::string &text, std::uint64_t *out) {
    const std::string t = trim(text);
    if (t.empty() || t.size() > 18) return false;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *out = v;
    return true;
}

// A header's own file name, without its folder.
std::string base_name(const std::string &path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The simulated trace's time of the first data point, where a "; tarvik sim
// record:" comment gives it ("... time N ns").
void take_origin(const Ini &ini, Recording *out) {
    if (ini.origin.empty()) return;
        const std::size_t at = ini.origin.find("time ");
        std::uint64_t origin = 0;
        // For " time 1500 ns", at is 1, the digits start at 6 and " ns" is at 10, so 10 - 1 - 5 =
        // 4 characters are parsed. Text that does not parse leaves the origin unknown and is no
        // error.
        if (at != std::string::npos &&
            parse_count(ini.origin.substr(at + 5, ini.origin.find(" ns", at) - at - 5), &origin)) {
            out->trace_origin_known = true;
            out->trace_origin_ns = origin;
        }
}

// Turns each marker into a Mark in codes or responses, or into a count in others. It returns "" on
// success and a message on failure; marks read before a malformed one are then already in out.
// interval_us must be above zero.
std::string read_markers(const File &file, double interval_us, Recording *out) {
    std::string text;
    std::string error = whole_text(file, kMostText, &text);
    if (!error.empty()) return error;
    const Ini ini = parse_ini(text, file.name);
    if (!ini.error.empty()) return ini.error;
    if (detect(file.name, text.substr(0, 64)) != Format::kBrainVisionMarkers) {
        return "'" + file.name + "' is not a BrainVision marker file: its first line is not one's";
    }
    // An origin already taken from the header takes precedence over the marker file's own.
    if (!out->trace_origin_known) take_origin(ini, out);
    const double ns_per_point = interval_us * 1000;
    for (const auto &m : ini.markers) {
        // parse_ini lower-cased the key, so "Mk12" arrives as "mk12"; other keys in the section
        // are passed over.
        if (m.first.compare(0, 2, "mk") != 0) continue;
        // type, description, position, size, channel[, date]
        std::vector<std::string> fields;
        std::size_t at = 0;
        // The text after the last comma is pushed before the loop ends, so even an empty value
        // yields one field and fields[0] exists.
        for (;;) {
            const std::size_t comma = m.second.find(',', at);
            fields.push_back(m.second.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        std::uint64_t position = 0, size = 1;
        // Type, description and position are required, while an absent or blank size leaves the
        // default of 1. Position 0 is refused because position - 1 below would wrap around in
        // unsigned arithmetic.
        if (fields.size() < 3 || !parse_count(fields[2], &position) || position == 0 ||
            (fields.size() >= 4 && !trim(fields[3]).empty() && !parse_count(fields[3], &size))) {
            return "'" + file.name + "': marker " + m.first.substr(2) + " is malformed (" + m.second +
                   "): its position must be a data point from 1 on";
        }
        const std::string type = lower(trim(fields[0]));
        Mark mark;
        // Data point 1 is time zero. With an interval of 1000 microseconds, position 101 gives 100
        // * 1,000,000 ns, an onset of 0.1 s.
        mark.onset_ns = static_cast<std::uint64_t>(std::llround(static_cast<double>(position - 1) * ns_per_point));
        mark.width_ns = static_cast<std::uint64_t>(std::llround(static_cast<double>(size) * ns_per_point));
        mark.width_known = false;  // a marker's size is not the trigger's width
        const std::string description = trim(fields[1]);
        unsigned value = 0;
        // A Stimulus marker whose description is no code falls through to the last branch and is
        // counted under its type.
        if (type == "stimulus" && code_of(description, &value)) {
            mark.value = value;
            out->codes.push_back(mark);
        } else if (type == "response" && description.size() > 1 && (description[0] == 'R' || description[0] == 'r') &&
                   code_of(description.substr(1), &value)) {
            mark.value = value;
            out->responses.push_back(mark);
        } else {
            // Counted under the type as the file spells it, not the lower-cased form used for the
            // comparisons.
            ++out->others[trim(fields[0]).empty() ? std::string("(no type)") : trim(fields[0])];
        }
        const std::uint64_t end = mark.onset_ns + mark.width_ns;
        // No length is read from the header, so the duration is the furthest end of any marker,
        // those in others included.
        if (end > out->duration_ns) out->duration_ns = end;
    }
    out->what = "the Stimulus markers of " + file.name;
    return "";
}

}  // namespace

// Returns "" on success, otherwise a message for the user. With header set, the interval comes
// from the header and the sample rate in o is not consulted.
std::string open_brainvision(const File &file, bool header, const OpenBeside &open_beside, const ReadOptions &o,
                             Recording *out) {
    if (!header) {
        // The markers alone: their data points are at the rate that the
        // header beside them, of the same name, says.
        double interval_us = o.sample_rate_hz > 0 ? 1e6 / o.sample_rate_hz : 0;
        const std::string name = base_name(file.name);
        const std::size_t dot = name.rfind('.');
        File vhdr;
        std::string why;
        // Zero stands for "no rate given". A given rate makes the header unnecessary: 500 Hz has
        // already become 2000 microseconds.
        if (interval_us == 0) {
            // "run1.vmrk" asks for "run1.vhdr"; a name without a dot simply gets the extension
            // appended.
            if (!open_beside(name.substr(0, dot) + ".vhdr", &vhdr, &why)) {
                return "'" + file.name +
                       "' places its markers at data points, and no header beside it says their "
                       "rate (" +
                       why + "): give the .vhdr, or --sample-rate";
            }
            std::string text;
            const std::string error = whole_text(vhdr, kMostText, &text);
            if (!error.empty()) return error;
            const Ini ini = parse_ini(text, vhdr.name);
            // The number is taken as microseconds whatever the helper's name suggests; zero or
            // less is refused because the rate is found by dividing by it.
            if (!parse_seconds(value_of(ini, "common infos/samplinginterval"), &interval_us) || interval_us <= 0) {
                return "'" + vhdr.name + "' gives no SamplingInterval in [Common Infos]";
            }
        }
        out->sample_rate_hz = 1e6 / interval_us;
        return read_markers(file, interval_us, out);
    }
    std::string text;
    std::string error = whole_text(file, 16u << 20, &text);
    if (!error.empty()) return error;
    const Ini ini = parse_ini(text, file.name);
    if (!ini.error.empty()) return ini.error;
    double interval_us = 0;
    if (!parse_seconds(value_of(ini, "common infos/samplinginterval"), &interval_us) || interval_us <= 0) {
        return "'" + file.name + "' gives no SamplingInterval (microseconds) in [Common Infos]";
    }
    const std::string marker_file = value_of(ini, "common infos/markerfile");
    if (marker_file.empty()) return "'" + file.name + "' names no MarkerFile in [Common Infos]";
    // Must come before read_markers, which looks for an origin in the marker file only while none
    // is known.
    take_origin(ini, out);
    File markers;
    std::string why;
    // The name goes to open_beside just as the header spells it, and the reason it gives for a
    // failure ends up in the message.
    if (!open_beside(marker_file, &markers, &why)) {
        return "'" + file.name + "' names the marker file '" + marker_file + "', which cannot be opened: " + why;
    }
    out->sample_rate_hz = 1e6 / interval_us;
    return read_markers(markers, interval_us, out);
}

}  // namespace recording
}  // namespace tarvik
