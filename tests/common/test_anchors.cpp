// The library's tables against the hand-written anchors, and every line at
// register level: each expectation is computed from the anchor's register,
// bit and inversion, never from the library's line table.
#include <map>
#include <string>
#include <tuple>

#include "anchors.h"
#include "lines/export_list.h"
#include "lines/lines.h"
#include "rig.h"

namespace {

constexpr unsigned kBase = 0x378;

typedef int(TARVIK_CALL *LineOp)(unsigned int);

// The one-argument exports of this level, by name (a binding, not an
// expectation); the others are passed over by the template.
typedef std::map<std::string, LineOp> LineOps;
void bind(LineOps &ops, const char *name, LineOp op) { ops[name] = op; }
template <typename Other>
void bind(LineOps &, const char *, Other) {}

LineOps line_ops(const Exports &lib) {
    LineOps ops;
#define TARVIK_EXPORT(name, ordinal, args) bind(ops, #name, lib.name);
    TARVIK_ALL_EXPORTS
#undef TARVIK_EXPORT
    ops.erase("Read_Port_Bit");
    return ops;
}

unsigned anchor_ordinal(const std::string &name) {
    for (const anchors::Export &e : anchors::kExports) {
        if (name == e.name) return e.ordinal;
    }
    return 0;
}

}  // namespace

TEST(Anchors, TheExportListHasEveryNameOrdinalAndArgumentCount) {
    std::map<unsigned, std::pair<std::string, unsigned>> listed, anchored;
#define TARVIK_EXPORT(name, ordinal, args) listed[ordinal] = {#name, 4 * (args)};
    TARVIK_ALL_EXPORTS
#undef TARVIK_EXPORT
    for (const anchors::Export &e : anchors::kExports) anchored[e.ordinal] = {e.name, e.argument_bytes};
    EXPECT_EQ(48u, anchored.size());
    EXPECT_EQ(anchored, listed);
}

TEST(Anchors, TheLineTableHasEveryPinRegisterBitInversionAndOrdinal) {
    typedef std::tuple<int, bool, unsigned, unsigned, bool> Row;  // pin, output, offset, mask, inverted
    std::map<std::string, Row> table, anchored;
    for (const tarvik::lines::Line &l : tarvik::lines::kLines) {
        table[l.name] = Row(l.pin, l.output, static_cast<unsigned>(l.reg), l.mask, l.inverted);
    }
    for (const anchors::Line &l : anchors::kLines) {
        anchored[l.name] = Row(l.pin, l.output, l.offset, 1u << l.bit, l.inverted);
    }
    EXPECT_EQ(17u, anchored.size());
    EXPECT_EQ(anchored, table);

    // The ordinals in the line table's rows.
    std::map<std::string, unsigned> ordinals;
#define OUTPUT(line, reg, mask, inv, pin, on, off, read) \
    ordinals[#line "_On"] = on;                          \
    ordinals[#line "_Off"] = off;                        \
    ordinals["Read_" #line] = read;
#define INPUT(line, reg, mask, inv, pin, read) ordinals["Read_" #line] = read;
    TARVIK_LINE_TABLE(OUTPUT, INPUT)
#undef OUTPUT
#undef INPUT
    EXPECT_EQ(41u, ordinals.size());
    for (const auto &o : ordinals) EXPECT_EQ(anchor_ordinal(o.first), o.second) << o.first;
}

using LineRegisters = LibraryTest;

// From several known register bytes, each setter writes back the byte with
// exactly its own bit changed, the way its inversion asks: _On makes the pin
// high, so an inverted bit is cleared.
TEST_F(LineRegisters, OnAndOffChangeExactlyTheirOwnBit) {
    const auto ops = line_ops(lib);
    for (const anchors::Line &l : anchors::kLines) {
        if (!l.output) continue;
        const unsigned address = kBase + l.offset;
        const unsigned bit = 1u << l.bit;
        for (unsigned before : {0x00u, 0xFFu, 0x5Au, 0xA5u}) {
            for (bool on : {true, false}) {
                const std::string name = std::string(l.name) + (on ? "_On" : "_Off");
                SCOPED_TRACE(testing::Message() << name << " on 0x" << std::hex << before);
                const bool set_bit = on != l.inverted;
                const unsigned after = set_bit ? (before | bit) : (before & ~bit & 0xFFu);
                machine.set_port(static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(before));
                machine.clear_events();
                ASSERT_EQ(1u, ops.count(name));
                EXPECT_EQ(0, ops.at(name)(kBase));
                EXPECT_EQ((std::vector<PortAccess>{In(address, before), Out(address, after)}),
                          PortAccesses());
            }
        }
    }
    EXPECT_EQ("", TakeStdout());
}

// Each reader reads its own register once and returns 1 exactly when its
// own bit stands for a high pin, whatever the other seven bits are.
TEST_F(LineRegisters, ReaderReturnsOneForExactlyItsOwnBitLevel) {
    const auto ops = line_ops(lib);
    for (const anchors::Line &l : anchors::kLines) {
        const std::string name = std::string("Read_") + l.name;
        const unsigned address = kBase + l.offset;
        const unsigned bit = 1u << l.bit;
        for (unsigned value : {0x00u, 0xFFu, bit, 0xFFu & ~bit, 0x5Au, 0xA5u}) {
            SCOPED_TRACE(testing::Message() << name << " of 0x" << std::hex << value);
            const bool bit_set = (value & bit) != 0;
            const int high = (bit_set != l.inverted) ? 1 : 0;
            machine.set_port(static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(value));
            machine.clear_events();
            ASSERT_EQ(1u, ops.count(name));
            EXPECT_EQ(high, ops.at(name)(kBase));
            EXPECT_EQ((std::vector<PortAccess>{In(address, value)}), PortAccesses());
        }
    }
}
