// Where everything sits, and the frame as drawing commands.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board.h"

namespace board {

using tarvik::lines::kLines;
using tarvik::lines::Line;

namespace {

// The layout is drawn for a 1000 x 700 area and scaled to the window.
constexpr int kDesignWidth = 1000, kDesignHeight = 700;

struct Scaler {
    double s;
    int operator()(double v) const { return static_cast<int>(v * s + 0.5); }
    Rect rect(double x, double y, double w, double h) const {
        Rect r;
        r.x = (*this)(x);
        r.y = (*this)(y);
        r.w = std::max(1, (*this)(x + w) - r.x);
        r.h = std::max(1, (*this)(y + h) - r.y);
        return r;
    }
};

std::string hex2(unsigned v) {
    char t[8];
    std::snprintf(t, sizeof t, "0x%02X", v & 0xFF);
    return t;
}

std::string bits8(unsigned v) {
    std::string t;
    for (int b = 7; b >= 0; --b) {
        t += ((v >> b) & 1) ? '1' : '0';
        if (b == 4) t += ' ';
    }
    return t;
}

std::uint32_t level_color(Level l) {
    return l == Level::kHigh ? color::kHigh : l == Level::kLow ? color::kLow : color::kUnknown;
}

const char *level_word(Level l) { return l == Level::kHigh ? "high" : l == Level::kLow ? "low" : "?"; }

struct Out {
    std::vector<Draw> list;
    void fill(const Rect &r, std::uint32_t c) { list.push_back({Draw::kFill, r, c, "", 0, Rect()}); }
    void frame(const Rect &r, std::uint32_t c) { list.push_back({Draw::kFrame, r, c, "", 0, Rect()}); }
    void line(int x0, int y0, int x1, int y1, std::uint32_t c) {
        Rect r;
        r.x = x0;
        r.y = y0;
        r.w = x1 - x0;
        r.h = y1 - y0;
        list.push_back({Draw::kLine, r, c, "", 0, Rect()});
    }
    void text(const Rect &r, const std::string &t, int align = -1, std::uint32_t c = color::kText) {
        list.push_back({Draw::kText, r, c, t, align, Rect()});
    }
};

Measure measure_or_estimate(const Measure &m) {
    if (m) return m;
    return estimated_width;
}

// A message (a refused byte, a failed save), whole and in view: on a box
// of its own over the top of the strip, wrapped to the window's width.
void message_box(Out &o, const Layout &l, const Scene &sc, const Measure &measure) {
    if (sc.ui.message.empty()) return;
    const int f = l.font;
    const int x = l.strip.x + l.strip_label_w;  // clear of the rows' names
    const int widest = l.width - x - 4;
    const std::vector<std::string> lines = wrap_words(sc.ui.message, widest - f, f, measure);
    int w = 0;
    for (const std::string &line : lines) w = std::max(w, measure(line, f) + f);
    const int line_h = f + f / 3;
    const Rect box{x, l.data_field.y + l.data_field.h + 2, std::min(w, widest),
                   static_cast<int>(lines.size()) * line_h + f / 6 * 2 + 1};
    o.fill(box, color::kPanel);
    // In the text's colour: red is a level's, never a message's.
    o.frame(box, color::kText);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        o.text(Rect{box.x + f / 2, box.y + f / 6 + static_cast<int>(i) * line_h, box.w - f, line_h}, lines[i], -1,
               color::kText);
    }
}

// The field and the buttons, in one row: each as wide as its longest text
// and a margin, and what is left shared out among them.  Each control's
// text in its two states, as drawn (the field: at its longest).
enum RowControl { kField, kPause, kSave, kPlug, kDriverSwitch, kRowControls };
const char *const kRowTexts[kRowControls][2] = {
    {"D7-D0 = 12345678_", ""},                      // the field: eight characters and the caret (more scroll)
    {"Pause (p)", "Go on (p)"},                     // recording, paused
    {"Save VCD (s)", ""},
    {"No plug (l)", "Loopback (l)"},                // no plug, the loopback plug (as tarvik sim plug names them)
    {"Driver: missing (m)", "Driver: present (m)"},  // missing, present
};
constexpr int kRowGap = 8;
int row_need(const Measure &measure, int f, int *widths) {
    int total = 0;
    for (int i = 0; i < kRowControls; ++i) {
        widths[i] = std::max(measure(kRowTexts[i][0], f), measure(kRowTexts[i][1], f)) + f;
        total += widths[i];
    }
    return total + (kRowControls - 1) * kRowGap;
}
void share_button_row(Layout &l, const Measure &measure) {
    int widths[kRowControls];
    const Rect row = l.data_field;
    const int spare = std::max(0, row.w - row_need(measure, l.font, widths));
    Rect *boxes[kRowControls] = {&l.data_field, &l.pause, &l.save, &l.plug, &l.driver};
    int x = row.x;
    for (int i = 0; i < kRowControls; ++i) {
        const int w = widths[i] + spare / kRowControls + (i == kRowControls - 1 ? spare % kRowControls : 0);
        *boxes[i] = Rect{x, row.y, w, row.h};
        x += w + kRowGap;
    }
}

// The largest font up to `desired` at which every fixed text fits its box
// and every row holds a line of text (6 at the least).
int fitted_font(const Layout &l, int desired, const Measure &measure) {
    const Rect &pin = l.pins[1];
    const int table_row = l.lines_table.h / (kLineCount + 1);
    const int strip_row = l.strip.h / (kLineCount + 2);
    for (int f = desired; f > 6; --f) {
        const int names_below = l.pins[14].y + l.pins[14].h + 2 + 2 * (f + 1);
        const struct {
            const char *text;
            int width;
        } fixed[] = {
            {"Select_In*", 3 * pin.w},
            {"red high, blue low, grey unknown; black ring: output, green: input,", l.socket.w - 16},
            {"a bar: driven by the device; * inverted", l.socket.w - 16},
            {"17 Select_In 0 high  inverted", l.lines_table.w - 12},
            {"control 0x037A  0x04  0000 0100", l.registers.w - 16},
        };
        int widths[kRowControls];
        bool fits = f <= table_row && f <= l.registers.h / 3 && f + 4 <= l.data_field.h && f + 4 <= l.status.h &&
                    f <= strip_row && pin.y - 3 - 2 * (f + 1) >= l.socket.y + 1 &&
                    f <= l.strip.h - 1 - strip_row * (kLineCount + 1) - strip_row / 4 &&  // the axis's labels
                    names_below + 2 * (f + 2) <= l.socket.y + l.socket.h - 2 &&
                    row_need(measure, f, widths) <= l.data_field.w;
        for (const auto &t : fixed) fits = fits && measure(t.text, f) <= t.width;
        // The strip's names leave most of its width to the plot.
        fits = fits && measure("Select_In", f) + 8 <= l.strip.w / 6;
        if (fits) return f;
    }
    return 6;
}

}  // namespace

Plot strip_plot(const Layout &l, std::int64_t span_ns, std::int64_t now_ns) {
    Plot p;
    const int label_w = l.strip_label_w;
    const int rows = kLineCount + 2;  // the lines, the data bus, the time axis
    p.row_h = l.strip.h / rows;
    p.strip_y = l.strip.y;
    p.area = Rect{l.strip.x + label_w, l.strip.y + 1, std::max(0, l.strip.w - label_w - 4),
                  std::max(0, p.row_h * (kLineCount + 1) - 1)};
    p.column_ns = p.area.w > 0 && span_ns > 0 ? std::max<std::int64_t>(1, span_ns / p.area.w) : 1;
    p.newest = now_ns >= 0 ? now_ns / p.column_ns : -((-now_ns + p.column_ns - 1) / p.column_ns);
    const int axis_top = l.strip.y + p.row_h * (kLineCount + 1);
    p.axis = Rect{p.area.x, axis_top, p.area.w, std::max(0, l.strip.y + l.strip.h - 1 - axis_top)};
    p.bus_label_w = l.bus_label_w > 0 ? l.bus_label_w : 3 * l.font;
    return p;
}

Readout cursor_readout(const History &h, const Plot &p, int x, std::int64_t now_ns) {
    Readout r;
    if (x < p.area.x || x >= p.area.x + p.area.w) return r;
    r.shown = true;
    const std::int64_t column = p.newest - (p.area.w - 1 - (x - p.area.x));
    const std::int64_t begin = column * p.column_ns;
    r.ago_ns = now_ns - (begin + p.column_ns / 2);
    // Every row's column in one pass (the readout is made at every tick).
    const AllColumns column_of = all_columns_from(h, begin, p.column_ns, 1);
    for (int i = 0; i < kLineCount; ++i) {
        const int index = static_cast<int>(line_on_pin(i + 1) - kLines);
        r.levels[static_cast<std::size_t>(i)] = column_of.lines[static_cast<std::size_t>(index)][0];
    }
    r.bus = column_of.bus[0];
    if (r.bus == kColHigh) {
        const std::size_t next = h.first_from(begin + p.column_ns);
        if (next > 0) r.data = h.at(next - 1).registers.data;
    }
    return r;
}

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

// The bus row's values whose box, columns [c, c + bus_label_w), reaches
// into columns [lo, hi], oldest first: at the first column wholly inside a
// run of one valid value and at every multiple of four widths clear of it,
// where the run holds over the whole box (up to now).
std::vector<BusValue> bus_labels(const Plot &p, const History &h, std::int64_t lo, std::int64_t hi) {
    std::vector<BusValue> out;
    const std::int64_t w = p.bus_label_w;
    if (w <= 0 || h.size() == 0) return out;
    const std::int64_t period = 4 * w, col = p.column_ns;
    lo -= w - 1;  // the first start whose box reaches lo
    hi = std::min(hi, p.newest - w + 1);
    if (hi < lo) return out;
    const Segment *const runs = h.data_runs(), *const runs_end = runs + h.run_count();
    const std::int64_t oldest = h.at(0).time_ns;
    const Segment *run =
        std::upper_bound(runs, runs_end, lo * col, [](std::int64_t t, const Segment &r) { return t < r.begin_ns; });
    if (run != runs) --run;
    for (; run != runs_end && run->begin_ns < (hi + w) * col; ++run) {
        if (!run->valid) continue;
        const Segment *next = run + 1;
        // A run shorter than a box holds none (and a dense stretch is
        // runs by the hundred thousand: no division for those).
        if (next != runs_end && next->begin_ns - std::max(run->begin_ns, oldest) < w * col) continue;
        const std::int64_t held_from = ceil_div(std::max(run->begin_ns, oldest), col);
        const std::int64_t held_to = next != runs_end ? floor_div(next->begin_ns, col) - 1 : p.newest;
        // The first value, then the repeats: multiples of the period clear of
        // it.
        const std::int64_t repeat = ceil_div(std::max(held_from + w + w / 2, lo), period) * period;
        for (std::int64_t c = held_from; c <= hi && c + w - 1 <= held_to; c = c == held_from ? repeat : c + period) {
            if (c >= lo) out.push_back({c, run->value});
        }
    }
    return out;
}

// The values that reach into columns [first, first + count), each clipped to
// them (the ring holds the rest of it, or it is out of view).
void bus_values(Out &o, const Plot &p, const History &h, std::int64_t first, int count, int x, int top) {
    const Rect clip{x, top, count, p.row_h};
    for (const BusValue &b : bus_labels(p, h, first, first + count - 1)) {
        o.list.push_back({Draw::kText, Rect{x + static_cast<int>(b.column - first), top, p.bus_label_w, p.row_h},
                          color::kText, hex2(b.value), 0, clip});
    }
}

}  // namespace

void draw_plot_columns(std::vector<Draw> &out, const Plot &p, const History &h, std::int64_t first, int count,
                       int x) {
    if (count <= 0 || p.row_h <= 2) return;
    Out o;
    o.list.swap(out);
    o.fill(Rect{x, p.area.y, count, p.area.h}, color::kPanel);
    const std::int64_t first_ns = first * p.column_ns;
    // Runs of one column kind become one stroke.
    const auto strokes = [&o, x](const std::vector<std::uint8_t> &cols, int hi, int lo, bool bus) {
        int start = 0;
        const int n = static_cast<int>(cols.size());
        for (int c = 1; c <= n; ++c) {
            if (c < n && cols[static_cast<std::size_t>(c)] == cols[static_cast<std::size_t>(start)]) continue;
            const std::uint8_t kind = cols[static_cast<std::size_t>(start)];
            const int x0 = x + start, x1 = x + c;
            if (kind == kColEdge) {
                // An edge in each column of the run (a line from hi to lo,
                // both ends drawn): one fill, not a line a column (a dense
                // stretch zoomed out is every column of the plot).
                o.fill(Rect{x0, hi, x1 - x0, lo - hi + 1}, color::kText);
            } else if (kind == kColUnknown) {
                o.fill(Rect{x0, hi, x1 - x0, lo - hi}, color::kUnknown);
            } else if (bus) {
                // A value held: the bus's two rails.  (A line's end is its
                // last pixel: no stroke reaches into a column not drawn.)
                o.line(x0, hi, x1 - 1, hi, color::kText);
                o.line(x0, lo - 1, x1 - 1, lo - 1, color::kText);
            } else if (kind == kColHigh) {
                o.line(x0, hi, x1 - 1, hi, color::kHigh);
            } else {
                o.line(x0, lo, x1 - 1, lo, color::kLow);
            }
            start = c;
        }
    };
    const AllColumns columns = all_columns_from(h, first_ns, p.column_ns, count);
    for (int i = 0; i < kLineCount; ++i) {
        const int index = static_cast<int>(line_on_pin(i + 1) - kLines);
        const int top = p.strip_y + p.row_h * i;
        strokes(columns.lines[static_cast<std::size_t>(index)], top + 2, top + p.row_h - 2, false);
    }
    const int top = p.strip_y + p.row_h * kLineCount;
    strokes(columns.bus, top + 1, top + p.row_h - 1, true);
    bus_values(o, p, h, first, count, x, top);
    out.swap(o.list);
}

bool columns_repeat(const Plot &p, const History &h, std::int64_t first, int count) {
    if (count <= 0 || p.row_h <= 2) return false;
    const std::int64_t from_ns = (first - 1) * p.column_ns;
    const auto same = [](const std::vector<std::uint8_t> &cols) {
        return std::all_of(cols.begin(), cols.end(), [&cols](std::uint8_t k) { return k == cols[0]; });
    };
    // The lines D0-D7 are the bus's bits: where they repeat, so does the bus.
    const AllColumns columns = all_columns_from(h, from_ns, p.column_ns, count + 1);
    for (int line = 0; line < kLineCount; ++line) {
        if (!same(columns.lines[static_cast<std::size_t>(line)])) return false;
    }
    return bus_labels(p, h, first - 1, first + count - 1).empty();
}

std::vector<Draw> draw_overlay(const Layout &l, const Scene &sc, const Plot &p) {
    Out o;
    const int f = l.font;
    const Measure measure = measure_or_estimate(sc.measure);
    // Under the mouse: a line through the plot, each row's level beside it,
    // and the time in the axis's row.
    if (sc.history != nullptr && sc.ui.cursor_x >= 0) {
        // Live, the time is counted back from the view's right edge (now,
        // to within the column that holds it, as precise as the readout
        // is): a cursor at rest reads the same as the strip moves under it,
        // and its boxes are copied, not drawn again, at every tick.
        const std::int64_t reference = sc.ui.paused ? scene_reference(sc) : (p.newest + 1) * p.column_ns;
        const Readout r = cursor_readout(*sc.history, p, sc.ui.cursor_x, reference);
        if (r.shown) {
            const int x = sc.ui.cursor_x;
            o.fill(Rect{x, p.area.y, 1, p.area.h}, color::kText);  // its line: one call to draw
            const int w = measure("edge", f) + f / 2;
            const int bx = x + 3 + w <= p.area.x + p.area.w ? x + 3 : x - 3 - w;
            o.fill(Rect{bx, p.area.y, w, p.area.h}, color::kPanel);
            o.frame(Rect{bx, p.area.y, w, p.area.h}, color::kText);
            const auto word = [](std::uint8_t kind) {
                return kind == kColHigh ? "high" : kind == kColLow ? "low" : kind == kColEdge ? "edge" : "?";
            };
            // Each row's word in its row, inside the panel (the first row
            // starts above the plot, at the strip's frame).
            const auto beside = [&p, bx, w](int row) {
                const int top = std::max(p.strip_y + p.row_h * row, p.area.y);
                return Rect{bx + 1, top, w - 2, p.strip_y + p.row_h * (row + 1) - top};
            };
            for (int i = 0; i < kLineCount; ++i) {
                const std::uint8_t kind = r.levels[static_cast<std::size_t>(i)];
                o.text(beside(i), word(kind), 0,
                       kind == kColHigh ? color::kHigh : kind == kColLow ? color::kLow : color::kText);
            }
            o.text(beside(kLineCount), r.bus == kColHigh ? hex2(r.data) : word(r.bus == kColEdge ? kColEdge : kColUnknown),
                   0);
            // In the view's unit and digits, as the axis and the cursors.
            const std::string ago = time_text(-r.ago_ns, time_format(sc.ui.span_ns, p.column_ns));
            // As wide as its length in digits (the widest characters it
            // holds): the box keeps its width as the time runs, and a
            // frame measures no new text.
            const int tw = measure(std::string(ago.size(), '0'), f) + f / 2;
            const int tx = std::max(p.axis.x, std::min(x - tw / 2, p.axis.x + p.axis.w - tw));
            const Rect t{tx, p.axis.y, tw, p.axis.h};
            o.fill(t, color::kPanel);
            o.frame(t, color::kText);
            o.text(t, ago, 0);
        }
    }
    // The value held at the plot's left edge of a paused view, when the
    // label that its run carries is cut there (its run began before the
    // oldest column in view): written again whole at the edge, over the cut
    // one.  (Live, labels leave at the edge as the strip moves, and an
    // overlay there would be composed at every tick.)  Before the cursors'
    // box, which is drawn over it where they meet.
    if (sc.history != nullptr && sc.ui.paused && p.area.w > p.bus_label_w && p.row_h > 4) {
        const std::int64_t oldest = p.newest - p.area.w + 1;
        const std::vector<BusValue> cut = bus_labels(p, *sc.history, oldest, oldest);
        const std::vector<std::uint8_t> edge = bus_columns_from(*sc.history, oldest * p.column_ns, p.column_ns, p.bus_label_w);
        const bool held = std::all_of(edge.begin(), edge.end(), [](std::uint8_t k) { return k == kColHigh; });
        if (!cut.empty() && cut.front().column < oldest && held) {
            const std::size_t next = sc.history->first_from(oldest * p.column_ns + p.column_ns);
            if (next > 0 && sc.history->at(next - 1).registers.valid) {
                const int top = p.strip_y + p.row_h * kLineCount;
                o.fill(Rect{p.area.x, top + 2, p.bus_label_w, p.row_h - 3}, color::kPanel);
                o.text(Rect{p.area.x, top, p.bus_label_w, p.row_h}, hex2(sc.history->at(next - 1).registers.data), 0);
            }
        }
    }
    // The two cursors: a line each through the plot, marked A and B at its
    // top, and what they measure in a box at the plot's top left.
    if (sc.history != nullptr && (sc.ui.cursor_a_ns != kNoCursor || sc.ui.cursor_b_ns != kNoCursor)) {
        const struct {
            std::int64_t t;
            const char *mark;
        } cursors[] = {{sc.ui.cursor_a_ns, "A"}, {sc.ui.cursor_b_ns, "B"}};
        for (const auto &c : cursors) {
            if (c.t == kNoCursor) continue;
            const int x = x_of_time(p, c.t);
            if (x < p.area.x || x >= p.area.x + p.area.w) continue;
            o.line(x, p.area.y, x, p.area.y + p.area.h - 1, color::kText);
            const int mw = measure(c.mark, f) + 4;
            const Rect mark{x + 1 + mw <= p.area.x + p.area.w ? x + 1 : x - mw, p.area.y, mw, f + 2};
            o.fill(mark, color::kPanel);
            o.text(mark, c.mark, 0);
        }
        const std::vector<std::string> lines = cursor_lines(measure_cursors(*sc.history, sc.ui), scene_reference(sc),
                                                             time_format(sc.ui.span_ns, p.column_ns));
        int w = 0;
        for (const std::string &line : lines) w = std::max(w, measure(line, f));
        w = std::min(w + f, p.area.w);
        const int line_h = f + 3;
        const int box_h = static_cast<int>(lines.size()) * line_h + 2;
        // At the plot's bottom left, or, where that covers the row the
        // cursors count the edges of, at its top (under the A and B marks).
        const int row = sc.ui.cursor_row < 0 || sc.ui.cursor_row > kLineCount ? kLineCount : sc.ui.cursor_row;
        const int row_top = p.strip_y + p.row_h * row, row_bottom = row_top + p.row_h;
        int box_y = p.area.y + p.area.h - box_h;
        if (row_bottom > box_y && row_top < box_y + box_h) box_y = p.area.y + f + 2;
        const Rect box{p.area.x, box_y, w, box_h};
        o.fill(box, color::kPanel);
        o.frame(box, color::kText);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            o.text(Rect{box.x + f / 2, box.y + 1 + static_cast<int>(i) * line_h, box.w - f, line_h}, lines[i], -1);
        }
    }
    message_box(o, l, sc, measure);
    return o.list;
}

PlotUpdate PlotRing::update(const Plot &p, std::int64_t changed_from_ns, const History &h) {
    PlotUpdate u;
    const int w = p.area.w;
    if (w <= 0) return u;
    const std::int64_t oldest = p.newest - w + 1;
    const auto ring_x = [w](std::int64_t column) { return static_cast<int>(((column % w) + w) % w); };
    u.oldest_x = ring_x(oldest);
    std::int64_t from = oldest;
    if (width_ == w && column_ns_ == p.column_ns && p.newest >= drawn_) {
        // From the newest column drawn (it held now, and was drawn part way)
        // or from the oldest sample added since, whichever is older.
        from = drawn_;
        if (changed_from_ns != INT64_MAX) from = std::min(from, floor_div(changed_from_ns, p.column_ns));
        // A value written across `from` is drawn again whole: the one the
        // ring holds (it may be gone now) and the one there now.
        for (bool moved = true; moved && from > oldest;) {
            moved = false;
            const std::vector<BusValue> now = bus_labels(p, h, from, from);
            const std::vector<BusValue> *both[] = {&labels_, &now};
            for (const std::vector<BusValue> *values : both) {
                for (const BusValue &b : *values) {
                    if (b.column < from && b.column + p.bus_label_w > from) {
                        from = b.column;
                        moved = true;
                    }
                }
            }
        }
        from = std::max(from, oldest);
    } else {
        labels_.clear();
    }
    // The values the ring holds from now on: those left of `from` still in
    // view, and those this update draws.
    std::vector<BusValue> held;
    for (const BusValue &b : labels_) {
        if (b.column + p.bus_label_w > oldest && b.column < from) held.push_back(b);
    }
    for (const BusValue &b : bus_labels(p, h, from, p.newest)) {
        if (b.column >= from) held.push_back(b);
    }
    labels_.swap(held);
    width_ = w;
    column_ns_ = p.column_ns;
    drawn_ = p.newest;
    for (std::int64_t k = from; k <= p.newest;) {
        const int x = ring_x(k);
        const int count = static_cast<int>(std::min<std::int64_t>(p.newest - k + 1, w - x));
        u.ranges.push_back({k, count, x});
        k += count;
    }
    return u;
}

bool same_board(const Scene &a, const Scene &b) {
    const Registers &x = a.registers, &y = b.registers;
    const Health &h = a.health, &k = b.health;
    return x.valid == y.valid && x.data == y.data && x.status == y.status && x.control == y.control &&
           h.simulated == k.simulated && h.base == k.base && h.rate_hz == k.rate_hz && h.reachable == k.reachable &&
           h.no_access == k.no_access && h.reason == k.reason && h.finding == k.finding && h.remedy == k.remedy &&
           h.nothing_answers == k.nothing_answers && a.ui.simulated == b.ui.simulated && a.ui.focus == b.ui.focus &&
           a.ui.field == b.ui.field && a.ui.field_selected == b.ui.field_selected && a.ui.paused == b.ui.paused &&
           a.ui.message == b.ui.message && a.ui.capture == b.ui.capture && a.ui.span_ns == b.ui.span_ns &&
           (!a.ui.paused || (a.ui.view_end_ns == b.ui.view_end_ns && a.ui.pause_ns == b.ui.pause_ns)) &&
           paused_line(a) == paused_line(b) &&
           a.bench.plugged == b.bench.plugged && a.bench.driver_present == b.bench.driver_present &&
           a.bench.driven == b.bench.driven;
}

Rect draw_box(const Draw &d) {
    if (d.kind != Draw::kLine) return d.r;
    const int x0 = std::min(d.r.x, d.r.x + d.r.w), y0 = std::min(d.r.y, d.r.y + d.r.h);
    return Rect{x0, y0, std::abs(d.r.w) + 1, std::abs(d.r.h) + 1};
}

std::pair<int, int> columns_under(const std::vector<Draw> &overlay, const Rect &area) {
    int from = area.x + area.w, to = area.x;
    for (const Draw &d : overlay) {
        const Rect b = draw_box(d);
        if (!overlaps(b, area)) continue;
        from = std::min(from, std::max(b.x, area.x));
        to = std::max(to, std::min(b.x + b.w, area.x + area.w));
    }
    return from < to ? std::pair<int, int>{from, to} : std::pair<int, int>{area.x, area.x};
}

std::vector<Rect> uncovered(const Rect &area, const std::vector<Rect> &covers) {
    std::vector<Rect> inside;  // each box cut to the area
    std::vector<int> xs{area.x, area.x + area.w};
    for (const Rect &c : covers) {
        const int x0 = std::max(c.x, area.x), x1 = std::min(c.x + c.w, area.x + area.w);
        const int y0 = std::max(c.y, area.y), y1 = std::min(c.y + c.h, area.y + area.h);
        if (x0 >= x1 || y0 >= y1) continue;
        inside.push_back(Rect{x0, y0, x1 - x0, y1 - y0});
        xs.push_back(x0);
        xs.push_back(x1);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<Rect> out;
    std::vector<std::pair<int, int>> last_rows;  // the stretch before's, [y0, y1) each
    std::size_t last_from = 0;                   // where its boxes start in `out`
    for (std::size_t i = 0; i + 1 < xs.size() && area.h > 0; ++i) {
        const int x0 = xs[i], x1 = xs[i + 1];
        std::vector<std::pair<int, int>> over;
        for (const Rect &c : inside) {
            if (c.x <= x0 && c.x + c.w >= x1) over.push_back({c.y, c.y + c.h});
        }
        std::sort(over.begin(), over.end());
        std::vector<std::pair<int, int>> rows;
        int y = area.y;
        for (const std::pair<int, int> &o : over) {
            if (o.first > y) rows.push_back({y, o.first});
            y = std::max(y, o.second);
        }
        if (y < area.y + area.h) rows.push_back({y, area.y + area.h});
        if (!rows.empty() && rows == last_rows) {
            for (std::size_t k = last_from; k < out.size(); ++k) out[k].w += x1 - x0;
            continue;
        }
        last_from = out.size();
        for (const std::pair<int, int> &r : rows) out.push_back(Rect{x0, r.first, x1 - x0, r.second - r.first});
        last_rows.swap(rows);
    }
    return out;
}

bool overlaps(const Rect &a, const Rect &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::vector<Draw> redrawn(const std::vector<Draw> &after, const std::vector<Rect> &damaged) {
    std::vector<Draw> again;
    for (const Draw &d : after) {
        for (const Rect &r : damaged) {
            if (overlaps(draw_box(d), r)) {
                again.push_back(d);
                break;
            }
        }
    }
    return again;
}

std::vector<Rect> damage(const std::vector<Draw> &before, const std::vector<Draw> &after, int width, int height) {
    std::vector<Rect> out;
    bool same_order = before.size() == after.size();
    for (std::size_t i = 0; same_order && i < after.size(); ++i) {
        same_order = before[i].kind == after[i].kind;
    }
    if (!same_order) return {Rect{0, 0, width, height}};
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Draw &a = before[i], &b = after[i];
        if (a.color == b.color && a.align == b.align && a.text == b.text && a.r.x == b.r.x && a.r.y == b.r.y &&
            a.r.w == b.r.w && a.r.h == b.r.h && a.clip.x == b.clip.x && a.clip.y == b.clip.y &&
            a.clip.w == b.clip.w && a.clip.h == b.clip.h) {
            continue;
        }
        out.push_back(draw_box(a));
        out.push_back(draw_box(b));
    }
    return out;
}

std::string paused_line(const Scene &sc) {
    if (!sc.ui.paused || !sc.ui.capture.empty()) return "";
    char text[96];
    std::snprintf(text, sizeof text, "paused %lld s ago (p: live) | ",
                  static_cast<long long>((sc.now_ns - sc.ui.pause_ns) / 1000000000));
    return text;
}

std::vector<Draw> draw_frame(const Layout &l, const Scene &sc) {
    std::vector<Draw> frame = draw_board(l, sc);
    const Plot p = strip_plot(l, sc.ui.span_ns, scene_view_end(sc));
    if (sc.history != nullptr) draw_plot_columns(frame, p, *sc.history, p.newest - p.area.w + 1, p.area.w, p.area.x);
    const std::vector<Draw> over = draw_overlay(l, sc, p);
    frame.insert(frame.end(), over.begin(), over.end());
    return frame;
}

int estimated_width(const std::string &text, int font) { return (static_cast<int>(text.size()) * font * 6 + 9) / 10; }

Layout make_layout(int width, int height, double dpi_scale, const Measure &given) {
    Layout l;
    l.width = width;
    l.height = height;
    const Scaler s{std::max(0.3, std::min(static_cast<double>(width) / kDesignWidth,
                                          static_cast<double>(height) / kDesignHeight))};
    const Measure measure = measure_or_estimate(given);
    // The socket as seen from the back of the PC: pins 1-13 on the top row
    // from right to left, 14-25 below them, offset by half a pitch.
    const double pitch = 52, left = 30, top = 50, size = 36;
    l.socket = s.rect(10, 10, 710, 206);
    for (int pin = 1; pin <= kPins; ++pin) {
        const double x = pin <= 13 ? left + (13 - pin) * pitch : left + pitch / 2 + (25 - pin) * pitch;
        const double y = pin <= 13 ? top : top + 60;
        l.pins[static_cast<std::size_t>(pin)] = s.rect(x, y, size, size);
    }
    l.registers = s.rect(10, 222, 710, 50);
    l.data_field = s.rect(10, 278, 710, 30);  // the row of the field and the buttons, shared out below
    l.lines_table = s.rect(730, 10, 260, 298);
    l.strip = s.rect(10, 318, 980, 346);
    l.status = s.rect(0, 670, 1000, 30);
    // A window wider or taller than the design's shape gives the room to
    // the strip: it runs to the right edge, less its margin, and down to
    // the status bar, which stands at the foot across the whole width.
    l.status.y = std::max(l.status.y, height - l.status.h);
    l.status.w = std::max(l.status.w, width);
    l.strip.w = std::max(l.strip.w, width - l.strip.x - s(10));
    l.strip.h = std::max(l.strip.h, l.status.y - s(6) - l.strip.y);
    l.font = fitted_font(l, std::max(8, static_cast<int>(s(14) * (dpi_scale > 0 ? dpi_scale : 1.0) + 0.5)), measure);
    share_button_row(l, measure);
    l.strip_label_w = measure("Select_In", l.font) + 8;
    // The bus row's value boxes: as wide as the widest byte measures, with
    // room either side, and never less than three characters' height.
    int widest = 0;
    for (const char *value : {"0x00", "0x88", "0xBB", "0xDD", "0xFF", "0xWM"}) widest = std::max(widest, measure(value, l.font));
    l.bus_label_w = std::max(3 * l.font, widest + l.font / 2 + 2);
    // Fit: in the strip's corner under the rows' names, the axis's row.
    const Plot p = strip_plot(l, kMinSpanNs, 0);
    l.fit = Rect{l.strip.x + 3, p.axis.y + 1, std::max(1, p.area.x - l.strip.x - 6), std::max(1, p.axis.h - 2)};
    return l;
}

Hit hit_test(const Layout &l, int x, int y, bool simulated) {
    Hit hit;
    for (int pin = 1; pin <= kPins; ++pin) {
        if (l.pins[static_cast<std::size_t>(pin)].contains(x, y)) {
            hit.kind = Hit::kPin;
            hit.pin = pin;
            return hit;
        }
    }
    if (l.data_field.contains(x, y)) hit.kind = Hit::kDataField;
    else if (l.pause.contains(x, y)) hit.kind = Hit::kPause;
    else if (l.save.contains(x, y)) hit.kind = Hit::kSave;
    else if (simulated && l.plug.contains(x, y)) hit.kind = Hit::kPlug;
    else if (simulated && l.driver.contains(x, y)) hit.kind = Hit::kDriver;
    else if (l.fit.contains(x, y)) hit.kind = Hit::kFit;
    return hit;
}

std::vector<Draw> draw_board(const Layout &l, const Scene &sc) {
    Out o;
    const int f = l.font;
    o.fill(Rect{0, 0, l.width, l.height}, color::kBackground);
    const auto lines = decode(sc.registers);

    // The socket: every pin coloured by its level, outputs ringed dark,
    // inputs ringed white, ground grey; the name above the top row and
    // below the bottom one.
    o.fill(l.socket, color::kPanel);
    o.frame(l.socket, color::kText);
    // The focus ring, or the socket's white where it is not: the same draws
    // in every frame, so that a new frame differs only where it looks
    // different (the data field's focus number is past the pins).  All
    // first, under every pin's name.
    for (int pin = 1; pin <= kSignalPins; ++pin) {
        const Rect &r = l.pins[static_cast<std::size_t>(pin)];
        o.fill(Rect{r.x - 4, r.y - 4, r.w + 8, r.h + 8}, sc.ui.focus == pin ? color::kFocus : color::kPanel);
    }
    for (int pin = 1; pin <= kPins; ++pin) {
        const Rect &r = l.pins[static_cast<std::size_t>(pin)];
        const Line *line = line_on_pin(pin);
        if (line == nullptr) {
            o.fill(r, color::kGround);
            o.text(r, std::to_string(pin), 0, color::kPanel);
            const Rect name{r.x - r.w, r.y + r.h + 2 + (pin % 2 == 0 ? f + 1 : 0), 3 * r.w, f + 1};
            o.text(name, "GND", 0);
            continue;
        }
        const Level level = lines[static_cast<std::size_t>(line - kLines)].level;
        o.fill(r, level_color(level));
        const int ring = std::max(2, r.w / 12);
        const std::uint32_t ring_color = line->output ? color::kOutputRing : color::kInputRing;
        for (int k = 0; k < ring; ++k) o.frame(Rect{r.x + k, r.y + k, r.w - 2 * k, r.h - 2 * k}, ring_color);
        // On the simulated port, an input the device drives shows a bar under
        // its number; a released one, none.
        if (!line->output && sc.ui.simulated) {
            const bool driven = sc.bench.driven[static_cast<std::size_t>(pin)] >= 0;
            o.fill(Rect{r.x + r.w / 4, r.y + r.h - ring - std::max(2, r.h / 8), r.w / 2, std::max(2, r.h / 10)},
                   driven ? color::kOutputRing : level_color(level));
        }
        o.text(r, std::to_string(pin), 0, color::kPanel);
        // Names wider than the pitch alternate between two heights, so that
        // neighbours never overlap.
        const int stagger = pin % 2 == 0 ? f + 1 : 0;
        const Rect name = pin <= 13 ? Rect{r.x - r.w, r.y - f - 3 - stagger, 3 * r.w, f + 1}
                                    : Rect{r.x - r.w, r.y + r.h + 2 + stagger, 3 * r.w, f + 1};
        o.text(name, line->inverted ? std::string(line->name) + "*" : line->name, 0);
    }
    {
        // The legend, in two lines at the socket's foot.
        const int bottom = l.socket.y + l.socket.h - 2;
        o.text(Rect{l.socket.x + 8, bottom - 2 * (f + 2), l.socket.w - 16, f + 2},
               "red high, blue low, grey unknown, dark grey ground; ring black: output,", -1);
        o.text(Rect{l.socket.x + 8, bottom - (f + 2), l.socket.w - 16, f + 2},
               sc.ui.simulated ? "green: input, orange: focus; a bar: driven by the device; * inverted"
                               : "green: input, orange: focus; * inverted", -1);
    }

    // Each line: pin, name, direction, register bit and level; the four
    // inverted lines say so, so that a register read opposite to the pin
    // is explained.
    o.fill(l.lines_table, color::kPanel);
    o.frame(l.lines_table, color::kText);
    const int row = l.lines_table.h / (kLineCount + 1);
    const int x = l.lines_table.x + 6, w = l.lines_table.w - 12;
    o.text(Rect{x, l.lines_table.y + 2, w, row}, "pin line    bit pin", -1);
    // Where no port answers (every register 0xFF), the bits are those read,
    // and no pin's level is known.
    const bool answered = !nothing_answers(sc.registers);
    for (int i = 0; i < kLineCount; ++i) {
        // In pin order.
        const Line *line = line_on_pin(i + 1);
        const LineState &state = lines[static_cast<std::size_t>(line - kLines)];
        char text[96];
        std::snprintf(text, sizeof text, "%2d %-9s %c %-4s", line->pin, line->name,
                      sc.registers.valid ? (state.bit ? '1' : '0') : '?', level_word(answered ? state.level : Level::kUnknown));
        const Rect r{x, l.lines_table.y + 2 + row * (i + 1), w, row};
        o.text(r, text, -1, line->output ? color::kText : color::kInputText);
        if (line->inverted) o.text(r, "inverted", 1, color::kInvertedText);
    }

    // The registers, as a program reads them.
    o.fill(l.registers, color::kPanel);
    o.frame(l.registers, color::kText);
    const struct {
        const char *name;
        std::uint8_t value;
        int offset;
    } regs[] = {{"data   ", sc.registers.data, 0}, {"status ", sc.registers.status, 1},
                {"control", sc.registers.control, 2}};
    const int reg_row = l.registers.h / 3;
    for (int i = 0; i < 3; ++i) {
        char text[96];
        if (sc.registers.valid) {
            std::snprintf(text, sizeof text, "%s 0x%04X  %s  %s", regs[i].name, (sc.health.base + regs[i].offset) & 0xFFFF,
                          hex2(regs[i].value).c_str(), bits8(regs[i].value).c_str());
        } else {
            std::snprintf(text, sizeof text, "%s 0x%04X  ??    ???? ????", regs[i].name,
                          (sc.health.base + regs[i].offset) & 0xFFFF);
        }
        o.text(Rect{l.registers.x + 8, l.registers.y + reg_row * i + 2, l.registers.w - 16, reg_row}, text, -1);
    }

    // The data field and the buttons.
    const bool field_focus = sc.ui.focus == kDataFieldFocus;
    o.fill(Rect{l.data_field.x - 3, l.data_field.y - 3, l.data_field.w + 6, l.data_field.h + 6},
           field_focus ? color::kFocus : color::kBackground);
    o.fill(l.data_field, color::kPanel);
    o.frame(l.data_field, color::kText);
    {
        // "D7-D0 = " and the value: the data register's, or what is typed
        // (a refused byte's text shown selected, white on dark).
        const Measure m = measure_or_estimate(sc.measure);
        const std::string label = "D7-D0 = ";
        // Unknown where the lines are: no driver, or no port answering.
        const bool seen = sc.registers.valid && !nothing_answers(sc.registers);
        std::string value = sc.ui.field.empty() && !field_focus ? (seen ? hex2(sc.registers.data) : std::string("unknown"))
                                                                 : sc.ui.field + (field_focus && !sc.ui.field_selected ? "_" : "");
        const int pad = f / 4 + 2;
        const Rect label_box{l.data_field.x + pad, l.data_field.y, m(label, f), l.data_field.h};
        o.text(label_box, label, -1);
        const Rect value_box{label_box.x + label_box.w, l.data_field.y + 2,
                             std::max(1, l.data_field.x + l.data_field.w - pad - label_box.x - label_box.w), l.data_field.h - 4};
        // A text longer than the box: its end, after a "<" that says more is before it.
        while (value.size() > 2 && m(value, f) > value_box.w) value = "<" + value.substr(2);
        const bool selected = sc.ui.field_selected && field_focus;
        o.fill(Rect{value_box.x, value_box.y, selected ? m(value, f) + 2 : 0, value_box.h}, color::kText);
        o.text(value_box, value, -1, selected ? color::kPanel : color::kText);
    }
    const auto button = [&o, &sc](const Rect &r, const std::string &label, int focus) {
        // The focus ring as the field's: the same colour, the same margin.
        o.fill(Rect{r.x - 3, r.y - 3, r.w + 6, r.h + 6}, sc.ui.focus == focus ? color::kFocus : color::kBackground);
        o.fill(r, color::kPanel);
        o.frame(r, color::kText);
        o.text(r, label, 0);
    };
    button(l.pause, kRowTexts[kPause][sc.ui.paused ? 1 : 0], kPauseFocus);
    button(l.save, kRowTexts[kSave][0], kSaveFocus);
    if (sc.ui.simulated) {
        button(l.plug, kRowTexts[kPlug][sc.bench.plugged ? 1 : 0], kPlugFocus);
        button(l.driver, kRowTexts[kDriverSwitch][sc.bench.driver_present ? 1 : 0], kDriverFocus);
    }
    // The strip: its frame, the rows' names and the time axis; the plot's
    // columns are drawn apart (draw_plot_columns).
    if (sc.ui.focus == kStripFocus) {
        // The focus ring, as the field's and the buttons'.
        o.fill(Rect{l.strip.x - 3, l.strip.y - 3, l.strip.w + 6, l.strip.h + 6}, color::kFocus);
    }
    o.fill(l.strip, color::kPanel);
    o.frame(l.strip, color::kText);
    const std::int64_t end = scene_view_end(sc);
    const Plot plot = strip_plot(l, sc.ui.span_ns, end);
    const int label_w = plot.area.x - l.strip.x, rh = plot.row_h;
    const Measure measure = measure_or_estimate(sc.measure);
    const int axis_top = l.strip.y + plot.row_h * (kLineCount + 1);
    if (plot.area.w > 0 && plot.row_h > 2) {
        // At the view's own columns: the tick at time t where its column is.
        const int label_px = measure("-0000 ms", f) + f;
        for (const AxisTick &tick : axis_ticks(end, sc.ui.span_ns, scene_reference(sc), !sc.ui.paused, plot.area.w,
                                               label_px, sc.ui.capture.empty() ? nullptr : "0")) {
            const int x = std::min(plot.area.x + plot.area.w - 1, x_of_time(plot, tick.t_ns));
            if (x < plot.area.x) continue;
            o.line(x, axis_top, x, axis_top + rh / 4, color::kText);
            const int w = measure(tick.label, f) + 2;
            const int left = std::max(plot.area.x, std::min(x - w / 2, plot.area.x + plot.area.w - w));
            o.text(Rect{left, axis_top + rh / 4, w, l.strip.y + l.strip.h - 1 - axis_top - rh / 4}, tick.label, 0);
        }
    }
    if (plot.area.w > 0 && rh > 2) {
        for (int i = 0; i < kLineCount; ++i) {
            o.text(Rect{l.strip.x + 4, l.strip.y + rh * i, label_w - 4, rh}, line_on_pin(i + 1)->name, -1);
        }
        o.text(Rect{l.strip.x + 4, l.strip.y + rh * kLineCount, label_w - 4, rh}, "data", -1);
        // Fit (f): the whole history in view.
        o.frame(l.fit, color::kText);
        o.text(l.fit, "Fit (f)", 0);
    }
    // (A refused byte's message is the overlay's: it stands over the plot.)

    // Where the port cannot be reached, a panel over the socket and the
    // registers says why and what to do, wrapped to its width, whole.
    if (panel_shown(sc.health)) {
        // Over the socket and the registers whole: nothing of them shows below
        // it, and none of their frames around it (the ground it stands on
        // is cleared first, to the farther right edge of the two).
        const int right = std::max(l.socket.x + l.socket.w, l.registers.x + l.registers.w);
        const int bottom = l.registers.y + l.registers.h + 1;
        o.fill(Rect{l.socket.x, l.socket.y, right - l.socket.x, bottom - l.socket.y}, color::kBackground);
        const Rect panel{l.socket.x + f / 2, l.socket.y + f / 2, right - l.socket.x - f, bottom - l.socket.y - f / 2};
        o.fill(panel, 0xFFF4E5);
        o.frame(panel, color::kText);
        int y = panel.y + f / 2;
        const int line_height = f + f / 3;
        const std::vector<std::string> paragraphs = panel_paragraphs(sc.health);
        for (std::size_t p = 0; p < paragraphs.size(); ++p) {
            for (const std::string &text : wrap_words(paragraphs[p], panel.w - 2 * f, f, measure)) {
                if (y + line_height > panel.y + panel.h) break;
                o.text(Rect{panel.x + f, y, panel.w - 2 * f, line_height}, text, -1);
                y += line_height;
            }
            y += f / 2;
        }
    }
    // The status bar.
    o.fill(l.status, sc.health.reachable && !sc.health.nothing_answers ? color::kPanel : 0xFBE3D6);
    o.frame(l.status, color::kText);
    o.text(Rect{l.status.x + 6, l.status.y, l.status.w - 12, l.status.h},
           sc.ui.capture.empty() ? paused_line(sc) + status_line(sc.health, sc.ui.paused) : sc.ui.capture, -1);
    return o.list;
}

}  // namespace board
