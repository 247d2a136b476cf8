// Writes the pinout documentation from the line table:
//   tarvik_docgen svg     the DB-25 picture (docs/pinout.svg)
//   tarvik_docgen table   the Markdown pinout table (docs/guide.md)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lines/lines.h"

namespace {

using tarvik::lines::Line;
using tarvik::lines::kLines;

// Prints pinout documentation to standard output, either as a Markdown table or as an SVG drawing,
// chosen by the single command-line argument. Both forms look pins up in the shared line table
// through the same helper and derive the export names from the same line name, so a change to a
// table entry reaches both. The table form relies on the ground range below, whereas the drawing
// treats a pin with no entry as ground.
constexpr int kPins = 25;
constexpr int kFirstGround = 18;

// Linear search by pin number. The first match wins if a pin is listed twice, and null means the
// table has no line on that pin. The pointer refers to the table entry itself, not to a copy.
const Line *line_at(int pin) {
    for (const Line &line : kLines) {
        if (line.pin == pin) return &line;
    }
    return nullptr;
}

// An input line gets a single Read_ name, while an output gets three names. For an output called X
// the result is "X_On, X_Off, Read_X".
std::string exports_of(const Line &line) {
    std::string name = line.name;
    if (!line.output) return "Read_" + name;
    return name + "_On, " + name + "_Off, Read_" + name;
}

// Pads to at least two digits, so 4 becomes "0x04" and 128 becomes "0x80". The buffer has room for
// five hex digits and the terminator; snprintf would cut off anything longer.
std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

void table() {
    std::printf("| Pin | Line | Register | Bit | Direction | Inverted by the hardware | Exports |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (int pin = 1; pin < kFirstGround; ++pin) {
        // The result is dereferenced directly, so the line table must have an entry for every pin
        // from 1 to 17.
        const Line &l = *line_at(pin);
        const char *reg = tarvik::lines::register_name(l.reg);
        // The enum's numeric value serves as the offset from the base address: 0 prints "base", 1
        // prints "base + 1", and any other value prints "base + 2".
        const int offset = static_cast<int>(l.reg);
        std::printf("| %d | %s | %s (base%s) | %s | %s | %s | %s |\n", pin, l.name, reg,
                    offset == 0 ? "" : (offset == 1 ? " + 1" : " + 2"), hex(l.mask).c_str(),
                    l.output ? "output" : "input", l.inverted ? "yes" : "no",
                    ("`" + exports_of(l) + "`").c_str());
    }
    std::printf("| %d-%d | Ground | | | | | |\n", kFirstGround, kPins);
}

// The PC's socket seen from the back of the PC: pins 1-13 on the top row
// from right to left, 14-25 on the bottom row from right to left.
void svg() {
    const int pitch = 54, left = 70, top_row = 380, bottom_row = 434, width = 920, height = 820;
    // Pin numbers grow leftwards, so x falls as the pin rises. The bottom row is shifted by half a
    // pitch to sit between the upper pins: pin 1 is at 718, pin 13 at 70, pin 14 at 691 and pin 25
    // at 97.
    auto x_of = [&](int pin) {
        return pin <= 13 ? left + (13 - pin) * pitch : left + pitch / 2 + (25 - pin) * pitch;
    };
    std::printf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n",
                width, height, width, height);
    std::printf("  <title>tarvik: parallel port pinout (DB-25)</title>\n");
    std::printf("  <rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n");
    std::printf("  <text x=\"20\" y=\"30\" font-size=\"18\" font-weight=\"bold\">"
                "Parallel port, DB-25 socket of the PC (seen from the back of the PC)</text>\n");
    std::printf("  <text x=\"20\" y=\"52\" font-size=\"13\">On = electrically high; a Read "
                "returns 1 for high. Inverted lines are compensated by the library.</text>\n");
    // The shell: a trapezoid around both rows.
    const int x1 = left - 40, x2 = left + 12 * pitch + 40;
    // The corners run clockwise from the top left. The bottom edge is 28 units shorter at each
    // end, going from 58 to 730 under a top edge from 30 to 758.
    std::printf("  <path d=\"M %d %d L %d %d L %d %d L %d %d Z\" fill=\"#d8d8d8\" "
                "stroke=\"#555555\" stroke-width=\"3\"/>\n",
                x1, top_row - 32, x2, top_row - 32, x2 - 28, bottom_row + 32, x1 + 28,
                bottom_row + 32);
    for (int pin = 1; pin <= kPins; ++pin) {
        const Line *l = line_at(pin);
        // The same three colours are written out again in the legend, so change them in both
        // places.
        const char *colour = l == nullptr ? "#888888" : (l->output ? "#1f5fbf" : "#1e8a3c");
        const int x = x_of(pin), y = pin <= 13 ? top_row : bottom_row;
        std::printf("  <g id=\"pin-%d\">\n", pin);
        std::printf("    <circle cx=\"%d\" cy=\"%d\" r=\"17\" fill=\"%s\"/>\n", x, y, colour);
        // The baseline is 5 units below the circle's centre, which makes the digits look
        // vertically centred.
        std::printf("    <text x=\"%d\" y=\"%d\" font-size=\"14\" fill=\"#ffffff\" "
                    "text-anchor=\"middle\" font-weight=\"bold\">%d</text>\n",
                    x, y + 5, pin);
        // Two lines: pin, name and direction; then the exports.
        std::string title, exports;
        if (l == nullptr) {
            title = std::to_string(pin) + " Ground";
        } else {
            title = std::to_string(pin) + " " + l->name + " (" + (l->output ? "output" : "input") +
                    (l->inverted ? ", inverted bit" : "") + ")";
            exports = exports_of(*l);
        }
        // Labels slant away from the connector, upwards for the top row and downwards for the
        // bottom one, so that long neighbouring names don't overlap the pins.
        const int angle = pin <= 13 ? -55 : 55;
        const int ty = pin <= 13 ? y - 52 : y + 50;
        // The rotation centre is the label's own starting point, so the text turns in place. Names
        // are written into the XML unescaped and must not contain characters such as & or <.
        std::printf("    <text x=\"%d\" y=\"%d\" font-size=\"13\" fill=\"%s\" "
                    "transform=\"rotate(%d %d %d)\"><tspan font-weight=\"bold\">%s</tspan>",
                    x, ty, colour, angle, x, ty, title.c_str());
        // Ground pins leave this string empty and get one line. The second line restarts at the
        // same x and drops 15 units, measured in the rotated frame, so it stays parallel to the
        // first.
        if (!exports.empty()) {
            std::printf("<tspan x=\"%d\" dy=\"15\" font-size=\"12\">%s</tspan>", x,
                        exports.c_str());
        }
        std::printf("</text>\n");
        std::printf("  </g>\n");
    }
    // Legend.
    const int ly = height - 28;
    std::printf("  <circle cx=\"30\" cy=\"%d\" r=\"8\" fill=\"#1f5fbf\"/>"
                "<text x=\"44\" y=\"%d\" font-size=\"13\">output: driven by the PC</text>\n",
                ly, ly + 5);
    std::printf("  <circle cx=\"250\" cy=\"%d\" r=\"8\" fill=\"#1e8a3c\"/>"
                "<text x=\"264\" y=\"%d\" font-size=\"13\">input: driven by the device</text>\n",
                ly, ly + 5);
    std::printf("  <circle cx=\"480\" cy=\"%d\" r=\"8\" fill=\"#888888\"/>"
                "<text x=\"494\" y=\"%d\" font-size=\"13\">ground</text>\n",
                ly, ly + 5);
    std::printf("</svg>\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "svg") == 0) {
        svg();
    } else if (argc == 2 && std::strcmp(argv[1], "table") == 0) {
        table();
    } else {
        // Usage goes to stderr, which keeps it out of redirected output, and the exit code of 2
        // lets a build script notice a wrong argument.
        std::fprintf(stderr, "usage: tarvik_docgen svg|table\n");
        return 2;
    }
    return 0;
}
