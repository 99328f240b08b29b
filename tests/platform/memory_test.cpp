// Memory of the simulated machine: the 1 MB space, the ROM and the CPU window.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

struct Fresh : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(machine_boot("pcjr")); }
};

TEST_F(Fresh, a_byte_poked_is_read_back_through_any_segment_offset_pair)
{
    poke8(0x2000, 0x0010, 0x5A);
    EXPECT_EQ(peek8(0x2001, 0x0000), 0x5A);
    EXPECT_EQ(*mem_ptr(0x1FFF, 0x0020), 0x5A);
    poke16(0x3000, 0x0000, 0x1234);
    EXPECT_EQ(peek8(0x3000, 0), 0x34);
    EXPECT_EQ(peek8(0x3000, 1), 0x12);
    EXPECT_EQ(peek16(0x3000, 0), 0x1234);
}

TEST_F(Fresh, a_segment_handle_points_at_its_paragraph)
{
    EXPECT_EQ(mem_ptr(0x1800) + 0x10, mem_ptr(0x1801));
    EXPECT_EQ(mem_ptr(0x1800, 0x8000), mem_ptr(0x2000));
}

TEST(Boot, the_rom_holds_the_model_byte_of_each_machine)
{
    ASSERT_TRUE(machine_boot("pcjr"));
    EXPECT_EQ(peek8(0xF000, 0xFFFE), 0xFD);
    ASSERT_TRUE(machine_boot("pc"));
    EXPECT_EQ(peek8(0xF000, 0xFFFE), 0xFF);
}

TEST(Boot, an_unknown_profile_is_refused)
{
    EXPECT_FALSE(machine_boot("pcjr2"));
    EXPECT_FALSE(machine_boot(""));
}

TEST_F(Fresh, the_rom_cannot_be_written)
{
    const uint8_t before = peek8(0xF000, 0xFFFE);
    poke8(0xF000, 0xFFFE, uint8_t(before + 1));
    EXPECT_EQ(peek8(0xF000, 0xFFFE), before);
}

TEST_F(Fresh, a_fresh_boot_forgets_what_the_last_machine_held)
{
    poke8(0x3000, 0, 0x77);
    ASSERT_TRUE(machine_boot("pcjr"));
    EXPECT_EQ(peek8(0x3000, 0), 0);
}

TEST_F(Fresh, console_output_is_kept_for_the_test_to_take)
{
    dos_printf("Hello %d\n", 42);
    EXPECT_EQ(console_take(), "Hello 42\n");
    EXPECT_EQ(console_take(), "");
}

TEST_F(Fresh, a_32k_block_comes_from_dos_and_goes_back)
{
    uint16_t seg = 0;
    ASSERT_EQ(dos_alloc(0x800, &seg), DOS_OK);
    EXPECT_GE(seg, 0x2000);
    EXPECT_EQ(dos_free(seg), DOS_OK);
}

}  // namespace
