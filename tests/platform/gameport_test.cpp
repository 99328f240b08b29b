// The game port: a write fires the one-shots; the reads count down each axis's time;
// the buttons read 0 while held; without a stick the bits never fall.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

struct Reading {
    int x, y;         // counts: reads that found the bit still set
    uint8_t buttons;  // bits 4 and 5 of a read after the timing
};

// The stick read as the system reads it: fire, then count reads until both bits fall.
Reading stick_read()
{
    Reading r{0, 0, 0};
    cpu_cli();
    port_out(0x201, 0);
    uint8_t previous = 0;
    for (int i = 0; i < 1024; i++) {
        const uint8_t v = port_in(0x201) & 3;
        if (i > 0) {
            r.x += previous & 1;
            r.y += (previous >> 1) & 1;
        }
        previous = v;
        if (v == 0)
            break;
    }
    cpu_sti();
    r.buttons = port_in(0x201) & 0x30;
    return r;
}

struct StickCase {
    int x, y;
    int count_x, count_y;
};

class StickCounts : public ::testing::TestWithParam<StickCase> {};

TEST_P(StickCounts, AStickPositionReadsAsItsCountOnThePcjrScale)
{
    const StickCase& c = GetParam();
    ASSERT_TRUE(machine_boot("pcjr"));
    machine_stick(c.x, c.y, 0);
    const Reading r = stick_read();
    EXPECT_EQ(r.x, c.count_x);
    EXPECT_EQ(r.y, c.count_y);
    EXPECT_EQ(r.buttons, 0x30);
}

INSTANTIATE_TEST_SUITE_P(CentreAndEnds, StickCounts,
                         ::testing::Values(StickCase{0, 0, 38, 36}, StickCase{-100, -100, 3, 2},
                                           StickCase{100, 100, 74, 71},
                                           StickCase{-100, 100, 3, 71}));

TEST(GamePort, AHeldButtonReads0InItsBit)
{
    ASSERT_TRUE(machine_boot("pcjr"));
    machine_stick(0, 0, 1);
    EXPECT_EQ(stick_read().buttons, 0x20);
    machine_stick(0, 0, 2);
    EXPECT_EQ(stick_read().buttons, 0x10);
    machine_stick(0, 0, 3);
    EXPECT_EQ(stick_read().buttons, 0x00);
}

TEST(GamePort, WithoutAStickTheBitsNeverFall)
{
    ASSERT_TRUE(machine_boot("pcjr"));
    Reading r = stick_read();
    EXPECT_EQ(r.x, 1023);
    EXPECT_EQ(r.y, 1023);
    EXPECT_EQ(r.buttons, 0x30);
    machine_stick(0, 0, 0);
    EXPECT_EQ(stick_read().x, 38);
    machine_stick_none();
    r = stick_read();
    EXPECT_EQ(r.x, 1023);
}

TEST(GamePort, EachWriteStartsTheCountAgain)
{
    ASSERT_TRUE(machine_boot("pcjr"));
    machine_stick(0, 0, 0);
    EXPECT_EQ(stick_read().x, 38);
    EXPECT_EQ(stick_read().x, 38);
}

}  // namespace
