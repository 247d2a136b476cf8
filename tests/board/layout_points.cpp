// Prints where the pin board's pure layout puts each pin (a point inside
// its fill, above its number) and each control, for
// a client area of WIDTH x HEIGHT, so that the window test clicks and
// reads pixels where the board itself draws them (not from a hook in the
// program).  Built for the machine that runs the tests.
//   layout_points WIDTH HEIGHT  ->  "pin 2 624 97" ... "status 500 685", "plot 390 336"
#include <cstdio>
#include <cstdlib>

#include "board.h"

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    const board::Layout l = board::make_layout(std::atoi(argv[1]), std::atoi(argv[2]));
    for (int pin = 1; pin <= board::kPins; ++pin) {
        const board::Rect &r = l.pins[static_cast<std::size_t>(pin)];
        std::printf("pin %d %d %d\n", pin, r.cx(), r.y + r.h / 5);
    }
    const struct {
        const char *name;
        const board::Rect &r;
    } controls[] = {{"field", l.data_field}, {"pause", l.pause}, {"save", l.save},
                    {"plug", l.plug},       {"driver", l.driver}, {"status", l.status}, {"fit", l.fit}};
    for (const auto &c : controls) std::printf("%s %d %d\n", c.name, c.r.cx(), c.r.y + 4);
    // The strip's plot: a point in its middle, in the gap between the first
    // two rows (no level is drawn there, only the cursor's line).
    const board::Plot plot = board::strip_plot(l, 10000000000, 0);
    std::printf("plot %d %d\n", plot.area.x + plot.area.w / 3, plot.strip_y + plot.row_h);
    // The plot's columns, and the y of D0's line where it is high (row 1),
    // and of D1's (row 2).
    std::printf("plotx %d %d\n", plot.area.x, plot.area.x + plot.area.w);
    // The rows below the plot down to the axis's foot: [from, to).
    std::printf("axis %d %d\n", plot.area.y + plot.area.h, plot.axis.y + plot.axis.h);
    std::printf("d0high %d %d\n", plot.strip_y + plot.row_h + 2, plot.strip_y + plot.row_h + plot.row_h / 2);
    // The middle of Strobe's row (row 0), at a fifth of the plot and at four fifths.
    std::printf("row0 %d %d\n", plot.area.x + plot.area.w / 5, plot.strip_y + plot.row_h / 2);
    std::printf("row0late %d %d\n", plot.area.x + plot.area.w * 4 / 5, plot.strip_y + plot.row_h / 2);
    std::printf("d1high %d %d\n", plot.strip_y + 2 * plot.row_h + 2, plot.strip_y + 2 * plot.row_h + plot.row_h / 2);
    return 0;
}
