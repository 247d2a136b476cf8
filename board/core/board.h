// tarvik-board's logic, free of Windows: what the pins are, where each
// control sits, what a click or a key does, the recorded history, the
// status bar's words, and the frame as a list of drawing commands that the
// Windows front end (board/windows) replays with GDI.  Everything here is
// tested on the host.
#ifndef TARVIK_BOARD_BOARD_H
#define TARVIK_BOARD_BOARD_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lines/lines.h"
#include "shared_state.h"

namespace board {

constexpr int kPins = 25;         // on the DB-25 socket
constexpr int kSignalPins = 17;   // 18-25 are ground
constexpr int kLineCount = tarvik::lines::kLineCount;

enum class Level : std::uint8_t { kLow, kHigh, kUnknown };

// One sample: the three registers, read with Read_Port_Bit at base,
// base + 1 and base + 2; not valid when the driver could not be reached.
struct Registers {
    bool valid = false;
    std::uint8_t data = 0, status = 0, control = 0;
};

// Each line (in the line table's order): its register bit as a program
// reads it, and the electrical level on its pin.
struct LineState {
    bool bit = false;
    Level level = Level::kUnknown;
};
std::array<LineState, kLineCount> decode(const Registers &r);
// The signal pins' levels as bits: bit n - 1 for pin n (0 when not valid).
std::uint32_t pin_bits(const Registers &r);
// The registers that show `pins` (bit n - 1 for pin n): each line's bit as
// a program reads it (the data register as the pins read back), the bits
// on no pin as they are in `rest`; valid as `rest` is.
Registers registers_from_pins(std::uint32_t pins, const Registers &rest);
// All three registers read 0xFF: no port seems to answer at this base.
bool nothing_answers(const Registers &r);
// The sample as the history keeps it: where no port answers, nothing was
// seen of any pin (unknown), whatever the bytes read.
Registers as_seen(const Registers &r);
// The line on `pin`, or null (ground).
const tarvik::lines::Line *line_on_pin(int pin);

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

// Where everything is for a client area of `width` x `height` pixels.
struct Layout {
    int width = 0, height = 0;
    int font = 14;                       // text height in pixels
    int strip_label_w = 40;              // the strip's column of row names
    int bus_label_w = 0;                 // a value's box in the strip's bus row (0: three font heights)
    std::array<Rect, kPins + 1> pins;    // [1] ... [25]
    Rect socket;                         // the socket's outline
    Rect lines_table;                    // register bit and pin level of each line
    Rect registers;                      // the three registers in hex and bits
    Rect data_field;                     // the byte to write to D0-D7
    Rect pause, save, plug, driver;      // buttons (plug and driver: simulated port only)
    Rect fit;                            // the strip's Fit button, under its rows' names, beside the axis
    Rect strip;                          // the history
    Rect status;                         // the status bar
};
// The boxes scale with the window; the font is the largest, up to the
// size scaled by the window and by `dpi_scale` (1.5 at 144 DPI), at which
// every fixed text (names, buttons, the registers, the table's rows) fits
// its box as `measure` measures it, and every row holds its text.  Text
// that varies (the status bar, the panel, the axis) is fitted where it is
// drawn.  Without a measure, estimated_width.
Layout make_layout(int width, int height, double dpi_scale = 1.0, const std::function<int(const std::string &, int)> &measure = nullptr);

struct Hit {
    enum Kind { kNothing, kPin, kDataField, kPause, kSave, kPlug, kDriver, kFit } kind = kNothing;
    int pin = 0;
};
Hit hit_test(const Layout &layout, int x, int y, bool simulated);

// Tab moves the focus over pins 1 to 17 in pin order, then the data
// field, then the buttons: Pause, Save, and on the simulated port Plug and
// Driver; then the strip, where the arrows scroll and Home and End go to
// the oldest and to live.
constexpr int kDataFieldFocus = kSignalPins + 1;
constexpr int kPauseFocus = kDataFieldFocus + 1, kSaveFocus = kDataFieldFocus + 2, kPlugFocus = kDataFieldFocus + 3,
              kDriverFocus = kDataFieldFocus + 4, kStripFocus = kDataFieldFocus + 5;
int next_focus(int focus, int step, bool simulated = false);

// No cursor set.
constexpr std::int64_t kNoCursor = INT64_MIN;
// The narrowest span the strip zooms to: about 1 ms across it.
constexpr std::int64_t kMinSpanNs = 1000000;

// The window's own state.
struct Ui {
    bool simulated = false;
    int focus = 2;  // pin 2, D0
    std::string field;  // the data field's text while it is edited
    bool field_selected = false;  // a refused byte's text, kept selected: typing replaces it
    bool field_overflow = false;  // a key was refused for length: Enter writes nothing
    // The strip's view.  Live, its right edge is now; paused (p, or on
    // scrolling back), it holds still, while sampling and recording go on
    // underneath, with its right edge at view_end_ns and its times told
    // from the moment of the pause.
    bool paused = false;
    std::int64_t view_end_ns = 0;
    std::int64_t pause_ns = 0;
    std::int64_t span_ns = 10000000000;  // the time across the strip: the zoom
    std::string message;  // the last thing a control said (a refused byte)
    // A capture shown instead of a port (--open): the status bar's words
    // for it; its times are told from its start, and it never goes live.
    std::string capture;
    int cursor_x = -1;    // the mouse's x over the strip's plot, or -1
    // Two cursors that measure (a click sets A, a shift-click B), and the
    // row whose edges are counted between them (in pin order; kLineCount:
    // the data bus).
    std::int64_t cursor_a_ns = kNoCursor, cursor_b_ns = kNoCursor;
    int cursor_row = kLineCount;
};

struct Plot;

// The view's right edge, and the time its times are told from: now when
// live; when paused, where it holds and the moment of the pause.
std::int64_t view_end(const Ui &ui, std::int64_t now_ns);
std::int64_t view_reference(const Ui &ui, std::int64_t now_ns);
// p: pause at now, or back to live.
void toggle_pause(Ui &ui, std::int64_t now_ns);
// Moves the view by `by_ns` (back when negative), pausing it if live; it
// stays within the history kept (from `oldest_ns`) and never passes now.
void scroll_view(Ui &ui, std::int64_t now_ns, std::int64_t oldest_ns, std::int64_t by_ns);
// Zooms in (`steps` > 0) or out by a factor of two a step, keeping the time
// `anchor_ns` where it is on the strip: from kMinSpanNs to `max_span_ns`
// (the whole history).  Zoomed out, the view stops at the history's ends:
// its left edge no earlier than `oldest_ns` where the history is longer
// than the span.  A live view zoomed about now stays live.
void zoom_view(Ui &ui, std::int64_t now_ns, std::int64_t oldest_ns, std::int64_t max_span_ns, int steps,
               std::int64_t anchor_ns);
// What a zoom keeps in place: the middle of the two cursors when both are
// set and either is in view, else the time under the mouse (`mouse_x` over
// the plot), else the view's right edge.
std::int64_t zoom_anchor(const Ui &ui, const Plot &plot, std::int64_t now_ns, int mouse_x);
// The cursor a press at window x takes hold of, to drag it: 0 for A, 1 for
// B, the nearer where both are within `reach_px` of x (B on a tie: it is
// drawn over A), -1 for none.
int cursor_at(const Ui &ui, const Plot &plot, int x, int reach_px = 3);
// f: the whole history in view, from `oldest_ns` to now (kMinSpanNs at the
// least); a live view stays live, a paused one holds at now.
void fit_view(Ui &ui, std::int64_t now_ns, std::int64_t oldest_ns);
// Home: the oldest time kept at the left edge (paused); End: live again.
void view_oldest(Ui &ui, std::int64_t now_ns, std::int64_t oldest_ns);
void view_live(Ui &ui);

// What an input asks of the port or the bench.  The front end carries it
// out on the thread that calls the DLL.
struct Action {
    enum Kind {
        kNone,
        kSetLine,    // line (table index) high or low, through its On/Off export
        kWriteData,  // byte to the data register, through Write_Port_Bit
        kDrive,      // simulated port: the device drives `pin` (level 1, 0, or -1 released)
        kPlug,       // simulated port: fit (level 1) or remove (0) the loopback plug
        kDriver,     // simulated port: the driver present (1) or missing (0)
        kPause,      // stop or go on recording
        kSave,       // save the strip as VCD
        kRedraw,     // only the window changes (focus, field)
        kScroll,     // the view: level -1 back, 1 on, by a tenth of the span
        kZoom,       // level 1 in, -1 out
        kOldest,     // Home
        kLive,       // End
        kFit,        // f: the whole history in view
        kOpen,       // o: a capture to show in place of the port
        kCursor,     // 1 or 2 over the strip: cursor A (level 0) or B (1) at the mouse
    } kind = kNone;
    int line = -1;
    int pin = 0;
    int level = 0;
    std::uint8_t byte = 0;
};

// The bench's state on the simulated port, as the front end last read it.
struct Bench {
    bool plugged = false;
    bool driver_present = true;
    std::array<signed char, kPins + 1> driven{};  // per pin: -1 released, 0 low, 1 high
    Bench() { driven.fill(-1); }
};

enum class Key { kChar, kTab, kBackTab, kLeft, kRight, kUp, kDown, kSpace, kEnter, kEscape, kBackspace, kHome, kEnd };
// The data field holds a byte's text of this many characters at the most
// (a key past them says so): any text tarvik.exe reads as a byte, leading
// zeros and all ("0x000000000000FF"), is taken whole, never cut.
constexpr std::size_t kFieldLength = 32;
// With `layout`, the arrows follow the screen: each moves the focus to the
// nearest signal pin (or the data field) that lies that way from the
// focused one, never to a ground pin; without it, they step through the
// focus order.
Action on_key(Ui &ui, Key key, char ch, const Registers &now, const Bench &bench, const Layout *layout = nullptr);
// The focus an arrow moves to on `layout` (the focus itself when nothing
// lies that way).
int arrow_focus(const Layout &layout, int focus, Key arrow);
Action on_click(Ui &ui, const Hit &hit, const Registers &now, const Bench &bench);
// What the board says when the library refused an action (its export gave
// -1, or the port instruction faulted): which write, and why.
std::string refused_text(const Action &a, bool faulted);

// The recorded samples, oldest first, in a ring of fixed capacity.  A
// sample is what was seen at that instant; between two samples more than
// `gap_ns` apart (two sampling periods) nothing was seen, and the history
// says so with an unknown (invalid) sample one period after the older one.
// Paused periods and those without a driver are unknown too.
struct Sample {
    std::int64_t time_ns = 0;
    Registers registers;
};
// The data register's runs of one value, for the strip's bus row: [begin,
// end) in nanoseconds, the value, and whether the samples were valid (the
// value of unknown samples does not count).
struct Segment {
    std::int64_t begin_ns = 0, end_ns = 0;
    std::uint8_t value = 0;
    bool valid = false;
};
class History {
public:
    // Room for `capacity` samples, taken as they come: a history of hours
    // costs its memory only as it fills, not at start.
    explicit History(std::size_t capacity, std::int64_t gap_ns = 0) : capacity_(capacity), gap_ns_(gap_ns) {
        ring_.reserve(capacity);
    }
    // `seen_between`: every change since the newest sample is known (the
    // simulated port's trace), so that no gap is marked however long ago
    // it was.
    void push(const Sample &s, bool seen_between = false);
    // From `time_ns` on, nothing is known (a pause begins).
    void push_unknown(std::int64_t time_ns);
    std::size_t size() const { return size_; }
    const Sample &at(std::size_t i) const;  // 0 is the oldest
    // The samples from index `i` to the newest, oldest first, a step each
    // without the ring's division (a frame of a long history walks them all).
    class Walk {
    public:
        Walk(const History &h, std::size_t i)
            : begin_(h.ring_.data()), end_(h.ring_.data() + h.ring_.size()),
              at_(i < h.size_ ? &h.at(i) : nullptr), left_(i < h.size_ ? h.size_ - i : 0) {}
        bool done() const { return left_ == 0; }
        const Sample &operator*() const { return *at_; }
        const Sample *operator->() const { return at_; }
        void next() {
            --left_;
            if (++at_ == end_) at_ = begin_;
        }

    private:
        const Sample *begin_, *end_, *at_;
        std::size_t left_;
    };
    // The index of the oldest sample at or after `time_ns` (size() if none):
    // the samples are in time order.
    std::size_t first_from(std::int64_t time_ns) const;
    void clear() {
        ring_.clear();
        size_ = 0;
        next_ = 0;
        runs_.clear();
        runs_gone_ = 0;
    }
    // The data register's runs, oldest first, each from its first sample
    // (end_ns unset): [data_runs(), data_runs() + run_count()), kept as
    // samples are added, so that a frame finds the runs it shows without
    // walking the samples of the whole span.  The first may begin before
    // the oldest sample still held.
    const Segment *data_runs() const { return runs_.data() + runs_gone_; }
    std::size_t run_count() const { return runs_.size() - runs_gone_; }
    // The oldest time of a sample added since the last call that changed
    // what the strip shows (INT64_MAX when none): what a strip drawn before
    // then must draw again from.
    std::int64_t take_changed_from();
    std::int64_t changed_from() const { return changed_from_; }
    // The lines this history never saw (bit i: line i of the table), where
    // it holds a capture whose file has no signal for them: unknown in
    // every sample, whatever their register bits say.  0 for a port.
    std::uint32_t unseen_lines() const { return unseen_lines_; }
    void set_unseen_lines(std::uint32_t lines) { unseen_lines_ = lines; }

private:
    void put(const Sample &s);
    std::size_t capacity_;
    std::vector<Sample> ring_;  // grows to capacity_, then each sample takes the oldest's place
    std::vector<Segment> runs_;
    std::size_t runs_gone_ = 0;  // runs at the front that ended before the oldest sample
    std::size_t size_ = 0, next_ = 0;
    std::int64_t gap_ns_;
    std::int64_t changed_from_ = INT64_MAX;
    std::uint32_t unseen_lines_ = 0;
};

// On the simulated port the trace holds every change of the pins at its
// own time: the history takes each record that follows its newest sample
// (the pins after it, as a sample), so that a code shorter than the
// sampling period is drawn at its true place and width.  Records are taken
// only after a valid sample: in an unknown stretch (no driver, paused)
// nothing was seen.  Records the ring lost before these are marked unknown
// from just after the newest sample.  `rest`: the register bits on no pin.
void follow_trace(History &h, const tarvik::sim::Trace &trace, const Registers &rest);

// What one line shows in each of `count` columns of `column_ns` each from
// `first_ns`: the level held, kColEdge when it changed within the column,
// kColUnknown where no valid sample covers it.
enum Column : std::uint8_t { kColLow, kColHigh, kColEdge, kColUnknown };
std::vector<std::uint8_t> strip_columns_from(const History &h, int line, std::int64_t first_ns,
                                             std::int64_t column_ns, int count);
// The data register in such columns: kColHigh where one valid value is
// held, kColEdge where it changed, kColUnknown where nothing was seen.
std::vector<std::uint8_t> bus_columns_from(const History &h, std::int64_t first_ns, std::int64_t column_ns,
                                           int count);

// Every line's columns (in the line table's order) and the bus's, as
// strip_columns_from and bus_columns_from give them, in one pass over the
// samples: the cost of a frame over a dense history is its samples once,
// not once a row.
struct AllColumns {
    std::array<std::vector<std::uint8_t>, kLineCount> lines;
    std::vector<std::uint8_t> bus;
};
AllColumns all_columns_from(const History &h, std::int64_t first_ns, std::int64_t column_ns, int count);

std::vector<Segment> data_segments(const History &h, std::int64_t now_ns, std::int64_t span_ns);

// The history as the simulated port's trace, for its VCD writer: one
// record per valid sample that changed a pin or the data register, and an
// unknown record (exported as x) where the levels became unknown.
tarvik::sim::Trace history_trace(const History &h);
// The dump's comment on what the strip is: samples every `interval_ms`, or
// (`traced`) the simulated port's changes at their own times.
std::string sampling_comment(unsigned interval_ms, bool traced = false);

// The status bar.
struct Health {
    bool simulated = false;
    unsigned base = 0x378;
    double rate_hz = 0;      // the sampling rate achieved
    bool reachable = false;
    bool no_access = false;  // the device opens, but the port read faulted
    std::string reason;      // why not, as tarvik probe says
    std::string finding;     // the diagnosis' first finding and its remedy
    std::string remedy;
    bool nothing_answers = false;
};
std::string status_text(const Health &h);
// Why the simulated port cannot be reached, and what to do, each said once.
void simulated_driver_missing(Health *h);
// Whether a sample is the moment to work out why the port cannot be
// reached (the driver's facts and their diagnosis, which take some
// milliseconds): at the first sample, or when reachability changed, and
// only when the port is now not reachable.
bool diagnose_now(bool first, bool was_reachable, bool reachable);
// The rate achieved by `intervals` sampling periods from `first_ns` to
// `last_ns`, as the status bar shows it: to a tenth of a hertz, so that a
// change too small to show redraws nothing.  0 when no time passed.
double achieved_rate(std::int64_t intervals, std::int64_t first_ns, std::int64_t last_ns);
// The status bar's line: short enough for the bar; where the port cannot be
// reached, the whole reason and remedy are in the panel instead.  While
// paused (the bar then begins with the pause), shorter still: no rate, and
// a problem named in a few words.
std::string status_line(const Health &h, bool paused = false);
// What the panel over the socket says when the port cannot be reached (a
// heading, the reason, and the first finding with its whole remedy), or
// when no port answers at the base (every register 0xFF); none otherwise.
bool panel_shown(const Health &h);
std::vector<std::string> panel_paragraphs(const Health &h);
std::string window_title(bool simulated, unsigned base);

// Text width in pixels at the layout's font; the front end measures with
// the font it draws with, the tests with a fixed width per character.
typedef std::function<int(const std::string &text, int font)> Measure;
// Without a measure: 0.6 of the font a character, rounded up (the board's
// fixed-pitch font).
int estimated_width(const std::string &text, int font);
// `text` broken at spaces into lines no wider than `width` (a word wider
// than that stands on a line of its own).
std::vector<std::string> wrap_words(const std::string &text, int width, int font, const Measure &measure);

// A frame as drawing commands, in order.
struct Draw {
    enum Kind { kFill, kFrame, kLine, kText } kind = kFill;
    Rect r;                 // for kLine: from (x, y) to (x + w, y + h)
    std::uint32_t color = 0;  // 0xRRGGBB
    std::string text;
    int align = 0;          // kText: -1 left, 0 centre, 1 right
    Rect clip;              // kText: where given (w > 0), ink only inside it as well as r
};
namespace color {
// One meaning each: red high, blue low, grey unknown, dark grey ground;
// an output's ring is black, an input's green (seen on the white socket
// and on every level's colour alike); the list names inputs and the
// inverted lines in colours of their own, never those of a level.
constexpr std::uint32_t kHigh = 0xE03C31, kLow = 0x2F6FB7, kUnknown = 0xB8B8B8, kGround = 0x8C8C8C,
                        kBackground = 0xF4F4F0, kText = 0x202020, kFocus = 0xF2B705, kOutputRing = 0x202020,
                        kInputRing = 0x1E8C3A, kPanel = 0xFFFFFF, kInputText = 0x1E6E30, kInvertedText = 0x8A4FB0;
}
struct Scene {
    Measure measure;  // null: estimated_width
    Registers registers;
    Health health;
    Ui ui;
    Bench bench;
    const History *history = nullptr;
    std::int64_t now_ns = 0;
};
// The scene's view (its Ui's at its now): the right edge, and the reference.
inline std::int64_t scene_view_end(const Scene &sc) { return view_end(sc.ui, sc.now_ns); }
inline std::int64_t scene_reference(const Scene &sc) { return view_reference(sc.ui, sc.now_ns); }
// The status bar's first words while paused: how long since, and how back
// to live ("" when live).  Whole seconds, so that it changes once a second.
std::string paused_line(const Scene &sc);
std::vector<Draw> draw_frame(const Layout &layout, const Scene &scene);

// The frame in three parts, so that a frame in which only time passed
// costs a few columns (the front end keeps the first two as bitmaps):
//   - the board: everything but the strip's plot, drawn again only when it
//     changes;
//   - the plot's columns, fixed in time: column k covers [k, k + 1) x
//     column_ns and the newest holds now, so that as time passes the old
//     columns only move, and only the new ones are drawn;
//   - the overlay, drawn over the plot every frame: the bus row's values,
//     and a refused byte's message.
// draw_frame is the three in that order.
struct Plot {
    Rect area;               // the rows of the lines and the bus, inside the strip's frame
    int row_h = 0;           // row i (17 lines in pin order, then the bus) starts at strip.y + i x row_h
    int strip_y = 0;
    std::int64_t column_ns = 1;
    std::int64_t newest = 0;  // the column that holds now
    Rect axis;                // the time axis's row, below the plot
    int bus_label_w = 0;      // the columns of a value written in the bus row
};
Plot strip_plot(const Layout &layout, std::int64_t span_ns, std::int64_t now_ns);
std::vector<Draw> draw_board(const Layout &layout, const Scene &scene);
// Whether two scenes draw the same board (all but the history and the time).
bool same_board(const Scene &a, const Scene &b);
// Where two draw lists of the same frame differ: the boxes of the draws
// that changed, before and after (a line's box holds both its ends); the
// whole area when the lists are not the same draws in the same order.
// Drawing again, clipped to them, every draw of `after` that meets one of
// them gives what drawing `after` whole gives.
std::vector<Rect> damage(const std::vector<Draw> &before, const std::vector<Draw> &after, int width, int height);
// The draws of `after` that meet one of the `damaged` boxes, in order: what
// is drawn again, clipped to those boxes.
std::vector<Draw> redrawn(const std::vector<Draw> &after, const std::vector<Rect> &damaged);
// A draw's box, as damage counts it.
Rect draw_box(const Draw &d);
bool overlaps(const Rect &a, const Rect &b);
// The stretch of `area`'s columns, [from, to) in window x, from the first
// to the last that a draw of `overlay` lies over within area's rows, and
// {area.x, area.x} when none does: the front end composes these columns
// with the overlay and copies the others from the plot as they are.
std::pair<int, int> columns_under(const std::vector<Draw> &overlay, const Rect &area);
// What of `area` no box of `covers` lies over, as boxes that do not
// overlap one another or any of `covers`: for each stretch of columns that
// the same boxes lie over, the rows between them, the stretches merged
// where their rows are the same.  When the overlay stands where the window
// already shows it, the front end copies only these from the plot.
std::vector<Rect> uncovered(const Rect &area, const std::vector<Rect> &covers);
// Columns [first, first + count) of `plot`, the first at x = `x`, with the
// bus row's values: each run of one value as wide as bus_label_w has its
// value written at its first column and again every four label widths, at
// columns fixed in time, so that a plot kept as a ring of columns carries
// them as it scrolls.  What is drawn in a column depends on the columns up
// to bus_label_w before it: PlotRing::update draws them again with it.
void draw_plot_columns(std::vector<Draw> &out, const Plot &plot, const History &h, std::int64_t first, int count,
                       int x);
// Whether columns [first, first + count) draw exactly as column first - 1
// does (every row the same kind, no value written over any of them): a
// front end may then copy that column across them instead of drawing them.
bool columns_repeat(const Plot &plot, const History &h, std::int64_t first, int count);
std::vector<Draw> draw_overlay(const Layout &layout, const Scene &scene, const Plot &plot);

// What the strip shows under the mouse: the column at `x`, how long before
// now it is, and each line's level there (in pin order), and the data
// byte's (kColEdge: it changed within the column); shown only over the plot.
struct Readout {
    bool shown = false;
    std::int64_t ago_ns = 0;  // the column's middle, before now
    std::array<std::uint8_t, kLineCount> levels{};
    std::uint8_t bus = kColUnknown;
    std::uint8_t data = 0;  // where bus is kColHigh: the byte held
};
Readout cursor_readout(const History &h, const Plot &plot, int x, std::int64_t now_ns);

// The time at the middle of the plot's column at window x, and the x of
// the column that holds `t_ns` (outside the plot when it is not in view).
std::int64_t time_at_x(const Plot &plot, int x);
int x_of_time(const Plot &plot, std::int64_t t_ns);

// What the two cursors measure: the time of each, told from the view's
// reference; Δt; every line's level and the data byte at each; and the
// edges of the chosen row between them (-1 when part of the stretch was
// not seen).
struct CursorMeasure {
    bool a = false, b = false;
    std::int64_t a_ns = 0, b_ns = 0;
    std::array<Level, kLineCount> levels_a{}, levels_b{};  // in pin order
    bool data_a = false, data_b = false;                   // the byte known
    std::uint8_t byte_a = 0, byte_b = 0;
    int row = kLineCount;
    long long edges = -1;
};
CursorMeasure measure_cursors(const History &h, const Ui &ui);
// A time or a span in its unit, to four significant digits at most:
// "5.000 ms", "-1.234 s", "780 ns", "12.50 µs".
std::string duration_text(std::int64_t ns);
// Every time a view tells (the axis, the cursors, dt, the mouse's
// readout) in one unit, the view's: seconds from a span of 1 s, else
// milliseconds; with as many decimals as tell two of its columns apart
// (one step of the last digit no longer than a column).
struct TimeFormat {
    std::int64_t unit_ns = 1000000000;
    int decimals = 0;
};
TimeFormat time_format(std::int64_t span_ns, std::int64_t column_ns);
// "-10.563 s", "0.250 ms": rounded to the last digit, half away from zero.
std::string time_text(std::int64_t ns, const TimeFormat &f);
// A rate to four significant digits: "83.33 Hz", "1.000 kHz".
std::string rate_text(double hz);
// The readout's lines for the cursors, as the strip shows them, in the
// view's format: each cursor's time, then dt and 1/dt.
std::vector<std::string> cursor_lines(const CursorMeasure &m, std::int64_t reference_ns, const TimeFormat &f);

// The time axis: ticks at a step of 1, 2 or 5 times a power of ten, the
// finest at which labels `label_px` wide stand apart over `width_px`, and
// at least four over the span; at times fixed from `reference_ns` (now, or
// the pause), each labelled by its distance before it ("now" or "pause"
// at the reference itself), within [view_end - span, view_end], in the
// view's unit (time_format).  Where those labels would grow long (a view
// zoomed in far from the reference), the oldest tick in view is the
// origin, labelled with its time, and the others by their distance after
// it ("+0.2 ms"); a tick too near the origin for its label is left bare.
struct AxisTick {
    std::int64_t t_ns = 0;
    std::string label;
};
// `zero_label`, when given, labels the reference instead ("0": a capture's start).
std::vector<AxisTick> axis_ticks(std::int64_t view_end_ns, std::int64_t span_ns, std::int64_t reference_ns, bool live,
                                 int width_px, int label_px, const char *zero_label = nullptr);

// Which columns a frame draws, where the front end keeps the plot in a ring
// bitmap of the plot's width (column k at x = k mod width): the columns
// that came since the last frame, and those from the oldest sample added
// since (a trace record or a gap mark may land in a column already drawn);
// all of them when the plot's width or column time changed.
struct PlotUpdate {
    struct Range {
        std::int64_t first = 0;  // column
        int count = 0;
        int x = 0;  // in the ring
    };
    std::vector<Range> ranges;  // each within the ring, none wrapping
    int oldest_x = 0;           // where the oldest column shown sits in the ring
};
// A value written in the bus row: its box's first column, and the byte.
struct BusValue {
    std::int64_t column;
    std::uint8_t value;
};
class PlotRing {
public:
    // The columns to draw: the new ones and those that samples changed,
    // and the whole of any value of the bus row written across the first of
    // them (as the ring holds it, or as `h` has it now).
    PlotUpdate update(const Plot &plot, std::int64_t changed_from_ns, const History &h);
    void reset() { width_ = 0; }
    // Whether a frame at `plot` would draw anything the last did not: a new
    // column, or samples that changed a column drawn.
    bool would_change(const Plot &plot, std::int64_t changed_from_ns) const {
        return width_ != plot.area.w || column_ns_ != plot.column_ns || plot.newest != drawn_ ||
               changed_from_ns != INT64_MAX;
    }

private:
    int width_ = 0;
    std::int64_t column_ns_ = 0, drawn_ = 0;  // the newest column drawn
    std::vector<BusValue> labels_;            // the bus values the ring holds
};

}  // namespace board

#endif
