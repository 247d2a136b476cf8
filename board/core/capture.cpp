#include "capture.h"

#include <cstdio>

namespace board {

namespace {

using tarvik::lines::kLines;
using tarvik::lines::Line;
using tarvik::lines::Register;

bool is_data_line(const Line &l) { return l.reg == Register::kData; }

// The data lines' value as pins (bit n - 1 for pin n): D(n) is on pin n + 2.
std::uint32_t data_pins(unsigned value) {
    std::uint32_t pins = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((value >> bit & 1u) != 0) pins |= 1u << (bit + 1);
    }
    return pins;
}

// A sample of `pins`, known or not, at `t`.
Sample sample_of(std::uint64_t t, std::uint32_t pins, bool known) {
    Registers rest;
    rest.valid = known;
    Sample s;
    s.time_ns = t > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(t);
    s.registers = registers_from_pins(pins, rest);
    return s;
}

// The lines of `lines` (bit i: line i of the table) by name, in pin order.
std::vector<std::string> names_of(std::uint32_t lines) {
    std::vector<std::string> out;
    for (int pin = 1; pin <= kLineCount; ++pin) {
        const Line *l = line_on_pin(pin);
        if (l != nullptr && (lines >> (l - kLines) & 1u) != 0) out.push_back(l->name);
    }
    return out;
}

const std::string kTooMany =
    "it holds more than " + std::to_string(kMostCaptureChanges) + " changes, more than the board keeps";

}  // namespace

Capture read_capture(const tarvik::sim::ByteSource &source, const std::vector<std::string> &bits) {
    Capture c;
    // The further lines, by name: each the index of its line in the table.
    tarvik::sim::VcdLines lines;
    lines.bits = bits;
    std::vector<int> line_of_also;
    for (int i = 0; i < kLineCount; ++i) {
        if (is_data_line(kLines[i])) continue;
        lines.also.push_back(kLines[i].name);
        line_of_also.push_back(i);
    }
    std::vector<Sample> samples;
    std::vector<std::uint32_t> known_of;  // each sample's further lines known, judged once the file says which it has
    bool too_many = false;
    tarvik::sim::VcdHistory history;
    history.every = [&](std::uint64_t t, std::uint8_t value, std::uint8_t known8, std::uint32_t levels,
                        std::uint32_t known) {
        if (samples.size() >= kMostCaptureChanges) {
            too_many = true;
            return;
        }
        // The levels as pins, taken into the registers as a program reads them.
        std::uint32_t pins = data_pins(value);
        for (std::size_t i = 0; i < line_of_also.size(); ++i) {
            if ((levels >> i & 1u) != 0) pins |= 1u << (kLines[line_of_also[i]].pin - 1);
        }
        samples.push_back(sample_of(t, pins, known8 == 0xFF));
        known_of.push_back(known);
    };
    const tarvik::sim::VcdResult r = tarvik::sim::read_vcd_lines(source, lines, history);
    if (!r.error.empty()) {
        c.error = r.error;
        return c;
    }
    if (too_many || samples.empty()) {
        c.error = too_many ? kTooMany : "it holds no value of its lines";
        return c;
    }
    c.signals = r.signals;
    // A line the file has but never gives a level (x throughout, as a
    // dump writes a line it never saw) is not in it either.
    std::uint32_t ever_known = 0;
    for (const std::uint32_t k : known_of) ever_known |= k;
    const std::uint32_t held = r.also_found & ever_known;
    std::uint32_t unseen = 0;
    for (std::size_t i = 0; i < line_of_also.size(); ++i) {
        if ((held >> i & 1u) == 0) unseen |= 1u << line_of_also[i];
    }
    c.unseen = names_of(unseen);
    c.history.reset(new History(samples.size() + 1));
    c.history->set_unseen_lines(unseen);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Every line the file has must be known for the moment to be: one x
        // among them makes it unknown, as a port's unknown samples are.
        if (samples[i].registers.valid && (known_of[i] & held) == held) {
            c.history->push(samples[i], true);
        } else {
            c.history->push_unknown(samples[i].time_ns);
        }
    }
    c.changes = samples.size();
    c.first_ns = samples.front().time_ns;
    c.end_ns = r.end_ns > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(r.end_ns);
    return c;
}

Capture read_recording_capture(const tarvik::recording::File &file, const tarvik::recording::Recording &r) {
    Capture c;
    std::vector<Sample> samples;
    bool too_many = false;
    std::uint64_t end = 0;
    const std::string error = tarvik::recording::replay_levels(file, r, 0, [&](std::uint64_t t, unsigned value) {
        if (samples.size() >= kMostCaptureChanges) {
            too_many = true;
            return;
        }
        const Sample s = sample_of(t, data_pins(value), true);
        // Changes at one time: the last holds (a mark that ends where the
        // next begins).
        if (!samples.empty() && samples.back().time_ns == s.time_ns) samples.pop_back();
        samples.push_back(s);
    }, &end);
    if (!error.empty()) {
        c.error = error;
        return c;
    }
    if (too_many || samples.empty()) {
        c.error = too_many ? kTooMany : "it holds no value of its trigger lines";
        return c;
    }
    std::uint32_t unseen = 0;
    for (int i = 0; i < kLineCount; ++i) {
        if (!is_data_line(kLines[i])) unseen |= 1u << i;
    }
    c.unseen = names_of(unseen);
    c.signals = r.what;
    c.history.reset(new History(samples.size() + 1));
    c.history->set_unseen_lines(unseen);
    for (const Sample &s : samples) c.history->push(s, true);
    c.changes = samples.size();
    c.first_ns = 0;
    c.end_ns = end > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(end);
    if (c.end_ns <= samples.back().time_ns) c.end_ns = samples.back().time_ns;
    return c;
}

std::string capture_line(const std::string &name, const Capture &c) {
    char text[160];
    std::snprintf(text, sizeof text, "%llu changes over %.6f s",
                  static_cast<unsigned long long>(c.changes), static_cast<double>(c.end_ns - c.first_ns) / 1e9);
    std::string out = "capture '" + name + "': " + text;
    if (c.unseen.size() == 1) {
        out += "; " + c.unseen[0] + " is not in it (grey: unknown)";
    } else if (!c.unseen.empty()) {
        out += "; " + std::to_string(c.unseen.size()) + " lines are not in it (grey: unknown)";
    }
    return out;
}

}  // namespace board
