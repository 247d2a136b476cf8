// The strip as an analyser's view: pause, scroll and zoom over the history
// kept, the two cursors that measure, and the time axis's ticks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "board.h"

namespace board {

namespace {

std::int64_t clamp(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The last sample at or before `t_ns`, or null.
const Sample *sample_at(const History &h, std::int64_t t_ns) {
    const std::size_t next = h.first_from(t_ns == INT64_MAX ? t_ns : t_ns + 1);
    return next == 0 ? nullptr : &h.at(next - 1);
}

// Row `row` (pin order; kLineCount the bus) of a sample: its level, or the
// data byte; false where nothing was seen.
bool row_value(const History &h, const Sample &s, int row, int *value) {
    if (!s.registers.valid) return false;
    if (row >= kLineCount) {
        *value = s.registers.data;
        return true;
    }
    const std::array<LineState, kLineCount> lines = decode(s.registers);
    const std::size_t index = static_cast<std::size_t>(line_on_pin(row + 1) - tarvik::lines::kLines);
    if ((h.unseen_lines() >> index & 1u) != 0) return false;
    const LineState &state = lines[index];
    *value = state.level == Level::kHigh ? 1 : 0;
    return state.level != Level::kUnknown;
}

}  // namespace

std::int64_t view_end(const Ui &ui, std::int64_t now_ns) { return ui.paused ? std::min(ui.view_end_ns, now_ns) : now_ns; }
std::int64_t view_reference(const Ui &ui, std::int64_t now_ns) { return ui.paused ? ui.pause_ns : now_ns; }

void toggle_pause(Ui &ui, std::int64_t now_ns) {
    if (ui.paused) {
        view_live(ui);
        return;
    }
    ui.paused = true;
    ui.view_end_ns = now_ns;
    ui.pause_ns = now_ns;
}

void view_live(Ui &ui) { ui.paused = false; }

void scroll_view(Ui &ui, std::int64_t now_ns, std::int64_t oldest_ns, std::int64_t by_ns) {
    if (!ui.paused) toggle_pause(ui, now_ns);
    // The left edge no earlier than the oldest sample (where the history is
    // shorter than the span, the right edge no earlier than a span on).
    const std::int64_t lowest = std::min(now_ns, oldest_ns + ui.span_ns);
    ui.view_end_ns = clamp(ui.view_end_ns + by_ns, lowest, now_ns);
}

void zoom_view(Ui &ui, std::int64_t now_ns, std::int64_t oldest_ns, std::int64_t max_span_ns, int steps,
               std::int64_t anchor_ns) {
    const std::int64_t end = view_end(ui, now_ns), span = ui.span_ns;
    // Halved or doubled a step at a time; a step that would pass a limit
    // stops at it.
    std::int64_t wanted = span;
    for (int i = 0; i < steps; ++i) wanted = wanted / 2 >= kMinSpanNs ? wanted / 2 : std::min(wanted, kMinSpanNs);
    for (int i = 0; i > steps; --i) wanted = wanted <= max_span_ns / 2 ? wanted * 2 : std::max(wanted, max_span_ns);
    if (wanted == span) return;
    // The anchor keeps its place: its share of the span from the right edge.
    anchor_ns = clamp(anchor_ns, end - span, end);
    const double right_share = span > 0 ? static_cast<double>(end - anchor_ns) / static_cast<double>(span) : 0;
    ui.span_ns = wanted;
    if (!ui.paused && anchor_ns == end) return;  // live, about now: stays live
    if (!ui.paused) toggle_pause(ui, now_ns);
    // Zoomed out, within the history's ends, as a scroll is (zoomed in, the
    // view stays about its anchor, wherever it is).
    const std::int64_t lowest = steps < 0 ? std::min(now_ns, oldest_ns + wanted) : INT64_MIN;
    ui.view_end_ns = clamp(anchor_ns + static_cast<std::int64_t>(right_share * static_cast<double>(wanted)), lowest, now_ns);
}

std::int64_t zoom_anchor(const Ui &ui, const Plot &plot, std::int64_t now_ns, int mouse_x) {
    const std::int64_t end = view_end(ui, now_ns), begin = end - ui.span_ns;
    const auto in_view = [&](std::int64_t t) { return t != kNoCursor && t >= begin && t <= end; };
    if (ui.cursor_a_ns != kNoCursor && ui.cursor_b_ns != kNoCursor &&
        (in_view(ui.cursor_a_ns) || in_view(ui.cursor_b_ns))) {
        return ui.cursor_a_ns / 2 + ui.cursor_b_ns / 2;
    }
    if (mouse_x >= plot.area.x && mouse_x < plot.area.x + plot.area.w) return time_at_x(plot, mouse_x);
    return end;
}

int cursor_at(const Ui &ui, const Plot &plot, int x, int reach_px) {
    int best = -1, best_distance = reach_px;
    const std::int64_t cursors[] = {ui.cursor_a_ns, ui.cursor_b_ns};
    for (int i = 0; i < 2; ++i) {
        if (cursors[i] == kNoCursor) continue;
        const int at = x_of_time(plot, cursors[i]);
        if (at < plot.area.x || at >= plot.area.x + plot.area.w) continue;
        const int distance = std::abs(at - x);
        if (distance <= best_distance) best = i, best_distance = distance;
    }
    return best;
}

void fit_view(Ui &ui, std::int64_t now_ns, std::int64_t oldest_ns) {
    ui.span_ns = std::max(kMinSpanNs, now_ns - oldest_ns);
    if (ui.paused) ui.view_end_ns = now_ns;
}

void view_oldest(Ui &ui, std::int64_t now_ns, std::int64_t oldest_ns) {
    if (!ui.paused) toggle_pause(ui, now_ns);
    ui.view_end_ns = std::min(now_ns, oldest_ns + ui.span_ns);
}

std::int64_t time_at_x(const Plot &p, int x) {
    const std::int64_t column = p.newest - (p.area.w - 1 - (x - p.area.x));
    return column * p.column_ns + p.column_ns / 2;
}

int x_of_time(const Plot &p, std::int64_t t_ns) {
    const std::int64_t column = t_ns >= 0 ? t_ns / p.column_ns : -((-t_ns + p.column_ns - 1) / p.column_ns);
    const std::int64_t from_right = p.newest - column;
    if (from_right < 0 || from_right >= p.area.w) return from_right < 0 ? p.area.x + p.area.w : p.area.x - 1;
    return p.area.x + p.area.w - 1 - static_cast<int>(from_right);
}

CursorMeasure measure_cursors(const History &h, const Ui &ui) {
    CursorMeasure m;
    m.a = ui.cursor_a_ns != kNoCursor;
    m.b = ui.cursor_b_ns != kNoCursor;
    m.a_ns = ui.cursor_a_ns;
    m.b_ns = ui.cursor_b_ns;
    m.row = ui.cursor_row < 0 || ui.cursor_row > kLineCount ? kLineCount : ui.cursor_row;
    const auto at = [&h](std::int64_t t, std::array<Level, kLineCount> *levels, bool *known, std::uint8_t *byte) {
        levels->fill(Level::kUnknown);
        const Sample *s = sample_at(h, t);
        if (s == nullptr || !s->registers.valid) return;
        const std::array<LineState, kLineCount> lines = decode(s->registers);
        for (int pin = 1; pin <= kLineCount; ++pin) {
            const std::size_t index = static_cast<std::size_t>(line_on_pin(pin) - tarvik::lines::kLines);
            (*levels)[static_cast<std::size_t>(pin - 1)] =
                (h.unseen_lines() >> index & 1u) != 0 ? Level::kUnknown : lines[index].level;
        }
        *known = true;
        *byte = s->registers.data;
    };
    if (m.a) at(m.a_ns, &m.levels_a, &m.data_a, &m.byte_a);
    if (m.b) at(m.b_ns, &m.levels_b, &m.data_b, &m.byte_b);
    if (!m.a || !m.b) return m;
    // The row's changes in (earlier, later]: from the value held at the
    // earlier cursor, each sample that holds another.
    const std::int64_t lo = std::min(m.a_ns, m.b_ns), hi = std::max(m.a_ns, m.b_ns);
    const Sample *start = sample_at(h, lo);
    int value = 0;
    if (start == nullptr || !row_value(h, *start, m.row, &value)) return m;
    long long edges = 0;
    for (History::Walk i(h, h.first_from(lo + 1)); !i.done() && i->time_ns <= hi; i.next()) {
        int next = 0;
        if (!row_value(h, *i, m.row, &next)) return m;  // a stretch not seen: unknown
        if (next != value) ++edges;
        value = next;
    }
    m.edges = edges;
    return m;
}

std::string duration_text(std::int64_t ns) {
    const std::int64_t magnitude = ns < 0 ? -ns : ns;
    char text[48];
    if (magnitude < 1000) {
        std::snprintf(text, sizeof text, "%lld ns", static_cast<long long>(ns));
        return text;
    }
    const struct {
        std::int64_t unit;
        const char *name;
    } units[] = {{1000, "\xC2\xB5s"}, {1000000, "ms"}, {1000000000, "s"}};
    std::size_t u = 0;
    while (u + 1 < sizeof units / sizeof units[0] && magnitude >= units[u + 1].unit) ++u;
    const double v = static_cast<double>(ns) / static_cast<double>(units[u].unit);
    const double a = v < 0 ? -v : v;
    // Four significant digits: 1.234, 12.34, 123.4; seconds past 1000 whole.
    std::snprintf(text, sizeof text, a >= 1000 ? "%.0f %s" : a >= 100 ? "%.1f %s" : a >= 10 ? "%.2f %s" : "%.3f %s", v,
                  units[u].name);
    return text;
}

TimeFormat time_format(std::int64_t span_ns, std::int64_t column_ns) {
    TimeFormat f;
    f.unit_ns = span_ns >= 1000000000 ? 1000000000 : 1000000;
    // A step of the last digit no longer than a column, down to 1 ns.
    std::int64_t digit = f.unit_ns;
    while (digit > 1 && digit > column_ns) {
        digit /= 10;
        ++f.decimals;
    }
    return f;
}

std::string time_text(std::int64_t ns, const TimeFormat &f) {
    std::int64_t digit = f.unit_ns;
    for (int i = 0; i < f.decimals; ++i) digit /= 10;
    if (digit < 1) digit = 1;
    const bool negative = ns < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
    const std::uint64_t d = static_cast<std::uint64_t>(digit);
    const std::uint64_t steps = (magnitude + d / 2) / d;  // half away from zero
    const std::uint64_t per_unit = static_cast<std::uint64_t>(f.unit_ns) / d;
    char text[64];
    if (f.decimals > 0) {
        std::snprintf(text, sizeof text, "%s%llu.%0*llu %s", negative && steps != 0 ? "-" : "",
                      static_cast<unsigned long long>(steps / per_unit), f.decimals,
                      static_cast<unsigned long long>(steps % per_unit), f.unit_ns == 1000000000 ? "s" : "ms");
    } else {
        std::snprintf(text, sizeof text, "%s%llu %s", negative && steps != 0 ? "-" : "",
                      static_cast<unsigned long long>(steps), f.unit_ns == 1000000000 ? "s" : "ms");
    }
    return text;
}

std::string rate_text(double hz) {
    const char *unit = "Hz";
    if (hz >= 1e6) {
        hz /= 1e6;
        unit = "MHz";
    } else if (hz >= 1e3) {
        hz /= 1e3;
        unit = "kHz";
    }
    char text[48];
    std::snprintf(text, sizeof text, hz >= 100 ? "%.1f %s" : hz >= 10 ? "%.2f %s" : "%.3f %s", hz, unit);
    return text;
}

std::vector<std::string> cursor_lines(const CursorMeasure &m, std::int64_t reference_ns, const TimeFormat &f) {
    std::vector<std::string> out;
    if (!m.a && !m.b) return out;
    const auto byte = [](bool known, std::uint8_t value) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", value);
        return known ? std::string(text) : std::string("unknown");
    };
    std::string times;
    if (m.a) times += "A " + time_text(m.a_ns - reference_ns, f) + "  D7-D0 " + byte(m.data_a, m.byte_a);
    if (m.b) times += std::string(m.a ? "   " : "") + "B " + time_text(m.b_ns - reference_ns, f) + "  D7-D0 " + byte(m.data_b, m.byte_b);
    out.push_back(times);
    if (m.a && m.b) {
        const char *row = m.row >= kLineCount ? "data" : line_on_pin(m.row + 1)->name;
        std::string edges = m.edges < 0 ? std::string("unknown (not all seen)") : std::to_string(m.edges);
        const std::int64_t dt = m.b_ns - m.a_ns;
        const std::string rate =
            dt != 0 ? "  1/dt " + rate_text(1e9 / static_cast<double>(dt < 0 ? -dt : dt)) : std::string();
        out.push_back("dt " + time_text(dt, f) + rate + "   " + row + " changes between: " + edges);
    } else {
        out.push_back(m.a ? "shift-click sets B; Esc clears" : "click sets A; Esc clears");
    }
    return out;
}

std::vector<AxisTick> axis_ticks(std::int64_t view_end_ns, std::int64_t span_ns, std::int64_t reference_ns, bool live,
                                 int width_px, int label_px, const char *zero_label) {
    std::vector<AxisTick> ticks;
    if (width_px <= 0 || span_ns <= 0) return ticks;
    // The finest 1-2-5 step at which a label fits between ticks, but no
    // coarser than a third of the span (four ticks at least).
    std::int64_t step = 1;
    const int mantissa[] = {1, 2, 5};
    for (std::int64_t decade = 1; decade <= INT64_MAX / 10; decade *= 10) {
        bool found = false;
        for (int m : mantissa) {
            step = decade * m;
            if (static_cast<double>(step) * width_px / static_cast<double>(span_ns) >= label_px) {
                found = true;
                break;
            }
        }
        if (found) break;
    }
    while (step > 1 && step * 3 > span_ns) {
        // Fewer than four: the next step down.
        std::int64_t decade = 1;
        while (decade * 10 <= step) decade *= 10;
        const std::int64_t m = step / decade;
        step = m == 1 ? decade / 2 : m == 2 ? decade : 2 * decade;
        if (step <= 0) step = 1;
    }
    // The labels in the view's unit, with the decimals the step needs.
    TimeFormat f = time_format(span_ns, std::max<std::int64_t>(1, span_ns / width_px));
    f.decimals = 0;
    for (std::int64_t digit = f.unit_ns; digit > 1 && step % digit != 0; digit /= 10) ++f.decimals;
    const std::int64_t left = view_end_ns - span_ns;
    // Ticks at reference - k x step, k from the newest in view to the oldest.
    const std::int64_t k_first = reference_ns >= view_end_ns ? (reference_ns - view_end_ns + step - 1) / step
                                                             : -((view_end_ns - reference_ns) / step);
    for (std::int64_t k = k_first;; ++k) {
        const std::int64_t t = reference_ns - k * step;
        if (t < left) break;
        if (t > view_end_ns) continue;
        AxisTick tick;
        tick.t_ns = t;
        if (k == 0) {
            tick.label = zero_label != nullptr ? zero_label : live ? "now" : "pause";
        } else {
            tick.label = (k < 0 ? "+" : "") + time_text(-k * step, f);
        }
        ticks.push_back(tick);
        if (ticks.size() > 1000) break;
    }
    // Labels longer than the room a label has ("-0000 ms"): the oldest tick
    // the origin, the others told from it.
    const bool long_labels = std::any_of(ticks.begin(), ticks.end(), [](const AxisTick &t) { return t.label.size() > 8; });
    if (long_labels && ticks.size() >= 2) {
        const AxisTick &origin = ticks.back();
        const std::size_t wide = (origin.label.size() + 7) / 8;  // the label slots the origin's label takes
        for (std::size_t i = 0; i + 1 < ticks.size(); ++i) {
            const std::size_t steps_from_origin = ticks.size() - 1 - i;
            ticks[i].label = steps_from_origin < wide ? std::string() : "+" + time_text(ticks[i].t_ns - origin.t_ns, f);
        }
    }
    return ticks;
}

}  // namespace board
