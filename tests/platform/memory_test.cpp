// Memory of the simulated machine: the 1 MB space, the ROM and the CPU window.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

// Boots a new pcjr before each test.
struct Fresh : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(machine_boot("pcjr")); }
};

TEST_F(Fresh, ABytePokedIsReadBackThroughAnySegmentOffsetPair)
{
    // A linear address is segment * 16 + offset, so 2000:0010, 2001:0000 and 1FFF:0020 all name
    // byte 20010h.
    poke8(0x2000, 0x0010, 0x5A);
    EXPECT_EQ(peek8(0x2001, 0x0000), 0x5A);
    EXPECT_EQ(*mem_ptr(0x1FFF, 0x0020), 0x5A);
    poke16(0x3000, 0x0000, 0x1234);
    // Words are stored low byte first.
    EXPECT_EQ(peek8(0x3000, 0), 0x34);
    EXPECT_EQ(peek8(0x3000, 1), 0x12);
    EXPECT_EQ(peek16(0x3000, 0), 0x1234);
}

TEST_F(Fresh, ASegmentHandlePointsAtItsParagraph)
{
    EXPECT_EQ(mem_ptr(0x1800) + 0x10, mem_ptr(0x1801));
    // An offset of 8000h is 800h paragraphs, and 1800h + 800h = 2000h.
    EXPECT_EQ(mem_ptr(0x1800, 0x8000), mem_ptr(0x2000));
}

TEST(Boot, TheRomHoldsTheModelByteOfEachMachine)
{
    ASSERT_TRUE(machine_boot("pcjr"));
    EXPECT_EQ(peek8(0xF000, 0xFFFE), 0xFD);
    ASSERT_TRUE(machine_boot("pc"));
    EXPECT_EQ(peek8(0xF000, 0xFFFE), 0xFF);
}

TEST(Boot, AnUnknownProfileIsRefused)
{
    EXPECT_FALSE(machine_boot("pcjr2"));
    EXPECT_FALSE(machine_boot(""));
}

TEST_F(Fresh, TheRomCannotBeWritten)
{
    const uint8_t before = peek8(0xF000, 0xFFFE);
    // Adding 1 makes the value differ from the old one, so a write that got through would show.
    poke8(0xF000, 0xFFFE, uint8_t(before + 1));
    EXPECT_EQ(peek8(0xF000, 0xFFFE), before);
}

TEST_F(Fresh, AFreshBootForgetsWhatTheLastMachineHeld)
{
    poke8(0x3000, 0, 0x77);
    ASSERT_TRUE(machine_boot("pcjr"));
    EXPECT_EQ(peek8(0x3000, 0), 0);
}

TEST_F(Fresh, ConsoleOutputIsKeptForTheTestToTake)
{
    dos_printf("Hello %d\n", 42);
    EXPECT_EQ(console_take(), "Hello 42\n");
    // Taking the output also empties it, so a second call returns nothing.
    EXPECT_EQ(console_take(), "");
}

TEST_F(Fresh, A32kBlockComesFromDosAndGoesBack)
{
    uint16_t seg = 0;
    ASSERT_EQ(dos_alloc(0x800, &seg), DOS_OK);
    // Blocks must start at 128 KB or higher on this profile.
    EXPECT_GE(seg, 0x2000);
    EXPECT_EQ(dos_free(seg), DOS_OK);
}

}  // namespace
