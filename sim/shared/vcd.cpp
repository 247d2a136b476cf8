#include "vcd.h"

#include "lines/lines.h"

namespace tarvik {
namespace sim {

const char kVcdClosingMark[] = "$comment end of dump $end\n";

std::vector<VcdWire> line_wires() {
    std::vector<VcdWire> wires;
    for (const lines::Line &l : lines::kLines) wires.push_back({l.pin, l.name});
    return wires;
}

std::string trace_to_vcd(const Trace &trace, const std::vector<VcdWire> &wires,
                         const std::string &version, const std::string &comment) {
    // The header names the dump's last time stamp (in $version, which
    // converters such as fst2vcd keep, where they drop comments), once the
    // body below has found it.
    std::string out = "$version " + version + " (ends at #@END@) $end\n";
    if (!comment.empty()) out += "$comment " + comment + " $end\n";
    if (trace.dropped > 0) {
        out += "$comment the trace ring dropped " + std::to_string(trace.dropped) +
               " older records $end\n";
    }
    out += "$timescale 1 us $end\n$scope module parallel_port $end\n";
    // One signal per pin wire, then the data register's eight bits, most
    // significant first: GTKWave gathers "data [7]" ... "data [0]" into one
    // vector in the order they are declared, so this order reads as the
    // byte.  Each signal has a one-character identifier, from '!'.
    struct Signal {
        std::string id;
        bool from_pins;
        unsigned bit;  // pin - 1, or the data register's bit
    };
    std::vector<Signal> signals;
    for (const VcdWire &w : wires) {
        signals.push_back({std::string(1, static_cast<char>('!' + signals.size())), true,
                           static_cast<unsigned>(w.pin - 1)});
        out += "$var wire 1 " + signals.back().id + " " + w.name + " $end\n";
    }
    for (unsigned bit = 8; bit-- > 0;) {
        signals.push_back({std::string(1, static_cast<char>('!' + signals.size())), false, bit});
        out += "$var wire 1 " + signals.back().id + " data [" + std::to_string(bit) + "] $end\n";
    }
    out += "$upscope $end\n$enddefinitions $end\n";
    // The starting values are the pins before the first record, so that
    // the first access that changes a pin shows as an edge.
    const auto level = [](const Signal &s, std::uint32_t pins, std::uint8_t data) {
        return s.from_pins ? (pins >> s.bit) & 1u : (data >> s.bit) & 1u;
    };
    // A pin never seen is x throughout; the data register's bit n is D(n)'s,
    // pin n + 2.
    const auto unseen = [&trace](const Signal &s) {
        return ((trace.unseen_pins >> (s.from_pins ? s.bit : s.bit + 1)) & 1u) != 0;
    };
    std::uint32_t pins = trace.start_pins;
    std::uint8_t data = trace.start_data;
    // Where the first record is an unknown stretch (a sampled history that
    // begins where no port answers), the lines were never seen: x from #0.
    const bool unknown_at_start = !trace.records.empty() && trace.records.front().kind == TraceRecord::kUnknown;
    out += "#0\n$dumpvars\n";
    for (const Signal &s : signals) {
        out += (unknown_at_start || unseen(s) ? "x" : level(s, pins, data) ? "1" : "0") + s.id + "\n";
    }
    out += "$end\n";
    const auto ending_at = [&out](std::uint64_t end_us, bool stamp) {
        const std::size_t at = out.find("@END@");
        return out.replace(at, 5, std::to_string(end_us)) + (stamp ? "#" + std::to_string(end_us) + "\n" : "") +
               kVcdClosingMark;
    };
    if (trace.records.empty()) return ending_at(0, false);  // its last time stamp is the #0 above

    // Every record at its own time, rounded down to the microsecond from one
    // origin, a microsecond before the first record (so that the values
    // before it, $dumpvars at #0, are seen): two edges t apart are whole
    // microseconds apart either side of t, never a microsecond nearer,
    // whatever came between.  Records of one microsecond share its time
    // stamp, in their order (a code shorter than that may not show).
    // Microseconds, not finer: a reader that samples a dump at its
    // timescale (sigrok, PulseView) would make a billion samples a second.
    const std::uint64_t first_ns = trace.records.front().time_ns;
    const std::uint64_t origin_ns = first_ns >= 1000 ? first_ns - 1000 : 0;
    std::uint64_t last_stamp = 0;
    bool known = !unknown_at_start;
    for (const TraceRecord &r : trace.records) {
        const bool unknown = r.kind == TraceRecord::kUnknown;
        if (unknown ? !known : (known && r.pins == pins && r.data == data)) continue;
        std::uint64_t at = (r.time_ns - origin_ns) / 1000;
        if (at < last_stamp) at = last_stamp;  // (a trace's times never go back)
        if (at != last_stamp || last_stamp == 0) {
            if (at == 0) at = 1;  // after $dumpvars
            out += "#" + std::to_string(at) + "\n";
        }
        for (const Signal &s : signals) {
            if (unseen(s)) continue;  // x from #0 on
            if (unknown) {
                out += "x" + s.id + "\n";
            } else if (!known || level(s, r.pins, r.data) != level(s, pins, data)) {
                out += (level(s, r.pins, r.data) ? "1" : "0") + s.id + "\n";
            }
        }
        known = !unknown;
        if (!unknown) {
            pins = r.pins;
            data = r.data;
        }
        last_stamp = at;
    }
    // The dump closes at the trace's last record, and in any case after the
    // last change, so that readers which show the levels between timestamps
    // (sigrok) also show the last change.
    const std::uint64_t end = (trace.records.back().time_ns - origin_ns) / 1000;
    return ending_at(end > last_stamp ? end : last_stamp + 1, true);
}

}  // namespace sim
}  // namespace tarvik
