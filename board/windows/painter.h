// The frame's layers off screen, and GDI's replay into them of the drawing
// commands board/core makes: an off-screen bitmap (Surface) and the three
// layers with their font, brushes and pens (Painter).
#ifndef TARVIK_BOARD_PAINTER_H
#define TARVIK_BOARD_PAINTER_H

#include "front.h"

#include <map>

namespace front {

// The board's font at `px` pixels (fixed pitch, so that a measure of a
// text at one size scales to every other).
HFONT board_font(int px) {
    return CreateFontW(-px, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Courier New");
}

// An off-screen bitmap in this process's memory, with the board's font:
// drawing there needs no trip to the display.
struct Surface {
    HDC dc = NULL;
    HBITMAP bitmap = NULL;
    HGDIOBJ old_bitmap = NULL, old_font = NULL;
    int w = 0, h = 0;

    void make(HDC screen, int width, int height, HFONT font) {
        w = width > 0 ? width : 1;
        h = height > 0 ? height : 1;
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        dc = CreateCompatibleDC(screen);
        bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
        old_bitmap = SelectObject(dc, bitmap);
        old_font = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
    }
    void release() {
        if (dc == NULL) return;
        SelectObject(dc, old_bitmap);
        SelectObject(dc, old_font);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        DeleteObject(bitmap);
        DeleteDC(dc);
        dc = NULL;
    }
};

// The frame's three layers (board/core's draw_board, the plot's columns
// and the overlay), their font and the brushes and pens by colour, made
// once per window size:
//   board  the board as last drawn, drawn again only when its draw list
//          changes (text is most of a frame's cost, and most of it never
//          changes);
//   ring   the plot's columns, column k at x = k mod width, so that as time
//          passes only the new columns are drawn, none moved;
//   back   the three composed, copied to the window in one go: no flicker
//          (as time passes, only the columns under the overlay and the
//          axis's row are composed here, the rest copied from the ring;
//          an overlay that stands where the window shows it is left there,
//          and only the plot around it is copied).
struct Painter {
    Surface back, board, ring;
    HFONT font = NULL;
    int text_height = 0;
    int w = 0, h = 0;
    board::Scene board_scene;  // the scene the board layer shows
    std::vector<board::Draw> board_list;  // and its draws
    bool board_valid = false;
    board::PlotRing plot_ring;
    // The window shows an overlay over the plot (the cursor's readout, a
    // message): the next frame puts the axis's row back as the board drew
    // it, and the ring's copy covers the rest.
    bool overlay_shown = false;
    // The columns of the axis's row that the window shows an overlay over
    // (the cursor's time), [first, second): a tick puts back only these.
    std::pair<int, int> axis_span{0, 0};
    std::vector<board::Draw> last_overlay;  // the overlay WM_PAINT drew last
    std::vector<std::pair<std::uint32_t, HBRUSH>> brushes;
    std::vector<std::pair<std::uint32_t, HPEN>> pens;

    static COLORREF rgb(std::uint32_t c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }
    HBRUSH brush(std::uint32_t c) {
        for (const auto &b : brushes) {
            if (b.first == c) return b.second;
        }
        brushes.push_back({c, CreateSolidBrush(rgb(c))});
        return brushes.back().second;
    }
    HPEN pen(std::uint32_t c) {
        for (const auto &p : pens) {
            if (p.first == c) return p.second;
        }
        pens.push_back({c, CreatePen(PS_SOLID, 1, rgb(c))});
        return pens.back().second;
    }
    void replay(HDC dc, const std::vector<board::Draw> &list, int dx, int dy) {
        replay(dc, list.data(), list.data() + list.size(), dx, dy);
    }
    void replay(HDC dc, const board::Draw *from, const board::Draw *to, int dx, int dy) {
        for (const board::Draw *each = from; each != to; ++each) {
            const board::Draw &d = *each;
            RECT r = {d.r.x + dx, d.r.y + dy, d.r.x + d.r.w + dx, d.r.y + d.r.h + dy};
            switch (d.kind) {
                case board::Draw::kFill: FillRect(dc, &r, brush(d.color)); break;
                case board::Draw::kFrame: FrameRect(dc, &r, brush(d.color)); break;
                case board::Draw::kLine: {
                    // Both ends drawn (GDI leaves the last pixel out).
                    SelectObject(dc, pen(d.color));
                    MoveToEx(dc, r.left, r.top, NULL);
                    const int step_x = d.r.w > 0 ? 1 : d.r.w < 0 ? -1 : 0, step_y = d.r.h > 0 ? 1 : d.r.h < 0 ? -1 : 0;
                    LineTo(dc, r.right + step_x + (d.r.w == 0 && d.r.h == 0 ? 1 : 0), r.bottom + step_y);
                    break;
                }
                case board::Draw::kText: {
                    // One line, aligned in its box and clipped to it (the
                    // layout gives every text a box it fits): no layout pass.
                    SetTextColor(dc, rgb(d.color));
                    const std::wstring text = cli::widen(d.text);
                    SetTextAlign(dc, (d.align < 0 ? TA_LEFT : d.align > 0 ? TA_RIGHT : TA_CENTER) | TA_TOP | TA_NOUPDATECP);
                    const int x = d.align < 0 ? r.left : d.align > 0 ? r.right : (r.left + r.right) / 2;
                    RECT clip = r;
                    if (d.clip.w > 0) {
                        const RECT also = {d.clip.x + dx, d.clip.y + dy, d.clip.x + d.clip.w + dx, d.clip.y + d.clip.h + dy};
                        if (!IntersectRect(&clip, &r, &also)) break;
                    }
                    ExtTextOutW(dc, x, r.top + (d.r.h - text_height) / 2, ETO_CLIPPED, &clip, text.c_str(),
                                static_cast<UINT>(text.size()), NULL);
                    break;
                }
            }
        }
    }
    // The overlay's opaque panels (a fill and the draws inside it, such as
    // the cursor's readout), kept drawn: while a panel's draws stay the
    // same, it is copied, not drawn again (its text is most of its cost).
    struct Panel {
        std::vector<board::Draw> draws;  // from the panel's corner
        Surface surface;
        unsigned made = 0;  // which drawing of the board's panels it holds
    };
    Panel panels[4];  // the last few, the oldest made again first
    unsigned next_panel = 0, panels_made = 0;
    // An overlay in pieces, in its order: a kept panel (its draws [from,
    // to) of the list), or one draw on its own.
    struct Piece {
        std::size_t from, to;
        const Panel *panel;
    };
    std::vector<Piece> pieces(const std::vector<board::Draw> &list) {
        std::vector<Piece> out;
        for (std::size_t i = 0; i < list.size();) {
            const board::Draw &fill = list[i];
            std::size_t end = i + 1;
            const auto inside = [&fill](const board::Rect &r) {
                return r.x >= fill.r.x && r.y >= fill.r.y && r.x + r.w <= fill.r.x + fill.r.w &&
                       r.y + r.h <= fill.r.y + fill.r.h;
            };
            if (fill.kind == board::Draw::kFill) {
                while (end < list.size() && inside(board::draw_box(list[end]))) ++end;
            }
            if (end - i < 3 || fill.r.w <= 0 || fill.r.h <= 0) {  // not worth keeping (a box with a text is)
                out.push_back({i, i + 1, nullptr});
                ++i;
                continue;
            }
            // A panel kept is found by its draws from its corner, compared
            // where they stand (no copy made for a frame that finds one).
            const auto moved = [&fill](board::Draw d) {
                d.r.x -= fill.r.x;
                d.r.y -= fill.r.y;
                if (d.clip.w > 0) {
                    d.clip.x -= fill.r.x;
                    d.clip.y -= fill.r.y;
                }
                return d;
            };
            const auto same_here = [&fill](const board::Draw &kept, const board::Draw &here) {
                const board::Rect &c = here.clip;
                return kept.kind == here.kind && kept.color == here.color && kept.align == here.align &&
                       kept.r.x == here.r.x - fill.r.x && kept.r.y == here.r.y - fill.r.y && kept.r.w == here.r.w &&
                       kept.r.h == here.r.h && kept.clip.w == c.w && kept.clip.h == c.h &&
                       (c.w <= 0 || (kept.clip.x == c.x - fill.r.x && kept.clip.y == c.y - fill.r.y)) &&
                       kept.text == here.text;
            };
            Panel *kept = nullptr;
            for (Panel &panel : panels) {
                if (panel.draws.size() == end - i &&
                    std::equal(panel.draws.begin(), panel.draws.end(), list.begin() + static_cast<std::ptrdiff_t>(i),
                               same_here)) {
                    kept = &panel;
                }
            }
            if (kept == nullptr) {
                std::vector<board::Draw> draws;
                for (std::size_t k = i; k < end; ++k) draws.push_back(moved(list[k]));
                kept = &panels[next_panel++ % 4];
                kept->surface.release();
                kept->surface.make(back.dc, fill.r.w, fill.r.h, font);
                replay(kept->surface.dc, draws, 0, 0);
                kept->draws.swap(draws);
                kept->made = ++panels_made;
            }
            out.push_back({i, end, kept});
            i = end;
        }
        return out;
    }
    void replay_overlay(HDC dc, const std::vector<board::Draw> &list, const std::vector<Piece> &in_pieces) {
        for (const Piece &piece : in_pieces) {
            const board::Draw &first = list[piece.from];
            if (piece.panel != nullptr) {
                BitBlt(dc, first.r.x, first.r.y, first.r.w, first.r.h, piece.panel->surface.dc, 0, 0, SRCCOPY);
            } else {
                replay(dc, &first, &first + 1, 0, 0);
            }
        }
    }
    // The overlay as opaque boxes where it lies (its kept panels and its
    // fills, with what each holds), or false when a draw of it is not one
    // (a line, a frame or a text on its own lets what is under it show).
    struct Cover {
        board::Rect r;
        const Panel *panel;  // or a fill
        unsigned made;
        std::uint32_t color;
        bool operator==(const Cover &o) const {
            return r.x == o.r.x && r.y == o.r.y && r.w == o.r.w && r.h == o.r.h && panel == o.panel && made == o.made &&
                   color == o.color;
        }
    };
    static bool covers(const std::vector<board::Draw> &list, const std::vector<Piece> &in_pieces, std::vector<Cover> *out) {
        out->clear();
        for (const Piece &piece : in_pieces) {
            const board::Draw &first = list[piece.from];
            if (piece.panel == nullptr && first.kind != board::Draw::kFill) return false;
            out->push_back({first.r, piece.panel, piece.panel != nullptr ? piece.panel->made : 0,
                            piece.panel != nullptr ? 0 : first.color});
        }
        return true;
    }
    // What the window shows over the plot, as the last frame drew it: the
    // overlay's boxes, known only when that overlay was all boxes.
    std::vector<Cover> shown;
    bool shown_known = false;
    void overlay_drawn(const std::vector<board::Draw> &list, const std::vector<Piece> &in_pieces) {
        shown_known = covers(list, in_pieces, &shown);
        overlay_shown = !list.empty();
    }
    void make(HDC screen, int width, int height, const board::Layout &layout, std::int64_t span_ns) {
        release();
        font = board_font(layout.font);
        back.make(screen, width, height, font);
        board.make(screen, width, height, font);
        const board::Plot plot = board::strip_plot(layout, span_ns, 0);
        ring.make(screen, plot.area.w, plot.area.h, font);
        TEXTMETRICW metrics;
        text_height = GetTextMetricsW(back.dc, &metrics) ? metrics.tmHeight : layout.font;
        w = width;
        h = height;
        board_valid = false;
        shown_known = false;
        plot_ring.reset();
    }
    void release() {
        back.release();
        board.release();
        ring.release();
        if (font != NULL) DeleteObject(font);
        font = NULL;
        for (Panel &panel : panels) {
            panel.surface.release();
            panel.draws.clear();
        }
        for (const auto &b : brushes) DeleteObject(b.second);
        for (const auto &p : pens) DeleteObject(p.second);
        brushes.clear();
        pens.clear();
        w = h = 0;
    }
};

extern Painter g_painter;

}  // namespace front

#endif
