#include "board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/numbers.h"

namespace board {

using tarvik::lines::kLines;
using tarvik::lines::Line;
using tarvik::lines::Register;

namespace {

std::uint8_t register_of(const Registers &r, Register reg) {
    switch (reg) {
        case Register::kData: return r.data;
        case Register::kStatus: return r.status;
        default: return r.control;
    }
}

// The index is the line's position in kLines, so the pointer must point into that table or be
// null.
int line_index(const Line *line) { return line == nullptr ? -1 : static_cast<int>(line - kLines); }

// Space or Enter on a focused button: as a click on it.
Action press_button(int focus, const Bench &bench, bool simulated) {
    // The plug and driver actions carry the state wanted, not a toggle: 0 when it is present now,
    // 1 when it is not. A focus that matches none of the buttons, such as the strip, leaves the
    // default Action.
    Action a;
    if (focus == kPauseFocus) a.kind = Action::kPause;
    if (focus == kSaveFocus) a.kind = Action::kSave;
    if (simulated && focus == kPlugFocus) a.kind = Action::kPlug, a.level = bench.plugged ? 0 : 1;
    if (simulated && focus == kDriverFocus) a.kind = Action::kDriver, a.level = bench.driver_present ? 0 : 1;
    return a;
}

// A click or Space on a pin: an output toggles, an input on the simulated
// port cycles what the device drives (high, low, released).
Action press_pin(int pin, const Registers &now, const Bench &bench, bool simulated) {
    const Line *line = line_on_pin(pin);
    Action a;
    if (line == nullptr) return a;  // ground
    if (line->output) {
        if (!now.valid) return a;  // its level is not known: nothing to toggle
        a.kind = Action::kSetLine;
        a.line = line_index(line);
        // The level asked for is the pin's, not the register bit's. On an inverted line whose bit
        // is 1 the pin is low, so the action asks for 1, a high pin.
        a.level = decode(now)[static_cast<std::size_t>(a.line)].level == Level::kHigh ? 0 : 1;
        return a;
    }
    if (!simulated) return a;
    // driven is indexed by pin number, not by line index. A negative entry means released: -1 goes
    // to 1, 1 to 0 and 0 back to -1, so three presses bring the pin back to where it began.
    const int driven = bench.driven[static_cast<std::size_t>(pin)];
    a.kind = Action::kDrive;
    a.pin = pin;
    a.level = driven < 0 ? 1 : driven == 1 ? 0 : -1;
    return a;
}

}  // namespace

// Null means that no line uses the pin; press_pin takes that as a ground pin.
const Line *line_on_pin(int pin) {
    for (const Line &l : kLines) {
        if (l.pin == pin) return &l;
    }
    return nullptr;
}

std::array<LineState, kLineCount> decode(const Registers &r) {
    std::array<LineState, kLineCount> out{};
    for (int i = 0; i < kLineCount; ++i) {
        const Line &l = kLines[i];
        LineState &s = out[static_cast<std::size_t>(i)];
        s.bit = (register_of(r, l.reg) & l.mask) != 0;
        // The pin is high when the bit differs from the line's inversion: bit 1 on an inverted
        // line is low. Invalid registers still get their bits filled in, so a reader must look at
        // the level before trusting the bit.
        s.level = !r.valid ? Level::kUnknown : (s.bit != l.inverted ? Level::kHigh : Level::kLow);
    }
    return out;
}

// Pin n is bit n - 1, so a high pin 2 sets 0x2, and pins without a line stay 0. Unknown registers
// also give 0, the same as all lines low, which is why history_trace checks valid before it calls
// this.
std::uint32_t pin_bits(const Registers &r) {
    if (!r.valid) return 0;
    const auto lines = decode(r);
    std::uint32_t bits = 0;
    for (int i = 0; i < kLineCount; ++i) {
        if (lines[static_cast<std::size_t>(i)].level == Level::kHigh) bits |= 1u << (kLines[i].pin - 1);
    }
    return bits;
}

// The inverse of pin_bits. Bits that no line covers, and the valid flag, come from `rest`, since
// the pins cannot tell them. For an inverted line a high pin clears the register bit.
Registers registers_from_pins(std::uint32_t pins, const Registers &rest) {
    Registers r = rest;
    for (const Line &l : kLines) {
        const bool high = (pins >> (l.pin - 1) & 1u) != 0;
        std::uint8_t *reg = l.reg == Register::kData ? &r.data : l.reg == Register::kStatus ? &r.status : &r.control;
        if (high != l.inverted) *reg = static_cast<std::uint8_t>(*reg | l.mask);
        else *reg = static_cast<std::uint8_t>(*reg & ~l.mask);
    }
    return r;
}

bool nothing_answers(const Registers &r) {
    return r.valid && r.data == 0xFF && r.status == 0xFF && r.control == 0xFF;
}

// Only the valid flag is dropped; the bytes stay. That is enough for decode to give every line an
// unknown level, and for press_pin to refuse to toggle an output.
Registers as_seen(const Registers &r) {
    Registers seen = r;
    if (nothing_answers(r)) seen.valid = false;
    return seen;
}

int next_focus(int focus, int step, bool simulated) {
    // Pins 1..17, the field, the buttons, the strip.
    int order[kStripFocus];
    int count = 0;
    for (int f = 1; f <= kStripFocus; ++f) {
        // On a real port the plug and driver stops are left out of the order, so Tab passes over
        // them.
        if (simulated || (f != kPlugFocus && f != kDriverFocus)) order[count++] = f;
    }
    int at = 0;
    while (at < count && order[at] != focus) ++at;
    // A focus that is not in the order, such as 0 or a stop left out above, starts again at pin 1.
    if (at == count) return 1;
    // The second modulo is for steps backwards: from position 0 with step -1 the first remainder
    // is -1, and adding count makes it count - 1, the strip.
    return order[((at + step) % count + count) % count];
}

int arrow_focus(const Layout &layout, int focus, Key arrow) {
    const auto rect_of = [&layout](int f) {
        return f == kDataFieldFocus ? layout.data_field : layout.pins[static_cast<std::size_t>(f)];
    };
    if (focus > kDataFieldFocus) return focus;  // the buttons: Tab moves among them, not the arrows
    // With no focus yet (below 1) distances are measured from pin 1. The result starts as the old
    // focus, so an arrow with nothing in its direction leaves the focus where it is.
    const Rect from = rect_of(focus < 1 ? 1 : focus);
    int best = focus, best_cost = 0;
    for (int f = 1; f <= kDataFieldFocus; ++f) {
        if (f == focus) continue;
        const Rect to = rect_of(f);
        const int dx = to.cx() - from.cx(), dy = to.cy() - from.cy();
        // How far along the arrow, and how far off its line.
        int along = 0, across = 0;
        switch (arrow) {
            case Key::kRight: along = dx, across = dy; break;
            case Key::kLeft: along = -dx, across = dy; break;
            case Key::kDown: along = dy, across = dx; break;
            case Key::kUp: along = -dy, across = dx; break;
            default: return focus;
        }
        // Stops behind the starting point, or level with it along the arrow, are no candidates.
        if (along <= 0) continue;
        if (across < 0) across = -across;
        // Left and right stay in a row where one is there; up and down take
        // the nearest pin of the next row.
        const bool sideways = arrow == Key::kLeft || arrow == Key::kRight;
        // A sideways candidate is dropped only when both tests hold. With a height of 20, one that
        // is 30 along and 25 across is dropped (50 > 30 and 25 > 20), while 30 along and 15 across
        // stays.
        if (sideways && across * 2 > along && across > from.h) continue;
        // Distance off the arrow's line counts double: a stop 40 straight ahead costs 40 and beats
        // one 10 along and 20 across, which costs 50.
        const int cost = along + 2 * across;
        // best equal to focus means that no candidate has been found yet, so best_cost is not
        // compared before it is set. On equal costs the lower focus number stays.
        if (best == focus || cost < best_cost) {
            best = f;
            best_cost = cost;
        }
    }
    return best;
}

Action on_key(Ui &ui, Key key, char ch, const Registers &now, const Bench &bench, const Layout *layout) {
    Action redraw;
    redraw.kind = Action::kRedraw;
    const bool in_field = ui.focus == kDataFieldFocus;
    if (ui.focus == kStripFocus && (key == Key::kLeft || key == Key::kRight)) {
        // On the strip, the arrows move the view a tenth of its span.
        Action a;
        a.kind = Action::kScroll;
        a.level = key == Key::kLeft ? -1 : 1;
        return a;
    }
    if (!in_field && (key == Key::kHome || key == Key::kEnd)) {
        Action a;
        a.kind = key == Key::kHome ? Action::kOldest : Action::kLive;
        return a;
    }
    if (ui.focus == kStripFocus && (key == Key::kUp || key == Key::kDown)) return redraw;
    if (layout != nullptr && (key == Key::kLeft || key == Key::kRight || key == Key::kUp || key == Key::kDown) &&
        !in_field) {
        ui.focus = arrow_focus(*layout, ui.focus, key);
        return redraw;
    }
    const bool on_button = ui.focus > kDataFieldFocus;
    switch (key) {
        case Key::kTab:
        case Key::kRight:
            ui.focus = next_focus(ui.focus, 1, ui.simulated);
            return redraw;
        case Key::kBackTab:
        case Key::kLeft:
            ui.focus = next_focus(ui.focus, -1, ui.simulated);
            return redraw;
        case Key::kDown:
            if (!in_field && ui.focus <= 13) ui.focus = std::min(ui.focus + 13, kSignalPins);
            return redraw;
        case Key::kUp:
            if (!in_field && ui.focus >= 14) ui.focus -= 13;
            return redraw;
        case Key::kSpace:
            if (in_field) return Action();
            if (on_button) return press_button(ui.focus, bench, ui.simulated);
            return press_pin(ui.focus, now, bench, ui.simulated);
        case Key::kBackspace:
            // An edit of the field: what was said of the text before it
            // (a refusal) no longer holds.
            if (in_field && (ui.field_selected || !ui.field.empty())) ui.message.clear();
            if (in_field && ui.field_selected) ui.field.clear();
            else if (in_field && !ui.field.empty()) ui.field.pop_back();
            ui.field_selected = false;
            ui.field_overflow = false;
            return redraw;
        case Key::kHome:
        case Key::kEnd:
            return redraw;  // in the field: nothing
        case Key::kEscape:
            // Escape leaves the field (back to the pins), as it clears it,
            // and clears the cursors.
            ui.cursor_a_ns = ui.cursor_b_ns = kNoCursor;
            ui.field.clear();
            ui.field_selected = false;
            ui.field_overflow = false;
            ui.message.clear();
            if (in_field) ui.focus = 2;
            return redraw;
        case Key::kEnter: {
            // Enter writes the field's byte, or presses the focused button;
            // on a pin it does nothing (Space toggles an output).
            if (on_button) return press_button(ui.focus, bench, ui.simulated);
            if (!in_field) return Action();
            if (ui.field_overflow) {
                char longer[96];
                std::snprintf(longer, sizeof longer, "the text is longer than %u characters: nothing was written",
                              static_cast<unsigned>(kFieldLength));
                ui.message = longer;
                ui.field_selected = true;
                ui.field_overflow = false;
                return redraw;
            }
            cli::Number byte = 0;
            ui.message = cli::parse_number(ui.field, 0, 0xFF, "byte", &byte);
            if (!ui.message.empty()) {
                // The refused text stays, selected: what is typed next
                // replaces it (a new byte, not more of the refused one).
                ui.field_selected = true;
                return redraw;
            }
            Action a;
            a.kind = Action::kWriteData;
            a.byte = static_cast<std::uint8_t>(byte);
            ui.field.clear();
            return a;
        }
        case Key::kChar:
            break;
    }
    if (in_field) {
        if (ch == 0x01) {
            // Ctrl+A: the whole text selected, so that what is typed next
            // replaces it.
            ui.field_selected = !ui.field.empty();
            return redraw;
        }
        if (ch < 0x21 || ch > 0x7E) return redraw;
        if (ui.field_selected) {
            ui.field.clear();
            ui.field_selected = false;
            ui.field_overflow = false;
            ui.message.clear();
        }
        if (ui.field.size() < kFieldLength) {
            ui.field += ch;
        } else {
            ui.field_overflow = true;
            char full[96];
            std::snprintf(full, sizeof full, "the field takes %u characters at the most (0xFF, 255)",
                          static_cast<unsigned>(kFieldLength));
            ui.message = full;
        }
        return redraw;
    }
    Action a;
    if ((ch == '1' || ch == '2') && ui.cursor_x >= 0) {
        // With the mouse over the strip: cursor A or B where it is.
        a.kind = Action::kCursor;
        a.level = ch - '1';
        return a;
    }
    if (ch >= '0' && ch <= '7') return press_pin(2 + (ch - '0'), now, bench, ui.simulated);
    switch (ch) {
        case 'p': a.kind = Action::kPause; break;
        case 'f': a.kind = Action::kFit; break;
        case 'o': a.kind = Action::kOpen; break;
        case 's': a.kind = Action::kSave; break;
        case '+':
        case '=':
            a.kind = Action::kZoom, a.level = 1;
            break;
        case '-': a.kind = Action::kZoom, a.level = -1; break;
        case 'l':
            if (ui.simulated) a.kind = Action::kPlug, a.level = bench.plugged ? 0 : 1;
            break;
        case 'm':
            if (ui.simulated) a.kind = Action::kDriver, a.level = bench.driver_present ? 0 : 1;
            break;
        default: break;
    }
    return a;
}

// Builds one sentence from what was tried and why it failed. For a byte of 0x55 and a fault it
// reads "writing 0x55 to D7-D0 failed: the device opens, but grants no port access".
std::string refused_text(const Action &a, bool faulted) {
    const std::string why = faulted ? "the device opens, but grants no port access"
                                    : "the driver could not be reached (see the status bar)";
    char what[96] = "";
    if (a.kind == Action::kWriteData) {
        std::snprintf(what, sizeof what, "writing 0x%02X to D7-D0 failed", a.byte);
    } else if (a.kind == Action::kSetLine && a.line >= 0 && a.line < kLineCount) {
        std::snprintf(what, sizeof what, "%s_%s failed", tarvik::lines::kLines[a.line].name, a.level ? "On" : "Off");
    } else {
        std::snprintf(what, sizeof what, "the change failed");
    }
    return std::string(what) + ": " + why;
}

Action on_click(Ui &ui, const Hit &hit, const Registers &now, const Bench &bench) {
    Action a;
    switch (hit.kind) {
        case Hit::kPin:
            if (hit.pin <= kSignalPins) ui.focus = hit.pin;
            return press_pin(hit.pin, now, bench, ui.simulated);
        case Hit::kDataField:
            ui.focus = kDataFieldFocus;
            a.kind = Action::kRedraw;
            return a;
        case Hit::kPause: a.kind = Action::kPause; return a;
        case Hit::kSave: a.kind = Action::kSave; return a;
        case Hit::kFit: a.kind = Action::kFit; return a;
        case Hit::kPlug:
            if (ui.simulated) a.kind = Action::kPlug, a.level = bench.plugged ? 0 : 1;
            return a;
        case Hit::kDriver:
            if (ui.simulated) a.kind = Action::kDriver, a.level = bench.driver_present ? 0 : 1;
            return a;
        case Hit::kNothing: return a;
    }
    return a;
}

// Gives the earliest time whose drawing is out of date and forgets it. INT64_MAX means nothing has
// changed, so a second call with no new change in between returns that.
std::int64_t History::take_changed_from() {
    const std::int64_t from = changed_from_;
    changed_from_ = INT64_MAX;
    return from;
}

void History::put(const Sample &s) {
    // With no capacity nothing is kept, and the modulo by capacity_ below is never reached.
    if (capacity_ == 0) return;
    // A sample that repeats the newest one changes no column already drawn
    // (the level it holds was held into them already).
    const Registers *last = size_ > 0 ? &at(size_ - 1).registers : nullptr;
    // `last` points into the ring, so it is used only here, before push_back may move the samples
    // or the oldest one is overwritten.
    if (last == nullptr || last->valid != s.registers.valid || last->data != s.registers.data ||
        last->status != s.registers.status || last->control != s.registers.control) {
        changed_from_ = std::min(changed_from_, s.time_ns);
    }
    // The ring grows until it is full; from then on next_ is the oldest sample's slot. With a
    // capacity of 3 the fourth sample overwrites slot 0, next_ becomes 1, and at(0) finds the
    // second sample there.
    if (ring_.size() < capacity_) {
        ring_.push_back(s);
    } else {
        ring_[next_] = s;
    }
    next_ = (next_ + 1) % capacity_;
    if (size_ < capacity_) ++size_;
    const bool valid = s.registers.valid;
    // A run is a stretch with one data byte, or with nothing known. Changes of status or control
    // alone start no run, and unknown samples in a row share one whatever their bytes.
    if (runs_.empty() || runs_.back().valid != valid || (valid && runs_.back().value != s.registers.data)) {
        Segment run;
        run.begin_ns = s.time_ns;
        run.value = s.registers.data;
        run.valid = valid;
        runs_.push_back(run);
    }
    // Runs that ended before the oldest sample still held are gone with it
    // (let go of in bulk).
    const std::int64_t oldest = at(0).time_ns;
    while (run_count() > 1 && runs_[runs_gone_ + 1].begin_ns <= oldest) ++runs_gone_;
    // runs_gone_ is the index of the first run still in use. Erasing waits until more than 64
    // runs, and more than half of the vector, are gone, so each erase moves fewer runs than it
    // removes: with 101 of 200 gone, 99 move.
    if (runs_gone_ > 64 && runs_gone_ * 2 > runs_.size()) {
        runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(runs_gone_));
        runs_gone_ = 0;
    }
}

// A silence longer than gap_ns_ after a valid sample is marked as unknown, so the old level is not
// drawn across it. seen_between says that the caller knows what happened meanwhile and turns this
// off, as does a gap_ns_ of 0.
void History::push(const Sample &s, bool seen_between) {
    if (size_ > 0 && gap_ns_ > 0 && !seen_between) {
        const Sample &last = at(size_ - 1);
        if (last.registers.valid && s.time_ns - last.time_ns > gap_ns_) {
            // Nothing seen from one period after the last sample until this one.
            Sample unknown;
            // With a gap of 100, a sample at 1000 followed by one at 1150 puts the unknown at
            // 1050. The time is copied before put, which may overwrite or move the sample that
            // `last` refers to.
            unknown.time_ns = last.time_ns + gap_ns_ / 2;
            put(unknown);
        }
    }
    put(s);
}

void History::push_unknown(std::int64_t time_ns) {
    Sample unknown;
    unknown.time_ns = time_ns;
    put(unknown);
}

// Index 0 is the oldest sample and size_ - 1 the newest; i must be below size_. capacity_ is added
// before size_ is taken away so that the unsigned difference cannot go below zero.
const Sample &History::at(std::size_t i) const {
    const std::size_t oldest = (next_ + capacity_ - size_) % capacity_;
    return ring_[(oldest + i) % capacity_];
}

// The index of the first sample at or after the time, or size_ when all are older. The halving is
// right only while the times never decrease.
std::size_t History::first_from(std::int64_t time_ns) const {
    std::size_t low = 0, high = size_;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (at(mid).time_ns < time_ns) low = mid + 1;
        else high = mid;
    }
    return low;
}

void follow_trace(History &h, const tarvik::sim::Trace &trace, const Registers &rest) {
    // Records are only added after a valid sample. With an empty history, or an unknown newest
    // sample, the trace is left out.
    if (h.size() == 0 || !h.at(h.size() - 1).registers.valid) return;
    std::int64_t newest = h.at(h.size() - 1).time_ns;
    // Records were lost, so the levels after the newest sample are not known until the next
    // record: an unknown is put 1 ns after it.
    if (trace.dropped > 0) h.push_unknown(++newest);
    for (const tarvik::sim::TraceRecord &r : trace.records) {
        if (r.kind != tarvik::sim::TraceRecord::kOut && r.kind != tarvik::sim::TraceRecord::kPins) continue;
        // The sample's time is taken once the trace was read and the lock
        // let go: a record written in between bears a time a little before
        // it, and is placed at the sample, so that the history stays in time
        // order.  One far older was in the pins the sample saw.
        const std::int64_t t = static_cast<std::int64_t>(r.time_ns);
        // The limit is 1 ms. With the newest at 5,000,000 ns, a record at 4,600,000 is pushed at
        // 5,000,000, while one at 3,900,000 is skipped.
        if (t < newest - 1000000) continue;
        newest = std::max(newest, t);
        h.push({newest, registers_from_pins(r.pins, rest)}, true);
    }
}

namespace {

// What each of `count` columns shows of a value (a sample's level or data
// byte; -1 unknown): the column [bound(c), bound(c + 1)) holds the value
// held into it and each sample's in it.
template <typename Bound, typename ValueOf>
std::vector<std::uint8_t> scan_columns(const History &h, int count, Bound bound, ValueOf value_of,
                                       std::uint8_t held_kind(int value)) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(count, 0)), kColUnknown);
    if (count <= 0) return out;
    // From the sample held into the first column: the cost is the columns'
    // samples, not the whole history's.
    std::size_t first = h.first_from(bound(0));
    // One sample back, because the value at the left edge was set by the last sample before it.
    if (first > 0) --first;
    // One walk serves all the columns: it only moves forward, and a column's end is the next one's
    // begin, so no sample is read twice.
    History::Walk i(h, first);
    int held = -1;  // the value of the newest sample before the column (-1: none, or unknown)
    for (int c = 0; c < count; ++c) {
        const std::int64_t begin = bound(c), end = bound(c + 1);
        for (; !i.done() && i->time_ns < begin; i.next()) held = value_of(*i);
        // `last` and `held` part when a sample is unknown. A column entered at 1 with one unknown
        // sample in it still shows high, but held is -1 and the next column starts unknown. A
        // column entered unknown whose first valid value is 0 shows low, not an edge, since there
        // was nothing to differ from.
        int last = held;  // the newest valid value, from the one held into the column
        bool any = last >= 0, changed = false;
        for (; !i.done() && i->time_ns < end; i.next()) {
            const int v = value_of(*i);
            held = v;
            if (v < 0) continue;
            if (any && v != last) changed = true;
            any = true;
            last = v;
        }
        std::uint8_t &column = out[static_cast<std::size_t>(c)];
        column = !any ? std::uint8_t{kColUnknown} : changed ? std::uint8_t{kColEdge} : held_kind(last);
    }
    return out;
}

std::uint8_t level_kind(int value) { return value ? kColHigh : kColLow; }
// The bus is drawn the same for any known byte; only a change of the byte shows, as an edge.
std::uint8_t bus_kind(int) { return kColHigh; }

struct LineValue {
    const Line *l;
    bool unseen;
    int operator()(const Sample &s) const {
        if (!s.registers.valid || unseen) return -1;
        return ((register_of(s.registers, l->reg) & l->mask) != 0) != l->inverted ? 1 : 0;
    }
};
LineValue line_value(const History &h, int line) { return LineValue{&kLines[line], (h.unseen_lines() >> line & 1u) != 0}; }

int data_value(const Sample &s) { return s.registers.valid ? s.registers.data : -1; }

}  // namespace

std::vector<std::uint8_t> strip_columns_from(const History &h, int line, std::int64_t first_ns,
                                             std::int64_t column_ns, int count) {
    if (count <= 0 || column_ns <= 0 || line < 0 || line >= kLineCount) {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(std::max(count, 0)), kColUnknown);
    }
    return scan_columns(
        h, count, [=](int c) { return first_ns + column_ns * c; }, line_value(h, line), level_kind);
}

std::vector<std::uint8_t> bus_columns_from(const History &h, std::int64_t first_ns, std::int64_t column_ns,
                                           int count) {
    if (count <= 0 || column_ns <= 0) return std::vector<std::uint8_t>(static_cast<std::size_t>(std::max(count, 0)), kColUnknown);
    return scan_columns(
        h, count, [=](int c) { return first_ns + column_ns * c; }, data_value, bus_kind);
}

AllColumns all_columns_from(const History &h, std::int64_t first_ns, std::int64_t column_ns, int count) {
    AllColumns out;
    const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
    for (auto &line : out.lines) line.assign(n, kColUnknown);
    out.bus.assign(n, kColUnknown);
    if (count <= 0 || column_ns <= 0) return out;
    // Each register byte's lines as bits (bit i: line i of the table), as
    // a program reads them through each line's mask and inversion.
    std::uint32_t by_byte[3][256] = {};
    std::uint32_t inverted = 0;
    for (int i = 0; i < kLineCount; ++i) {
        const Line &l = kLines[i];
        const int reg = l.reg == Register::kData ? 0 : l.reg == Register::kStatus ? 1 : 2;
        for (int b = 0; b < 256; ++b) {
            if ((b & l.mask) != 0) by_byte[reg][b] |= 1u << i;
        }
        if (l.inverted) inverted |= 1u << i;
    }
    const auto bits = [&](const Registers &r) {
        return (by_byte[0][r.data] | by_byte[1][r.status] | by_byte[2][r.control]) ^ inverted;
    };
    const std::uint32_t unseen = h.unseen_lines();
    // As scan_columns: the sample held into the column, then those in it.
    // Each line is one bit of its register, so a line changed in a column
    // where that bit of the register did: the registers' changes are
    // gathered raw, a sample costing three exclusive ors, and turned into
    // lines once a column.
    std::size_t first = h.first_from(first_ns);
    if (first > 0) --first;
    History::Walk i(h, first);
    bool held_valid = false;
    Registers held;  // the newest valid sample's registers
    for (int c = 0; c < count; ++c) {
        const std::int64_t begin = first_ns + column_ns * c, end = begin + column_ns;
        for (; !i.done() && i->time_ns < begin; i.next()) {
            const Registers &r = i->registers;
            held_valid = r.valid;
            if (r.valid) held = r;
        }
        bool any = held_valid;
        unsigned data = 0, status = 0, control = 0;  // the bits that changed in the column
        for (; !i.done() && i->time_ns < end; i.next()) {
            const Registers &r = i->registers;
            held_valid = r.valid;
            if (!r.valid) continue;
            if (any) {
                data |= r.data ^ held.data;
                status |= r.status ^ held.status;
                control |= r.control ^ held.control;
            }
            any = true;
            held = r;
        }
        if (!any) continue;
        const std::uint32_t last = bits(held);
        const std::uint32_t changed = by_byte[0][data] | by_byte[1][status] | by_byte[2][control];
        const bool bus_changed = data != 0;
        const std::size_t k = static_cast<std::size_t>(c);
        for (int line = 0; line < kLineCount; ++line) {
            const std::uint32_t bit = 1u << line;
            if ((unseen & bit) != 0) continue;  // never seen: unknown
            out.lines[static_cast<std::size_t>(line)][k] =
                (changed & bit) != 0 ? std::uint8_t{kColEdge} : (last & bit) != 0 ? std::uint8_t{kColHigh} : std::uint8_t{kColLow};
        }
        out.bus[k] = bus_changed ? std::uint8_t{kColEdge} : std::uint8_t{kColHigh};
    }
    return out;
}

std::vector<Segment> data_segments(const History &h, std::int64_t now_ns, std::int64_t span_ns) {
    std::vector<Segment> out;
    if (h.size() == 0) return out;
    const std::int64_t start = now_ns - span_ns;
    const Segment *const runs = h.data_runs(), *const runs_end = runs + h.run_count();
    // The run that covers `start`: the last to begin at or before it.
    const Segment *run =
        std::upper_bound(runs, runs_end, start, [](std::int64_t t, const Segment &r) { return t < r.begin_ns; });
    // upper_bound finds the first run that begins after `start`, so the one before it covers
    // `start`. If there is none before it, the window opens earlier than the history.
    if (run != runs) --run;
    const std::int64_t oldest = h.at(0).time_ns;
    for (; run != runs_end; ++run) {
        const Segment *next = run + 1;
        // The newest run has no successor and is taken to last until now_ns.
        const std::int64_t end = next != runs_end ? next->begin_ns : now_ns;
        if (end <= start) continue;
        Segment seg = *run;
        // The first run may have begun before the oldest sample still held, or before the window.
        // A run begun at 100, with the oldest sample at 250 and a start of 200, is shown from 250.
        seg.begin_ns = std::max(std::max(run->begin_ns, oldest), start);
        seg.end_ns = end;
        out.push_back(seg);
        if (end >= now_ns) break;
    }
    return out;
}

tarvik::sim::Trace history_trace(const History &h) {
    tarvik::sim::Trace t;
    for (int i = 0; i < kLineCount; ++i) {
        if ((h.unseen_lines() >> i & 1u) != 0) t.unseen_pins |= 1u << (kLines[i].pin - 1);
    }
    bool first = true;
    for (History::Walk i(h, 0); !i.done(); i.next()) {
        const Sample &s = *i;
        if (!s.registers.valid) {
            // Where the history begins unseen, one unknown record: the dump
            // is x from its start (never the levels of a port not seen), and
            // further unknown samples before the first seen add nothing.
            if (first && !t.records.empty()) continue;
            tarvik::sim::TraceRecord r = tarvik::sim::TraceRecord();
            r.time_ns = static_cast<std::uint64_t>(s.time_ns);
            r.kind = tarvik::sim::TraceRecord::kUnknown;
            t.records.push_back(r);
            continue;
        }
        tarvik::sim::TraceRecord r = tarvik::sim::TraceRecord();
        r.time_ns = static_cast<std::uint64_t>(s.time_ns);
        r.kind = tarvik::sim::TraceRecord::kPins;
        r.pins = pin_bits(s.registers);
        r.data = s.registers.data;
        if (first) {
            t.start_pins = r.pins;
            t.start_data = r.data;
            first = false;
        }
        t.records.push_back(r);
    }
    return t;
}

std::string sampling_comment(unsigned interval_ms, bool traced) {
    if (traced) {
        return "the simulated port's changes, each at its own time, from its trace (the board samples every " +
               std::to_string(interval_ms) +
               " ms only to tell when the port can be read); x marks where nothing was seen (no driver, or no port at "
               "the base)";
    }
    return "sampled by tarvik-board every " + std::to_string(interval_ms) +
           " ms: each time is a sample's, not an edge's, and a change shorter than that may be missing; "
           "x marks where nothing was seen (no driver, no port at the base, or no sample for more than two periods)";
}

std::string window_title(bool simulated, unsigned base) {
    char text[128];
    std::snprintf(text, sizeof text, "tarvik-board - port 0x%04X - %s", base,
                  simulated ? "simulated tarvik.dll (bin\\sim)" : "real tarvik.dll");
    return text;
}

std::string status_line(const Health &h, bool paused) {
    // The healthy, running case uses the full text. The rest get a shorter line that refers to the
    // panel, which holds the explanation and the remedy.
    if (h.reachable && !h.nothing_answers && !paused) return status_text(h);
    char head[160];
    if (paused) {
        std::snprintf(head, sizeof head, "%s | base 0x%04X | ", h.simulated ? "simulated library" : "real library", h.base);
    } else {
        std::snprintf(head, sizeof head, "%s | base 0x%04X | %.1f samples/s | ",
                      h.simulated ? "simulated library" : "real library", h.base, h.rate_hz);
    }
    // Only reached while paused, since the first return has taken the running case.
    if (h.reachable && !h.nothing_answers) {
        return std::string(head) + (h.simulated ? "simulated driver present" : "driver reachable");
    }
    const char *problem = !h.reachable ? (h.no_access ? "no port access" : "driver not reachable") : "no port answers";
    if (paused) return std::string(head) + problem + " (see the panel)";
    if (h.reachable) return std::string(head) + "no port answers at this base: see the panel above";
    return std::string(head) + problem + ": what to do is in the panel above";
}

// The same two conditions under which status_line refers to the panel; the two have to change
// together.
bool panel_shown(const Health &h) { return !h.reachable || h.nothing_answers; }

void simulated_driver_missing(Health *h) {
    h->reason = "the simulated driver is missing";
    h->finding.clear();  // the reason says it
    h->remedy = "press m or click Driver, or run tarvik sim driver present.";
}

// The first paragraph is the headline. Call this only when panel_shown is true: a healthy state
// would fall through to the text for a port that cannot be reached.
std::vector<std::string> panel_paragraphs(const Health &h) {
    std::vector<std::string> out;
    if (h.reachable && h.nothing_answers) {
        char head[96];
        std::snprintf(head, sizeof head, "No port answers at 0x%04X", h.base);
        out.push_back(head);
        out.push_back("Every register reads 0xFF, as an address with nothing behind it does: these are not the "
                      "levels of any pins.");
        out.push_back("What to do: check the base address. tarvik list shows the bases Windows knows (or Device "
                      "Manager > Ports > the printer port > Resources: the first I/O range), then start the board "
                      "with --base.");
        return out;
    }
    out.push_back(h.no_access ? "No port access" : "The port cannot be reached");
    out.push_back(h.no_access ? "The device opens, but a port read faulted." : "Why: " + h.reason + ".");
    if (!h.finding.empty()) out.push_back(h.finding);
    if (!h.remedy.empty()) out.push_back("What to do: " + h.remedy);
    return out;
}

// Fills each line greedily. At one unit a character and a width of 10, "tarvik list shows" becomes
// "tarvik" and "list shows", since "tarvik list" would take 11.
std::vector<std::string> wrap_words(const std::string &text, int width, int font, const Measure &measure) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        // Spaces in a row give empty words; skipping them joins the words with a single space.
        if (word.empty()) continue;
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && measure(longer, font) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        // A word wider than a whole line (a long path) is cut where it
        // reaches the edge, a character at least to a line.
        while (measure(line, font) > width && line.size() > 1) {
            // At a width of 4, "abcdefghij" gives "abcd" and "efgh", and "ij" stays as the line
            // that the next word may join. At least one character goes each time, so the loop ends
            // even where a single one is too wide.
            std::size_t fits = 1;
            while (fits + 1 < line.size() && measure(line.substr(0, fits + 1), font) <= width) ++fits;
            lines.push_back(line.substr(0, fits));
            line.erase(0, fits);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool diagnose_now(bool first, bool was_reachable, bool reachable) {
    return (first || was_reachable != reachable) && !reachable;
}

double achieved_rate(std::int64_t intervals, std::int64_t first_ns, std::int64_t last_ns) {
    // No whole interval, or a clock that has not moved on, gives 0 and avoids dividing by zero.
    if (intervals <= 0 || last_ns <= first_ns) return 0;
    const double hz = static_cast<double>(intervals) * 1e9 / static_cast<double>(last_ns - first_ns);
    // Rounded to one decimal, as the status bar prints it: 50 intervals in 3.3 s are 15.15 and
    // give 15.2.
    return std::round(hz * 10) / 10;
}

std::string status_text(const Health &h) {
    char head[160];
    std::snprintf(head, sizeof head, "%s | base 0x%04X | %.1f samples/s | ",
                  h.simulated ? "simulated library" : "real library", h.base, h.rate_hz);
    std::string text = head;
    if (h.reachable) {
        text += h.simulated ? "simulated driver present" : "driver reachable";
        if (h.nothing_answers) {
            char hint[160];
            std::snprintf(hint, sizeof hint,
                          " | every register reads 0xFF: no port seems to answer at 0x%04X "
                          "(tarvik list shows the bases Windows knows)",
                          h.base);
            text += hint;
        }
        return text;
    }
    if (h.no_access) {
        text += "no port access: the device opens, but a port read faulted";
    } else {
        text += "driver not reachable: " + h.reason;
    }
    // The remedy is shown only together with a finding; without one the line ends after the
    // reason.
    if (!h.finding.empty()) text += " | " + h.finding + " " + h.remedy;
    return text;
}

}  // namespace board
