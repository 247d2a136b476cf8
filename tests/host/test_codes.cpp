// Event codes read back from the simulated trace, with the faults a lab
// must see before the amplifier is booked.
#include <gtest/gtest.h>

#include <memory>

#include "codes.h"
#include "shared_state.h"

namespace {

using tarvik::sim::SharedState;

struct CodesTest : ::testing::Test {
    std::unique_ptr<SharedState> s{new SharedState()};
    void SetUp() override { tarvik::sim::reset(s.get()); }
    // A write of the data register at t microseconds.
    void data(std::uint8_t value, std::uint64_t t_us) {
        tarvik::sim::port_out(s.get(), 0x378, value, 1000000 + t_us * 1000, 1);
    }
    tarvik::sim::CodeReport decode(double rate = 0) {
        return tarvik::sim::decode_codes(tarvik::sim::read_trace(*s), 0x378, rate);
    }
};

TEST_F(CodesTest, CleanCodesWithTheirOnsetsAndWidths) {
    data(0x2A, 0);
    data(0x00, 5000);
    data(0x2A, 6000);
    data(0x00, 11000);
    tarvik::sim::port_in(s.get(), 0x379, 1000000 + 20000000, 1);  // later, a read
    const tarvik::sim::CodeReport r = decode(1000);
    ASSERT_EQ(2u, r.codes.size());
    EXPECT_EQ(1000000u, r.codes[0].onset_ns);
    EXPECT_EQ(0x2A, r.codes[0].value);
    EXPECT_EQ(5000000u, r.codes[0].width_ns);
    EXPECT_EQ(7000000u, r.codes[1].onset_ns);
    for (const auto &c : r.codes) {
        EXPECT_FALSE(c.not_reset || c.repeated || c.narrow || c.open);
    }
    EXPECT_FALSE(r.left_nonzero);
}

TEST_F(CodesTest, EachFaultIsFlagged) {
    data(0x01, 0);
    data(0x02, 5000);    // not reset before the next code
    data(0x00, 10000);
    data(0x03, 20000);
    data(0x03, 25000);   // the same code again, no reset between
    data(0x00, 30000);
    data(0x04, 40000);
    data(0x00, 41000);   // 1 ms: narrower than two samples at 1 kHz
    data(0x05, 50000);   // left on the lines
    const tarvik::sim::CodeReport r = decode(1000);
    ASSERT_EQ(5u, r.codes.size());
    EXPECT_TRUE(r.codes[0].not_reset);
    EXPECT_FALSE(r.codes[1].not_reset);
    EXPECT_EQ(0x03, r.codes[2].value);
    EXPECT_TRUE(r.codes[2].repeated);
    EXPECT_EQ(10000000u, r.codes[2].width_ns);  // one code, as the amplifier sees it
    EXPECT_TRUE(r.codes[3].narrow);
    EXPECT_FALSE(r.codes[2].narrow);
    EXPECT_TRUE(r.codes[4].open);
    EXPECT_TRUE(r.left_nonzero);
    EXPECT_EQ(0x05, r.final_value);
    // Without a sample rate, nothing is narrow.
    EXPECT_FALSE(decode().codes[3].narrow);
}

TEST_F(CodesTest, ACodeOnTheLinesWhenTheTraceBeganCounts) {
    data(0x07, 0);
    tarvik::sim::clear_trace(s.get());
    data(0x00, 3000);
    const tarvik::sim::CodeReport r = decode();
    ASSERT_EQ(1u, r.codes.size());
    EXPECT_EQ(0x07, r.codes[0].value);
    EXPECT_FALSE(r.left_nonzero);
}

}  // namespace
