// What an amplifier recorded (recording/): the readers of each format, on
// files laid out here as the formats describe them, and the match of what
// was sent with what was recorded, on planted faults.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "match.h"
#include "recording.h"
#include "write.h"

namespace {

using tarvik::recording::File;
using tarvik::recording::Mark;
using tarvik::recording::Recording;

// Serves a string as a File. The callback keeps the pointer, not a copy, so the string must
// outlive the File and every read through it; that is why callers pass named strings and not
// temporaries.
File text_file(const std::string &name, const std::string *bytes) {
    File f;
    f.name = name;
    f.size = bytes->size();
    f.read = [bytes](std::uint64_t at, char *out, std::size_t n) {
        // A read is all or nothing: if any part lies past the end, nothing is copied and the
        // answer is false, which a reader has to turn into an error.
        if (at + n > bytes->size()) return false;
        std::memcpy(out, bytes->data() + at, n);
        return true;
    };
    return f;
}

// Files by name, for a header that names others.
struct Folder {
    // A map keeps its values in place when others are added, so a File made from one entry stays
    // valid then; erasing the entry ends it.
    std::map<std::string, std::string> files;
    tarvik::recording::OpenBeside opener() {
        // The callback holds this, so the Folder must stay where it is for as long as the opener
        // is in use.
        return [this](const std::string &name, File *f, std::string *error) {
            // Looked up with find, because a missing neighbour is a case under test: it comes back
            // as an error text for the reader to pass on.
            const auto it = files.find(name);
            if (it == files.end()) {
                *error = "no such file";
                return false;
            }
            *f = text_file(name, &it->second);
            return true;
        };
    }
    // Opens the named file itself with at(), which throws if the test forgot to add it; files that
    // it names in turn go through opener(). The result is the error text, empty on success.
    std::string open(const std::string &name, Recording *r, const tarvik::recording::ReadOptions &o = {}) {
        return tarvik::recording::open_recording(text_file(name, &files.at(name)), opener(), o, r);
    }
};

// An interval of 500 us makes 2000 Hz. The header names run1.eeg, which no test puts in the
// Folder, so opening must work from the header and the markers alone. The fault test below edits
// this text by searching for exact pieces of it, so changing a line here can break the rows there.
const char kHeader[] =
    "Brain Vision Data Exchange Header File Version 1.0\r\n"
    "; Data created by the Vision Recorder\r\n\r\n"
    "[Common Infos]\r\nCodepage=UTF-8\r\nDataFile=run1.eeg\r\nMarkerFile=run1.vmrk\r\n"
    "DataFormat=BINARY\r\nDataOrientation=MULTIPLEXED\r\nNumberOfChannels=2\r\n"
    "; Sampling interval in microseconds\r\nSamplingInterval=500\r\n\r\n"
    "[Binary Infos]\r\nBinaryFormat=INT_16\r\n\r\n[Channel "
    "Infos]\r\nCh1=Fp1,,0.1,\xC2\xB5V\r\nCh2=Fp2,,0.1,\xC2\xB5V\r\n";
// Positions count data points from 1. Three of the six markers are stimuli with the values 5, 255
// and 12; the response, the comment and the new segment must not turn up among the codes.
const char kMarkers[] =
    "Brain Vision Data Exchange Marker File, Version 1.0\r\n\r\n"
    "[Common Infos]\r\nCodepage=UTF-8\r\nDataFile=run1.eeg\r\n\r\n[Marker Infos]\r\n"
    "; Each entry: Mk<Marker number>=<Type>,<Description>,<Position in data points>,\r\n"
    "Mk1=New Segment,,1,1,0,20240105103000000000\r\n"
    "Mk2=Stimulus,S  5,20481,1,0\r\n"
    "Mk3=Response,R  2,21000,1,0\r\n"
    "Mk4=Stimulus,S255,40001,1,0\r\n"
    "Mk5=Comment,eyes closed,41000,1,0\r\n"
    "Mk6=Stimulus,S 12,60001,1,0\r\n";

// Covers both ways in: through the header, which names the marker file, and through the marker
// file alone, which has no rate of its own.
TEST(Recordings, BrainVisionStimulusMarkersAreTheCodes) {
    Folder d;
    d.files["run1.vhdr"] = kHeader;
    d.files["run1.vmrk"] = kMarkers;
    Recording r;
    // ASSERT stops the test on an error, so the indexing below does not run on an empty list; the
    // same holds for the size checks that follow.
    ASSERT_EQ("", d.open("run1.vhdr", &r));
    EXPECT_EQ(tarvik::recording::Format::kBrainVisionHeader, r.format);
    EXPECT_EQ(2000.0, r.sample_rate_hz);
    ASSERT_EQ(3u, r.codes.size());
    // Data point 20481 is 20480 intervals of 500 us after the first.
    EXPECT_EQ(10240000000u, r.codes[0].onset_ns);
    EXPECT_EQ(5u, r.codes[0].value);
    EXPECT_EQ(255u, r.codes[1].value);
    // Position 40001 is 40000 intervals of 500 us after the first, that is 20 s.
    EXPECT_EQ(20000000000u, r.codes[1].onset_ns);
    EXPECT_EQ(12u, r.codes[2].value);
    ASSERT_EQ(1u, r.responses.size());
    EXPECT_EQ(2u, r.responses[0].value);
    // Markers that are neither stimulus nor response are counted by their type: the comment is
    // found under "Comment", not under its text "eyes closed".
    EXPECT_EQ(1u, r.others.at("New Segment"));
    EXPECT_EQ(1u, r.others.at("Comment"));
    // The markers alone: the rate from the header beside them, or as given.
    Recording alone;
    // The marker file does not state a rate. The right onset here shows that run1.vhdr was found
    // beside it and its 500 us were used.
    ASSERT_EQ("", d.open("run1.vmrk", &alone));
    EXPECT_EQ(10240000000u, alone.codes[0].onset_ns);
    // With the header gone, positions cannot be turned into times, and the reader has to refuse
    // instead of assuming a rate.
    d.files.erase("run1.vhdr");
    EXPECT_NE(std::string::npos, d.open("run1.vmrk", &alone).find("give the .vhdr, or --sample-rate"));
    tarvik::recording::ReadOptions at_1k;
    // The same position at 1000 Hz: 20480 intervals of 1 ms are 20.48 s, twice the time at 2000
    // Hz.
    at_1k.sample_rate_hz = 1000;
    ASSERT_EQ("", d.open("run1.vmrk", &alone, at_1k));
    EXPECT_EQ(20480000000u, alone.codes[0].onset_ns);
}

TEST(Recordings, ABrainVisionFaultSaysWhere) {
    // Each row spoils one thing in an otherwise good pair of files, so the error can come from
    // nothing else. The lengths given to replace must equal those of the text searched for:
    // "SamplingInterval=500" is 20 characters. Position 0 is refused because positions start at 1,
    // and "2x481" must not pass as 2.
    const struct {
        const char *name;
        std::string header, markers;
        const char *error;
    } rows[] = {
        {"no interval", std::string(kHeader).replace(std::string(kHeader).find("SamplingInterval=500"), 20, ""),
         kMarkers, "gives no SamplingInterval"},
        {"no marker file named",
         std::string(kHeader).replace(std::string(kHeader).find("MarkerFile=run1.vmrk"), 20, ""), kMarkers,
         "names no MarkerFile"},
        {"the marker file missing",
         std::string(kHeader).replace(std::string(kHeader).find("run1.vmrk"), 9, "gone.vmrk"), kMarkers,
         "names the marker file 'gone.vmrk', which cannot be opened: no such file"},
        {"a position of 0", kHeader, std::string(kMarkers).replace(std::string(kMarkers).find("20481"), 5, "0"),
         "marker 2 is malformed"},
        {"a position that is not a number", kHeader,
         std::string(kMarkers).replace(std::string(kMarkers).find("20481"), 5, "2x481"), "marker 2 is malformed"},
        {"a marker file that is not one", kHeader, "just some text\r\n", "is not a BrainVision marker file"},
        {"a section without its end", kHeader,
         std::string(kMarkers).replace(std::string(kMarkers).find("[Marker Infos]"), 14, "[Marker Infos"),
         "line 7: a section's name has no ']'"},
    };
    for (const auto &row : rows) {
        // A new Folder for each row, so no file is left over from the row before.
        Folder d;
        d.files["run1.vhdr"] = row.header;
        d.files["run1.vmrk"] = row.markers;
        Recording r;
        // The header is opened even where the fault is in the marker file: its errors must come
        // back through the header's reader with the marker or the line still named.
        const std::string error = d.open("run1.vhdr", &r);
        EXPECT_NE(std::string::npos, error.find(row.error)) << row.name << ": " << error;
    }
}

TEST(Recordings, AMarksTextIsACodeOnlyWhenItSaysOne) {
    // A code is a whole number from 0 to 255, alone or after an S in either case, with spaces
    // allowed, and also after "Stimulus/". Anything left over rules it out: "S 5a", "1.5" and "-5"
    // are no codes. 256 does not fit the eight data lines, while 0 is a valid code.
    const struct {
        const char *text;
        bool code;
        unsigned value;
    } rows[] = {{"S  5", true, 5},  {"S255", true, 255},        {"S5", true, 5},    {"5", true, 5},
                {" 17 ", true, 17}, {"Stimulus/S  8", true, 8}, {"s  3", true, 3},  {"R  5", false, 0},
                {"S", false, 0},    {"S 5a", false, 0},         {"stim", false, 0}, {"", false, 0},
                {"-5", false, 0},   {"1.5", false, 0},          {"256", false, 0},  {"65535", false, 0},
                {"0", true, 0}};
    for (const auto &r : rows) {
        unsigned v = 0;
        EXPECT_EQ(r.code, tarvik::recording::code_of(r.text, &v)) << r.text;
        // The value is compared only where there is a code; for the other rows nothing is expected
        // of v.
        if (r.code) {
            EXPECT_EQ(r.value, v) << r.text;
        }
    }
}

// An EDF or BDF file laid out as the format says: the fixed header, a
// header per signal, then the records, each signal's samples in turn.
struct Signal {
    std::string label;
    unsigned samples;              // per record
    // May be left empty for a signal of zeros; otherwise it needs records times samples entries,
    // in time order.
    std::vector<unsigned> values;  // every sample, all records (raw, two's complement)
    // When this is not empty it is written in place of values. Each record takes samples times the
    // sample size in bytes: 32 samples of 2 bytes are 64 bytes a record.
    std::string annotations;       // an annotations signal's bytes per record, joined
};
// The headers are text in columns of fixed width, so a value is padded with spaces, or cut, to
// exactly w characters. One character more or less would shift every field after it.
std::string field(const std::string &t, std::size_t w) {
    std::string f = t.substr(0, w);
    f.resize(w, ' ');
    return f;
}
// Builds the file in memory. records is how many data records are written; record_count is what
// the header claims, the same number unless given. The two are kept apart so that tests can have a
// header of -1, or a header for 8000 records with no data behind it.
std::string edf_file(bool bdf, const std::vector<Signal> &signals, unsigned records,
                     const std::string &record_count = "", const std::string &record_seconds = "1") {
    const unsigned bytes = bdf ? 3 : 2;
    // The literal is split after \xFF because the B that follows is a hex digit and would be read
    // as part of the escape. Both versions are 8 bytes long.
    std::string h = bdf ? std::string(
                              "\xFF"
                              "BIOSEMI")
                        : std::string("0       ");
    h += field("X X X X", 80) + field("Startdate X X X X", 80) +
         "05.01.27"
         "10.30.00";
    // Up to here 184 bytes are written, so the header's size stands at offset 184 and the record
    // count at 236, after a size of 8 and a reserved field of 44. The fault test overwrites
    // exactly these offsets. Two signals make the size 256 * 3 = 768.
    h += field(std::to_string(256 * (signals.size() + 1)), 8) + field(bdf ? "24BIT" : "EDF+C", 44);
    h += field(record_count.empty() ? std::to_string(records) : record_count, 8) + field(record_seconds, 8) +
         field(std::to_string(signals.size()), 4);
    // The signal headers go field by field, not signal by signal: all labels, then all of the next
    // field, and so on. The widths add up to 256 bytes a signal.
    for (const Signal &s : signals) h += field(s.label, 16);
    for (std::size_t i = 0; i < signals.size(); ++i) h += field("", 80);
    for (std::size_t i = 0; i < signals.size(); ++i) h += field("", 8);
    for (std::size_t i = 0; i < signals.size(); ++i) h += field("-32768", 8);
    for (std::size_t i = 0; i < signals.size(); ++i) h += field("32767", 8);
    for (std::size_t i = 0; i < signals.size(); ++i) h += field("-32768", 8);
    for (std::size_t i = 0; i < signals.size(); ++i) h += field("32767", 8);
    for (std::size_t i = 0; i < signals.size(); ++i) h += field("", 80);
    for (const Signal &s : signals) h += field(std::to_string(s.samples), 8);
    for (std::size_t i = 0; i < signals.size(); ++i) h += field("", 32);
    for (unsigned r = 0; r < records; ++r) {
        for (const Signal &s : signals) {
            if (!s.annotations.empty()) {
                // One record's share of the joined annotations, so the string must be padded to
                // full records beforehand.
                std::string part = s.annotations.substr(r * s.samples * bytes, s.samples * bytes);
                h += part;
                continue;
            }
            for (unsigned k = 0; k < s.samples; ++k) {
                // The index runs over the whole file: with 8 samples a record, sample 2 of the
                // third record is values[18].
                const unsigned v = s.values.empty() ? 0 : s.values[r * s.samples + k];
                // Low byte first, 3 bytes for BDF and 2 for EDF: a BDF value of 0x3F0005 is
                // written as 05 00 3F.
                for (unsigned b = 0; b < bytes; ++b) h += static_cast<char>((v >> (8 * b)) & 0xFF);
            }
        }
    }
    return h;
}

// Runs the two steps a trigger channel needs: opening, which reads the header and picks the
// channel, and then replaying, which reports changes of value as pairs of time and value. A
// failure of either step is in error, and the list holds the changes reported so far.
std::vector<std::pair<std::uint64_t, unsigned>> replay(const std::string &name, const std::string &bytes,
                                                       const tarvik::recording::ReadOptions &o, std::string *error) {
    Recording r;
    const File f = text_file(name, &bytes);
    std::vector<std::pair<std::uint64_t, unsigned>> changes;
    *error = tarvik::recording::open_recording(f, nullptr, o, &r);
    if (!error->empty()) return changes;
    // A recording whose codes come from annotations has no channel to replay, so that is reported
    // as an error of its own.
    if (!r.from_channel) {
        *error = "not a channel";
        return changes;
    }
    *error = tarvik::recording::replay_channel(f, r, [&](std::uint64_t t, unsigned v) { changes.push_back({t, v}); });
    return changes;
}

TEST(Recordings, ABdfStatusChannelIsReadUnderItsMask) {
    // 4 records of 8 samples (8 Hz): the amplifier's own status in bits 16-23.
    std::vector<unsigned> status(32, 0x3F0000);
    // At 8 Hz a sample lasts 125 ms. Samples 5 and 6 hold the code, so it starts at 625 ms and
    // ends at sample 7, 875 ms.
    for (unsigned k : {5u, 6u}) status[k] |= 5;
    // Sample 17 is at 2125 ms; under the default mask 0x102 reads as 2.
    for (unsigned k : {17u}) status[k] |= 0x102;  // bit 8 is not a trigger line under 0xFF
    const std::string bdf = edf_file(true, {{"Fp1", 8, {}, ""}, {"Status", 8, status, ""}}, 4);
    std::string error;
    const auto changes = replay("run.bdf", bdf, {}, &error);
    ASSERT_EQ("", error);
    // The list begins with the value at time 0 even though it is the baseline. The constant
    // 0x3F0000 appears nowhere, as it lies outside the mask.
    const std::vector<std::pair<std::uint64_t, unsigned>> expected = {
        {0, 0}, {625000000, 5}, {875000000, 0}, {2125000000, 2}, {2250000000, 0}};
    EXPECT_EQ(expected, changes);
    // Bits 8-15 as the codes.
    tarvik::recording::ReadOptions high;
    // The masked value is shifted down to bit 0: 0x102 & 0xFF00 is 0x100, which reads as 1. The
    // code 5 lies wholly in the low byte, so there is no change at 625 ms.
    high.mask = 0xFF00;
    const auto upper = replay("run.bdf", bdf, high, &error);
    ASSERT_EQ("", error);
    EXPECT_EQ((std::vector<std::pair<std::uint64_t, unsigned>>{{0, 0}, {2125000000, 1}, {2250000000, 0}}), upper);
}

TEST(Recordings, AnEdfFaultSaysWhere) {
    const std::vector<Signal> two = {{"Fp1", 8, {}, ""}, {"Trigger", 8, {}, ""}};
    // 768 bytes of header and 3 records of 32 bytes (2 signals, 8 samples, 2 bytes) make 864.
    // Cutting 5 leaves 859, which falls in the third record, as that starts at 832.
    const std::string whole = edf_file(false, two, 3);
    const struct {
        const char *name;
        std::string bytes;
        tarvik::recording::ReadOptions options;
        const char *error;
    } rows[] = {
        {"cut in a record",
         whole.substr(0, whole.size() - 5),
         {},
         "is cut short: its header gives 3 data records of 32 bytes, and it ends at byte 859, in data record 3"},
        {"cut in the header", whole.substr(0, 600), {}, "is cut short in its header: 600 of 768 bytes"},
        {"shorter than a header", whole.substr(0, 100), {}, "an EDF header is 256 bytes"},
        {"a header size that disagrees",
         edf_file(false, two, 3).replace(184, 8, field("512", 8)),
         {},
         "gives its size as 512 bytes, but 2 signals make it 768"},
        {"not numbers", edf_file(false, two, 3).replace(236, 8, field("three", 8)), {}, "its header is malformed"},
        {"two trigger channels",
         edf_file(false, {{"Status", 8, {}, ""}, {"TRIG", 8, {}, ""}}, 1),
         {},
         "more than one trigger channel (Status, TRIG): name one with --channel"},
        {"none",
         edf_file(false, {{"Fp1", 8, {}, ""}, {"Fp2", 8, {}, ""}}, 1),
         {},
         "no channel named Status, STI 014, Trigger or TRIG, and no annotations: name the trigger channel with "
         "--channel (its signals: Fp1, Fp2)"},
        {"a channel not there", whole,
         [] {
             tarvik::recording::ReadOptions o;
             // A channel that was asked for and is not there is an error, even though this file
             // has a Trigger channel: falling back to it would read something the user did not ask
             // for.
             o.channel = "Stim";
             return o;
         }(),
         "has no channel named 'Stim'"},
        {"a mask wider than eight bits", whole,
         [] {
             tarvik::recording::ReadOptions o;
             // 0x1FF covers nine bits, while a code has eight at most.
             o.mask = 0x1FF;
             return o;
         }(),
         "--mask spans more than eight bits"},
    };
    for (const auto &row : rows) {
        std::string error;
        // The changes are not looked at here; the error text alone is the result.
        replay("run.edf", row.bytes, row.options, &error);
        EXPECT_NE(std::string::npos, error.find(row.error)) << row.name << ": " << error;
    }
    // A header written while recording (-1 records): the file's records count.
    std::string error;
    std::vector<unsigned> trig(24, 0);
    // Sample 20 is in the third record, at 20 * 125 ms = 2.5 s. It is seen only if the reader
    // works out three records from the file's size.
    trig[20] = 9;
    const auto changes =
        replay("run.edf", edf_file(false, {{"Fp1", 8, {}, ""}, {"Trigger", 8, trig, ""}}, 3, "-1"), {}, &error);
    ASSERT_EQ("", error);
    EXPECT_EQ((std::vector<std::pair<std::uint64_t, unsigned>>{{0, 0}, {2500000000, 9}, {2625000000, 0}}), changes);
}

TEST(Recordings, EdfPlusAnnotationsThatAreCodes) {
    // TALs as EDF+ writes them: each record's time-keeping TAL first.
    std::string a0 = std::string("+0\x14\x14\0", 5) + std::string(
                                                          "+0.5\x15"
                                                          "0.002\x14"
                                                          "S  5\x14\0",
                                                          17);
    // The length is given because the NUL inside would otherwise end the string. The literal is
    // split after \x14 since the 7, and the e of "eyes", are hex digits and would be drawn into
    // the escape.
    std::string a1 = std::string("+1\x14\x14\0", 5) + std::string(
                                                          "+1.25\x14"
                                                          "7\x14"
                                                          "eyes open\x14\0",
                                                          20);
    // Each record's annotations are filled up with NULs to 64 bytes, which is 32 samples of 2
    // bytes; edf_file cuts the joined string at that step.
    a0.resize(64, '\0');
    a1.resize(64, '\0');
    const std::string edf = edf_file(false, {{"Fp1", 8, {}, ""}, {"EDF Annotations", 32, {}, a0 + a1}}, 2);
    Recording r;
    ASSERT_EQ("", tarvik::recording::open_recording(text_file("run.edf", &edf), nullptr, {}, &r));
    // No signal has a trigger channel's name, so the annotations are used and the codes are ready
    // after opening, without a replay.
    EXPECT_FALSE(r.from_channel);
    ASSERT_EQ(2u, r.codes.size());
    EXPECT_EQ(500000000u, r.codes[0].onset_ns);
    EXPECT_EQ(5u, r.codes[0].value);
    EXPECT_TRUE(r.codes[0].width_known);
    // The 0.002 after \x15 is the duration in seconds, so the width is known to be 2 ms.
    EXPECT_EQ(2000000u, r.codes[0].width_ns);
    EXPECT_EQ(1250000000u, r.codes[1].onset_ns);
    EXPECT_EQ(7u, r.codes[1].value);
    // Annotations that are no codes are counted by their text. This one shares its onset with the
    // 7 before it: one onset can carry several texts, and each is judged by itself.
    EXPECT_EQ(1u, r.others.at("eyes open"));
}

// A recording of hours: 64 channels at 2048 Hz, 3 GB, of which only the
// Status channel's bytes are read.
TEST(Recordings, AHugeBdfIsReadThroughItsTriggerChannelAlone) {
    const unsigned channels = 65, rate = 2048;
    const std::uint64_t records = 8000;  // 8000 s
    std::vector<Signal> signals;
    for (unsigned i = 0; i + 1 < channels; ++i) signals.push_back({"E" + std::to_string(i), rate, {}, ""});
    signals.push_back({"Status", rate, {}, ""});
    // Only the header is really built; the data records are made up on the fly by the read
    // callback below, so the test needs no gigabytes of memory or disk.
    const std::string header = edf_file(true, signals, 0, std::to_string(records));
    // 65 * 2048 * 3 is 399360 bytes a record. Times 8000 that is about 3.19 GB, past what a signed
    // 32-bit offset can hold, so the arithmetic is done in 64 bits.
    const std::uint64_t record_bytes = std::uint64_t(channels) * rate * 3;
    File f;
    f.name = "huge.bdf";
    f.size = header.size() + records * record_bytes;
    ASSERT_GT(f.size, 3000000000ull);
    std::uint64_t asked = 0, most = 0;
    // Besides answering, the callback notes how many bytes were asked for in all and the largest
    // single request. These two numbers are what the test is about.
    f.read = [&](std::uint64_t at, char *out, std::size_t n) {
        asked += n;
        if (n > most) most = n;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t p = at + i;
            if (p < header.size()) {
                out[i] = header[static_cast<std::size_t>(p)];
                continue;
            }
            // A code of 3 in the first sample of every 1000th record's Status.
            const std::uint64_t in_record = (p - header.size()) % record_bytes;
            const std::uint64_t record = (p - header.size()) / record_bytes;
            // Status is the last signal, so its first byte stands after 64 channels of 2048 * 3
            // bytes. Setting this low byte to 3 gives one sample of value 3; all other data bytes
            // are 0.
            out[i] = in_record == (channels - 1) * rate * 3 && record % 1000 == 0 ? 3 : 0;
        }
        return true;
    };
    Recording r;
    ASSERT_EQ("", tarvik::recording::open_recording(f, nullptr, {}, &r));
    // Opening has read the header, so the counters start again in order to measure the replay
    // alone.
    asked = 0;
    most = 0;
    unsigned codes = 0;
    ASSERT_EQ("", tarvik::recording::replay_channel(f, r, [&](std::uint64_t, unsigned v) { codes += v == 3; }));
    // Records 0, 1000 and so on up to 7000 carry the code, which makes 8. The falls back to 0 are
    // reported too but are not counted.
    EXPECT_EQ(8u, codes);
    EXPECT_EQ(records * rate * 3, asked);  // the Status channel's bytes, no more
    EXPECT_EQ(rate * 3u, most);            // a record's worth at a time
}

TEST(Recordings, BidsEventsTakeTheirValueColumn) {
    Folder d;
    // The rows are out of time order on purpose. The value column is used although trial_type is
    // there as well, so "go" and "stop" are not taken for codes.
    d.files["sub-01_task-x_events.tsv"] =
        "onset\tduration\ttrial_type\tvalue\n1.5\t0.002\tgo\t5\n0.25\tn/a\tstop\t9\n3\t0\tbreak\tn/a\n";
    Recording r;
    ASSERT_EQ("", d.open("sub-01_task-x_events.tsv", &r));
    ASSERT_EQ(2u, r.codes.size());
    EXPECT_EQ(250000000u, r.codes[0].onset_ns);  // in time order
    EXPECT_EQ(9u, r.codes[0].value);
    // A duration of n/a leaves the width unknown, which is not the same as a width of 0.
    EXPECT_FALSE(r.codes[0].width_known);
    EXPECT_EQ(5u, r.codes[1].value);
    EXPECT_EQ(2000000u, r.codes[1].width_ns);
    EXPECT_EQ(1u, r.others.at("n/a"));
    const struct {
        const char *text, *error;
    } rows[] = {{"duration\tvalue\n0\t1\n", "names no onset column"},
                {"onset\tduration\n1\t0\n", "neither a value nor a trial_type column"},
                {"onset\tvalue\n1\t5\nsoon\t6\n", "line 3: the onset 'soon' is not a time in seconds"},
                {"onset\tvalue\n1\t5\t7\n", "line 2: 3 cells where the header has 2"},
                {"", "is empty"}};
    for (const auto &row : rows) {
        // Overwrites the same file for each row; r is passed only because open needs it, and its
        // content is not looked at.
        d.files["events.tsv"] = row.text;
        EXPECT_NE(std::string::npos, d.open("events.tsv", &r).find(row.error)) << row.text;
    }
}

// ---- the match -------------------------------------------------------------

// One run's codes as sent: 300 codes of values 1-7, 10 ms wide, about 2 s
// apart at irregular times, from 100 s on the sender's clock.
std::vector<Mark> run_sent(double spacing_ns = 2e9) {
    // spacing_ns sets the length of the run: 300 codes at 2 s last about ten minutes, at 12 s
    // about an hour.
    std::vector<Mark> sent;
    std::uint64_t t = 100000000000ull;
    // The seed is fixed and unsigned arithmetic wraps in a defined way, so each run of the tests
    // gets the same codes and times.
    unsigned seed = 12345;
    for (unsigned i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        Mark m;
        m.onset_ns = t;
        m.value = 1 + (seed >> 16) % 7;
        m.width_ns = 10000000;
        m.width_known = true;
        sent.push_back(m);
        t += static_cast<std::uint64_t>(spacing_ns) + (seed >> 8) % 700000000;
    }
    return sent;
}

TEST(Match, EachPlantedFaultIsFoundAndNamed) {
    const double rate = 1000;
    struct Row {
        const char *name;
        // Changes the finished pair of lists. It runs after the recording was derived from what
        // was sent, so index i still means the same code in both until something is erased or
        // inserted.
        std::function<void(std::vector<Mark> *sent, std::vector<Mark> *recorded)> plant;
        unsigned missing, wrong, extra;
        double drift_ppm;
        // Which codes must be reported missing, not just how many: a match that slips by one code
        // could have the right count and still blame the wrong one.
        std::vector<unsigned> missing_at;  // sent indices
        bool origin_known = false;
        double latency_median_ms = 0;
    };
    // The recording's clock: 12.3 s behind, on a fresh origin.
    const auto record = [](const std::vector<Mark> &sent, double delay_ns, double drift_ppm, double jitter_ns) {
        std::vector<Mark> r;
        unsigned seed = 777;
        for (const Mark &s : sent) {
            seed = seed * 1103515245u + 12345u;
            const double jitter = jitter_ns * ((static_cast<double>((seed >> 8) % 2001) - 1000) / 1000);
            Mark m = s;
            // The first code, sent at 100 s, falls at 100 - 87.7 = 12.3 s on the recording's
            // clock. Drift stretches the time since that clock's zero, so it grows along the run.
            const double t = (static_cast<double>(s.onset_ns) - 87.7e9 + delay_ns + jitter) * (1 + drift_ppm * 1e-6);
            // Rounded down to whole milliseconds, the sample grid at 1000 Hz; the 1e6 has to
            // change together with rate.
            m.onset_ns = static_cast<std::uint64_t>(std::llround(std::floor(t / 1e6) * 1e6));  // to the sample
            r.push_back(m);
        }
        return r;
    };
    const std::vector<Row> rows = {
        {"clean", [](std::vector<Mark> *, std::vector<Mark> *) {}, 0, 0, 0, 0, {}},
        {"the first code missing",
         [](std::vector<Mark> *, std::vector<Mark> *r) { r->erase(r->begin()); },
         1,
         0,
         0,
         0,
         {0}},
        {"a code in the middle missing",
         [](std::vector<Mark> *, std::vector<Mark> *r) { r->erase(r->begin() + 150); },
         1,
         0,
         0,
         0,
         {150}},
        {"an extra code",
         [](std::vector<Mark> *, std::vector<Mark> *r) {
             // A copy of code 40, moved 0.7 s later and given the value 99, which run_sent does
             // not produce. The next code is about 2 s after code 40, so inserting at 41 keeps the
             // list in time order.
             Mark m = (*r)[40];
             m.onset_ns += 700000000;
             m.value = 99;
             r->insert(r->begin() + 41, m);
         },
         0,
         0,
         1,
         0,
         {}},
        {"the first ten missing, and two extra at the start",
         [](std::vector<Mark> *, std::vector<Mark> *r) {
             // Both ends of the alignment are disturbed at once. The two extra codes come 0.9 s
             // and 1.8 s before the first one left and carry its value, so the values alone cannot
             // tell them from real codes.
             r->erase(r->begin(), r->begin() + 10);
             Mark m = r->front();
             m.onset_ns -= 900000000;
             r->insert(r->begin(), m);
             m.onset_ns -= 900000000;
             r->insert(r->begin(), m);
         },
         10,
         0,
         2,
         0,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"a drift of 50 ppm over an hour", nullptr, 0, 0, 0, 50, {}},
        {"a code narrower than a sample",
         [](std::vector<Mark> *s, std::vector<Mark> *r) {
             (*s)[77].width_ns = 400000;
             // The code stays in the sent list, with a width of 0.4 ms against a sample of 1 ms,
             // and is taken out of the recording, as a sampler could have missed it.
             r->erase(r->begin() + 77);
         },
         1,
         0,
         0,
         0,
         {77}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        tarvik::recording::MatchInput in;
        // The drift row needs the long run: 50 ppm over an hour add up to about 180 ms, far more
        // than a sample.
        in.sent = row.drift_ppm != 0 ? run_sent(12e9) : run_sent();
        in.recorded = record(in.sent, 0, row.drift_ppm, 0);
        // The drift row has an empty function here, since its fault is already in the times;
        // calling an empty std::function would throw.
        if (row.plant) row.plant(&in.sent, &in.recorded);
        in.sample_rate_hz = rate;
        const tarvik::recording::MatchResult m = tarvik::recording::match(in);
        ASSERT_EQ("", m.error);
        EXPECT_EQ(row.missing, m.missing);
        EXPECT_EQ(row.wrong, m.wrong);
        EXPECT_EQ(row.extra, m.extra);
        // Each sent code is matched, wrong or missing, and these add up to 300. Extra codes belong
        // to no sent code and stay out of the sum.
        EXPECT_EQ(300u - row.missing - row.wrong, m.matched);
        EXPECT_TRUE(m.drift_known);  // runs of ten minutes and more
        // One sample of rounding over ten minutes is about 1.7 ppm, so 0.5 ppm can be held only by
        // fitting many codes, not by comparing the first with the last.
        EXPECT_NEAR(row.drift_ppm, m.drift_ppm, 0.5);
        std::vector<unsigned> missing_at;
        for (const auto &p : m.pairs) {
            if (p.kind == tarvik::recording::Pair::kMissing) missing_at.push_back(static_cast<unsigned>(p.sent));
        }
        EXPECT_EQ(row.missing_at, missing_at);
        // Drift by itself is no fault: the row with 50 ppm has no missing, wrong or extra code and
        // must count as clean.
        EXPECT_EQ(row.missing + row.wrong + row.extra == 0, m.clean());
        // Latency about the fitted clocks: within a sample.
        EXPECT_LT(m.latency.max_ns - m.latency.p5_ns, 1.5e6);
    }
}

TEST(Match, AStuckBitNamesItsPin) {
    tarvik::recording::MatchInput in;
    in.sent = run_sent();
    for (const Mark &s : in.sent) {
        Mark m = s;
        // The recording's clock is 40 s behind the sender's. match is not told so and has to find
        // the offset by itself.
        m.onset_ns = s.onset_ns - 40000000000ull;
        m.value = s.value & ~4u;                     // D2 held low by the cable
        if (m.value != 0) in.recorded.push_back(m);  // a code of 4 alone never leaves the baseline
    }
    in.sample_rate_hz = 500;
    const tarvik::recording::MatchResult m = tarvik::recording::match(in);
    ASSERT_EQ("", m.error);
    ASSERT_EQ(1u, m.bits.size());
    // Bits count from 0, so the mask 4 is bit 2.
    EXPECT_EQ(2u, m.bits[0].bit);
    EXPECT_EQ(4, m.bits[0].pin);  // D2 leaves on pin 4
    EXPECT_TRUE(m.bits[0].lost);
    unsigned fours = 0, with_bit = 0;
    for (const Mark &s : in.sent) {
        fours += s.value == 4;
        // Codes 5, 6 and 7 arrive as 1, 2 and 3 and are wrong; 4 arrives as 0 and is missing; 1 to
        // 3 do not use the line and match. The expected numbers are counted from the sent list, so
        // they stay right if run_sent changes.
        with_bit += (s.value & 4) != 0 && s.value != 4;
    }
    EXPECT_EQ(fours, m.missing);
    EXPECT_EQ(with_bit, m.wrong);
    for (const auto &p : m.pairs) {
        if (p.kind == tarvik::recording::Pair::kWrong) {
            // Here lost is a mask of the bits, 4, and not the bit's number as in m.bits.
            EXPECT_EQ(4u, p.lost);
        }
        if (p.kind == tarvik::recording::Pair::kMissing) {
            EXPECT_EQ("every bit of it is on a line that is always lost", p.why);
        }
    }
    EXPECT_FALSE(m.clean());
}

TEST(Match, LatencyIsAbsoluteWhereTheClocksShareAnOrigin) {
    const struct {
        const char *name;
        double delay_ns, jitter_ns;
        // spread_ms is one sample of 1 ms plus the range of the jitter, with a little slack: 1.01
        // without jitter, and 3.01 for a jitter of 1 ms either way.
        double median_ms, spread_ms;
    } rows[] = {{"a delay of 8 ms", 8e6, 0, 8, 1.01}, {"a jitter of 1 ms", 2e6, 1e6, 2, 3.01}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        tarvik::recording::MatchInput in;
        in.sent = run_sent();
        // With the origin given, the recording's zero is 90 s on the sender's clock. The latency
        // is then a true delay and not just the scatter about a fitted offset.
        in.origin_known = true;
        in.origin_ns = 90000000000ull;
        unsigned seed = 99;
        for (const Mark &s : in.sent) {
            seed = seed * 1103515245u + 12345u;
            const double jitter = row.jitter_ns * ((static_cast<double>((seed >> 8) % 2001) - 1000) / 1000);
            Mark m = s;
            // The first sample at or after the code reached the input.
            const double t =
                static_cast<double>(s.onset_ns) - static_cast<double>(in.origin_ns) + row.delay_ns + jitter;
            // Rounding up adds between 0 and 1 ms to the delay, about half a millisecond in the
            // middle. The tolerance of 0.6 ms on the median allows for that.
            m.onset_ns = static_cast<std::uint64_t>(std::ceil(t / 1e6) * 1e6);
            in.recorded.push_back(m);
        }
        in.sample_rate_hz = 1000;
        const tarvik::recording::MatchResult m = tarvik::recording::match(in);
        ASSERT_EQ("", m.error);
        EXPECT_TRUE(m.clean());
        EXPECT_TRUE(m.latency_absolute);
        EXPECT_NEAR(row.median_ms, m.latency.median_ns / 1e6, 0.6);
        EXPECT_LE((m.latency.max_ns - m.latency.p5_ns) / 1e6, row.spread_ms);
        EXPECT_GE(m.latency.p5_ns / 1e6, row.median_ms - row.spread_ms);
    }
}

TEST(Match, TooFewCodesOrNoneInCommonCannotBeMatched) {
    tarvik::recording::MatchInput in;
    in.sent = run_sent();
    // Two recorded codes, one below the minimum. Both equal sent ones, so it is their number that
    // is refused and not their content.
    in.recorded.assign(in.sent.begin(), in.sent.begin() + 2);
    EXPECT_NE(std::string::npos, tarvik::recording::match(in).error.find("300 sent and 2 recorded, where at least 3"));
    in.recorded.clear();
    // Ten codes are enough in number, but the values 200 to 209 do not occur among the sent 1 to
    // 7, and the even steps of 1 s do not follow the sent times.
    for (unsigned i = 0; i < 10; ++i) in.recorded.push_back({i * 1000000000ull, 200 + i, 0, false});
    EXPECT_NE(std::string::npos, tarvik::recording::match(in).error.find("share no run of codes"));
}

// A stuck bit can change every code: the times alone then fix the clocks.
TEST(Match, CodesThatAllDifferAreMatchedByTheirTimes) {
    tarvik::recording::MatchInput in;
    for (unsigned i = 0; i < 40; ++i) {
        // The step of 250 ms is varied by 0 to 78 ms in a pattern of seven. Evenly spaced codes
        // would fit just as well when shifted by one, so the times could not settle which code is
        // which.
        in.sent.push_back({5000000000ull + i * 250000000ull + (i % 7) * 13000000ull, i % 2 ? 5u : 7u, 5000000, true});
        Mark m = in.sent.back();
        // Sent times are moved by -3 s for the clock and +2 ms for the delay, without rounding to
        // samples. That is the -2998 ms expected as the offset, and why 0.01 ms is tolerance
        // enough.
        m.onset_ns = m.onset_ns - 3000000000ull + 2000000;
        m.value &= ~4u;  // D2 lost: 5 reads 1, 7 reads 3
        in.recorded.push_back(m);
    }
    in.sample_rate_hz = 1000;
    const tarvik::recording::MatchResult m = tarvik::recording::match(in);
    ASSERT_EQ("", m.error);
    // All 40 are wrong and none is missing: with no value in common, each code must still be
    // paired with its own.
    EXPECT_EQ(40u, m.wrong);
    EXPECT_EQ(0u, m.missing + m.extra);
    ASSERT_EQ(1u, m.bits.size());
    EXPECT_EQ(2u, m.bits[0].bit);
    EXPECT_EQ(4, m.bits[0].pin);
    EXPECT_NEAR(-2998.0, m.offset_ns / 1e6, 0.01);
}

// Over a run of seconds, a sample's rounding would pass for a drift of
// hundreds of ppm: none is claimed, and the latency stays within a sample.
TEST(Match, AShortRunClaimsNoDrift) {
    tarvik::recording::MatchInput in;
    in.origin_known = true;
    in.origin_ns = 1000000000ull;
    for (unsigned i = 0; i < 15; ++i) {
        // Steps of 61.3 ms put the codes at changing places within a sample, and the extra 0.4 ms
        // from the sixth code on shifts them once more. The whole run lasts under 0.9 s.
        const std::uint64_t t = in.origin_ns + 10000000ull + i * 61300000ull + (i < 5 ? 0 : 400000ull);
        in.sent.push_back({t, 1 + i % 5, 3000000, true});
        Mark m = in.sent.back();
        // Integer rounding up to the next millisecond. The second code is 71.3 ms after the
        // origin; plus 8 ms is 79.3, recorded at 80, a latency of 8.7 ms. All latencies thus lie
        // from 8 to 9 ms, which is the range checked below.
        m.onset_ns = (t - in.origin_ns + 8000000 + 999999) / 1000000 * 1000000;  // the next sample after 8 ms
        in.recorded.push_back(m);
    }
    in.sample_rate_hz = 1000;
    const tarvik::recording::MatchResult m = tarvik::recording::match(in);
    ASSERT_EQ("", m.error);
    EXPECT_FALSE(m.drift_known);
    // When drift_known is false the value is exactly 0, so a caller that prints it shows no
    // made-up number.
    EXPECT_EQ(0.0, m.drift_ppm);
    EXPECT_GE(m.latency.p5_ns, 8e6);
    EXPECT_LE(m.latency.max_ns, 9e6);
}

// Two codes closer than a sample merge: the second is named as merged.
TEST(Match, CodesTooCloseForTheRateAreNamed) {
    tarvik::recording::MatchInput in;
    in.sent = run_sent();
    // Moves code 51 from about 2 s after code 50 to 0.3 ms after its end. It still starts later
    // than code 50, so the list stays in order.
    in.sent[51].onset_ns = in.sent[50].onset_ns + in.sent[50].width_ns + 300000;  // 0.3 ms after the one before
    for (std::size_t i = 0; i < in.sent.size(); ++i) {
        // The recording leaves this code out, as an amplifier would: no sample falls in the 0.3 ms
        // gap for it to see the lines at rest.
        if (i == 51) continue;
        Mark m = in.sent[i];
        m.onset_ns -= 5000000000ull;
        in.recorded.push_back(m);
    }
    in.sample_rate_hz = 1000;
    const tarvik::recording::MatchResult m = tarvik::recording::match(in);
    ASSERT_EQ("", m.error);
    EXPECT_EQ(1u, m.missing);
    // The missing code is also counted by its cause, so a report can point to the pauses between
    // codes and not to the cable.
    EXPECT_EQ(1u, m.narrow_gaps);
    for (const auto &p : m.pairs) {
        if (p.kind == tarvik::recording::Pair::kMissing) {
            EXPECT_EQ(51, p.sent);
            EXPECT_EQ("less than one sample at 1000 Hz after the code before: the two merge", p.why);
        }
    }
}

// ---- the amplifier that sim record writes as ------------------------------

TEST(SimRecord, SamplingMakesWhatAnAmplifierWouldRecord) {
    // The lines as changes of value over time, each value holding until the next change. From
    // this, sample_lines reads the state at each sample.
    tarvik::recording::LineHistory h;
    h.start_ns = 1000000000;
    h.end_ns = h.start_ns + 20000000;                                      // 20 ms
    h.changes = {{h.start_ns + 2000000, 5},  {h.start_ns + 4000000, 0},    // 2 ms wide
                 {h.start_ns + 8100000, 3},  {h.start_ns + 8600000, 0},    // 0.5 ms: between samples
                 {h.start_ns + 12000000, 6}, {h.start_ns + 14000000, 0}};  // 2 ms
    const struct {
        const char *name;
        // By position: the rate in Hz, the delay in ns, the clock's error in ppm, the stuck bit
        // (-1 for none) and the level it is stuck at.
        tarvik::recording::Amplifier a;
        // Both ends of the 20 ms are sampled, hence 21 digits at 1000 Hz and 11 at 500 Hz. In the
        // first row 5 holds at 2 and 3 ms and is gone at 4, and the 3 from 8.1 to 8.6 ms falls
        // between two samples. D0 stuck high makes 0 read 1 and 6 read 7; D2 stuck low makes 5
        // read 1.
        std::string expected;  // a sample each ms, as a digit
    } rows[] = {
        {"1000 Hz", {1000, 0, 0, -1, false}, "005500000000660000000"},
        {"a delay of 3 ms", {1000, 3e6, 0, -1, false}, "000005500000000660000"},
        {"D2 stuck low", {1000, 0, 0, 2, false}, "001100000000220000000"},
        {"D0 stuck high", {1000, 0, 0, 0, true}, "115511111111771111111"},
        {"500 Hz", {500, 0, 0, -1, false}, "05000060000"},
    };
    for (const auto &row : rows) {
        const std::vector<std::uint8_t> s = tarvik::recording::sample_lines(h, row.a);
        std::string got;
        // One digit per sample works as long as values stay below 10; the highest here is 7.
        for (std::uint8_t v : s) got += static_cast<char>('0' + v);
        EXPECT_EQ(row.expected, got) << row.name;
    }
    // A fast clock: 1 % more samples over the same span.
    const tarvik::recording::Amplifier fast = {1000, 0, 10000, -1, false};
    // Over 20 ms one percent is a fifth of a sample, so the count is still 21.
    EXPECT_EQ(21u, tarvik::recording::sample_lines(h, fast).size());
    h.end_ns = h.start_ns + 1000000000;
    // Over 1 s it shows: 1000 * 1.01 = 1010 intervals, and one sample more for the start.
    EXPECT_EQ(1011u, tarvik::recording::sample_lines(h, fast).size());
}

// What sim record writes reads back through the readers as the codes sampled.
TEST(SimRecord, ItsFilesReadBackAsTheirCodes) {
    // One value per sample at 1000 Hz, so 2500 of them are 2.5 s and an index is a time in
    // milliseconds.
    std::vector<std::uint8_t> samples(2500, 0);
    for (unsigned k = 100; k < 110; ++k) samples[k] = 5;
    for (unsigned k = 1200; k < 1202; ++k) samples[k] = 200;
    samples[2499] = 7;  // still on at the end
    Folder d;
    const auto sink = [&d](const std::string &name) {
        // name is captured by value because this callback outlives the call that made it; d is
        // captured by reference so that the bytes end up in the Folder the test reads from.
        return [&d, name](const char *b, std::size_t n) {
            // Appends, since a writer may hand over its file in several pieces.
            d.files[name].append(b, n);
            return true;
        };
    };
    ASSERT_EQ("", tarvik::recording::write_brainvision("dry", samples, 1000, 42000000000ull, sink("dry.vhdr"),
                                                       sink("dry.vmrk"), sink("dry.eeg")));
    // 2500 samples of 2 bytes for the one channel.
    EXPECT_EQ(5000u, d.files["dry.eeg"].size());
    Recording r;
    ASSERT_EQ("", d.open("dry.vhdr", &r));
    // The third code is still on when the recording ends. It must be counted although it has no
    // end.
    ASSERT_EQ(3u, r.codes.size());
    EXPECT_EQ(100000000u, r.codes[0].onset_ns);
    EXPECT_EQ(5u, r.codes[0].value);
    EXPECT_EQ(1200000000u, r.codes[1].onset_ns);
    EXPECT_EQ(200u, r.codes[1].value);
    EXPECT_TRUE(r.trace_origin_known);
    // The start of the recording on the sender's clock, 42 s, travels in the files themselves. It
    // is what allows match to give absolute latencies afterwards.
    EXPECT_EQ(42000000000ull, r.trace_origin_ns);
    ASSERT_EQ("", tarvik::recording::write_bdf(samples, 1000, 42000000000ull, sink("dry.bdf")));
    // A header for two signals is 768 bytes, and each of the 1000 samples a record takes 2 signals
    // * 3 bytes. The 2500 samples fill two and a half records, so the third has to be filled up.
    EXPECT_EQ(768u + 3 * 1000 * 6, d.files["dry.bdf"].size());  // three records of one second
    std::string error;
    const auto changes = replay("dry.bdf", d.files["dry.bdf"], {}, &error);
    ASSERT_EQ("", error);
    // There is no return to 0 after the 7 at 2.499 s: filling up with zeros would have shown an
    // end at 2.5 s that the samples do not contain.
    EXPECT_EQ((std::vector<std::pair<std::uint64_t, unsigned>>{
                  {0, 0}, {100000000, 5}, {110000000, 0}, {1200000000, 200}, {1202000000, 0}, {2499000000, 7}}),
              changes);  // the last record filled with the last value
    // Opened once more because replay keeps its Recording to itself, and the origin is read from
    // there.
    Recording b;
    ASSERT_EQ("", d.open("dry.bdf", &b));
    EXPECT_TRUE(b.trace_origin_known);
    EXPECT_EQ(42000000000ull, b.trace_origin_ns);
}

}  // namespace
