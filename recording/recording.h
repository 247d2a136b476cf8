// What an EEG or MEG amplifier recorded, read as its event codes: the
// recording formats labs keep their triggers in, behind one handle.
//   BrainVision  .vhdr (a text header) with its .vmrk (text markers, each at
//                a 1-based data point); the Stimulus markers are the codes
//   BDF, EDF     a fixed ASCII header, then data records; the codes are a
//                trigger channel (BDF's Status) under a mask, sampled with
//                the data, or EDF+/BDF+ annotations
//   events.tsv   BIDS events: onset and duration in seconds, and a value
// The files are read through ReadAt, only where the header says there is
// something to read: a trigger channel is streamed record by record, its
// own bytes alone, so a recording of hours needs no more memory than one
// record's channel.  Pure code, tested on the host; tarvik.exe's
// `codes RECORDING` (cli/commands/recording.cpp) opens the files.
#ifndef TARVIK_RECORDING_RECORDING_H
#define TARVIK_RECORDING_RECORDING_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvik {
namespace recording {

// Fills `buffer` with the `size` bytes at `offset`; false when they cannot
// all be read.
typedef std::function<bool(std::uint64_t offset, char *buffer, std::size_t size)> ReadAt;

struct File {
    std::string name;  // as given, for messages
    std::uint64_t size = 0;
    ReadAt read;
};
// Opens a file that a header names (BrainVision's marker file), taken from
// the header's folder: true and *file, or false and why not.
typedef std::function<bool(const std::string &name, File *file, std::string *error)> OpenBeside;

enum class Format { kUnknown, kBrainVisionHeader, kBrainVisionMarkers, kBdf, kEdf, kEventsTsv };
// The format, by the file's first bytes and, where those cannot tell (a
// TSV), its name.
Format detect(const std::string &name, const std::string &head);
const char *format_name(Format f);  // "BrainVision", "BDF", ...

// One code the amplifier recorded, on the recording's clock (0: its first
// sample).
struct Mark {
    std::uint64_t onset_ns = 0;
    unsigned value = 0;
    std::uint64_t width_ns = 0;
    bool width_known = false;
};

struct ReadOptions {
    std::string channel;        // the trigger channel's label; "" picks one
    unsigned mask = 0xFF;       // its bits that are the trigger lines
    bool annotations = false;   // EDF+/BDF+: the annotations, not a channel
    double sample_rate_hz = 0;  // a .vmrk without its .vhdr: the rate its data points are at
};

struct Recording {
    Format format = Format::kUnknown;
    std::string what;           // where the codes come from, in words
    double sample_rate_hz = 0;  // 0: not known (events.tsv)
    std::uint64_t duration_ns = 0;
    // The codes, where they are marks (markers, annotations, events);
    // empty for a channel, which replay_channel streams.
    bool from_channel = false;
    std::vector<Mark> codes;
    std::vector<Mark> responses;                  // BrainVision's Response markers
    std::map<std::string, std::uint64_t> others;  // other markers or events, by type: counted, not codes
    // The simulated trace's time of the recording's first sample, where
    // tarvik sim record wrote the file (its clock and the trace's then
    // share an origin); absent otherwise.
    bool trace_origin_known = false;
    std::uint64_t trace_origin_ns = 0;
    // A trigger channel's layout (from_channel).
    struct Channel {
        std::string label;
        std::uint64_t header_bytes = 0, record_bytes = 0, records = 0;
        std::uint64_t offset_in_record = 0;  // its first sample's byte within a record
        std::uint64_t samples_per_record = 0;
        unsigned sample_bytes = 2;        // 2 (EDF) or 3 (BDF)
        unsigned mask = 0xFF, shift = 0;  // value = (raw & mask) >> shift
        double record_seconds = 1;
    } channel;
};

// Reads the header (and a BrainVision header's marker file), and the marks;
// a channel is checked, not read.  "" or why the file cannot be used, which
// says where.
std::string open_recording(const File &file, const OpenBeside &open_beside, const ReadOptions &options, Recording *out);

// Streams a trigger channel: `change` gets the value at the first sample
// (time 0) and at each sample where it changes.  "" or why not (a file cut
// short since it was opened).
std::string replay_channel(const File &file, const Recording &r,
                           const std::function<void(std::uint64_t time_ns, unsigned value)> &change);

// The trigger lines' value over the whole recording, as the amplifier's
// input held it: a channel's at its first sample and at each change; marks
// as `baseline` from time 0, each mark's value from its onset, and the
// baseline again after its width (one sample, where the format gives none)
// or the next mark's value, whichever comes first.  *end_ns: the
// recording's end (and in any case the last change's time).  "" or why not.
std::string replay_levels(const File &file, const Recording &r, unsigned baseline,
                          const std::function<void(std::uint64_t time_ns, unsigned value)> &change,
                          std::uint64_t *end_ns);
// A decimal number as the formats write them: [+-]digits[.digits][e[+-]n];
// false when the text is not one.
bool parse_decimal(const std::string &text, double *out);

// A mark's text as a code of the eight data lines: "S  5", "S5",
// "Stimulus/S  5", "5" (0 to 255); false when it is not one.
bool code_of(const std::string &text, unsigned *value);

}  // namespace recording
}  // namespace tarvik

#endif
