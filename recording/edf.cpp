// EDF and BDF: a 256-byte header, 256 more for each signal (label,
// transducer, units, physical and digital ranges, filter, samples per data
// record), then the data records, each holding every signal's samples in
// turn, little-endian two's complement, 2 bytes each (EDF) or 3 (BDF).
// The codes are a trigger channel's values under a mask, or the texts of
// EDF+/BDF+ annotations, time-stamped annotation lists (TALs) in a signal
// of their own.
#include <cmath>
#include <cstring>

#include "readers.h"

namespace tarvik {
namespace recording {

namespace {

// Entries stay in header order, which is also the order of the samples inside a data record: a
// signal's offset is the sum of the sizes of those before it.
struct Signal {
    std::string label;
    std::uint64_t samples = 0;  // per data record
};

bool header_number(const std::string &field, double *out) {
    return parse_seconds(field, out);
}

// Reads a space-padded whole number with an optional minus sign, needed because -1 is a valid
// record count. At most 18 characters are accepted, so v cannot overflow; a lone "-" is refused,
// and *out is written on success only.
bool header_count(const std::string &field, std::int64_t *out) {
    const std::string t = trim(field);
    if (t.empty() || t.size() > 18) return false;
    std::size_t at = t[0] == '-' ? 1 : 0;
    if (at == t.size()) return false;
    std::int64_t v = 0;
    for (; at < t.size(); ++at) {
        if (t[at] < '0' || t[at] > '9') return false;
        v = v * 10 + (t[at] - '0');
    }
    *out = t[0] == '-' ? -v : v;
    return true;
}

// Matches the whole label, ignoring case; the labels passed in have been trimmed already.
bool is_annotations(const std::string &label) {
    const std::string l = lower(label);
    return l == "edf annotations" || l == "bdf annotations";
}

// The TALs of one record's annotation bytes.
void read_tals(const std::string &bytes, Recording *out) {
    // A TAL is an onset, optionally byte 0x15 and a duration, then byte 0x14 and one or more texts
    // separated by 0x14, all ended by a zero byte. Each call sees one record's bytes, so nothing
    // is joined across records.
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] == '\0') {  // padding after the last TAL
            ++at;
            continue;
        }
        const std::size_t end = bytes.find('\0', at);
        const std::string tal = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? bytes.size() : end + 1;
        const std::size_t first = tal.find('\x14');
        // Without a 0x14 there is no complete time stamp, so the piece is dropped without an
        // error.
        if (first == std::string::npos) continue;
        std::string stamp = tal.substr(0, first);
        double duration = 0;
        bool has_duration = false;
        const std::size_t mark = stamp.find('\x15');
        if (mark != std::string::npos) {
            // The stamp "1.5", 0x15, "0.2" splits into onset 1.5 and duration 0.2. A zero or
            // unreadable duration counts as none, and the onset is still used.
            has_duration = parse_seconds(stamp.substr(mark + 1), &duration) && duration > 0;
            stamp = stamp.substr(0, mark);
        }
        double onset = 0;
        // Onsets are stored unsigned, so a negative one is skipped together with all its texts.
        if (!parse_seconds(stamp, &onset) || onset < 0) continue;
        std::size_t from = first + 1;
        // Each text becomes a mark or a count of its own, sharing the onset and duration of the
        // stamp. A last text without a closing 0x14 runs to the end of the TAL.
        while (from < tal.size()) {
            std::size_t next = tal.find('\x14', from);
            if (next == std::string::npos) next = tal.size();
            const std::string text = tal.substr(from, next - from);
            from = next + 1;
            if (text.empty()) continue;  // the record's time-keeping TAL
            Mark m;
            m.onset_ns = static_cast<std::uint64_t>(std::llround(onset * 1e9));
            m.width_known = has_duration;
            m.width_ns = has_duration ? static_cast<std::uint64_t>(std::llround(duration * 1e9)) : 0;
            unsigned value = 0;
            if (code_of(text, &value)) {
                m.value = value;
                out->codes.push_back(m);
            } else {
                ++out->others[trim(text)];
            }
        }
    }
}

}  // namespace

// Checks the header, then chooses the source of the codes. Annotations are read here, straight
// into out; for a trigger channel only its place, layout and mask are recorded in out->channel,
// and no sample is read. Returns "" on success, otherwise a message.
std::string open_edf(const File &file, bool bdf, const ReadOptions &o, Recording *out) {
    const std::string kind = bdf ? "BDF" : "EDF";
    const std::string at_name = "'" + file.name + "'";
    if (file.size < 256)
        return at_name + " is cut short: an " + kind + " header is 256 bytes, and it has " + std::to_string(file.size);
    std::string head(256, '\0');
    if (!file.read(0, &head[0], 256)) return at_name + " could not be read";
    std::int64_t header_bytes = 0, records = 0, signals = 0;
    double record_seconds = 0;
    // The fields are text at fixed places: header size at byte 184, number of records at 236,
    // their duration at 244 and number of signals at 252.
    if (!header_count(head.substr(184, 8), &header_bytes) || !header_count(head.substr(236, 8), &records) ||
        !header_number(head.substr(244, 8), &record_seconds) || !header_count(head.substr(252, 4), &signals)) {
        return at_name +
               ": its header is malformed (bytes 184-255: the header's size, the number of data records, "
               "their duration and the number of signals must be numbers)";
    }
    // This range is checked before the sizes are worked out from it, and it holds the signal
    // headers read below to 1 MiB (4096 * 256 bytes).
    if (signals < 1 || signals > 4096) return at_name + ": its header gives " + std::to_string(signals) + " signals";
    // Three signals must give 256 * 4 = 1024 bytes.
    if (header_bytes != 256 * (signals + 1)) {
        return at_name + ": its header gives its size as " + std::to_string(header_bytes) + " bytes, but " +
               std::to_string(signals) + " signals make it " + std::to_string(256 * (signals + 1));
    }
    if (file.size < static_cast<std::uint64_t>(header_bytes)) {
        return at_name + " is cut short in its header: " + std::to_string(file.size) + " of " +
               std::to_string(header_bytes) + " bytes";
    }
    // A record count of -1 means "not known yet" and is settled below from the file's size.
    if (record_seconds < 0 || (records < 0 && records != -1))
        return at_name + ": its data records' number or duration is negative";
    std::string signal_head(static_cast<std::size_t>(header_bytes - 256), '\0');
    if (!file.read(256, &signal_head[0], signal_head.size())) return at_name + " could not be read";
    const std::size_t ns = static_cast<std::size_t>(signals);
    std::vector<Signal> list(ns);
    const unsigned sample_bytes = bdf ? 3 : 2;
    std::uint64_t record_bytes = 0;
    for (std::size_t i = 0; i < ns; ++i) {
        // The signal headers are stored field by field, not signal by signal: all the 16-byte
        // labels come first, then all values of the next field.
        list[i].label = trim(signal_head.substr(i * 16, 16));
        std::int64_t samples = 0;
        // The fields before this one take 216 bytes per signal. With two signals, the second one's
        // count is at 2 * 216 + 8 = 440. Requiring at least one sample keeps record_bytes above
        // zero for the division below.
        if (!header_count(signal_head.substr(ns * 216 + i * 8, 8), &samples) || samples < 1 || samples > 100000000) {
            return at_name + ": signal " + std::to_string(i + 1) + " (" + list[i].label +
                   ") gives no valid number of samples per data record";
        }
        list[i].samples = static_cast<std::uint64_t>(samples);
        record_bytes += list[i].samples * sample_bytes;
    }
    // How many whole records the file holds; a header written before the
    // recording ended says -1.
    const std::uint64_t room = file.size - static_cast<std::uint64_t>(header_bytes);
    // Rounds down, so an unfinished record at the end is not counted.
    const std::uint64_t whole = room / record_bytes;
    if (records == -1) {
        records = static_cast<std::int64_t>(whole);
    } else if (whole < static_cast<std::uint64_t>(records)) {
        // With 10 records announced and 7 whole ones present, the file ends in data record 8.
        // Extra bytes after the announced records are accepted.
        return at_name + " is cut short: its header gives " + std::to_string(records) + " data records of " +
               std::to_string(record_bytes) + " bytes, and it ends at byte " + std::to_string(file.size) +
               ", in data record " + std::to_string(whole + 1);
    }
    const std::string recording_id = head.substr(88, 80);
    const std::string lead = "tarvik sim record: first sample at trace time ";
    if (recording_id.compare(0, lead.size(), lead) == 0) {
        std::int64_t origin = 0;
        const std::string rest = recording_id.substr(lead.size());
        // The number ends at the first space. One that cannot be read leaves the origin unknown
        // and does not fail the file.
        if (header_count(rest.substr(0, rest.find(' ')), &origin) && origin >= 0) {
            out->trace_origin_known = true;
            out->trace_origin_ns = static_cast<std::uint64_t>(origin);
        }
    }
    out->duration_ns = static_cast<std::uint64_t>(std::llround(static_cast<double>(records) * record_seconds * 1e9));
    // Which signal holds the codes.
    int annotations = -1;
    std::vector<std::size_t> named, ordinary;
    std::string labels;
    for (std::size_t i = 0; i < ns; ++i) {
        labels += (labels.empty() ? "" : ", ") + list[i].label;
        if (is_annotations(list[i].label)) {
            // The first annotations signal is the one read_annotations uses. None of them enters
            // ordinary or named, so they are never taken for a trigger channel.
            if (annotations < 0) annotations = static_cast<int>(i);
            continue;
        }
        ordinary.push_back(i);
        const std::string l = lower(list[i].label);
        if (l == "status" || l == "sti 014" || l == "trigger" || l == "trig") named.push_back(i);
    }
    // Call this only when annotations is not negative, since it indexes list with it. It reads
    // that signal's slice of each record. With a 768-byte header, 632-byte records and an offset
    // of 512, the second slice starts at 768 + 632 + 512 = 1912.
    const auto read_annotations = [&]() -> std::string {
        std::uint64_t offset = 0;
        for (int i = 0; i < annotations; ++i) offset += list[static_cast<std::size_t>(i)].samples * sample_bytes;
        std::string bytes(static_cast<std::size_t>(list[static_cast<std::size_t>(annotations)].samples * sample_bytes),
                          '\0');
        for (std::int64_t r = 0; r < records; ++r) {
            const std::uint64_t at =
                static_cast<std::uint64_t>(header_bytes) + static_cast<std::uint64_t>(r) * record_bytes + offset;
            if (!file.read(at, &bytes[0], bytes.size())) {
                return at_name + " could not be read at data record " + std::to_string(r + 1);
            }
            read_tals(bytes, out);
        }
        out->what = "the annotations of " + file.name;
        return "";
    };
    // ns is one past the last index and stands for "nothing chosen".
    std::size_t pick = ns;
    // The order of these tests is the order of preference: annotations on request, the channel
    // asked for, a single channel with a known trigger name, annotations if present, and last a
    // lone ordinary signal.
    if (o.annotations) {
        if (annotations < 0) return at_name + " has no annotations signal (its signals: " + labels + ")";
        return read_annotations();
    }
    if (!o.channel.empty()) {
        for (std::size_t i = 0; i < ns; ++i) {
            // The comparison ignores case, and if several signals share the label the last one is
            // taken.
            if (lower(list[i].label) == lower(trim(o.channel)) && !is_annotations(list[i].label)) pick = i;
        }
        if (pick == ns) return at_name + " has no channel named '" + o.channel + "' (its signals: " + labels + ")";
    } else if (named.size() > 1) {
        // Two or more known trigger names are not decided by guesswork; the message lists them so
        // that the user can pick one.
        std::string which;
        for (std::size_t i : named) which += (which.empty() ? "" : ", ") + list[i].label;
        return at_name + " has more than one trigger channel (" + which + "): name one with --channel";
    } else if (named.size() == 1) {
        pick = named[0];
    } else if (annotations >= 0) {
        return read_annotations();
    } else if (ordinary.size() == 1) {
        pick = ordinary[0];
    } else {
        return at_name +
               " has no channel named Status, STI 014, Trigger or TRIG, and no annotations: name the "
               "trigger channel with --channel (its signals: " +
               labels + ")";
    }
    // Tested only here because annotations carry their own times and have returned by now, while a
    // channel's sample rate is divided by this duration.
    if (record_seconds <= 0) return at_name + ": its data records have no duration, so its samples have no times";
    Recording::Channel &c = out->channel;
    c.label = list[pick].label;
    c.header_bytes = static_cast<std::uint64_t>(header_bytes);
    c.record_bytes = record_bytes;
    c.records = static_cast<std::uint64_t>(records);
    // Skips the signals stored before the chosen one in each record. The sum is added to the
    // field, so it must start at zero.
    for (std::size_t i = 0; i < pick; ++i) c.offset_in_record += list[i].samples * sample_bytes;
    c.samples_per_record = list[pick].samples;
    c.sample_bytes = sample_bytes;
    c.record_seconds = record_seconds;
    const unsigned widest = bdf ? 0xFFFFFFu : 0xFFFFu;
    // A zero mask has to be refused first: the loop that finds the shift needs a set bit to stop
    // at. The upper limit is 16 bits for EDF and 24 for BDF.
    if (o.mask == 0 || (o.mask & ~widest) != 0) {
        return "--mask 0x" + std::to_string(o.mask) + " has bits beyond the " + std::to_string(sample_bytes * 8) +
               " of an " + kind + " sample";
    }
    c.mask = o.mask;
    c.shift = 0;
    while (((c.mask >> c.shift) & 1u) == 0) ++c.shift;
    // What counts is the distance from the lowest to the highest set bit. 0xFF00 has shift 8 and
    // leaves 0xFF, which passes; 0x101 has only two bits set but spans nine, and is refused.
    if ((c.mask >> c.shift) > 0xFFu) {
        return "--mask spans more than eight bits: the port's codes are eight (D0-D7)";
    }
    out->from_channel = true;
    // 256 samples in a record of 0.5 s give 512 Hz.
    out->sample_rate_hz = static_cast<double>(c.samples_per_record) / record_seconds;
    char mask[16];
    std::snprintf(mask, sizeof mask, "0x%X", c.mask);
    out->what = "channel " + c.label + " of " + file.name + " under the mask " + mask;
    return "";
}

}  // namespace recording
}  // namespace tarvik
