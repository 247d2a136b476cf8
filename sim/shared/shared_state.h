// The simulated PC that every process of a session shares: one parallel
// port, the driver switch and the trace of every port access.  As on a
// PC, an I/O address with nothing behind it reads 0xFF and forgets what is
// written to it, so a program with the wrong base address sees what it
// would see on real hardware.  This file is the layout of the shared
// memory and the operations on it, as plain code that the host tests run;
// shared_pc.h maps it between processes and serialises access.
//
// Everything here is plain data at fixed offsets, of fixed widths and with
// explicit alignment: no pointers, nothing that depends on the process that
// mapped it or on its bitness, so that 32-bit and 64-bit programs share it.
// The layout has a version and a size, and a state whose layout or counters
// do not check out is never used (check_shared_state).
#ifndef TARVIK_SIM_SHARED_STATE_H
#define TARVIK_SIM_SHARED_STATE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "parallel_port.h"

namespace tarvik {
namespace sim {

// One entry of the trace.  `pins` and `data` are the parallel port after
// the access: bit n - 1 of `pins` is the level of pin n (1-17).
//
// A record is published only when it is whole: its writer first sets
// `sequence` to 0, fills it in, then sets `sequence` to its index in the
// trace plus one, and only then counts it.  A reader takes a slot only when
// its sequence is the one it expects; a slot whose writer was killed in the
// middle (the lock then passes on) is left out and counted as torn.
struct TraceRecord {
    // kPins: the device side changed; kUnknown (a sampled record only, never
    // the simulated PC's): nothing is known from here to the next record.
    enum Kind : std::uint8_t { kIn = 0, kOut = 1, kPins = 2, kUnknown = 3 };
    std::uint64_t time_ns;   // monotonic (the performance counter), in nanoseconds
    std::uint64_t sequence;  // index + 1 once whole; 0 while being written
    std::uint32_t pid;
    std::uint32_t pins;
    std::uint16_t port;
    std::uint8_t value;
    std::uint8_t kind;
    std::uint8_t data;
    std::uint8_t reserved[3];
};
static_assert(sizeof(TraceRecord) == 32, "fixed layout");
static_assert(sizeof(ParallelPort::State) == 34, "fixed layout");

struct SharedState {
    static constexpr std::uint32_t kMagic = 0x6B767254;  // "Trvk"
    static constexpr std::uint32_t kVersion = 4;
    static constexpr std::size_t kTraceCapacity = 1u << 17;  // 131072 records

    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t size;              // sizeof(SharedState) of the program that set it up
    std::uint32_t driver_present;    // 0 or 1
    // Reads change no pin: each is counted, and none recorded, so that they
    // never push the writes that the trace exists to keep out of the ring.
    // A test bench that checks the order of every access turns
    // `record_reads` on, and its reads are recorded as well as counted.
    std::uint64_t reads;
    std::uint32_t record_reads;      // 0 or 1
    // The start of Windows as Windows reports it, in seconds since 1601, its
    // low 32 bits (0: not known), beside boot_ms below (take_up).
    std::uint32_t boot_reported_s;
    ParallelPort::State port;
    std::uint8_t reserved_1[6];
    // Fixed answers that a test bench placed at ports no device claims
    // (a device that always reads this value); writes there are lost.
    std::uint8_t answer[65536];
    std::uint8_t answer_set[65536 / 8];
    std::uint64_t trace_written;     // records written since the last reset
    std::uint64_t trace_first;       // records before this one are cleared
    // The pins and data register as they were before the oldest record the
    // trace still holds: at the last clear or reset, or after the newest
    // record the ring dropped.  The trace's first change is an edge from here.
    std::uint32_t trace_start_pins;
    std::uint8_t trace_start_data;
    std::uint8_t reserved_2[3];
    // The start of Windows the state was taken up in, in milliseconds since
    // 1601 (the wall clock less the performance counter), and the
    // performance counter then: the time base of the records, none of
    // which is older.  0 until a process takes the state up (take_up).
    std::uint64_t boot_ms;
    std::uint64_t clock_start_ns;
    TraceRecord trace[kTraceCapacity];
};
// The same offsets in every build, 32-bit and 64-bit alike.
static_assert(offsetof(SharedState, reads) == 16 && offsetof(SharedState, port) == 32 &&
                  offsetof(SharedState, answer) == 72 && offsetof(SharedState, trace_written) == 73800 &&
                  offsetof(SharedState, trace_start_pins) == 73816 && offsetof(SharedState, boot_ms) == 73824 &&
                  offsetof(SharedState, trace) == 73840,
              "fixed layout");

// The power-on state: driver present, port at 0x378 with nothing attached,
// no fixed answers (every other port reads 0xFF), trace empty.
void reset(SharedState *s);
// Whether the memory was never set up (all zero, as new memory is).
bool is_blank(const SharedState &s);
// "" when the state can be used, else what is wrong with it, in words: a
// wrong magic, another layout version or size, a counter out of range.  A
// state that fails is reset, never used.
std::string check_shared_state(const SharedState &s);

// When this start of Windows began, as one process sees it: the estimate,
// the wall clock less the performance counter (ms since 1601), and the
// start as Windows reports it, which no setting of the wall clock moves
// (the low 32 bits of its seconds since 1601; 0 when it cannot be had).
struct BootMark {
    BootMark(std::uint64_t estimate = 0, std::uint32_t reported = 0) : estimate_ms(estimate), reported_s(reported) {}
    std::uint64_t estimate_ms;
    std::uint32_t reported_s;
};
// Whether two processes' marks are of the same start of Windows.  Where
// both know the reported start: the same start to the second is the same
// start, whatever the wall clock was set to; another reported start is
// another start of Windows, unless the estimates agree to
// kSameCounterToleranceMs (the counter ran on from the same origin: Wine
// reports the start of its server, which restarts between commands).
// Where either does not: estimates within kBootToleranceMs (the wall clock
// may be set between them, and the counter and the clock are read one
// after the other).  A restart within the tolerance is still told by the
// counter going back.
constexpr std::uint64_t kBootToleranceMs = 30000;
constexpr std::uint64_t kSameCounterToleranceMs = 2000;
bool same_boot(const BootMark &recorded, const BootMark &now);
// Takes the state up in this process, whose mark of the start of Windows is
// `boot`, at `now_ns` on the performance counter.  A state taken up in
// another start of Windows, or whose records are later than now, starts a
// new trace (the pins and the port keep their levels); the words say why,
// and are "" when the state was of this start.  A state just reset takes its
// time base from here.
std::string take_up(SharedState *s, const BootMark &boot, std::uint64_t now_ns);

// One byte-wide port access, as the simulated DLL makes it; a write is
// recorded in the trace with `time_ns` and `pid`, a read counted (and
// recorded, where record_reads is on).
std::uint8_t port_in(SharedState *s, std::uint16_t port, std::uint64_t time_ns, std::uint32_t pid);
void port_out(SharedState *s, std::uint16_t port, std::uint8_t value, std::uint64_t time_ns,
              std::uint32_t pid);

// The device side, as `tarvik sim` changes it; each change is traced as a
// kPins record, so the trace shows input edges too.
void drive_pin(SharedState *s, int pin, int level, std::uint64_t time_ns, std::uint32_t pid);  // level -1: release
void set_plug(SharedState *s, bool loopback, std::uint64_t time_ns, std::uint32_t pid);
void set_base(SharedState *s, std::uint16_t base, std::uint64_t time_ns, std::uint32_t pid);

// The 17 pin levels of the port now, bit n - 1 for pin n.
std::uint32_t pin_levels(const SharedState &s);

// Places a fixed answer at `port` (for test benches): reads there give
// `value` until the next reset.
void set_answer(SharedState *s, std::uint16_t port, std::uint8_t value);

// The trace, oldest first, how many older records the ring dropped since
// the last clear, the pins and data register before the first record, and
// the count of every record written up to the last one here (for
// clear_trace_until).
struct Trace {
    std::vector<TraceRecord> records;
    std::uint64_t dropped = 0;
    std::uint64_t torn = 0;   // slots left out: their writer ended while writing them
    std::uint64_t reads = 0;  // reads since the last reset, every one counted
    // Whole records left out because their time cannot be: older than the
    // trace's time base, older than the record before, or later than now.
    std::uint64_t mistimed = 0;
    // "" when the counters agree with the ring, else which one is wrong and
    // its value, in words.
    std::string counter_problem;
    std::uint32_t start_pins = 0;
    std::uint8_t start_data = 0;
    std::uint64_t end = 0;
    // Pins never seen (bit n - 1 for pin n): a capture's lines that its
    // file has no signal for.  A dump writes them x throughout.
    std::uint32_t unseen_pins = 0;
};
// `now_ns` is the performance counter as the reader reads it (no record
// may be later); the default bounds nothing.
constexpr std::uint64_t kNoLaterThanNow = ~std::uint64_t(0);
Trace read_trace(const SharedState &s, std::uint64_t now_ns = kNoLaterThanNow);
// The records from index `from` on (a Trace's end), for a reader that
// follows the trace as it grows, whether or not it was cleared since:
// `dropped` counts those of them that the ring no longer holds.  A `from`
// beyond the records written (the trace was reset) reads nothing.
Trace read_trace_from(const SharedState &s, std::uint64_t from, std::uint64_t now_ns = kNoLaterThanNow);
// Clears every record.
void clear_trace(SharedState *s);
// Makes the memory of the next `records` slots of the ring present in this
// process, changing nothing in them (an atomic add of zero to each page):
// the first write to a page of the mapped file is a page fault, which can
// cost a hundred microseconds after a sleep, and a process that does this
// at its first use pays those faults once, before its first timed write.
void touch_trace_ahead(SharedState *s, std::uint64_t records);
// Clears the records up to `end` (a Trace's end): those that were read,
// and not any written since.
void clear_trace_until(SharedState *s, std::uint64_t end);

}  // namespace sim
}  // namespace tarvik

#endif
