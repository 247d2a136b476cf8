// What the amplifier recorded, and what it would have: `tarvik codes
// RECORDING` reads a recording's codes (BrainVision, BDF, EDF+, BIDS
// events) and, with --sent, matches them code by code with what the port
// sent (the simulated trace, or a VCD); `tarvik sim record FILE` writes the
// simulated trace as an amplifier sampling the data lines would have
// recorded it.  The formats, the match and the sampling are recording/'s;
// the files are opened and written here.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/file_names.h"
#include "core/json.h"
#include "groups.h"
#include "match.h"
#include "recording.h"
#include "vcd_reader.h"
#include "windows/console.h"
#include "windows/files.h"
#include "windows/open_files.h"
#include "windows/text.h"
#include "write.h"

namespace cli {

namespace {

using tarvik::recording::File;
using tarvik::recording::Mark;
using tarvik::recording::Recording;

// Exit 2 for what cannot be read or matched: a line on stderr, or one JSON
// object on stdout.
constexpr int kUnreadable = 2;
// Gives back the exit code, so a caller can end with "return unreadable(p, error)". The flush
// comes first so that text already printed stands before the error line, which goes out by another
// stream.
int unreadable(const Parsed &p, const std::string &message) {
    flush_output();
    if (p.has("--json")) {
        print("{\"error\": %s}\n", json_string(message).c_str());
        flush_output();
    } else {
        std::fprintf(stderr, "tarvik: %s\n", message.c_str());
    }
    return kUnreadable;
}

// An open file, read where asked; kept open in *keep.
bool open_file(const std::string &path, OpenFiles *keep, File *file, std::string *error) {
    // keep is what holds the file open, so it must outlive every use of file->read. Callers
    // declare both in one scope, with keep first.
    file->name = path;
    return open_for_reading(path, keep, &file->size, &file->read, error);
}

// An option that was not given leaves the reader's own default in place. The has() test must come
// before at(), which throws on a missing key.
tarvik::recording::ReadOptions read_options(const Parsed &p) {
    tarvik::recording::ReadOptions o;
    if (p.has("--channel")) o.channel = p.options.at("--channel");
    if (p.has("--mask")) o.mask = static_cast<unsigned>(p.numbers.at("--mask"));
    o.annotations = p.has("--annotations");
    if (p.has("--sample-rate")) o.sample_rate_hz = static_cast<double>(p.numbers.at("--sample-rate"));
    return o;
}

// A code's value as the port's lines can hold it.
std::uint8_t lines_of(unsigned value) {
    // Keeps the low eight bits, one for each data line: a trigger value of 0x1234, possible with a
    // wide --mask, becomes 0x34.
    return static_cast<std::uint8_t>(value & 0xFF);
}

// The recording's codes through a decoder, from the lines' values as the
// amplifier's input held them.
tarvik::sim::CodeSummary feed_recording(const File &file, const Recording &r, tarvik::sim::CodeDecoder &decoder,
                                        std::string *error) {
    // The first level replayed opens the decoder's history and the later ones change it, so a
    // decoder never gets a change before its start. The replay begins from the decoder's own
    // baseline.
    bool started = false;
    std::uint64_t end = 0;
    *error = tarvik::recording::replay_levels(file, r, decoder.baseline(), [&](std::uint64_t t, unsigned v) {
        if (!started) {
            decoder.start(t, lines_of(v), true);
            started = true;
        } else {
            decoder.change(t, lines_of(v), true);
        }
    }, &end);
    // A recording that replays no level still needs a start before finish, so the lines are taken
    // as resting at the baseline from time 0. The summary comes back even when *error is set, so a
    // caller must look at *error before using what was decoded.
    if (!started) decoder.start(0, decoder.baseline(), true);
    return decoder.finish(end);
}

// The codes of a decoder's run, as marks.
struct Collected {
    // Filled in the order the decoder emits the codes.
    std::vector<Mark> marks;
    // The returned function keeps a pointer to this object, so the object must stay where it is
    // until the decoder has finished. The users here declare it before the decoder. width_ns is
    // copied whether or not it is known, so test width_known before reading it.
    std::function<void(const tarvik::sim::EventCode &)> emit() {
        return [this](const tarvik::sim::EventCode &c) {
            Mark m;
            m.onset_ns = c.onset_ns;
            m.value = c.value;
            m.width_known = c.width_known();
            m.width_ns = c.width_ns;
            marks.push_back(m);
        };
    }
};

// What was sent: the simulated trace's data lines, or a VCD's eight lines.
bool sent_codes(const Parsed &p, const tarvik::sim::CodeOptions &options, std::vector<Mark> *out, std::string *what,
                std::uint64_t *first_ns, std::string *error) {
    // On failure the function returns false with *error set and leaves *out as it was; the marks
    // are copied there as the last step.
    Collected got;
    const std::string source = p.options.at("--sent");
    // The word is compared exactly, so a VCD file that is itself named sim has to be given with a
    // path, such as .\sim.
    if (source == "sim") {
        tarvik::sim::Trace trace;
        std::uint16_t port = 0;
        if (!read_simulated_trace(&trace, &port, error)) return false;
        tarvik::sim::CodeDecoder decoder(options, got.emit());
        tarvik::sim::decode_trace(trace, port, decoder);
        // The text takes 42 characters with a four-digit port, well inside the buffer.
        char lines[64];
        std::snprintf(lines, sizeof lines, "the simulated trace (data register 0x%04X)", port);
        *what = lines;
        *first_ns = trace.records.empty() ? 0 : trace.records.front().time_ns;
        // With its oldest records gone, the trace would lack codes that the amplifier did record.
        // They would be reported as never sent, so the match is refused instead.
        if (trace.dropped > 0) {
            *error = "the simulated trace's ring dropped " + std::to_string(trace.dropped) +
                     " older records: the start of what was sent is gone (tarvik sim trace --clear before a run)";
            return false;
        }
    } else {
        OpenFiles keep;
        File file;
        if (!open_file(source, &keep, &file, error)) return false;
        // The VCD reader asks for the next bytes, while the file is read by offset: this is the
        // offset, moved on by the function below after each successful read.
        std::uint64_t at = 0;
        // Reads the smaller of the buffer and what is left. With 10 bytes left and a buffer of
        // 4096 it reads 10, and the next call returns 0, which ends the input.
        const tarvik::sim::ByteSource bytes = [&](char *buffer, std::size_t size) -> std::size_t {
            const std::uint64_t left = file.size - at;
            const std::size_t n = left < size ? static_cast<std::size_t>(left) : size;
            if (n == 0 || !file.read(at, buffer, n)) return 0;
            at += n;
            return n;
        };
        tarvik::sim::VcdLines lines;
        tarvik::sim::CodeDecoder decoder(options, got.emit());
        tarvik::sim::VcdHistory history;
        // The reader drives the decoder through these two calls. They hold the decoder by
        // reference, so it has to be alive for the whole read.
        history.start = [&](std::uint64_t t, std::uint8_t v, bool known) { decoder.start(t, v, known); };
        history.change = [&](std::uint64_t t, std::uint8_t v, bool known) { decoder.change(t, v, known); };
        const tarvik::sim::VcdResult r = tarvik::sim::read_vcd_lines(bytes, lines, history);
        if (!r.error.empty()) {
            *error = "'" + source + "': " + r.error;
            return false;
        }
        // Ends the history at the file's last time, so that a code still on the lines there is
        // closed. A read error has already returned, so a broken file yields no codes.
        decoder.finish(r.end_ns);
        *what = source + " (" + r.signals + ")";
        *first_ns = 0;
    }
    *out = got.marks;
    return true;
}

// Gives bare text for a JSON number, in thousandths of a millisecond: 1234567 ns becomes 1.235. It
// divides by 1e6 whatever the unit, so callers wanting another unit scale first: ns times 1000
// comes out in microseconds, and Hz times 1e6 comes out in Hz.
std::string ms_or_null(bool known, double ns) {
    if (!known) return "null";
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", ns / 1e6);
    return text;
}

std::string line_name(unsigned bit) {
    return "D" + std::to_string(bit);
}

// Runs the match, then reports it as one JSON object or as text. Both forms end with the same exit
// code, taken from clean(), so a script can rely on either. Needs --sent to be present, since at()
// throws without it.
int match_report(const Parsed &p, const Recording &r, const std::vector<Mark> &recorded, const std::vector<Mark> &sent,
                 const std::string &sent_what, std::uint64_t sent_first_ns) {
    tarvik::recording::MatchInput in;
    in.sent = sent;
    in.recorded = recorded;
    in.sample_rate_hz = r.sample_rate_hz;
    // The origin noted in a recording is a time of the simulated trace. A VCD counts from its own
    // zero, so for one the origin is withheld and the clocks have to be fitted from the codes
    // alone.
    in.origin_known = r.trace_origin_known && p.options.at("--sent") == "sim";
    in.origin_ns = r.trace_origin_ns;
    const tarvik::recording::MatchResult m = tarvik::recording::match(in);
    if (!m.error.empty()) return unreadable(p, m.error);
    const bool json = p.has("--json");
    const bool all = p.has("--all");
    const std::uint64_t most = p.number_or("--max-flagged", 100);
    // Taken off the sent times as they are listed, so that they count from the trace's first
    // record: with that record at 5000 ms, a code at 5012 ms is listed at 12.000. The match itself
    // was given the onsets unshifted.
    const double origin = sent.empty() ? 0 : static_cast<double>(sent_first_ns);
    // These words serve as the JSON kind and as the start of a text row's note, so changing one
    // changes both outputs.
    const auto kind_id = [](tarvik::recording::Pair::Kind k) {
        switch (k) {
            case tarvik::recording::Pair::kMatched:
                return "matched";
            case tarvik::recording::Pair::kWrong:
                return "wrong";
            case tarvik::recording::Pair::kMissing:
                return "missing";
            case tarvik::recording::Pair::kExtra:
                return "extra";
        }
        return "";
    };
    // The rows are gathered before anything is printed, because the summary goes out ahead of
    // them.
    std::string rows;
    std::uint64_t listed = 0, not_listed = 0;
    for (const tarvik::recording::Pair &pair : m.pairs) {
        // Matched pairs are passed over before the limit is tested, so they do not use it up.
        if (!all && pair.kind == tarvik::recording::Pair::kMatched) continue;
        // With 250 problems and the default limit of 100, 100 are listed and 150 counted in
        // not_listed. --all lifts the limit as well as the filter.
        if (!all && listed >= most) {
            ++not_listed;
            continue;
        }
        ++listed;
        // A negative index means the pair lacks that side: a missing code has no recorded mark and
        // an extra one no sent mark. The pointers below are then null, so each use of them is
        // guarded by these two flags.
        const bool has_sent = pair.sent >= 0, has_rec = pair.recorded >= 0;
        const Mark *s = has_sent ? &sent[static_cast<std::size_t>(pair.sent)] : nullptr;
        const Mark *g = has_rec ? &recorded[static_cast<std::size_t>(pair.recorded)] : nullptr;
        const double sent_ns = has_sent ? static_cast<double>(s->onset_ns) - origin : 0;
        const double rec_ns = has_rec ? static_cast<double>(g->onset_ns) : 0;
        // A latency needs an onset on both sides, so missing and extra pairs get null in the JSON.
        const bool timed =
            pair.kind == tarvik::recording::Pair::kMatched || pair.kind == tarvik::recording::Pair::kWrong;
        if (json) {
            char row[512];
            // The strings made inside the argument list live until this call ends, which is long
            // enough for their c_str() pointers. A row carries its own leading comma unless it is
            // the first.
            std::snprintf(
                row, sizeof row,
                "%s\n  {\"kind\": \"%s\", \"sent_ms\": %s, \"sent_code\": %s, \"recorded_ms\": %s, "
                "\"recorded_code\": %s, \"latency_us\": %s, \"lost_bits\": %u, \"gained_bits\": %u, \"why\": %s}",
                rows.empty() ? "" : ",", kind_id(pair.kind), ms_or_null(has_sent, sent_ns).c_str(),
                has_sent ? std::to_string(s->value).c_str() : "null", ms_or_null(has_rec, rec_ns).c_str(),
                has_rec ? std::to_string(g->value).c_str() : "null",
                timed ? ms_or_null(true, pair.latency_ns * 1000).c_str() : "null", pair.lost, pair.gained,
                pair.why.empty() ? "null" : json_string(pair.why).c_str());
            rows += row;
        } else {
            // A column is 18 characters wide whether it holds a time and a code or two dashes, so
            // the rows stay aligned when one side is absent.
            char sent_col[40] = "", rec_col[40] = "";
            if (has_sent)
                std::snprintf(sent_col, sizeof sent_col, "%12.3f  0x%02X", sent_ns / 1e6, s->value);
            else
                std::snprintf(sent_col, sizeof sent_col, "%12s  %4s", "-", "-");
            if (has_rec)
                std::snprintf(rec_col, sizeof rec_col, "%12.3f  0x%02X", rec_ns / 1e6, g->value);
            else
                std::snprintf(rec_col, sizeof rec_col, "%12s  %4s", "-", "-");
            std::string note = kind_id(pair.kind);
            if (pair.kind == tarvik::recording::Pair::kWrong) {
                std::string bits;
                // lost and gained are masks over the data lines, bit 0 being D0. With lost 0x04
                // and gained 0x20 the note reads "wrong: D2 lost, D5 set".
                for (unsigned b = 0; b < 8; ++b) {
                    if ((pair.lost >> b) & 1u) bits += (bits.empty() ? "" : ", ") + line_name(b) + " lost";
                    if ((pair.gained >> b) & 1u) bits += (bits.empty() ? "" : ", ") + line_name(b) + " set";
                }
                note += ": " + bits;
            }
            if (!pair.why.empty()) note += ": " + pair.why;
            if (timed) {
                char latency[48];
                std::snprintf(latency, sizeof latency, " (latency %.3f ms)", pair.latency_ns / 1e6);
                if (pair.kind == tarvik::recording::Pair::kMatched) note += latency;
            }
            rows += std::string("  ") + sent_col + "  " + rec_col + "  " + note + "\n";
        }
    }
    if (json) {
        std::string others = "{";
        // A size of 1 means that only the opening brace is there, so the comma starts with the
        // second entry. The bits array below uses the same test.
        for (const auto &o : r.others) {
            others += (others.size() > 1 ? ", " : "") + json_string(o.first) + ": " + std::to_string(o.second);
        }
        others += "}";
        std::string bits = "[";
        for (const tarvik::recording::BitFault &b : m.bits) {
            bits += (bits.size() > 1 ? ", " : "") + std::string("{\"line\": \"") + line_name(b.bit) +
                    "\", \"pin\": " + std::to_string(b.pin) + ", \"fault\": \"" + (b.lost ? "lost" : "set") +
                    "\", \"codes\": " + std::to_string(b.codes) + "}";
        }
        bits += "]";
        char drift_text[32];
        std::snprintf(drift_text, sizeof drift_text, "%.3f", m.drift_ppm);
        // JSON has no way to say "not measured" in a number, so an unknown drift is null rather
        // than a 0 that would read as a perfect clock.
        const std::string drift = m.drift_known ? drift_text : "null";
        char head[1024];
        std::snprintf(
            head, sizeof head,
            "{\"sent\": {\"source\": %s, \"count\": %u},\n \"recorded\": {\"source\": %s, \"format\": \"%s\", "
            "\"count\": %u, \"sample_rate_hz\": %s, \"responses\": %u, \"others\": %s},\n"
            " \"offset_ms\": %.6f, \"drift_ppm\": %s, \"latency_absolute\": %s,\n"
            " \"latency_ms\": {\"count\": %u, \"p5\": %.3f, \"median\": %.3f, \"p95\": %.3f, \"max\": %.3f},\n"
            " \"listed\": \"%s\", \"pairs\": [",
            json_string(sent_what).c_str(), static_cast<unsigned>(sent.size()), json_string(r.what).c_str(),
            tarvik::recording::format_name(r.format), static_cast<unsigned>(recorded.size()),
            r.sample_rate_hz > 0 ? ms_or_null(true, r.sample_rate_hz * 1e6).c_str() : "null",
            static_cast<unsigned>(r.responses.size()), others.c_str(), m.offset_ns / 1e6, drift.c_str(),
            m.latency_absolute ? "true" : "false", m.latency.count, m.latency.p5_ns / 1e6, m.latency.median_ns / 1e6,
            m.latency.p95_ns / 1e6, m.latency.max_ns / 1e6, all ? "all" : "problems");
        // The head leaves the pairs array open; this adds the rows and closes both the array and
        // the object. With no rows the array is empty and still valid JSON.
        print(
            "%s%s\n ], \"not_listed\": %llu, \"bits\": %s, \"matched\": %u, \"missing\": %u, \"wrong\": %u, "
            "\"extra\": %u, \"narrow_sent\": %u, \"narrow_gaps\": %u, \"clean\": %s}\n",
            head, rows.c_str(), static_cast<unsigned long long>(not_listed), bits.c_str(), m.matched, m.missing,
            m.wrong, m.extra, m.narrow_sent, m.narrow_gaps, m.clean() ? "true" : "false");
        return m.clean() ? kSuccess : kFailed;
    }
    print("sent: %u code%s, %s\n", static_cast<unsigned>(sent.size()), sent.size() == 1 ? "" : "s", sent_what.c_str());
    print("recorded: %u code%s, %s", static_cast<unsigned>(recorded.size()), recorded.size() == 1 ? "" : "s",
          r.what.c_str());
    if (r.sample_rate_hz > 0) print(", at %g Hz", r.sample_rate_hz);
    // The offset is shown with its sign: +2.000000 s means that a code sent at 10 s on the
    // sender's clock stands at 12 s in the recording.
    if (m.drift_known) {
        print(
            "\nthe clocks: recorded = sent %+.6f s, the amplifier's drifting %+.2f ppm against the PC's (from %u "
            "codes)\n",
            m.offset_ns / 1e9, m.drift_ppm, m.matched);
    } else {
        print("\nthe clocks: recorded = sent %+.6f s (from %u codes; the drift is measured over a minute or more)\n",
              m.offset_ns / 1e9, m.matched);
    }
    // With no latencies counted there is nothing to take a median of, so the line is left out.
    if (m.latency.count > 0) {
        print(
            "latency from the port's edge to the recorded onset%s: median %.3f ms, 5%% %.3f ms, 95%% %.3f ms, max %.3f "
            "ms\n",
            m.latency_absolute
                ? ""
                : " (about the clocks' fitted line: they share no origin, so a fixed delay is in the offset)",
            m.latency.median_ns / 1e6, m.latency.p5_ns / 1e6, m.latency.p95_ns / 1e6, m.latency.max_ns / 1e6);
    }
    if (!rows.empty()) {
        print("%s\n%12s  %4s  %12s  %4s\n", all ? "every code:" : "the problems:", "sent ms", "code", "recorded ms",
              "code");
        // Printed through %s because a row can hold text from the match, where a percent sign
        // would otherwise be read as a format.
        print("%s", rows.c_str());
    }
    if (not_listed > 0) {
        print("... and %llu more, not listed (--max-flagged N, or --all)\n",
              static_cast<unsigned long long>(not_listed));
    }
    if (m.missing > 0) {
        print("problem: %u sent code%s never recorded\n", m.missing, m.missing == 1 ? " was" : "s were");
    }
    if (m.wrong > 0) {
        print("problem: %u code%s recorded with another value\n", m.wrong, m.wrong == 1 ? " was" : "s were");
    }
    for (const tarvik::recording::BitFault &b : m.bits) {
        print("problem: %s (pin %d) was %s in every code that could show it (%u): %s on pin %d\n",
              line_name(b.bit).c_str(), b.pin, b.lost ? "lost" : "set", b.codes,
              b.lost ? "a loose or broken wire, or a pin held low," : "a pin shorted high,", b.pin);
    }
    if (m.extra > 0) {
        print("problem: %u recorded code%s never sent\n", m.extra, m.extra == 1 ? " was" : "s were");
    }
    // At 1000 Hz a sample is 1 ms, so a code 0.4 ms wide can fall between two samples. This is
    // printed as a note, since it tells why codes may be missing rather than which ones are.
    if (m.narrow_sent + m.narrow_gaps > 0) {
        print(
            "note: %u sent code%s narrower than one sample, and %u gap%s before a code, at %g Hz: the amplifier "
            "can miss or merge them\n",
            m.narrow_sent, m.narrow_sent == 1 ? "" : "s", m.narrow_gaps, m.narrow_gaps == 1 ? "" : "s",
            r.sample_rate_hz);
    }
    if (m.clean()) print("every sent code was recorded, with its value, and nothing else was\n");
    return m.clean() ? kSuccess : kFailed;
}

}  // namespace

// Judges by the path and the first bytes the caller has already read; nothing is opened here.
bool is_recording(const std::string &path, const std::string &head) {
    return tarvik::recording::detect(path, head) != tarvik::recording::Format::kUnknown;
}

int codes_recording(const Context &c) {
    const Parsed &p = c.parsed;
    const std::string &path = p.args[0];
    // Holds the recording and any companion files opened through named below. It lasts to the end
    // of the function because the codes may be read from the files long after open_recording has
    // returned.
    OpenFiles keep;
    File file;
    std::string error;
    if (!open_file(path, &keep, &file, &error)) return unreadable(p, error);
    // A recording can be spread over several files, as a BrainVision header names its data and
    // marker files. Such names are looked up beside the recording, not in the current directory.
    const tarvik::recording::OpenBeside named = [&](const std::string &name, File *f, std::string *why) {
        return open_file(beside(path, name), &keep, f, why);
    };
    Recording r;
    error = tarvik::recording::open_recording(file, named, read_options(p), &r);
    if (!error.empty()) return unreadable(p, error);
    // One set of options decodes both the sent and the recorded levels, so that a difference found
    // by the match does not come from two ways of decoding.
    const tarvik::sim::CodeOptions options = code_options(p);
    if (p.has("--sent")) {
        std::vector<Mark> recorded;
        // A trigger channel gives levels, which must go through a decoder to become codes. Markers
        // and annotations are codes already and are matched as they were read.
        if (r.from_channel) {
            Collected got;
            tarvik::sim::CodeDecoder decoder(options, got.emit());
            // The summary is not needed here: the codes arrive in got through its emit function,
            // and are used once error is known to be empty.
            feed_recording(file, r, decoder, &error);
            if (!error.empty()) return unreadable(p, error);
            recorded = got.marks;
        } else {
            recorded = r.codes;
        }
        std::vector<Mark> sent;
        std::string sent_what;
        std::uint64_t first = 0;
        if (!sent_codes(p, options, &sent, &sent_what, &first, &error)) return unreadable(p, error);
        return match_report(p, r, recorded, sent, sent_what, first);
    }
    // These notes are plain text on stdout and would spoil the JSON there, so --json leaves them
    // out.
    if (!p.has("--json")) {
        std::string others;
        for (const auto &o : r.others) {
            others += (others.empty() ? "" : ", ") + o.first + " " + std::to_string(o.second);
        }
        if (!r.responses.empty()) {
            print("note: %u Response marker%s, reported apart\n", static_cast<unsigned>(r.responses.size()),
                  r.responses.size() == 1 ? "" : "s");
        }
        if (!others.empty()) print("note: not codes: %s\n", others.c_str());
    }
    CodeSource source;
    source.name = path;
    // One mark with a known width is enough to drop the remark about widths; it appears when the
    // codes are markers and none of them has one.
    bool widths = r.from_channel;
    for (const Mark &m : r.codes) widths = widths || m.width_known;
    source.lines = r.what + (widths ? "" : " (a marker has no width: each is taken as one sample wide)");
    // report_codes brings the decoder and calls this to fill it. The function refers to file and
    // r, which stay alive until report_codes returns.
    source.feed = [&](tarvik::sim::CodeDecoder &decoder, std::string *why) {
        return feed_recording(file, r, decoder, why);
    };
    return report_codes(p, source);
}

// The range of --mask shuts out 0, which would select no bits, and stops at 24 bits, the size of a
// BDF sample. The spaces inside the help texts line up their second lines.
std::vector<Option> recording_code_options() {
    return {{"--sent",
             "SOURCE",
             "A recording's codes matched with what was sent: sim (the simulated trace) or a VCD\n"
             "                       file (the board's, tarvik sim trace --vcd, a logic analyser's)",
             {}},
            {"--channel",
             "NAME",
             "A BDF or EDF recording's trigger channel (default: Status, STI 014, Trigger or\n"
             "                       TRIG)",
             {}},
            {"--mask", "BITS", "The trigger channel's bits that are the codes (default 0xFF)", number(1, 0xFFFFFF)},
            {"--annotations", "", "An EDF+ or BDF+ recording's codes from its annotations", {}}};
}

namespace {

// tarvik sim record FILE: the simulated trace as an amplifier records it.
int record(const Context &c) {
    // The options and output paths are checked first, then the trace is read and sampled, and the
    // files are written last, so a wrong argument leaves nothing on disk.
    const Parsed &p = c.parsed;
    const std::string &path = p.args[0];
    std::string lowered = path;
    // The cast matters: tolower is undefined for a negative char, which a path with accented
    // letters can contain. The lowered copy serves the test of the ending; the files keep the case
    // that was typed.
    for (char &ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The size must exceed the ending's, so ".vhdr" with no name before it is refused.
    const bool vhdr = lowered.size() > 5 && lowered.compare(lowered.size() - 5, 5, ".vhdr") == 0;
    const bool bdf = lowered.size() > 4 && lowered.compare(lowered.size() - 4, 4, ".bdf") == 0;
    if (!vhdr && !bdf) return fail(p, "FILE '" + path + "' must end in .vhdr (BrainVision) or .bdf (BDF)", kUsage);
    tarvik::recording::Amplifier a;
    a.rate_hz = static_cast<double>(p.number_or("--rate", 1000));
    // The option is in microseconds and the amplifier's delay in nanoseconds: 250 becomes 250000.
    a.delay_ns = static_cast<double>(p.number_or("--delay", 0)) * 1000;
    if (p.has("--drift")) {
        const std::string &text = p.options.at("--drift");
        // Written as "not within" rather than "greater than" so that a NaN is refused too, since
        // every ordered comparison with it is false.
        if (!tarvik::recording::parse_decimal(text, &a.drift_ppm) || !(std::fabs(a.drift_ppm) <= 10000)) {
            return fail(p, "--drift '" + text + "' is not a number of parts per million from -10000 to 10000", kUsage);
        }
    }
    if (p.has("--stuck-bit")) {
        const std::string &text = p.options.at("--stuck-bit");
        // The length is tested first, so the three characters exist when they are looked at. "3=1"
        // passes and gives stuck_bit 3 with stuck_high true.
        if (text.size() != 3 || text[0] < '0' || text[0] > '7' || text[1] != '=' ||
            (text[2] != '0' && text[2] != '1')) {
            return fail(p, "--stuck-bit '" + text + "' must be N=0 or N=1, N a data bit from 0 to 7", kUsage);
        }
        a.stuck_bit = text[0] - '0';
        a.stuck_high = text[2] == '1';
    }
    const std::string stem_path = vhdr ? path.substr(0, path.size() - 5) : path;
    // A BrainVision recording is three files, and all the paths are checked before the first
    // write, so that a bad one does not leave part of a recording behind.
    for (const std::string &out : vhdr ? std::vector<std::string>{path, stem_path + ".vmrk", stem_path + ".eeg"}
                                       : std::vector<std::string>{path}) {
        const std::string problem = check_output_path(out);
        if (!problem.empty()) return fail(p, problem, kUsage);
    }
    tarvik::sim::Trace trace;
    std::uint16_t port = 0;
    std::string error;
    if (!read_simulated_trace(&trace, &port, &error)) return fail(p, error);
    if (trace.records.empty())
        return fail(p, "the simulated trace is empty: there is nothing to record (run the experiment first)");
    // Sampling from the middle of a run would give a recording without its first codes, so it is
    // refused, as sent_codes refuses to match such a trace.
    if (trace.dropped > 0) {
        return fail(p, "the simulated trace's ring dropped " + std::to_string(trace.dropped) +
                           " older records: the start of the run is gone (tarvik sim trace --clear before a run)");
    }
    tarvik::recording::LineHistory h;
    // The trace was found not to be empty above, so it has a first and a last record.
    const std::uint64_t first = trace.records.front().time_ns, last = trace.records.back().time_ns;
    // Milliseconds to nanoseconds: the largest --start allowed, 100000000 ms, is 1e14 ns, far
    // below the limit of 64 bits.
    h.start_ns = first + static_cast<std::uint64_t>(p.number_or("--start", 0)) * 1000000ull;
    // A second after the last record, and the latency, so that its reset is recorded.
    h.end_ns = p.has("--end") ? first + static_cast<std::uint64_t>(p.numbers.at("--end")) * 1000000ull
                              : last + 1000000000ull + static_cast<std::uint64_t>(a.delay_ns);
    if (h.end_ns <= h.start_ns)
        return fail(p, "--end must come after --start (both in ms from the trace's first record)", kUsage);
    // The lines before the trace's first record, then every change: a
    // sample that reads the lines before its own time (the delay) finds
    // them as they were then.
    h.start_value = trace.start_data;
    for (const tarvik::sim::TraceRecord &r : trace.records) h.changes.push_back({r.time_ns, r.data});
    // One byte for each sample, holding the eight lines as the amplifier read them, with its
    // delay, drift and stuck bit applied.
    const std::vector<std::uint8_t> samples = tarvik::recording::sample_lines(h, a);
    std::string eeg, vmrk, header;
    // Makes a sink that appends to a string and reports success. The contents are thus complete in
    // memory before a file is touched, and an error in the formatting leaves no file.
    const auto into = [](std::string *s) {
        return [s](const char *b, std::size_t n) {
            s->append(b, n);
            return true;
        };
    };
    if (vhdr) {
        const std::size_t slash = stem_path.find_last_of("\\/");
        // The writer gets the name without its directory, since the three files sit side by side
        // and can then be moved together: for C:\data\run1.vhdr it is run1.
        const std::string stem = slash == std::string::npos ? stem_path : stem_path.substr(slash + 1);
        error = tarvik::recording::write_brainvision(stem, samples, a.rate_hz, h.start_ns, into(&header), into(&vmrk),
                                                     into(&eeg));
        if (!error.empty()) return fail(p, error);
        // The header last: without it the others are no recording.
        for (const auto &f : {std::make_pair(stem_path + ".eeg", &eeg), std::make_pair(stem_path + ".vmrk", &vmrk),
                              std::make_pair(path, &header)}) {
            // The pairs point at the strings, so the samples are not copied again. A failed write
            // returns at once, before the header's turn unless it was the header that failed.
            error = write_file_whole(f.first, *f.second, "the recording");
            if (!error.empty()) return fail(p, error);
        }
    } else {
        if (std::floor(a.rate_hz) != a.rate_hz)
            return fail(p, "a BDF recording's rate is a whole number of Hz", kUsage);
        // A BDF recording is a single file, so header receives all of it, samples included, and
        // the other two strings stay empty.
        error = tarvik::recording::write_bdf(samples, static_cast<unsigned>(a.rate_hz), h.start_ns, into(&header));
        if (!error.empty()) return fail(p, error);
        error = write_file_whole(path, header, "the recording");
        if (!error.empty()) return fail(p, error);
    }
    unsigned codes = 0;
    // Counts each change to a value other than 0, with or without a 0 in between: the samples 0 0
    // 5 5 7 0 7 give 3. A first sample that is not 0 counts as a code.
    for (std::size_t k = 0; k < samples.size(); ++k)
        codes += samples[k] != 0 && (k == 0 || samples[k - 1] != samples[k]);
    print("recorded %llu samples at %g Hz (%.3f s) to %s%s: %u code%s as the amplifier saw them\n",
          static_cast<unsigned long long>(samples.size()), a.rate_hz, static_cast<double>(samples.size()) / a.rate_hz,
          path.c_str(), vhdr ? " (with its .vmrk and .eeg)" : "", codes, codes == 1 ? "" : "s");
    return kSuccess;
}

}  // namespace

std::vector<Command> recording_commands() {
    Command c;
    c.name = "sim record";
    c.summary = "Write the trace as an amplifier sampling the data lines would have recorded it";
    c.args = {{"FILE", "FILE.vhdr (BrainVision, with FILE.vmrk and FILE.eeg beside it) or FILE.bdf", {}}};
    // number() gives an option its range. --drift and --stuck-bit have none, as one can be
    // negative or a fraction and the other is a pair; record() checks both itself.
    c.options = {
        {"--rate", "HZ", "The amplifier's sampling rate (default 1000)", number(1, 100000)},
        {"--delay", "US", "A fixed latency from the port to the amplifier's input (default 0)", number(0, 60000000)},
        {"--drift", "PPM", "The amplifier's clock against the PC's, in parts per million (default 0)", {}},
        {"--start", "MS", "Record from this many ms after the trace's first record", number(0, 100000000)},
        {"--end", "MS",
         "Record up to this many ms after the trace's first record (default: a second\n"
         "                       after its last)",
         number(1, 100000000)},
        {"--stuck-bit", "N=0|1", "A faulty cable: data bit N (0 to 7) always low (0) or high (1)", {}}};
    c.details =
        "Each sample reads the data lines as they were at its time, less the delay: a code\n"
        "narrower than a sample is lost or caught by chance, and two codes closer than one\n"
        "merge, as on a real amplifier. BrainVision gets a Stimulus marker \"S  n\" wherever\n"
        "the lines change to a value n other than 0; BDF a Status channel. The files note\n"
        "the trace's time of their first sample, so that tarvik codes FILE --sent sim\n"
        "measures the latency from the port. Each file is whole or absent.";
    c.run = record;
    return {c};
}

}  // namespace cli
