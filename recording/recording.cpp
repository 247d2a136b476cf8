/*
 * Turns a recording file into timed trigger codes or a trigger channel's layout, then replays
 * either as line values over time. open_recording reads up to 64 bytes, lets detect choose the
 * format, hands the file to that format's reader and sorts the marks. replay_levels comes after
 * it, because it relies on the sorted marks or the channel layout held in Recording, and passes
 * channels on to replay_channel. Functions returning a string give the reason for a failure, or an
 * empty string on success.
 */
#include "recording.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "readers.h"

namespace tarvik {
namespace recording {

std::string trim(const std::string &text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Collects the digits as one whole number and the point's place as a power of ten, then applies
// that power once: "-1.250" gives mantissa 1250 and exponent -3, so 1250 / 1000 = 1.25, negated at
// the end. *out is written only on success.
bool parse_decimal(const std::string &text, double *out) {
    // [+-]digits[.digits][e[+-]digits], read here (not by strtod, whose
    // full conversion machinery the programs need nowhere else).
    const std::string t = trim(text);
    if (t.empty() || t.size() > 40) return false;
    std::size_t at = 0;
    const bool negative = t[0] == '-';
    if (t[0] == '+' || t[0] == '-') ++at;
    double mantissa = 0;
    int exponent = 0, significant = 0;
    bool point = false, seen_digit = false;
    for (; at < t.size(); ++at) {
        const char c = t[at];
        if (c >= '0' && c <= '9') {
            seen_digit = true;
            if (significant < 18) {
                mantissa = mantissa * 10 + (c - '0');
                if (mantissa > 0) ++significant;  // leading zeros are not significant
                if (point) --exponent;
            } else if (!point) {
                ++exponent;  // past 18 significant digits, only their place counts
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!seen_digit) return false;
    if (at < t.size()) {
        if (t[at] != 'e' && t[at] != 'E') return false;
        ++at;
        const bool down = at < t.size() && t[at] == '-';
        if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
        if (at == t.size()) return false;
        int e = 0;
        for (; at < t.size(); ++at) {
            // e is tested before the next digit joins it, so it reaches at most 4009 and a long
            // run of digits cannot overflow the int.
            if (t[at] < '0' || t[at] > '9' || e > 400) return false;
            e = e * 10 + (t[at] - '0');
        }
        exponent += down ? -e : e;
    }
    if (exponent < -330 || exponent > 330) return false;
    double scale = 1;
    for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i) scale *= 10;
    const double value = exponent < 0 ? mantissa / scale : mantissa * scale;
    // Powers past 1e308 make scale infinite, so "1e309" passes the exponent test but is refused
    // here.
    if (!std::isfinite(value)) return false;
    *out = negative ? -value : value;
    return true;
}

bool parse_seconds(const std::string &text, double *seconds) {
    return parse_decimal(text, seconds);
}

void sort_by_onset(std::vector<Mark> *marks) {
    // In time order, marks of one time in the order they came.
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    // The index breaks ties, since std::sort alone does not keep equal elements in order: onsets
    // 5, 3, 5 sort as (3,1), (5,0), (5,2).
    for (std::size_t i = 0; i < marks->size(); ++i) order.push_back({(*marks)[i].onset_ns, i});
    std::sort(order.begin(), order.end());
    std::vector<Mark> sorted;
    for (const auto &o : order) sorted.push_back((*marks)[o.second]);
    marks->swap(sorted);
}

std::string whole_text(const File &file, std::uint64_t most, std::string *text) {
    // Tested before the text is sized, so an oversized file costs no memory.
    if (file.size > most) {
        return "'" + file.name + "' is " + std::to_string(file.size) +
               " bytes, more than a text file of its kind holds (" + std::to_string(most) + ")";
    }
    text->assign(static_cast<std::size_t>(file.size), '\0');
    if (file.size > 0 && !file.read(0, &(*text)[0], text->size())) {
        return "'" + file.name + "' could not be read to its end";
    }
    return "";
}

Format detect(const std::string &name, const std::string &head) {
    // The literal is split because B is a hex digit and would otherwise be taken into the \xFF
    // escape. A head shorter than eight bytes simply compares unequal.
    if (head.compare(0, 8,
                     "\xFF"
                     "BIOSEMI") == 0)
        return Format::kBdf;
    if (head.compare(0, 8, "0       ") == 0) return Format::kEdf;
    // BrainVision's first line, in its two spellings (version 1 and 2),
    // after a UTF-8 byte order mark where there is one.
    const std::size_t from = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (const char *lead : {"Brain Vision Data Exchange ", "BrainVision Data Exchange "}) {
        const std::string l = lead;
        if (head.compare(from, l.size(), l) != 0) continue;
        // The match above proves that the head reaches past the lead, so substr cannot start
        // beyond its end and throw.
        const std::string rest = head.substr(from + l.size(), 12);
        if (rest.compare(0, 6, "Header") == 0) return Format::kBrainVisionHeader;
        if (rest.compare(0, 6, "Marker") == 0) return Format::kBrainVisionMarkers;
    }
    const std::string n = lower(name);
    if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".tsv") == 0) return Format::kEventsTsv;
    return Format::kUnknown;
}

const char *format_name(Format f) {
    switch (f) {
        case Format::kBrainVisionHeader:
            return "BrainVision header";
        case Format::kBrainVisionMarkers:
            return "BrainVision markers";
        case Format::kBdf:
            return "BDF";
        case Format::kEdf:
            return "EDF";
        case Format::kEventsTsv:
            return "BIDS events";
        case Format::kUnknown:
            break;
    }
    return "unknown";
}

// Strips an optional "Stimulus/", then an optional S, trimming after each: "Stimulus/S  5" becomes
// "S  5", then "5". A lone "S" keeps its letter and fails the digit test.
bool code_of(const std::string &text, unsigned *value) {
    std::string t = trim(text);
    if (lower(t.substr(0, 9)) == "stimulus/") t = trim(t.substr(9));
    if (!t.empty() && (t[0] == 'S' || t[0] == 's') && t.size() > 1) t = trim(t.substr(1));
    // Five digits at most keep v within 99999, so it cannot overflow before the range test;
    // "00005" passes as 5, "256" is refused.
    if (t.empty() || t.size() > 5) return false;
    unsigned v = 0;
    for (char c : t) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFF) return false;  // eight data lines

    *value = v;
    return true;
}

std::string open_recording(const File &file, const OpenBeside &open_beside, const ReadOptions &options,
                           Recording *out) {
    *out = Recording();
    char head[64] = {0};
    // An empty file is not read at all, yet its name can still mark it as a .tsv.
    const std::size_t n = file.size < sizeof head ? static_cast<std::size_t>(file.size) : sizeof head;
    if (n > 0 && !file.read(0, head, n)) return "'" + file.name + "' could not be read";
    out->format = detect(file.name, std::string(head, n));
    std::string error;
    switch (out->format) {
        case Format::kBrainVisionHeader:
            error = open_brainvision(file, true, open_beside, options, out);
            break;
        case Format::kBrainVisionMarkers:
            error = open_brainvision(file, false, open_beside, options, out);
            break;
        case Format::kBdf:
            error = open_edf(file, true, options, out);
            break;
        case Format::kEdf:
            error = open_edf(file, false, options, out);
            break;
        case Format::kEventsTsv:
            error = open_events_tsv(file, out);
            break;
        case Format::kUnknown:
            return "'" + file.name +
                   "' is no recording tarvik reads: not BrainVision (.vhdr, .vmrk), BDF, EDF or "
                   "BIDS events (.tsv) by its first bytes";
    }
    // Marks in time order, as the formats mean them (events.tsv need not be).
    sort_by_onset(&out->codes);
    sort_by_onset(&out->responses);
    return error;
}

// Reads one record's share of the channel at a time into a single buffer. sample and last carry on
// across records, so a value held over a record boundary is not reported twice. Changes found
// before a failed read have already been passed to `change` when the error is returned.
std::string replay_channel(const File &file, const Recording &r,
                           const std::function<void(std::uint64_t time_ns, unsigned value)> &change) {
    const Recording::Channel &c = r.channel;
    std::string bytes(static_cast<std::size_t>(c.samples_per_record * c.sample_bytes), '\0');
    const double ns_per_sample = c.record_seconds * 1e9 / static_cast<double>(c.samples_per_record);
    bool first = true;
    unsigned last = 0;
    std::uint64_t sample = 0;
    for (std::uint64_t record = 0; record < c.records; ++record) {
        const std::uint64_t at = c.header_bytes + record * c.record_bytes + c.offset_in_record;
        if (!file.read(at, &bytes[0], bytes.size())) {
            return "'" + file.name + "' could not be read at data record " + std::to_string(record + 1) + " (byte " +
                   std::to_string(at) + "): it was cut short since it was opened";
        }
        for (std::uint64_t k = 0; k < c.samples_per_record; ++k, ++sample) {
            const unsigned char *b = reinterpret_cast<const unsigned char *>(&bytes[k * c.sample_bytes]);
            // Little-endian bytes: 00 05 01 make raw 0x010500, which mask 0xFF00 and shift 8 turn
            // into 5.
            unsigned raw = b[0] | static_cast<unsigned>(b[1]) << 8;
            if (c.sample_bytes == 3) raw |= static_cast<unsigned>(b[2]) << 16;
            const unsigned value = (raw & c.mask) >> c.shift;
            // first forces a call for sample 0 even when its value is 0, the same as last's
            // starting value.
            if (first || value != last) {
                // Timed from the sample's number, so rounding errors do not add up: with 512
                // samples in a one-second record, sample 513 falls at 1001953125 ns.
                change(static_cast<std::uint64_t>(std::llround(static_cast<double>(sample) * ns_per_sample)), value);
                first = false;
                last = value;
            }
        }
    }
    return "";
}

std::string replay_levels(const File &file, const Recording &r, unsigned baseline,
                          const std::function<void(std::uint64_t time_ns, unsigned value)> &change,
                          std::uint64_t *end_ns) {
    *end_ns = r.duration_ns;
    if (r.from_channel) {
        bool started = false;
        const std::string error = replay_channel(file, r, [&](std::uint64_t t, unsigned v) {
            started = true;
            change(t, v);
        });
        // A channel that produced no sample still needs a level at time 0.
        if (!started && error.empty()) change(0, baseline);
        return error;
    }
    const std::uint64_t sample =
        r.sample_rate_hz > 0 ? static_cast<std::uint64_t>(std::llround(1e9 / r.sample_rate_hz)) : 1000;
    change(0, baseline);
    for (std::size_t i = 0; i < r.codes.size(); ++i) {
        const Mark &m = r.codes[i];
        change(m.onset_ns, m.value);
        // Without a usable width a mark lasts one sample: at 500 Hz that is 2000000 ns, so a code
        // at 10 ms ends at 12 ms. With no known rate, 1000 ns stands in.
        const std::uint64_t off = m.onset_ns + (m.width_known && m.width_ns > 0 ? m.width_ns : sample);
        // Relies on the onsets being sorted. If this mark ends at 12 ms and the next starts at 12
        // ms or earlier, the value passes straight to the next one with no baseline between. The
        // last mark has no successor, so it does return to the baseline.
        if (i + 1 < r.codes.size() && r.codes[i + 1].onset_ns <= off) continue;  // the next one takes over
        change(off, baseline);
        *end_ns = std::max(*end_ns, off);
    }
    return "";
}

}  // namespace recording
}  // namespace tarvik
