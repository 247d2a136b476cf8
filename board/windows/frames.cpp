// What a frame draws, read under the worker's lock, composed off screen
// and copied to the window: whole for WM_PAINT, the new columns and the
// overlay as time passes (tick); the first frame, made on the worker while
// the window is made; text measured for the layout; the benchmark's figures.
#include "painter.h"

namespace front {

FirstFrame g_first;
Painter g_painter;

void take_first_frame() {
    if (g_first.taken) return;
    WaitForSingleObject(g_first.ready, INFINITE);
    g_first.taken = true;
}

// Text widths at any font size, for the layout and the frame alike:
// measured once at 100 px in the board's font, and scaled (the font's
// widths grow with its size).
int layout_measure(const std::string &text, int font) {
    static HDC dc = NULL;
    static std::vector<std::pair<std::string, int>> at_100;
    if (dc == NULL) {
        dc = CreateCompatibleDC(NULL);
        SelectObject(dc, board_font(100));
    }
    int width = -1;
    for (const auto &m : at_100) {
        if (m.first == text) width = m.second;
    }
    if (width < 0) {
        const std::wstring wide = cli::widen(text);
        SIZE size = {0, 0};
        GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        width = static_cast<int>(size.cx);
        if (at_100.size() >= 256) at_100.clear();
        at_100.push_back({text, width});
    }
    return (width * font + 99) / 100 + 1;
}

// 1.5 at 144 DPI (the board is DPI-aware: its pixels are the screen's).
double dpi_scale(HWND window) {
    HDC dc = GetDC(window);
    const int dpi = dc != NULL ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc != NULL) ReleaseDC(window, dc);
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

// What a frame draws, read under the worker's lock: the scene, the plot's
// new columns and the overlay.  The columns are taken from the history in
// place, not from a copy of it: the worker waits that long for its next push.
struct FrameParts {
    board::Scene scene;
    board::Plot plot;
    board::PlotUpdate update;
    std::vector<board::Draw> columns, overlay;
    // Columns that repeat the one before them (those of the first range, if
    // any), copied from it in the ring: at ring x, count of them, from ring
    // x `from`.
    struct Copy {
        int x, count, from;
    } copy = {0, 0, 0};
};

// The plot's new columns into the ring: those that repeat the column before
// them copied from it (a few calls, where drawing them is one per row),
// the rest drawn.
void draw_columns(const FrameParts &f) {
    Painter &p = g_painter;
    const board::Rect &a = f.plot.area;
    if (f.copy.count > 0) {
        const FrameParts::Copy &c = f.copy;
        // The column once, then what is copied so far doubled (Wine's
        // StretchBlt costs more than these few BitBlts).
        BitBlt(p.ring.dc, c.x, 0, 1, a.h, p.ring.dc, c.from, 0, SRCCOPY);
        for (int done = 1; done < c.count; done *= 2) {
            BitBlt(p.ring.dc, c.x + done, 0, std::min(done, c.count - done), a.h, p.ring.dc, c.x, 0, SRCCOPY);
        }
    }
    p.replay(p.ring.dc, f.columns, -a.x, -a.y);
}

board::Scene scene_of(const board::Ui &ui) {
    board::Scene scene;
    scene.ui = ui;
    scene.now_ns = board_now();
    scene.measure = layout_measure;  // as the layout fitted the font
    Lock lock(&g_board.shared->lock);
    scene.registers = g_board.shared->now;
    scene.health = g_board.shared->health;
    scene.bench = g_board.shared->bench;
    return scene;
}

board::Scene scene_now() { return scene_of(g_board.ui); }

FrameParts frame_parts(const board::Scene &scene, const board::Layout &layout) {
    FrameParts f;
    f.scene = scene;
    f.plot = board::strip_plot(layout, scene.ui.span_ns, board::scene_view_end(scene));
    Lock lock(&g_board.shared->lock);
    board::History &history = g_board.shared->history;
    f.update = g_painter.plot_ring.update(f.plot, history.take_changed_from(), history);
    const int w = f.plot.area.w;
    for (const board::PlotUpdate::Range &r : f.update.ranges) {
        // The column before the first range is in the ring and drawn: the
        // oldest shown or newer, and no range's.
        const std::int64_t before = r.first - 1;
        if (&r == &f.update.ranges.front() && before >= f.plot.newest - w + 1 &&
            board::columns_repeat(f.plot, history, r.first, r.count)) {
            f.copy = {r.x, r.count, static_cast<int>(((before % w) + w) % w)};
        } else {
            board::draw_plot_columns(f.columns, f.plot, history, r.first, r.count, f.plot.area.x + r.x);
        }
    }
    f.scene.history = &history;
    f.overlay = board::draw_overlay(layout, f.scene, f.plot);
    f.scene.history = nullptr;
    return f;
}

// The plot's pixels in box `r` (window coordinates, inside the plot),
// copied from the ring to `dc` in place: the plot's oldest column is at
// ring x oldest_x, so a box that passes the ring's end is two copies.
void ring_to(HDC dc, const FrameParts &f, const board::Rect &r) {
    const board::Rect &a = f.plot.area;
    if (r.w <= 0 || r.h <= 0) return;
    const int ring_from = (f.update.oldest_x + r.x - a.x) % a.w;
    const int first = std::min(r.w, a.w - ring_from);
    BitBlt(dc, r.x, r.y, first, r.h, g_painter.ring.dc, ring_from, r.y - a.y, SRCCOPY);
    if (first < r.w) BitBlt(dc, r.x + first, r.y, r.w - first, r.h, g_painter.ring.dc, 0, r.y - a.y, SRCCOPY);
}

// The plot's columns from window x `from` to `to`.
void ring_to(HDC dc, const FrameParts &f, int from, int to) {
    ring_to(dc, f, board::Rect{from, f.plot.area.y, to - from, f.plot.area.h});
}

// The plot's new columns into the ring, and into `dc` the plot's columns
// from window x `from` to `to`, the axis's row as the board drew it (the
// cursor's time was over it) and the overlay.
void draw_plot(HDC dc, const FrameParts &f, int from, int to) {
    Painter &p = g_painter;
    draw_columns(f);
    ring_to(dc, f, from, to);
    const board::Rect &axis = f.plot.axis;
    BitBlt(dc, axis.x, axis.y, axis.w, axis.h, p.board.dc, axis.x, axis.y, SRCCOPY);
    const std::vector<Painter::Piece> pieces = p.pieces(f.overlay);
    p.replay_overlay(dc, f.overlay, pieces);
    p.overlay_drawn(f.overlay, pieces);
}

void note_frame(std::int64_t started) {
    if (!g_board.stats_file.empty()) {
        const double ms = static_cast<double>(cli::timer::now_ns() - started) / 1e6;
        g_board.paint_ms.push_back(ms);
        if (g_board.ui.paused) g_board.paused_paint_ms.push_back(ms);
    }
}

// A whole frame composed off screen: the board layer drawn again where it
// looks different (all of it the first time), and the plot and the
// overlays composed in `back` over it.  `changed` grows by what of the
// board layer changed; the result is the part composed in `back`.
RECT compose(const FrameParts &f, const board::Layout &layout, int w, int h, RECT *changed) {
    Painter &p = g_painter;
    if (!p.board_valid || !board::same_board(f.scene, p.board_scene)) {
        std::vector<board::Draw> list = board::draw_board(layout, f.scene);
        const std::vector<board::Rect> damaged =
            p.board_valid ? board::damage(p.board_list, list, w, h) : std::vector<board::Rect>{board::Rect{0, 0, w, h}};
        // Only where the board looks different: every draw that meets a
        // damaged box, clipped to them.
        HRGN clip = CreateRectRgn(0, 0, 0, 0);
        for (const board::Rect &r : damaged) {
            HRGN box = CreateRectRgn(r.x, r.y, r.x + r.w, r.y + r.h);
            CombineRgn(clip, clip, box, RGN_OR);
            DeleteObject(box);
            const RECT rect = {r.x, r.y, r.x + r.w, r.y + r.h};
            UnionRect(changed, changed, &rect);
        }
        SelectClipRgn(p.board.dc, clip);
        p.replay(p.board.dc, board::redrawn(list, damaged), 0, 0);
        SelectClipRgn(p.board.dc, NULL);
        DeleteObject(clip);
        p.board_list.swap(list);
        p.board_scene = f.scene;
        p.board_valid = true;
    }
    // The plot and the overlays (where the last frame's lay, a message box
    // reaching above the plot, and where this one's lies) are composed in
    // `back` over the board layer; the rest of what changed goes to the
    // window straight from the board layer.  Each pixel is written once,
    // and no copy of the whole board passes through `back`.
    const board::Rect &a = f.plot.area;
    RECT composed = {a.x, a.y, a.x + a.w, f.plot.axis.y + f.plot.axis.h};
    const std::vector<board::Draw> *overlays[] = {&p.last_overlay, &f.overlay};
    for (const std::vector<board::Draw> *overlay : overlays) {
        for (const board::Draw &d : *overlay) {
            const board::Rect r = board::draw_box(d);
            const RECT rect = {r.x, r.y, r.x + r.w, r.y + r.h};
            UnionRect(&composed, &composed, &rect);
        }
    }
    p.last_overlay = f.overlay;
    BitBlt(p.back.dc, composed.left, composed.top, composed.right - composed.left, composed.bottom - composed.top,
           p.board.dc, composed.left, composed.top, SRCCOPY);
    draw_plot(p.back.dc, f, a.x, a.x + a.w);
    const board::Rect axis_rows{a.x, a.y + a.h, a.w, f.plot.axis.y + f.plot.axis.h - (a.y + a.h)};
    p.axis_span = board::columns_under(f.overlay, axis_rows);
    return composed;
}

// The first frame, on the worker: the layout for the window's first size,
// and the frame composed from the first sample (see FirstFrame).
void make_first_frame() {
    HDC screen = GetDC(NULL);
    g_first.layout = board::make_layout(g_first.w, g_first.h, g_first.dpi_scale, layout_measure);
    g_painter.make(screen, g_first.w, g_first.h, g_first.layout, g_first.ui.span_ns);
    RECT changed = {0, 0, 0, 0};
    compose(frame_parts(scene_of(g_first.ui), g_first.layout), g_first.layout, g_first.w, g_first.h, &changed);
    g_painter.shown_known = false;  // composed, but not yet in the window
    if (screen != NULL) ReleaseDC(NULL, screen);
}

// A whole frame for WM_PAINT: composed (the board drawn again only where
// it changed), then copied to the window.
void paint(HWND window) {
    take_first_frame();
    const std::int64_t started = cli::timer::now_ns();
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    const int w = client.right > 0 ? client.right : 1, h = client.bottom > 0 ? client.bottom : 1;
    Painter &p = g_painter;
    if (p.back.dc == NULL || p.w != w || p.h != h) p.make(dc, w, h, g_board.layout, g_board.ui.span_ns);
    const FrameParts f = frame_parts(scene_now(), g_board.layout);
    // The part of the window to copy: what was asked for, and what changed.
    RECT changed = ps.rcPaint;
    const RECT composed = compose(f, g_board.layout, w, h, &changed);
    UnionRect(&changed, &changed, &composed);
    const RECT around[] = {
        {changed.left, changed.top, changed.right, composed.top},         // above
        {changed.left, composed.bottom, changed.right, changed.bottom},   // below
        {changed.left, composed.top, composed.left, composed.bottom},     // left
        {composed.right, composed.top, changed.right, composed.bottom},   // right
    };
    for (const RECT &r : around) {
        if (r.right > r.left && r.bottom > r.top) {
            BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, p.board.dc, r.left, r.top, SRCCOPY);
        }
    }
    BitBlt(dc, composed.left, composed.top, composed.right - composed.left, composed.bottom - composed.top, p.back.dc,
           composed.left, composed.top, SRCCOPY);
    EndPaint(window, &ps);
    note_frame(started);
}

// As time passes and nothing else changes (and as the mouse moves over the
// strip): the new columns and the overlay, and only the strip copied to the
// window, the rest left as it is; a frame where anything else changed is
// painted as WM_PAINT paints.
void tick(HWND window, bool cursor_moved) {
    take_first_frame();
    const std::int64_t started = cli::timer::now_ns();
    Painter &p = g_painter;
    const board::Scene scene = scene_now();
    if (p.back.dc == NULL || !p.board_valid || !board::same_board(scene, p.board_scene)) {
        InvalidateRect(window, NULL, FALSE);
        return;
    }
    if (!cursor_moved) {
        // Nothing new to draw (a long span's column lasts many ticks, and a
        // sample that repeats the last changes nothing drawn): no frame.
        const board::Plot plot = board::strip_plot(g_board.layout, scene.ui.span_ns, board::scene_view_end(scene));
        Lock lock(&g_board.shared->lock);
        if (!p.plot_ring.would_change(plot, g_board.shared->history.changed_from())) return;
    }
    const FrameParts f = frame_parts(scene, g_board.layout);
    // The window's own DC (CS_OWNDC: kept, not fetched for every tick).
    static HDC dc = GetDC(window);
    const board::Rect &a = f.plot.area;
    const std::vector<Painter::Piece> pieces = p.pieces(f.overlay);
    std::vector<Painter::Cover> boxes;
    if (Painter::covers(f.overlay, pieces, &boxes) && p.shown_known && boxes == p.shown) {
        // The overlay is all opaque boxes, each where the window shows it
        // and as it shows it (the cursor at rest, its readout the same):
        // the new columns, and only the plot around the boxes copied; the
        // boxes, and the axis's row beneath, are left as they are.
        draw_columns(f);
        std::vector<board::Rect> over;
        for (const Painter::Cover &c : boxes) over.push_back(c.r);
        for (const board::Rect &r : board::uncovered(a, over)) ring_to(dc, f, r);
        note_frame(started);
        return;
    }
    const std::pair<int, int> under = board::columns_under(f.overlay, a);
    // The plot's columns under the overlay and the axis's row composed off
    // screen, the rest of the ring copied straight to the window: each pixel
    // is written once, so the window never shows the plot without what lies
    // over it.
    const bool composed = !f.overlay.empty() || p.overlay_shown;
    // Below the plot, the axis's row: only where the overlay lies over it
    // now or lay last (the axis itself holds still between ticks).
    const board::Rect axis_rows{a.x, a.y + a.h, a.w, f.plot.axis.y + f.plot.axis.h - (a.y + a.h)};
    const std::pair<int, int> in_axis = board::columns_under(f.overlay, axis_rows);
    std::pair<int, int> axis = in_axis;
    if (p.axis_span.first < p.axis_span.second) {
        axis = in_axis.first < in_axis.second ? std::make_pair(std::min(in_axis.first, p.axis_span.first),
                                                               std::max(in_axis.second, p.axis_span.second))
                                              : p.axis_span;
    }
    p.axis_span = in_axis;
    if (composed) {
        draw_columns(f);
        ring_to(p.back.dc, f, under.first, under.second);
        BitBlt(p.back.dc, axis.first, axis_rows.y, axis.second - axis.first, axis_rows.h, p.board.dc, axis.first,
               axis_rows.y, SRCCOPY);
        p.replay_overlay(p.back.dc, f.overlay, pieces);
    } else {
        draw_columns(f);
    }
    p.overlay_drawn(f.overlay, pieces);
    ring_to(dc, f, a.x, under.first);
    BitBlt(dc, under.first, a.y, under.second - under.first, a.h, p.back.dc, under.first, a.y, SRCCOPY);
    ring_to(dc, f, under.second, a.x + a.w);
    if (composed && axis.first < axis.second) {
        BitBlt(dc, axis.first, axis_rows.y, axis.second - axis.first, axis_rows.h, p.back.dc, axis.first, axis_rows.y,
               SRCCOPY);
    }
    note_frame(started);
}

// The benchmark's figures: the samples taken and the rate achieved, and
// how long each frame took to paint (median and maximum, in ms).
void write_stats() {
    std::vector<double> paint = g_board.paint_ms, paused = g_board.paused_paint_ms;
    std::sort(paint.begin(), paint.end());
    std::sort(paused.begin(), paused.end());
    std::size_t history = 0;
    {
        Lock lock(&g_board.shared->lock);
        history = g_board.shared->history.size();
    }
    const double seconds = static_cast<double>(g_board.last_sample_ns - g_board.first_sample_ns) / 1e9;
    // And the view as it was left, with what its cursors measured.
    const board::Ui &ui = g_board.ui;
    const auto cursor = [](std::int64_t t) { return t == board::kNoCursor ? std::string("null") : std::to_string(t); };
    char paused_text[128];
    std::snprintf(paused_text, sizeof paused_text, "{\"count\": %u, \"median\": %.3f, \"max\": %.3f}",
                  static_cast<unsigned>(paused.size()), paused.empty() ? 0.0 : paused[paused.size() / 2],
                  paused.empty() ? 0.0 : paused.back());
    const std::string view = "{\"paused\": " + std::string(ui.paused ? "true" : "false") +
                             ", \"history_samples\": " + std::to_string(history) + ", \"paused_paint_ms\": " + paused_text +
                             ", \"span_ns\": " + std::to_string(ui.span_ns) + ", \"cursor_a_ns\": " + cursor(ui.cursor_a_ns) +
                             ", \"cursor_b_ns\": " + cursor(ui.cursor_b_ns) + ", \"message\": " + cli::json_string(ui.message) + "}";
    std::vector<char> text(view.size() + 512);
    std::snprintf(text.data(), text.size(),
                  "{\"samples\": %lld, \"seconds\": %.3f, \"rate_hz\": %.3f, \"requested_hz\": %.3f,\n"
                  " \"paint_ms\": {\"count\": %u, \"median\": %.3f, \"max\": %.3f},\n"
                  " \"view\": %s,\n"
                  " \"cpu_ms\": {\"sampling\": %.1f, \"window\": %.1f}}\n",
                  static_cast<long long>(g_board.samples), seconds,
                  seconds > 0 ? static_cast<double>(g_board.samples - 1) / seconds : 0.0,
                  1000.0 / g_board.interval_ms, static_cast<unsigned>(paint.size()),
                  paint.empty() ? 0.0 : paint[paint.size() / 2], paint.empty() ? 0.0 : paint.back(), view.c_str(),
                  g_board.worker_cpu_ms, thread_cpu_ms(GetCurrentThread()));
    cli::write_file_whole(g_board.stats_file, text.data(), "the figures");
}

void release_painter() { g_painter.release(); }

}  // namespace front
