/*
 * Samples the history of the data lines as an amplifier with its own clock would, then writes the
 * samples as BrainVision or BDF. sample_lines produces one byte per sample, the form both writers
 * take. The writers hand their bytes to sinks in file order and stop at the first one that
 * refuses, so output sent earlier may already be written when an error is returned.
 */
#include "write.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarvik {
namespace recording {

std::vector<std::uint8_t> sample_lines(const LineHistory &h, const Amplifier &a) {
    std::vector<std::uint8_t> out;
    if (a.rate_hz <= 0 || h.end_ns < h.start_ns) return out;
    // A fast clock samples closer together: 1000 Hz with 100 ppm of drift steps about 999900 ns,
    // not 1000000.
    const double step = 1e9 / a.rate_hz / (1 + a.drift_ppm * 1e-6);  // on the lines' clock
    const double span = static_cast<double>(h.end_ns - h.start_ns);
    // The added one is the sample at the start itself: 10 ms at 1000 Hz gives 11 samples.
    const std::uint64_t count = static_cast<std::uint64_t>(std::floor(span / step)) + 1;
    out.reserve(static_cast<std::size_t>(count));
    std::size_t next = 0;
    std::uint8_t value = h.start_value;
    for (std::uint64_t k = 0; k < count; ++k) {
        // Held as a double because the delay can take it below zero, where an unsigned time would
        // wrap; before the first change start_value applies.
        const double at = static_cast<double>(h.start_ns) + static_cast<double>(k) * step - a.delay_ns;
        // next only moves forward, so changes must be in time order. Several changes between two
        // samples leave just the last, so a short pulse can go unseen.
        while (next < h.changes.size() && static_cast<double>(h.changes[next].first) <= at)
            value = h.changes[next++].second;
        std::uint8_t v = value;
        if (a.stuck_bit >= 0) {
            // stuck_bit must be 0 to 7. With bit 0 held high, 0 is sampled as 1 and 4 as 5.
            const std::uint8_t bit = static_cast<std::uint8_t>(1u << a.stuck_bit);
            v = a.stuck_high ? static_cast<std::uint8_t>(v | bit) : static_cast<std::uint8_t>(v & ~bit);
        }
        out.push_back(v);
    }
    return out;
}

namespace {

bool put(const Sink &sink, const std::string &text) {
    return sink(text.data(), text.size());
}

std::string origin_line(std::uint64_t origin_ns, const char *where) {
    return std::string("; tarvik sim record: the first ") + where + " is at the simulated trace's time " +
           std::to_string(origin_ns) + " ns\r\n";
}

// A header field of `width` characters, space-padded (never cut: a value
// that does not fit is a fault of the caller).
std::string field(const std::string &text, std::size_t width) {
    // The result is exactly `width` characters long, which the header's fixed offsets depend on.
    std::string f = text.substr(0, width);
    f.resize(width, ' ');
    return f;
}

}  // namespace

std::string write_brainvision(const std::string &stem, const std::vector<std::uint8_t> &samples, double rate_hz,
                              std::uint64_t origin_ns, const Sink &vhdr, const Sink &vmrk, const Sink &eeg) {
    char interval[48];
    std::snprintf(interval, sizeof interval, "%.6f", 1e6 / rate_hz);
    // Trimming zeros stops at the point, so "1000.000000" ends as "1000" and "1953.125000" as
    // "1953.125".
    std::string trimmed = interval;
    while (trimmed.back() == '0') trimmed.pop_back();
    if (trimmed.back() == '.') trimmed.pop_back();
    const std::string header =
        "Brain Vision Data Exchange Header File Version 1.0\r\n"
        "; Written by tarvik sim record: the simulated port's data lines as an amplifier samples them\r\n" +
        origin_line(origin_ns, "data point") + "\r\n[Common Infos]\r\nCodepage=UTF-8\r\nDataFile=" + stem +
        ".eeg\r\nMarkerFile=" + stem +
        ".vmrk\r\nDataFormat=BINARY\r\nDataOrientation=MULTIPLEXED\r\nNumberOfChannels=1\r\n"
        "; Sampling interval in microseconds\r\nSamplingInterval=" +
        trimmed +
        "\r\n\r\n[Binary Infos]\r\nBinaryFormat=INT_16\r\n\r\n[Channel Infos]\r\n"
        "; Each entry: Ch<Channel number>=<Name>,<Reference channel name>,<Resolution in \"Unit\">,<Unit>\r\n"
        "Ch1=EEG,,1,\xC2\xB5V\r\n";
    if (!put(vhdr, header)) return "the header could not be written";
    std::string markers = "Brain Vision Data Exchange Marker File, Version 1.0\r\n" +
                          origin_line(origin_ns, "data point") +
                          "\r\n[Common Infos]\r\nCodepage=UTF-8\r\nDataFile=" + stem +
                          ".eeg\r\n\r\n[Marker Infos]\r\n"
                          "; Each entry: Mk<Marker number>=<Type>,<Description>,<Position in data points>,\r\n"
                          "; <Size in data points>, <Channel number (0 = marker is related to all channels)>\r\n"
                          "Mk1=New Segment,,1,1,0\r\n";
    unsigned number = 1;
    std::uint8_t last = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // last starts at 0, so lines already set at the first sample get a marker. Samples 0, 5,
        // 5, 7, 0 give Mk2 with S  5 at data point 2 and Mk3 with S  7 at data point 4. The return
        // to 0 gives no marker but updates last, so the same code sent again is marked again.
        if (samples[k] != last && samples[k] != 0) {
            char row[80];
            std::snprintf(row, sizeof row, "Mk%u=Stimulus,S%3u,%llu,1,0\r\n", ++number,
                          static_cast<unsigned>(samples[k]), static_cast<unsigned long long>(k + 1));
            markers += row;
        }
        last = samples[k];
    }
    if (!put(vmrk, markers)) return "the marker file could not be written";
    const std::vector<char> zeros(65536, 0);
    // Two bytes per INT_16 sample: 100000 samples go out as three blocks of 65536 bytes and one of
    // 3392.
    std::uint64_t left = samples.size() * 2ull;
    while (left > 0) {
        const std::size_t n = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
        if (!eeg(zeros.data(), n)) return "the data file could not be written";
        left -= n;
    }
    return "";
}

std::string write_bdf(const std::vector<std::uint8_t> &samples, unsigned rate_hz, std::uint64_t origin_ns,
                      const Sink &bdf) {
    if (rate_hz == 0) return "the rate is 0";
    // Rounded up to whole records: 2500 samples at 1000 Hz need 3. With no samples, one record of
    // zeros is written.
    const std::uint64_t records = samples.empty() ? 1 : (samples.size() + rate_hz - 1) / rate_hz;
    std::string h;
    h += "\xFF"
         "BIOSEMI";
    h += field("X X X X", 80);
    h += field("tarvik sim record: first sample at trace time " + std::to_string(origin_ns) + " ns", 80);
    h += "01.01.00"
         "00.00.00";
    // The header's own length: 256 bytes of general fields plus 256 for each of the two channels.
    h += field("768", 8);
    h += field("24BIT", 44);
    h += field(std::to_string(records), 8);
    h += field("1", 8);
    h += field("2", 4);
    const char *labels[2] = {"EEG", "Status"};
    // From here each field is written for both channels before the next field starts, as the EDF
    // layout requires.
    for (const char *l : labels) h += field(l, 16);
    for (int i = 0; i < 2; ++i) h += field("", 80);
    h += field("uV", 8) + field("Boolean", 8);
    // Physical and digital limits are equal, the ends of a signed 24-bit range, so values need no
    // scaling.
    for (int i = 0; i < 2; ++i) h += field("-8388608", 8);
    for (int i = 0; i < 2; ++i) h += field("8388607", 8);
    for (int i = 0; i < 2; ++i) h += field("-8388608", 8);
    for (int i = 0; i < 2; ++i) h += field("8388607", 8);
    for (int i = 0; i < 2; ++i) h += field("", 80);
    for (int i = 0; i < 2; ++i) h += field(std::to_string(rate_hz), 8);
    for (int i = 0; i < 2; ++i) h += field("", 32);
    if (h.size() != 768 || !put(bdf, h)) return "the header could not be written";
    std::vector<char> record(static_cast<std::size_t>(rate_hz) * 6, 0);
    for (std::uint64_t r = 0; r < records; ++r) {
        for (unsigned k = 0; k < rate_hz; ++k) {
            const std::uint64_t i = r * rate_hz + k;
            const std::uint8_t v =
                samples.empty() ? 0 : samples[i < samples.size() ? static_cast<std::size_t>(i) : samples.size() - 1];
            // The EEG half comes first and stays zero. At 1000 Hz, Status starts at byte 3000 and
            // its sample 2 at 3006.
            char *s = &record[static_cast<std::size_t>(rate_hz) * 3 + k * 3];
            // The code goes in the lowest byte, where replay_channel finds it with mask 0xFF and
            // shift 0.
            s[0] = static_cast<char>(v);
            s[1] = 0;
            s[2] = 0;
        }
        if (!bdf(record.data(), record.size())) return "data record " + std::to_string(r + 1) + " could not be written";
    }
    return "";
}

}  // namespace recording
}  // namespace tarvik
