#include "shared_state.h"

#include <cstddef>

#include <cstring>

namespace tarvik {
namespace sim {

namespace {

bool claimed_by_port(const SharedState &s, std::uint16_t port) {
    return static_cast<std::uint16_t>(port - s.port.base) <= 2;
}

// A store that a process killed right after it cannot have left undone,
// nor made before the stores written above it.
template <typename T>
void publish(T *where, T value) {
    __atomic_store_n(where, value, __ATOMIC_RELEASE);
}

// A store made before every store written below it: a process killed
// after any of those has made this one too.
template <typename T>
void withdraw(T *where, T value) {
    __atomic_store_n(where, value, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
}

void record(SharedState *s, TraceRecord::Kind kind, std::uint16_t port, std::uint8_t value,
            std::uint64_t time_ns, std::uint32_t pid) {
    const std::uint64_t index = s->trace_written;
    TraceRecord &r = s->trace[index % SharedState::kTraceCapacity];
    const bool evicts = index >= SharedState::kTraceCapacity &&
                        index - SharedState::kTraceCapacity >= s->trace_first &&
                        r.sequence == index - SharedState::kTraceCapacity + 1;
    const std::uint32_t evicted_pins = r.pins;
    const std::uint8_t evicted_data = r.data;
    // The slot is given up before the start moves past it: a writer killed
    // between the two leaves the oldest record torn (left out and counted),
    // never a start that already holds the levels of a record still shown.
    withdraw(&r.sequence, std::uint64_t(0));
    if (evicts) {
        // The oldest record goes: what it left becomes the starting point.
        s->trace_start_pins = evicted_pins;
        s->trace_start_data = evicted_data;
    }
    r.time_ns = time_ns;
    r.pid = pid;
    r.port = port;
    r.value = value;
    r.kind = kind;
    r.pins = pin_levels(*s);
    r.data = s->port.data;
    r.reserved[0] = r.reserved[1] = r.reserved[2] = 0;
    publish(&r.sequence, index + 1);
    publish(&s->trace_written, index + 1);
}

}  // namespace

void touch_trace_ahead(SharedState *s, std::uint64_t records) {
    const std::uint64_t from = __atomic_load_n(&s->trace_written, __ATOMIC_RELAXED);
    // Half a page apart, so that every page is met whatever the ring's
    // offset in it.
    const std::uint64_t step = 2048 / sizeof(TraceRecord);
    for (std::uint64_t k = 0; k < records; k += step) {
        __atomic_fetch_add(&s->trace[(from + k) % SharedState::kTraceCapacity].sequence, 0, __ATOMIC_RELAXED);
    }
}

void reset(SharedState *s) {
    s->magic = SharedState::kMagic;
    s->version = SharedState::kVersion;
    s->size = sizeof(SharedState);
    s->driver_present = 1;
    s->reads = 0;
    s->record_reads = 0;
    s->boot_reported_s = 0;
    s->port = ParallelPort::power_on(0x378);
    std::memset(s->answer, 0, sizeof s->answer);
    std::memset(s->answer_set, 0, sizeof s->answer_set);
    // No slot keeps a record of before: a count set wrongly can then never
    // bring one back as if it were new.
    std::memset(s->trace, 0, sizeof s->trace);
    s->trace_written = 0;
    s->boot_ms = 0;
    s->clock_start_ns = 0;
    clear_trace(s);
}

bool same_boot(const BootMark &recorded, const BootMark &now) {
    const std::uint64_t apart = recorded.estimate_ms > now.estimate_ms ? recorded.estimate_ms - now.estimate_ms
                                                                       : now.estimate_ms - recorded.estimate_ms;
    if (recorded.reported_s != 0 && now.reported_s != 0) {
        const std::uint32_t reported_apart = recorded.reported_s - now.reported_s;
        if (reported_apart <= 1 || reported_apart >= 0xFFFFFFFFu) return true;  // to the second
        return apart <= kSameCounterToleranceMs;
    }
    return apart <= kBootToleranceMs;
}

std::string take_up(SharedState *s, const BootMark &boot, std::uint64_t now_ns) {
    std::string why;
    if (s->boot_ms != 0) {
        const std::uint64_t capacity = SharedState::kTraceCapacity;
        const TraceRecord *newest = nullptr;
        if (s->trace_written > s->trace_first &&
            s->trace[(s->trace_written - 1) % capacity].sequence == s->trace_written) {
            newest = &s->trace[(s->trace_written - 1) % capacity];
        }
        if (!same_boot(BootMark(s->boot_ms, s->boot_reported_s), boot)) {
            why = "it was taken up in another start of Windows";
        } else if (s->clock_start_ns > now_ns || (newest != nullptr && newest->time_ns > now_ns)) {
            why = "its times are later than now: the performance counter started again, in another start of Windows";
        } else {
            return "";
        }
        clear_trace(s);
    }
    s->boot_ms = boot.estimate_ms;
    s->boot_reported_s = boot.reported_s;
    s->clock_start_ns = now_ns;
    return why;
}

bool is_blank(const SharedState &s) {
    return s.magic == 0 && s.version == 0 && s.size == 0 && s.trace_written == 0 && s.trace_first == 0;
}

std::string check_shared_state(const SharedState &s) {
    if (s.magic != SharedState::kMagic) return "it does not start with the simulated PC's mark";
    if (s.version != SharedState::kVersion) {
        return "its layout is version " + std::to_string(s.version) + ", and this program's is " +
               std::to_string(SharedState::kVersion);
    }
    if (s.size != sizeof(SharedState)) {
        return "its layout is " + std::to_string(s.size) + " bytes, and this program's " +
               std::to_string(sizeof(SharedState));
    }
    // Every field the code reads, as the bytes it holds: a bool is read as a
    // byte first, since a bool of any other value than 0 or 1 is no bool.
    if (s.driver_present > 1) return "its field driver_present holds " + std::to_string(s.driver_present) + ", not 0 or 1";
    if (s.record_reads > 1) return "its field record_reads holds " + std::to_string(s.record_reads) + ", not 0 or 1";
    const unsigned char *port = reinterpret_cast<const unsigned char *>(&s.port);
    const auto byte_at = [port](std::size_t offset) { return static_cast<unsigned>(port[offset]); };
    if (byte_at(offsetof(ParallelPort::State, plugged)) > 1) {
        return "its field plugged holds " + std::to_string(byte_at(offsetof(ParallelPort::State, plugged))) + ", not 0 or 1";
    }
    for (std::size_t i = 0; i < s.port.broken.size(); ++i) {
        const unsigned b = byte_at(offsetof(ParallelPort::State, broken) + i);
        if (b > 1) return "its field broken[" + std::to_string(i) + "] holds " + std::to_string(b) + ", not 0 or 1";
    }
    for (std::size_t pin = 0; pin < s.port.driven.size(); ++pin) {
        const int d = s.port.driven[pin];
        const bool input = ParallelPort::is_input(static_cast<int>(pin));
        if (d < -1 || d > 1 || (!input && d != -1)) {
            return "its field driven[" + std::to_string(pin) + "] holds " + std::to_string(d) + ", where " +
                   (input ? "-1 (released), 0 or 1" : "only -1 (no device drives an output)") + " can be";
        }
    }
    for (std::size_t i = 0; i < s.port.input_of.size(); ++i) {
        const int in = s.port.input_of[i];
        bool plug_input = false;
        for (const ParallelPort::Wire &w : ParallelPort::kLoopbackPlug) plug_input = plug_input || w.input_pin == in;
        if (!plug_input) {
            return "its field input_of[" + std::to_string(i) + "] holds " + std::to_string(in) +
                   ", which is no input pin of the plug";
        }
    }
    if (s.trace_start_pins >> ParallelPort::kLastPin != 0) {
        return "its field trace_start_pins holds " + std::to_string(s.trace_start_pins) + ", more than 17 pins";
    }
    // Far past anything a session writes (2^48 records at one per
    // nanosecond take three days), so that no counter can wrap.
    const std::uint64_t limit = std::uint64_t(1) << 48;
    if (s.trace_written > limit) return "its counter trace_written is out of range (" + std::to_string(s.trace_written) + ")";
    if (s.reads > limit) return "its counter reads is out of range (" + std::to_string(s.reads) + ")";
    if (s.trace_first > s.trace_written) {
        return "its counters are out of range (the trace starts at record " + std::to_string(s.trace_first) +
               " of " + std::to_string(s.trace_written) + ")";
    }
    return "";
}

std::uint32_t pin_levels(const SharedState &s) {
    const ParallelPort port(s.port);
    std::uint32_t pins = 0;
    for (int pin = ParallelPort::kFirstPin; pin <= ParallelPort::kLastPin; ++pin) {
        if (port.pin(pin)) pins |= 1u << (pin - 1);
    }
    return pins;
}

std::uint8_t port_in(SharedState *s, std::uint16_t port, std::uint64_t time_ns, std::uint32_t pid) {
    std::uint8_t value = 0xFF;
    if (claimed_by_port(*s, port)) {
        ParallelPort p(s->port);
        value = p.read(port);
    } else if (s->answer_set[port / 8] & (1u << (port % 8))) {
        value = s->answer[port];
    }
    // Every read is counted; a bench that asked for them gets it recorded too.
    publish(&s->reads, s->reads + 1);
    if (s->record_reads) record(s, TraceRecord::kIn, port, value, time_ns, pid);
    return value;
}

void port_out(SharedState *s, std::uint16_t port, std::uint8_t value, std::uint64_t time_ns,
              std::uint32_t pid) {
    if (claimed_by_port(*s, port)) {
        ParallelPort p(s->port);
        p.write(port, value);
        s->port = p.state();
    }
    record(s, TraceRecord::kOut, port, value, time_ns, pid);
}

void drive_pin(SharedState *s, int pin, int level, std::uint64_t time_ns, std::uint32_t pid) {
    ParallelPort p(s->port);
    if (level < 0) {
        p.release(pin);
    } else {
        p.drive(pin, level != 0);
    }
    s->port = p.state();
    record(s, TraceRecord::kPins, 0, 0, time_ns, pid);
}

void set_plug(SharedState *s, bool loopback, std::uint64_t time_ns, std::uint32_t pid) {
    ParallelPort p(s->port);
    p.plug_loopback(loopback);
    s->port = p.state();
    record(s, TraceRecord::kPins, 0, 0, time_ns, pid);
}

void set_base(SharedState *s, std::uint16_t base, std::uint64_t time_ns, std::uint32_t pid) {
    s->port.base = base;
    record(s, TraceRecord::kPins, 0, 0, time_ns, pid);
}

void set_answer(SharedState *s, std::uint16_t port, std::uint8_t value) {
    s->answer[port] = value;
    s->answer_set[port / 8] = static_cast<std::uint8_t>(s->answer_set[port / 8] | (1u << (port % 8)));
}

Trace read_trace(const SharedState &s, std::uint64_t now_ns) { return read_trace_from(s, s.trace_first, now_ns); }

Trace read_trace_from(const SharedState &s, std::uint64_t from, std::uint64_t now_ns) {
    Trace t;
    t.start_pins = s.trace_start_pins;
    t.start_data = s.trace_start_data;
    const std::uint64_t capacity = SharedState::kTraceCapacity;
    const std::uint64_t in_ring = s.trace_written > capacity ? s.trace_written - capacity : 0;
    if (from > s.trace_written) from = s.trace_written;
    const std::uint64_t first = from > in_ring ? from : in_ring;
    t.dropped = first - from;
    t.end = s.trace_written;
    t.reads = s.reads;
    t.records.reserve(static_cast<std::size_t>(s.trace_written - first));
    std::uint64_t latest = s.clock_start_ns;
    for (std::uint64_t i = first; i < s.trace_written; ++i) {
        const TraceRecord &r = s.trace[i % capacity];
        if (r.sequence != i + 1) {
            ++t.torn;  // its writer ended before it was whole
            continue;
        }
        // Every record's time is taken under the lock, so the trace's times
        // never go back, and none is before the time base or after now.
        if (r.time_ns < latest || r.time_ns > now_ns) {
            ++t.mistimed;
            continue;
        }
        latest = r.time_ns;
        t.records.push_back(r);
    }
    // A writer ended in the middle of a record leaves it torn only where it
    // gave up the oldest record of a full ring, and the next writer fills
    // the same slot: more than one torn, or one in a ring not yet full, is a
    // count of records that were never written.
    if (t.torn > 1 || (t.torn == 1 && s.trace_written <= capacity)) {
        t.counter_problem = "trace_written is " + std::to_string(s.trace_written) + ", but " +
                            std::to_string(t.torn) + " of the slots it counts hold no whole record";
    }
    // A count set lower than the records written hides the newest: the slot
    // after the last one counted then holds the next record, whole.
    const TraceRecord &next = s.trace[s.trace_written % capacity];
    if (t.counter_problem.empty() && next.sequence == s.trace_written + 1) {
        t.counter_problem = "trace_written is " + std::to_string(s.trace_written) + ", but the ring holds record " +
                            std::to_string(next.sequence) + " after it";
    }
    return t;
}

void clear_trace(SharedState *s) {
    s->trace_first = s->trace_written;
    s->trace_start_pins = pin_levels(*s);
    s->trace_start_data = s->port.data;
}

void clear_trace_until(SharedState *s, std::uint64_t end) {
    if (end >= s->trace_written) {
        clear_trace(s);
        return;
    }
    if (end <= s->trace_first) return;
    const std::uint64_t capacity = SharedState::kTraceCapacity;
    if (s->trace_written - end < capacity && s->trace[(end - 1) % capacity].sequence == end) {
        // The last cleared record is still in the ring: the start is what it left.
        const TraceRecord &last = s->trace[(end - 1) % capacity];
        s->trace_start_pins = last.pins;
        s->trace_start_data = last.data;
    }
    s->trace_first = end;
}

}  // namespace sim
}  // namespace tarvik
