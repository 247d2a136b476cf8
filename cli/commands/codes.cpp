// Event codes checked as an amplifier would read them, wherever they were
// recorded: `tarvik sim codes` on the simulated port's trace, and
// `tarvik codes FILE` on any value change dump (the simulated trace, the
// pin board's saved strip, a logic analyser's capture of the trigger
// cable).  One decoder (sim/shared/codes.h), one report, one exit rule:
// 0 when nothing is flagged, 1 when something is.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codes.h"
#include "core/file_names.h"
#include "core/json.h"
#include "groups.h"
#include "vcd_reader.h"
#include "windows/console.h"
#include "windows/open_files.h"
#include "windows/text.h"

namespace cli {

namespace {

using tarvik::sim::CodeDecoder;
using tarvik::sim::CodeOptions;
using tarvik::sim::CodeSummary;
using tarvik::sim::EventCode;

// Gives a time as JSON text: the bare word null when it is not known, else the number with one
// decimal. The result goes into the output unquoted, so 1234.56 us becomes 1234.6 and a reader
// gets a number or null, never a string.
std::string us_or_null(bool known, double us) {
    if (!known) return "null";
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", us);
    return text;
}

}  // namespace

// Turns the parsed options into the decoder's. A sample rate of 0 stands for "not given":
// report_codes tests for > 0 before it prints a rate or speaks of sample widths. The cast of the
// baseline to one byte loses nothing because code_check_options limits the option to 0xFF.
CodeOptions code_options(const Parsed &p) {
    CodeOptions o;
    o.sample_rate_hz = p.has("--sample-rate") ? static_cast<double>(p.numbers.at("--sample-rate")) : 0;
    o.baseline = static_cast<std::uint8_t>(p.number_or("--baseline", 0));
    return o;
}

// Prints in three stages. The heading goes out first, then source.feed runs the decoder, which
// calls emit for the codes as they are found, then the totals and verdict follow from the digest
// and the decoder's summary. Codes are printed while the source is still being read, so an error
// found by feed comes after part of the report is already out. The text and JSON forms share the
// counting and the verdict, and so the exit code.
int report_codes(const Parsed &p, const CodeSource &source) {
    const CodeOptions options = code_options(p);
    const bool json = p.has("--json");
    // Onsets are shown relative to this time. The subtraction is between unsigned nanosecond
    // counts, so the origin must not be later than a known onset, or the difference would wrap to
    // a huge number.
    const std::uint64_t origin = source.origin_ns;
    // By default the codes listed are those flagged (at most --max-flagged
    // of them), and the rest summarised by value; --all lists every one.
    const bool all = p.has("--all");
    const std::uint64_t most_listed = p.number_or("--max-flagged", 100);
    std::uint64_t not_listed = 0;  // flagged codes past --max-flagged
    tarvik::sim::CodeDigest digest;
    std::size_t shown = 0;
    if (json) {
        // Opens the JSON object and leaves its "codes" array open. Each path from here must close
        // both: the error path does it with one print, the normal path with the summary and then
        // the "clean" member. The sample rate is taken from the parsed whole number, not from the
        // double in options, so it prints without decimals.
        print("{\"source\": %s, \"lines\": %s, \"sample_rate_hz\": %s, \"baseline\": %u,\n"
              " \"dropped\": %llu, \"torn\": %llu, \"listed\": \"%s\", \"codes\": [",
              json_string(source.name).c_str(), json_string(source.lines).c_str(),
              options.sample_rate_hz > 0 ? std::to_string(p.numbers.at("--sample-rate")).c_str() : "null",
              options.baseline, static_cast<unsigned long long>(source.dropped),
              static_cast<unsigned long long>(source.torn), all ? "all" : "flagged");
    } else {
        print("event codes on %s, baseline 0x%02X%s:\n", source.lines.c_str(), options.baseline,
              all ? "" : "; the codes flagged, or whose width is unknown (--all lists every one)");
        print("%12s  %-6s %12s  %s\n", "onset ms", "code", "width us", "flags");
    }
    // Called by the decoder for each code. The captures are by reference, so shown, not_listed and
    // digest have their final values only once source.feed has returned.
    const auto emit = [&](const EventCode &code) {
        // The digest takes the code before the filters below, so the summary by value also counts
        // codes that are not listed. With --max-flagged 2 and five flagged codes, two are printed,
        // not_listed ends at 3, and the digest holds all five.
        digest.add(code);
        if (!all && !tarvik::sim::listed_in_full(code)) return;
        if (!all && shown >= most_listed) {
            ++not_listed;
            return;
        }
        // Nanoseconds to microseconds. Both values are worked out even when the onset or width is
        // unknown, and mean nothing then: the branches below test onset_unknown and width_known()
        // before they show them.
        const double onset_us = static_cast<double>(code.onset_ns - origin) / 1000;
        const double width_us = static_cast<double>(code.width_ns) / 1000;
        if (json) {
            // The comma goes before an object, not after it, so the array needs no knowledge of
            // which code is the last. That depends on shown being raised only for codes really
            // printed.
            print("%s\n  {\"code\": %u, \"onset_us\": %s, \"width_us\": %s, \"not_reset\": %s, \"repeated\": %s, "
                  "\"narrow\": %s, \"onset_unknown\": %s, \"still_on\": %s, \"end_unknown\": %s}",
                  shown == 0 ? "" : ",", code.value, us_or_null(!code.onset_unknown, onset_us).c_str(),
                  us_or_null(code.width_known(), width_us).c_str(), code.not_reset ? "true" : "false",
                  code.repeated ? "true" : "false", code.narrow ? "true" : "false",
                  code.onset_unknown ? "true" : "false", code.still_on ? "true" : "false",
                  code.end_unknown ? "true" : "false");
        } else {
            std::string flags;
            // The same flag gets a different reason: if the source dropped records, the code may
            // have begun in the lost part, otherwise it was on before the trace did.
            if (code.onset_unknown) flags += source.dropped > 0 ? " on before the records kept begin" : " on before the trace began";
            if (code.still_on) flags += " still on";
            if (code.end_unknown) flags += " then unknown";
            if (code.not_reset) flags += " not-reset";
            if (code.repeated) flags += " repeated";
            if (code.narrow) flags += " narrow";
            char onset[32], width[32];
            // The three shapes of a column are padded to the same 12 characters, so rows with an
            // unknown onset or width stay under the heading printed above. The onset is in
            // milliseconds (1234567 ns is 1.235) while the width stays in microseconds.
            if (code.onset_unknown) {
                std::snprintf(onset, sizeof onset, "%12s", "?");
            } else {
                std::snprintf(onset, sizeof onset, "%12.3f", onset_us / 1000);
            }
            if (code.width_known()) {
                std::snprintf(width, sizeof width, "%12.1f", width_us);
            } else {
                std::snprintf(width, sizeof width, "%12s", "unknown");
            }
            print("%s  0x%02X   %s %s\n", onset, code.value, width, flags.c_str());
        }
        // Reached only by codes that were printed. It serves both as the count held against
        // --max-flagged and as the test for the first JSON element.
        ++shown;
    };
    CodeDecoder decoder(options, emit);
    std::string error;
    // The whole source passes through the decoder here. If error is set, the summary is not used:
    // the function returns before any of the totals below are worked out.
    const CodeSummary s = source.feed(decoder, &error);
    if (!error.empty()) {
        // Only a file can fail here, and only if it changed since it was
        // checked: the report ends with the error, as one JSON object.
        if (json) {
            print("\n], \"error\": %s}\n", json_string(error).c_str());
            flush_output();
            return kFailed;
        }
        return fail(p, error);
    }
    // Dropped records are the oldest ones, so any drop means the beginning of the run cannot be
    // judged, even if the codes that remain have no flag.
    const bool start_missing = source.dropped > 0;
    // A run in which no code arrived proves nothing: it fails unless told
    // that none were meant (--allow-empty).
    const bool empty = s.codes == 0;
    // --allow-empty lifts just this one cause of failure. A run with no codes can still fail on
    // dropped, torn or mistimed records, on a counter problem, or on what the decoder's own
    // summary holds against it.
    const bool empty_fails = empty && !p.has("--allow-empty");
    // The simulated trace's writes at addresses other than the one read.
    std::uint64_t here = 0, elsewhere = 0, ecp = 0;
    std::uint16_t most_port = 0;
    std::uint64_t most = 0;
    // Sorts the writes by where they went, and finds the address elsewhere that got the most. Take
    // a simulated port at 0x0378 with 5 writes at 0xD050, 1 at 0xD052 and 1 at 0xD452: the last
    // two are registers of the port at 0xD050, so elsewhere is 5 and most_port is 0xD050.
    for (const tarvik::sim::WritesAt &w : source.writes) {
        switch (tarvik::sim::write_kind(w.port, source.port)) {
            case tarvik::sim::WriteKind::kData: here += w.count; break;
            case tarvik::sim::WriteKind::kPortRegister: break;
            case tarvik::sim::WriteKind::kEcpRegister: ecp += w.count; break;
            case tarvik::sim::WriteKind::kElsewhere: {
                // The control or mode register of a port elsewhere that was
                // written too (PsychoPy's opening writes base + 2 and the ECR
                // at base + 0x402) is not a code, and never the address to
                // move the port to.
                bool register_of_other = false;
                // Compares this address with each other address written, because a register can be
                // told from a data port only by the presence of its base in the same list. With no
                // write at 0xD050, a write at 0xD052 would count as data sent to a port there.
                for (const tarvik::sim::WritesAt &o : source.writes) {
                    const tarvik::sim::WriteKind kind = tarvik::sim::write_kind(w.port, o.port);
                    register_of_other |= o.port != w.port && (kind == tarvik::sim::WriteKind::kPortRegister ||
                                                              kind == tarvik::sim::WriteKind::kEcpRegister);
                }
                // This break leaves the switch, not the loop over the addresses, so the next
                // address is still looked at.
                if (register_of_other) break;
                elsewhere += w.count;
                // The strict comparison keeps the first address in the list when two have the same
                // count.
                if (w.count > most) {
                    most = w.count;
                    most_port = w.port;
                }
                break;
            }
        }
    }
    // The one verdict behind the exit code, for text and JSON alike. A new cause of failure has to
    // be added here as well as printed below. Writes elsewhere and ECP register writes are not
    // part of it: they bring a message but do not change the exit code by themselves.
    const bool clean = s.clean() && !start_missing && source.torn == 0 && source.mistimed == 0 &&
                       source.counter_problem.empty() && !empty_fails;
    if (json) {
        std::string writes = "[";
        for (const tarvik::sim::WritesAt &w : source.writes) {
            // A length over 1 means something already follows the opening bracket, so a separator
            // is due. The summary below uses the same test.
            writes += (writes.size() > 1 ? ", " : "") + std::string("{\"port\": ") + std::to_string(w.port) +
                      ", \"count\": " + std::to_string(w.count) + "}";
        }
        writes += "]";
        std::string summary = "[";
        for (const tarvik::sim::CodeDigest::Value &v : digest.values()) {
            // Each row must fit in 400 characters. snprintf cuts what does not, which would leave
            // broken JSON, so check the size when a member is added.
            char row[400];
            std::snprintf(row, sizeof row,
                          "%s\n  {\"code\": %u, \"count\": %llu, \"width_min_us\": %s, \"width_median_us\": %s, "
                          "\"width_median_within_us\": %s, \"width_max_us\": %s, \"first_onset_us\": %s, "
                          "\"last_onset_us\": %s}",
                          summary.size() > 1 ? "," : "", static_cast<unsigned>(v.value),
                          static_cast<unsigned long long>(v.count),
                          us_or_null(v.widths > 0, static_cast<double>(v.width_min_ns) / 1000).c_str(),
                          us_or_null(v.widths > 0, static_cast<double>(v.width_median_ns) / 1000).c_str(),
                          us_or_null(v.widths > 0, static_cast<double>(v.median_within_ns) / 1000).c_str(),
                          us_or_null(v.widths > 0, static_cast<double>(v.width_max_ns) / 1000).c_str(),
                          us_or_null(v.onsets, static_cast<double>(v.first_onset_ns - origin) / 1000).c_str(),
                          us_or_null(v.onsets, static_cast<double>(v.last_onset_ns - origin) / 1000).c_str());
            summary += row;
        }
        // With no values the text is still a lone bracket and becomes [], otherwise the closing
        // bracket goes on its own line.
        summary += summary.size() > 1 ? "\n ]" : "]";
        // The leading bracket closes the "codes" array opened before the feed. The object itself
        // stays open, for the simulated port's members and then "clean", which ends it.
        print("\n], \"flagged_not_listed\": %llu, \"summary\": %s, \"count\": %u, \"start_missing\": %s, "
              "\"left_set\": %s, \"final_value\": %s, \"empty\": %s, \"unknown_stretches\": %u",
              static_cast<unsigned long long>(not_listed), summary.c_str(), s.codes, start_missing ? "true" : "false",
              s.left_set ? "true" : "false", s.final_known ? std::to_string(s.final_value).c_str() : "null",
              empty ? "true" : "false", s.unknown);
        // These members are absent, not null, for a source that is not simulated, so a program
        // reading the JSON must not count on them.
        if (source.simulated) {
            print(", \"port\": %u, \"writes\": %s, \"reads\": %llu, \"mistimed\": %llu, \"counter_problem\": %s",
                  static_cast<unsigned>(source.port), writes.c_str(), static_cast<unsigned long long>(source.reads),
                  static_cast<unsigned long long>(source.mistimed),
                  source.counter_problem.empty() ? "null" : json_string(source.counter_problem).c_str());
        }
        print(", \"clean\": %s}\n", clean ? "true" : "false");
        return clean ? kSuccess : kFailed;
    }
    if (not_listed > 0) {
        print("... and %llu more flagged code%s, not listed (--max-flagged N, or --all)\n",
              static_cast<unsigned long long>(not_listed), not_listed == 1 ? "" : "s");
    }
    const std::vector<tarvik::sim::CodeDigest::Value> values = digest.values();
    if (!values.empty()) {
        print("by code: %6s %8s %12s %12s %12s %14s %14s\n", "code", "count", "width min", "median", "max",
              "first onset ms", "last onset ms");
        for (const tarvik::sim::CodeDigest::Value &v : values) {
            char widths[64] = "", onsets[48] = "";
            if (v.widths > 0) {
                // The median takes 11 characters plus one for its mark, which keeps it under a
                // 12-character heading. The mark is ~ when the digest knows the median only to
                // within median_within_ns, and a space when it is exact.
                std::snprintf(widths, sizeof widths, "%12.1f %11.1f%s %12.1f", static_cast<double>(v.width_min_ns) / 1000,
                              static_cast<double>(v.width_median_ns) / 1000, v.median_within_ns > 0 ? "~" : " ",
                              static_cast<double>(v.width_max_ns) / 1000);
            } else {
                std::snprintf(widths, sizeof widths, "%12s %12s %12s", "unknown", "unknown", "unknown");
            }
            if (v.onsets) {
                std::snprintf(onsets, sizeof onsets, "%14.3f %14.3f", static_cast<double>(v.first_onset_ns - origin) / 1e6,
                              static_cast<double>(v.last_onset_ns - origin) / 1e6);
            } else {
                std::snprintf(onsets, sizeof onsets, "%14s %14s", "?", "?");
            }
            // Builds the two hex digits by hand so that the finished text can be right-aligned as
            // one column. For 0x4A, the value shifted right by 4 gives 4 and the value & 15 gives
            // 10, the digit A.
            print("         %6s %8llu %s %s\n", ("0x" + std::string(1, "0123456789ABCDEF"[v.value >> 4]) +
                                                 "0123456789ABCDEF"[v.value & 15]).c_str(),
                  static_cast<unsigned long long>(v.count), widths, onsets);
        }
    }
    print("%u code%s\n", s.codes, s.codes == 1 ? "" : "s");
    if (empty) {
        // The same messages serve both outcomes: the word is "problem" when the lack of codes
        // fails the run, and "note" when --allow-empty accepts it.
        const char *lead = empty_fails ? "problem" : "note";
        // Tested before the others because lines that were never known did not stay at the
        // baseline either: nothing can be said of their value.
        if (s.never_known) {
            print("%s: no codes in the file: its lines were unknown (x or z) from its start to its end\n", lead);
        } else if (!source.simulated) {
            print("%s: no codes in the file: the lines never left the baseline 0x%02X\n", lead, options.baseline);
        } else {
            std::string held;
            std::uint64_t writes = 0;
            // Lists the counts by address, so a reader sees where the writes did go. With 3 at
            // 0x0378 and 12 at 0xD050 the line reads "it holds 15 writes (0x0378: 3, 0xD050: 12)".
            // With no writes the brackets are left out too.
            for (const tarvik::sim::WritesAt &w : source.writes) {
                writes += w.count;
                char one[48];
                std::snprintf(one, sizeof one, "%s0x%04X: %llu", held.empty() ? "" : ", ",
                              static_cast<unsigned>(w.port), static_cast<unsigned long long>(w.count));
                held += one;
            }
            print("%s: no codes in the trace: it holds %llu write%s%s%s%s, and %llu read%s counted\n", lead,
                  static_cast<unsigned long long>(writes), writes == 1 ? "" : "s",
                  held.empty() ? "" : " (", held.c_str(), held.empty() ? "" : ")",
                  static_cast<unsigned long long>(source.reads), source.reads == 1 ? "" : "s");
            if (source.writes.empty()) {
                print("nothing was written to any port: check that the experiment loaded the simulated tarvik.dll "
                      "(or the entry points beside it), and that the simulated driver is present (tarvik sim "
                      "status)\n");
            }
        }
    }
    // With no codes at the simulated port, writes elsewhere are the likely reason and are called a
    // problem. With codes present they are only noted.
    if (source.simulated && elsewhere > 0) {
        print("%s: %llu data write%s went to addresses where the simulated port is not (it decodes 0x%04X-0x%04X); "
              "the most, %llu, to 0x%04X: tarvik sim base 0x%04X moves the port there, and tarvik sim codes "
              "--base 0x%04X reads the codes written there from this trace\n",
              empty ? "problem" : "note", static_cast<unsigned long long>(elsewhere), elsewhere == 1 ? "" : "s",
              static_cast<unsigned>(source.port), static_cast<unsigned>(source.port + 2),
              static_cast<unsigned long long>(most), static_cast<unsigned>(most_port),
              static_cast<unsigned>(most_port), static_cast<unsigned>(most_port));
    }
    // The addresses are worked out from the port's base: for 0x0378 the note names 0x0778-0x077A.
    if (source.simulated && ecp > 0) {
        print("note: %llu write%s to 0x%04X-0x%04X, the extended registers of an ECP port at 0x%04X: the port's mode "
              "set (PsychoPy sets it when it opens the port), not codes\n",
              static_cast<unsigned long long>(ecp), ecp == 1 ? "" : "s", static_cast<unsigned>(source.port + 0x400),
              static_cast<unsigned>(source.port + 0x402), static_cast<unsigned>(source.port));
    }
    if (s.never_known) {
        print("problem: the lines were unknown (x or z) throughout: no code could be seen\n");
    } else if (s.unknown > 0) {
        print("problem: the lines were unknown (x or z) %u time%s after they were known: a code there would not "
              "be seen\n",
              s.unknown, s.unknown == 1 ? "" : "s");
    }
    if (start_missing) {
        print("problem: the start of the run is missing: the trace ring dropped %llu older records, and the "
              "codes in them are gone (tarvik sim trace --clear before a run starts a new trace)\n",
              static_cast<unsigned long long>(source.dropped));
    }
    // A counter problem replaces the torn-record message instead of joining it: when the counters
    // disagree, the number of torn records does not tell how much was lost.
    if (!source.counter_problem.empty()) {
        print("problem: the trace does not add up (%s): what it lost cannot be told\n",
              source.counter_problem.c_str());
    } else if (source.torn > 0) {
        print("problem: %llu record%s left out: %s being written when %s writer ended\n",
              static_cast<unsigned long long>(source.torn), source.torn == 1 ? "" : "s",
              source.torn == 1 ? "it was" : "they were", source.torn == 1 ? "its" : "their");
    }
    if (source.mistimed > 0) {
        print("problem: %llu record%s left out: %s time cannot be (before the trace began, before the record ahead, "
              "or later than now), and a code there would not be seen\n",
              static_cast<unsigned long long>(source.mistimed), source.mistimed == 1 ? "" : "s",
              source.mistimed == 1 ? "its" : "their");
    }
    if (s.not_reset > 0) {
        print("problem: %u code%s not reset to 0x%02X before the next one: the codes run together\n", s.not_reset,
              s.not_reset == 1 ? "" : "s", options.baseline);
    }
    if (s.repeated > 0) {
        print("problem: %u code%s written again with no reset between: the amplifier sees one code\n", s.repeated,
              s.repeated == 1 ? "" : "s");
    }
    if (s.narrow > 0) {
        // Reads --sample-rate without asking whether it was given, and at() throws if it was not,
        // so this relies on the decoder counting narrow codes only when it has a rate. Two samples
        // last 2e6 / rate microseconds: at 1000 Hz the limit shown is 2000 us, at 512 Hz 3906 us.
        print("problem: %u code%s narrower than two samples at %u Hz (%.0f us): the amplifier may miss them\n",
              s.narrow, s.narrow == 1 ? "" : "s", static_cast<unsigned>(p.numbers.at("--sample-rate")),
              2e6 / options.sample_rate_hz);
    }
    if (s.left_set) {
        print("problem: the lines are left at 0x%02X at the end, not at the baseline 0x%02X\n", s.final_value,
              options.baseline);
    }
    if (clean) {
        print("every code is reset to 0x%02X before the next%s\n", options.baseline,
              options.sample_rate_hz > 0 ? ", and at least two samples wide" : "");
    }
    return clean ? kSuccess : kFailed;
}

namespace {

// The file's size and last write, to tell whether it changed while read.
struct FileMark {
    std::uint64_t size = 0;
    FILETIME written = {0, 0};
    bool operator==(const FileMark &o) const {
        return size == o.size && written.dwLowDateTime == o.written.dwLowDateTime &&
               written.dwHighDateTime == o.written.dwHighDateTime;
    }
};
// A call that fails leaves its field at zero. An unread size then differs from the bytes read of
// any file that is not empty, and codes_file reports the file as changed.
FileMark mark_of(HANDLE file) {
    FileMark m;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size)) m.size = static_cast<std::uint64_t>(size.QuadPart);
    GetFileTime(file, NULL, NULL, &m.written);
    return m;
}

// A pipe or FIFO can be read only once: it is copied, as it comes, into a
// temporary file that goes when it is closed, and read from there.  ""
// when done, else why not.
std::string copy_to_temporary(HANDLE *input) {
    wchar_t folder[MAX_PATH], name[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, folder);
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small, so
    // both ends are tested. GetTempFileNameW, given 0, also creates the file to reserve the name,
    // which is why a failed open below has to delete it.
    if (n == 0 || n >= MAX_PATH || GetTempFileNameW(folder, L"tvk", 0, name) == 0) {
        return "no temporary file could be made to hold it: " + windows_error_text(GetLastError());
    }
    HANDLE copy = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (copy == INVALID_HANDLE_VALUE) {
        // The error code is saved first because the clean-up call may overwrite it. The failures
        // in the loop do the same before CloseHandle.
        const DWORD error = GetLastError();
        DeleteFileW(name);
        return "no temporary file could be made to hold it: " + windows_error_text(error);
    }
    // On the heap: a static buffer of zeros would be stored whole in the
    // program's file.
    std::vector<char> chunk(65536);
    char *buffer = chunk.data();
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(*input, buffer, static_cast<DWORD>(chunk.size()), &got, NULL)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) break;  // the writer closed its end: all is here
            CloseHandle(copy);
            return "it could not be read to its end: " + windows_error_text(error);
        }
        // A read that succeeds with no bytes also counts as the end of the input.
        if (got == 0) break;
        // A write that succeeds but stores fewer bytes than it was given is treated as a failure,
        // since the copy would lack part of the input.
        if (!WriteFile(copy, buffer, got, &put, NULL) || put != got) {
            const DWORD error = GetLastError();
            CloseHandle(copy);
            return "it could not be copied to a temporary file: " + windows_error_text(error);
        }
    }
    CloseHandle(*input);
    SetFilePointer(copy, 0, NULL, FILE_BEGIN);
    *input = copy;
    return "";
}

// Reads FILE once to check it, then again to report: the report streams,
// and a file found malformed half-way gets one line, not half a report.
// Both passes read through one handle, which lets no other program write
// to the file meanwhile where Windows can keep it from doing so; a file
// that changes all the same fails, once.
int codes_file(const Context &c) {
    const Parsed &p = c.parsed;
    const std::string &path = p.args[0];
    tarvik::sim::VcdLines lines;
    if (p.has("--bits")) {
        std::string list = p.options.at("--bits");
        std::size_t at = 0;
        // Cuts the list at its commas and keeps empty pieces, so a stray comma counts as a name:
        // "0,1,2,3,4,5,6,7," gives nine and is refused by the test below.
        for (;;) {
            const std::size_t comma = list.find(',', at);
            lines.bits.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        if (lines.bits.size() != 8) {
            return fail(p, "--bits takes eight signal names, D0's first, separated by commas (it got " +
                               std::to_string(lines.bits.size()) + ")", kUsage);
        }
    }
    // A device would be opened, and read from, as if it were a file: a
    // serial port waits for ever.
    const std::string device = dos_device_name(path);
    if (!device.empty()) {
        return fail(p, "'" + path + "' names the device " + device + ", not a file: give the VCD file's name",
                    kUsage);
    }
    const std::wstring wide = widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // Failure to get the attributes is not reported here: a name that does not exist goes on to
    // CreateFileW, whose error then says why. A folder is caught now because opening one this way
    // fails with a less telling error.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return fail(p, "cannot read '" + path + "': it is a folder, not a file");
    }

    // Sharing for reading alone works both ways: it keeps later writers out while the handle is
    // open, and it makes the open fail if a writer is already there. That second case is the
    // sharing violation tried again below.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
        // Another program has it open to write: read it all the same, and
        // see whether it changes.
        file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    }
    if (file == INVALID_HANDLE_VALUE) return fail(p, "cannot open '" + path + "': " + opening_error(GetLastError()));
    // A recording an amplifier wrote, by its first bytes (or its name):
    // read from a file on a disk only, where its header points (a pipe is
    // read once, as a VCD).
    if (GetFileType(file) == FILE_TYPE_DISK) {
        char head[64];
        DWORD got = 0;
        // A failed read counts as no bytes, which leaves is_recording the name to go by. The file
        // is then set back to its start.
        if (!ReadFile(file, head, sizeof head, &got, NULL)) got = 0;
        SetFilePointer(file, 0, NULL, FILE_BEGIN);
        if (is_recording(path, std::string(head, got))) {
            CloseHandle(file);
            return codes_recording(c);
        }
    }
    // Walks the same list that codes_commands adds to the command, so an option added for
    // recordings is refused here for a VCD without another edit. It comes before the copy so that
    // a pipe is not drained just to end in a usage error.
    for (const Option &o : recording_code_options()) {
        if (p.has(o.name)) {
            CloseHandle(file);
            return fail(p, o.name + " is for a recording (BrainVision, BDF, EDF, events.tsv) on a disk, and '" +
                               path + "' is read as a VCD", kUsage);
        }
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        const std::string error = copy_to_temporary(&file);
        if (!error.empty()) {
            CloseHandle(file);
            return fail(p, "'" + path + "': " + error);
        }
    }
    // Takes the handle only now, because copy_to_temporary may have replaced it. Returns above
    // this point close the file by hand; those below must not, or it would be closed twice.
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{file};
    std::uint64_t bytes_read = 0;
    // One pass over the file, used for the check and for the report. It rewinds the shared handle
    // and restarts the shared byte count, so each pass stands alone, and passes the parsed values
    // straight on to the decoder it is given.
    const auto read = [&](CodeDecoder &decoder, tarvik::sim::VcdResult *result) {
        SetFilePointer(file, 0, NULL, FILE_BEGIN);
        bytes_read = 0;
        DWORD read_error = 0;
        const tarvik::sim::ByteSource source = sequential_reader(file, &read_error, &bytes_read);
        tarvik::sim::VcdHistory history;
        history.start = [&](std::uint64_t t, std::uint8_t v, bool known) { decoder.start(t, v, known); };
        history.change = [&](std::uint64_t t, std::uint8_t v, bool known) { decoder.change(t, v, known); };
        *result = tarvik::sim::read_vcd_lines(source, lines, history);
        // A failed read takes the place of any parser error, because the parser sees it as a file
        // that stops early and its complaint would mislead.
        if (read_error != 0) result->error = "it could not be read to its end: " + windows_error_text(read_error);
        if (!result->error.empty()) result->error = "'" + path + "': " + result->error;
    };
    tarvik::sim::VcdResult first;
    const FileMark before = mark_of(file);
    {
        // Drops the codes and is never finished: this pass is run for the errors and signal names
        // in first. Memory use does not grow with a stored list of codes.
        CodeDecoder check(code_options(p), [](const EventCode &) {});
        read(check, &first);
    }
    // An ambiguous choice of signals is a usage error, exit 2, as other options can settle it.
    // Other errors exit with 1.
    if (!first.error.empty()) return fail(p, first.error, first.ambiguous ? kUsage : kFailed);
    const std::uint64_t first_bytes = bytes_read;
    const std::string changed = "'" + path + "': it changed while it was read: check it once it is whole";
    // The mark shows a change of size or time, and the byte count shows a file that grew or shrank
    // under the read. For a file of 5000 bytes, the pass must have read 5000 and the mark must be
    // the same as before it.
    if (!(mark_of(file) == before) || first_bytes != before.size) return fail(p, changed);
    CodeSource source;
    source.name = path;
    source.lines = "D0-D7 (" + first.signals + ")";
    // Run by report_codes while this function is still active, which the captures by reference
    // need. The second pass must read as many bytes as the first and find the mark unchanged, else
    // the report ends in an error. finish gets the end time so that the decoder can settle what is
    // open at the end of the record.
    source.feed = [&](CodeDecoder &decoder, std::string *error) {
        tarvik::sim::VcdResult again;
        read(decoder, &again);
        *error = again.error;
        if (error->empty() && (bytes_read != first_bytes || !(mark_of(file) == before))) *error = changed;
        return decoder.finish(again.end_ns);
    };
    return report_codes(p, source);
}

}  // namespace

// The ranges are relied on elsewhere: a rate of at least 1 keeps 2e6 / rate defined, and a
// baseline of at most 0xFF fits its byte. --max-flagged 0 is allowed: it lists no code and still
// counts the flagged ones.
std::vector<Option> code_check_options() {
    return {{"--sample-rate", "HZ", "The amplifier's sampling rate: flag codes narrower than two samples",
             number(1, 10000000)},
            {"--baseline", "VALUE", "The resting value between codes, 0 to 0xFF (default 0)", number(0, 0xFF)},
            {"--allow-empty", "", "Accept a run in which no code arrived (it fails otherwise)", {}},
            {"--all", "", "List every code (by default: those flagged, and the rest by value)", {}},
            {"--max-flagged", "N", "List at most N flagged codes, and say how many more (default 100)",
             number(0, 1000000000)},
            {"--json", "", "Print the codes as JSON", {}}};
}

const char kCodeCheckDetails[] =
    "Flags a code not reset to the baseline before the next, a code written again\n"
    "with no reset between, codes narrower than two samples, lines left off the\n"
    "baseline at the end, a record whose start is missing, and stretches where the\n"
    "lines were unknown (x or z). A code already on when the record begins, or\n"
    "still on at its end, has no width to judge. A record with no code at all\n"
    "fails, unless --allow-empty. Exit 0 when nothing is flagged, 1 when something\n"
    "is.";

std::vector<Command> codes_commands() {
    Command c;
    c.name = "codes";
    c.summary = "Check the event codes in a VCD (a trace, the board's strip, a capture) or a recording";
    c.args = {{"FILE", "A VCD file (tarvik sim trace --vcd, the pin board's Save as VCD, PulseView or "
                       "sigrok-cli -O vcd) or an amplifier's recording", {}}};
    c.options = code_check_options();
    // --bits is put ahead of the shared options and the recording options after them. codes_file
    // takes p.args[0] without a check, relying on the one FILE argument declared above.
    c.options.insert(c.options.begin(),
                     {"--bits", "NAME,...", "The file's eight signals for D0 ... D7, D0's first (default: the "
                                            "signals D0 ... D7, or the one 8-bit vector)", {}});
    for (const Option &o : recording_code_options()) c.options.push_back(o);
    c.details = std::string(kCodeCheckDetails) +
                "\n\nA logic analyser's channels 0-7 on the data pins 2-9: --bits 0,1,2,3,4,5,6,7.\n\n"
                "FILE may also be a recording an amplifier wrote, known by its content and name:\n"
                "BrainVision (.vhdr with its .vmrk, or a .vmrk), BDF, EDF+ (.bdf, .edf) or BIDS\n"
                "events (.tsv). Its codes are reported the same way; with --sent they are matched\n"
                "code by code with what the port sent: each sent code recorded, recorded with\n"
                "another value (the bits that differ, and a line lost in every code named with\n"
                "its pin), or missing, and each recorded code never sent; the clocks' offset and\n"
                "drift found from the codes, and the latency. Exit 0 when every sent code was\n"
                "recorded with its value and nothing else was, 1 otherwise, 2 when the recording\n"
                "or the codes sent cannot be read or matched.";
    c.run = codes_file;
    return {c};
}

}  // namespace cli
