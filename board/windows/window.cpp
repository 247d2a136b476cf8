// The window and its messages: each turned into an action (board/core's
// rules) and carried out here or on the worker; the view's moves; the
// mouse over the strip (the readout, a click, a drag of the history or of
// a cursor).
#include "front.h"

namespace front {

namespace {

// A press of the left button over the strip: a click sets a cursor, a
// drag moves the view, or, begun on a cursor, moves that cursor (0 A, 1 B;
// -1 none).
struct Drag {
    bool active, moved;
    int from_x, last_x;
    int cursor;
} g_drag = {false, false, 0, 0, -1};

}  // namespace

// A client area of w x h at 96 DPI, at `scale`, no larger than the screen's
// work area leaves for it (its frame and title bar outside it).
SIZE scaled_size(int w, int h, double scale) {
    RECT work = {0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    const int most_w = work.right - work.left - (frame.right - frame.left);
    const int most_h = work.bottom - work.top - (frame.bottom - frame.top);
    SIZE out;
    out.cx = static_cast<int>(w * scale + 0.5);
    out.cy = static_cast<int>(h * scale + 0.5);
    if (most_w > 0 && out.cx > most_w) out.cx = std::max(w, most_w);
    if (most_h > 0 && out.cy > most_h) out.cy = std::max(h, most_h);
    return out;
}

// The oldest time the history holds (now when it holds none).
std::int64_t oldest_ns() {
    Lock lock(&g_board.shared->lock);
    const board::History &h = g_board.shared->history;
    return h.size() > 0 ? h.at(0).time_ns : board_now();
}

// The widest the strip zooms out to: the whole history, and at least the
// span it started with.
std::int64_t longest_span(std::int64_t now) { return std::max(g_board.span_ns, now - oldest_ns()); }

// The strip moves eight times a second, or once a column where a column
// lasts longer (a long span): a tick with nothing to draw still costs a
// wake-up.
void set_strip_timer(HWND window) {
    const board::Plot plot = board::strip_plot(g_board.layout, g_board.ui.span_ns, 0);
    SetTimer(window, 1, static_cast<UINT>(std::max<std::int64_t>(125, plot.column_ns / 1000000)), NULL);
}

void dispatch(HWND window, const board::Action &a) {
    switch (a.kind) {
        case board::Action::kNone: return;
        case board::Action::kRedraw: break;
        case board::Action::kPause:
            if (!g_board.capture.empty()) return;  // a capture stands still
            board::toggle_pause(g_board.ui, board_now());
            break;
        case board::Action::kScroll:
            board::scroll_view(g_board.ui, board_now(), oldest_ns(), a.level * g_board.ui.span_ns / 10);
            break;
        case board::Action::kZoom: {
            const std::int64_t now = board_now();
            // About the cursors, else the time under the mouse, else the right edge.
            const board::Plot plot = board::strip_plot(g_board.layout, g_board.ui.span_ns, board::view_end(g_board.ui, now));
            const std::int64_t anchor = board::zoom_anchor(g_board.ui, plot, now, g_board.ui.cursor_x);
            board::zoom_view(g_board.ui, now, oldest_ns(), longest_span(now), a.level, anchor);
            set_strip_timer(window);
            break;
        }
        case board::Action::kFit:
            board::fit_view(g_board.ui, board_now(), oldest_ns());
            set_strip_timer(window);
            break;
        case board::Action::kCursor: {
            // At the mouse, over the strip.
            const std::int64_t now = board_now();
            const board::Plot plot = board::strip_plot(g_board.layout, g_board.ui.span_ns, board::view_end(g_board.ui, now));
            if (!plot.area.contains(g_board.ui.cursor_x, plot.area.y)) return;
            (a.level == 0 ? g_board.ui.cursor_a_ns : g_board.ui.cursor_b_ns) = board::time_at_x(plot, g_board.ui.cursor_x);
            g_board.ui.focus = board::kStripFocus;
            break;
        }
        case board::Action::kOldest: board::view_oldest(g_board.ui, board_now(), oldest_ns()); break;
        case board::Action::kLive:
            // A capture's End is its end, and it stays held.
            if (g_board.capture.empty()) board::view_live(g_board.ui);
            else g_board.ui.view_end_ns = g_board.capture_end_ns;
            break;
        case board::Action::kSave: save_as(window); break;
        case board::Action::kOpen: open_in_window(window); break;
        default: {
            if (!g_board.capture.empty()) {
                g_board.ui.message = "a capture is shown: there is no port to drive";
                break;
            }
            Lock lock(&g_board.shared->lock);
            g_board.shared->actions.push_back(a);
        }
    }
    InvalidateRect(window, NULL, FALSE);
}

board::Registers current() {
    Lock lock(&g_board.shared->lock);
    return g_board.shared->now;
}

board::Bench bench_now() {
    Lock lock(&g_board.shared->lock);
    return g_board.shared->bench;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_GETMINMAXINFO: {
            // No smaller than 800 x 560 of client area (at the screen's
            // scale, within its work area), where everything fits.
            const SIZE least = scaled_size(800, 560, dpi_scale(window));
            RECT r = {0, 0, least.cx, least.cy};
            AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
            MINMAXINFO *info = reinterpret_cast<MINMAXINFO *>(l);
            info->ptMinTrackSize.x = r.right - r.left;
            info->ptMinTrackSize.y = r.bottom - r.top;
            return 0;
        }
        case WM_PAINT: paint(window); return 0;
        case WM_SIZE: {
            // The first size is most often the one the first frame was made
            // for: its layout, as it was drawn with; else the painter's
            // layers are made again at the first paint.
            take_first_frame();
            const double scale = dpi_scale(window);
            if (!g_first.used && LOWORD(l) == g_first.w && HIWORD(l) == g_first.h && scale == g_first.dpi_scale) {
                g_board.layout = g_first.layout;
            } else {
                g_board.layout = board::make_layout(LOWORD(l), HIWORD(l), scale, layout_measure);
                if (!g_first.used) release_painter();
            }
            g_first.used = true;
            set_strip_timer(window);
            // Every pixel drawn again: nothing of the old size is left.
            InvalidateRect(window, NULL, FALSE);
            return 0;
        }
        case kSampled: {
            // A refused write, and a change of the pins, show at once.
            {
                Lock lock(&g_board.shared->lock);
                if (!g_board.shared->failure.empty()) {
                    g_board.ui.message.swap(g_board.shared->failure);
                    g_board.shared->failure.clear();
                    InvalidateRect(window, NULL, FALSE);
                }
            }
            static board::Registers shown;
            const board::Registers now = current();
            if (now.valid != shown.valid || now.data != shown.data || now.status != shown.status ||
                now.control != shown.control) {
                shown = now;
                InvalidateRect(window, NULL, FALSE);
            }
            return 0;
        }
        case WM_TIMER:
            // The strip moves eight times a second.
            tick(window);
            return 0;
        case WM_MOUSEWHEEL: {
            // Over the strip: the wheel scrolls, with Ctrl it zooms.
            POINT at = {static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
            ScreenToClient(window, &at);
            const board::Plot plot = board::strip_plot(g_board.layout, g_board.ui.span_ns, 0);
            if (!plot.area.contains(at.x, at.y)) return 0;
            const int notches = static_cast<short>(HIWORD(w)) / WHEEL_DELTA;
            if (notches == 0) return 0;
            board::Action a;
            a.kind = (LOWORD(w) & MK_CONTROL) != 0 ? board::Action::kZoom : board::Action::kScroll;
            a.level = notches > 0 ? 1 : -1;
            if (a.kind == board::Action::kScroll) a.level = -a.level;  // the wheel away: back in time
            g_board.ui.cursor_x = at.x;
            dispatch(window, a);
            return 0;
        }
        case WM_LBUTTONUP: {
            if (!g_drag.active) return 0;
            ReleaseCapture();
            g_drag.active = false;
            if (g_drag.moved || g_drag.cursor >= 0) return 0;
            // A click on the strip, not a drag: cursor A, or with Shift B, at
            // the column clicked; the row clicked is the one whose edges count.
            const int x = static_cast<short>(LOWORD(l)), y = static_cast<short>(HIWORD(l));
            const std::int64_t now = board_now();
            const board::Plot plot = board::strip_plot(g_board.layout, g_board.ui.span_ns, board::view_end(g_board.ui, now));
            const std::int64_t t = board::time_at_x(plot, x);
            if ((w & MK_SHIFT) != 0) {
                g_board.ui.cursor_b_ns = t;
            } else {
                g_board.ui.cursor_a_ns = t;
            }
            if (plot.row_h > 0) g_board.ui.cursor_row = std::max(0, std::min(board::kLineCount, (y - plot.strip_y) / plot.row_h));
            g_board.ui.focus = board::kStripFocus;
            InvalidateRect(window, NULL, FALSE);
            return 0;
        }
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE: {
            // The cursor over the plot: its time and levels, drawn at once.
            const board::Plot plot = board::strip_plot(g_board.layout, g_board.ui.span_ns, 0);
            const int x = static_cast<short>(LOWORD(l)), y = static_cast<short>(HIWORD(l));
            if (message == WM_MOUSEMOVE && g_drag.active && g_drag.cursor >= 0) {
                // Dragging a cursor: it follows the mouse, within the plot.
                const board::Plot view =
                    board::strip_plot(g_board.layout, g_board.ui.span_ns, board::view_end(g_board.ui, board_now()));
                const int at = std::max(view.area.x, std::min(view.area.x + view.area.w - 1, static_cast<int>(x)));
                (g_drag.cursor == 0 ? g_board.ui.cursor_a_ns : g_board.ui.cursor_b_ns) = board::time_at_x(view, at);
                g_drag.moved = true;
                InvalidateRect(window, NULL, FALSE);
            } else if (message == WM_MOUSEMOVE && g_drag.active) {
                // Dragging the strip moves the history under the mouse.
                if (std::abs(x - g_drag.from_x) >= 3) g_drag.moved = true;
                if (g_drag.moved && x != g_drag.last_x) {
                    board::scroll_view(g_board.ui, board_now(), oldest_ns(),
                                       static_cast<std::int64_t>(g_drag.last_x - x) * plot.column_ns);
                    g_drag.last_x = x;
                    InvalidateRect(window, NULL, FALSE);
                }
            }
            const int cursor = message == WM_MOUSEMOVE && plot.area.contains(x, y) ? x : -1;
            if (message == WM_MOUSEMOVE && cursor >= 0 && g_board.ui.cursor_x < 0) {
                TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, window, 0};
                TrackMouseEvent(&track);
            }
            if (cursor != g_board.ui.cursor_x) {
                g_board.ui.cursor_x = cursor;
                tick(window, true);
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            const int x = static_cast<short>(LOWORD(l)), y = static_cast<short>(HIWORD(l));
            if (board::strip_plot(g_board.layout, g_board.ui.span_ns, 0).area.contains(x, y)) {
                // A click or a drag, told apart when the button comes up; a
                // press on a cursor takes hold of it.
                const board::Plot view =
                    board::strip_plot(g_board.layout, g_board.ui.span_ns, board::view_end(g_board.ui, board_now()));
                g_drag = {true, false, x, x, board::cursor_at(g_board.ui, view, x)};
                if (g_drag.cursor >= 0) g_board.ui.focus = board::kStripFocus;
                SetCapture(window);
                return 0;
            }
            const board::Hit hit = board::hit_test(g_board.layout, x, y, g_board.simulated);
            dispatch(window, board::on_click(g_board.ui, hit, current(), bench_now()));
            return 0;
        }
        case WM_KEYDOWN: {
            board::Key key;
            switch (w) {
                case VK_TAB: key = GetKeyState(VK_SHIFT) < 0 ? board::Key::kBackTab : board::Key::kTab; break;
                case VK_LEFT: key = board::Key::kLeft; break;
                case VK_RIGHT: key = board::Key::kRight; break;
                case VK_UP: key = board::Key::kUp; break;
                case VK_DOWN: key = board::Key::kDown; break;
                case VK_SPACE: key = board::Key::kSpace; break;
                case VK_RETURN: key = board::Key::kEnter; break;
                case VK_ESCAPE: key = board::Key::kEscape; break;
                case VK_BACK: key = board::Key::kBackspace; break;
                case VK_HOME: key = board::Key::kHome; break;
                case VK_END: key = board::Key::kEnd; break;
                default: return DefWindowProcW(window, message, w, l);
            }
            dispatch(window, board::on_key(g_board.ui, key, 0, current(), bench_now(), &g_board.layout));
            return 0;
        }
        case WM_CHAR:
            if ((w > 0x20 && w < 0x7F) || w == 0x01) {  // (0x01: Ctrl+A)
                dispatch(window, board::on_key(g_board.ui, board::Key::kChar, static_cast<char>(w), current(), bench_now()));
            }
            return 0;
        case WM_CLOSE:
            // The strip is written while the board still samples: if it
            // cannot be, the window stays, says so, and offers Save VCD; a
            // second close leaves it unsaved, and the board exits 1.
            if (!g_board.vcd_on_close.empty() && !g_board.close_refused) {
                const std::string error = write_vcd(g_board.vcd_on_close);
                if (!error.empty()) {
                    g_board.close_refused = true;
                    g_board.exit_code = cli::kFailed;
                    g_board.ui.message = error + ": Save VCD (s) saves it elsewhere; closing again leaves it unsaved";
                    tell("tarvik-board: " + error, 1);
                    InvalidateRect(window, NULL, FALSE);
                    return 0;
                }
            }
            InterlockedExchange(&g_board.stopping, 1);
            WaitForSingleObject(g_board.worker, 5000);
            if (!g_board.stats_file.empty()) write_stats();
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            take_first_frame();
            release_painter();
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcW(window, message, w, l);
    }
}

}  // namespace front
