// The mode 09h layout: where each pixel lives, the row tables, whole-buffer operations
// and buffers from DOS.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "video/layout.h"

namespace {

class Layout : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh machine and a reset layout. The test that plots without a target
        // depends on this, since other tests leave their buffer set as the target.
        ASSERT_TRUE(machine_boot("pcjr"));
        layout_reset();
    }
    static std::vector<uint8_t> contents(FrameBuffer fb)
    {
        // The 32 KB are copied out, so a snapshot does not change with later writes and two states
        // can be compared whole.
        const uint8_t* p = mem_ptr(fb);
        return std::vector<uint8_t>(p, p + 0x8000);
    }
    static void fill(FrameBuffer fb, uint8_t value) { std::memset(mem_ptr(fb), value, 0x8000); }
};

TEST_F(Layout, EachPixelLivesInItsByteAndNibble)
{
    FrameBuffer fb = buffer_alloc(nullptr);
    ASSERT_NE(fb, 0);
    draw_target_set(fb);
    EXPECT_EQ(draw_target(), fb);
    struct Case {
        int16_t x, y;
        uint16_t offset;
        bool high;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 0x0000, true},   {1, 0, 0x0000, false},   {319, 0, 0x009F, false},
        {0, 1, 0x2000, true},   {0, 2, 0x4000, true},    {0, 3, 0x6000, true},
        {0, 4, 0x00A0, true},   {0, 199, 0x7EA0, true},  {319, 199, 0x7F3F, false},
        {2, 5, 0x20A1, true},   {157, 102, 0x4FEE, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The offset is (y % 4) * 2000h + (y / 4) * 160 + x / 2, and an even x takes the high
        // nibble. For (157,102) that is 4000h + 25 * 160 + 78 = 4FEEh, low nibble.
        fill(fb, 0x00);
        plot(c.x, c.y, 0x0D);
        std::vector<uint8_t> want(0x8000, 0x00);
        want[c.offset] = c.high ? 0xD0 : 0x0D;
        EXPECT_TRUE(contents(fb) == want) << "(" << c.x << "," << c.y << ")";

        // On a full buffer only that nibble changes.
        fill(fb, 0xFF);
        // Black on white shows that the old nibble is cleared first; a plot that only ORed the
        // colour in would pass the black buffer and fail here.
        plot(c.x, c.y, 0x00);
        want.assign(0x8000, 0xFF);
        want[c.offset] = c.high ? 0x0F : 0xF0;
        EXPECT_TRUE(contents(fb) == want) << "(" << c.x << "," << c.y << ") on white";
    }
    buffer_free(fb);
}

TEST_F(Layout, PlotKeepsTheOtherPixelOfItsByteInEitherOrder)
{
    FrameBuffer fb = buffer_alloc(nullptr);
    ASSERT_NE(fb, 0);
    draw_target_set(fb);
    // Row 42 is in bank 2, since 42 % 4 = 2, and is the tenth row pair step there, since 42 / 4 =
    // 10.
    uint8_t* byte = mem_ptr(fb, 0x4000 + 10 * 160 + 7);  // pixels 14 and 15 of row 42
    for (int a = 0; a < 16; ++a)
        for (int b = 0; b < 16; ++b) {
            *byte = 0x5A;
            // The starting bytes 5Ah and A5h leave something to overwrite in both nibbles. All 256
            // colour pairs are tried in both orders, so the result may depend neither on the old
            // byte nor on which pixel came first.
            plot(14, 42, static_cast<uint8_t>(a));
            plot(15, 42, static_cast<uint8_t>(b));
            EXPECT_EQ(*byte, (a << 4) | b);
            *byte = 0xA5;
            plot(15, 42, static_cast<uint8_t>(b));
            plot(14, 42, static_cast<uint8_t>(a));
            EXPECT_EQ(*byte, (a << 4) | b);
        }
    *byte = 0x30;
    plot(15, 42, 0x1F);
    EXPECT_EQ(*byte, 0x3F) << "colour 1Fh writes 15 and leaves the left pixel";
    // Only the low four bits of a colour count, so E2h writes 2 into the left pixel and the F set
    // just before stays.
    plot(14, 42, 0xE2);
    EXPECT_EQ(*byte, 0x2F);
    buffer_free(fb);
}

TEST_F(Layout, PlotWithoutATargetWritesNothing)
{
    // Taken as a buffer handle, 0 would mean segment 0, where the interrupt vectors lie. The two
    // pixels would land at offsets 0000h and 7F3Fh, both inside the 32 KB compared.
    const std::vector<uint8_t> low(mem_ptr(0), mem_ptr(0) + 0x8000);
    plot(0, 0, 15);
    plot(319, 199, 15);
    EXPECT_TRUE(std::vector<uint8_t>(mem_ptr(0), mem_ptr(0) + 0x8000) == low);
}

TEST_F(Layout, RowTablesFollowTheBanks)
{
    for (int y = 0; y < 200; ++y)
        EXPECT_EQ(row_offset[y], (y % 4) * 0x2000 + (y / 4) * 160) << y;
    uint16_t at = 0;
    int bank = 0;
    for (int y = 1; y < 200; ++y) {
        // row_step is indexed by the bank being left. Going from row 3 to row 4 leads from 6000h
        // back to 00A0h, so the sum has to be cut to 16 bits for the step to work as a wrapping
        // addition.
        at = static_cast<uint16_t>(at + row_step[bank]);
        bank = (bank + 1) % 4;
        EXPECT_EQ(at, row_offset[y]) << "step onto row " << y;
        if (y == 4) {
            EXPECT_EQ(at, 0x00A0);
        }
    }
    // From any column, stepping keeps the column.
    at = static_cast<uint16_t>(row_offset[3] + 77);
    at = static_cast<uint16_t>(at + row_step[3]);
    EXPECT_EQ(at, row_offset[4] + 77);
}

TEST_F(Layout, ByteRectanglesWidenToWholeBytes)
{
    struct Case {
        int16_t x0, x1;
        uint16_t bytes;
    };
    // The count is x1 / 2 - x0 / 2 + 1. Pixels 3..4 are only two wide but touch bytes 1 and 2,
    // while 2..3 share byte 1.
    for (Case c : {Case{3, 4, 2}, Case{2, 3, 1}, Case{0, 319, 160}, Case{1, 1, 1}, Case{5, 5, 1},
                   Case{1, 2, 2}, Case{0, 15, 8}, Case{1, 16, 9}})
        EXPECT_EQ(rect_bytes(c.x0, c.x1), c.bytes) << c.x0 << ".." << c.x1;
    EXPECT_EQ(rect_offset(3, 0), 1);
    EXPECT_EQ(rect_offset(100, 50), 0x4000 + 12 * 160 + 50);
    EXPECT_EQ(rect_offset(319, 199), 0x7F3F);
}

TEST_F(Layout, ClearAndCopyCoverAll32768Bytes)
{
    FrameBuffer a = buffer_alloc(nullptr);
    FrameBuffer b = buffer_alloc(nullptr);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    std::vector<uint8_t> pattern(0x8000);
    // The i >> 8 term keeps the pattern from repeating every 256 bytes, so a copy shifted by a
    // page or taken from another bank does not match.
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(i * 31 + (i >> 8) + 1);
    std::memcpy(mem_ptr(a), pattern.data(), 0x8000);
    fill(b, 0xEE);
    frame_copy(b, a);
    EXPECT_TRUE(contents(b) == pattern);
    // The hidden tail of each bank (8000..8191) comes across too.
    EXPECT_EQ(*mem_ptr(b, 0x6000 + 8191), pattern[0x6000 + 8191]);

    frame_clear(a);
    EXPECT_TRUE(contents(a) == std::vector<uint8_t>(0x8000, 0));
    EXPECT_TRUE(contents(b) == pattern) << "clearing one buffer touched the other";
    buffer_free(a);
    buffer_free(b);
}

TEST_F(Layout, BufferAllocGivesClearedBlocksAndTellsWhereTheyLie)
{
    // Leave junk where the block will come from.
    uint16_t seg = 0;
    // The block is dirtied and given back so that the next allocation is likely to receive the
    // junk. Without that, the check for a cleared buffer could pass on memory that was zero
    // anyway.
    ASSERT_EQ(dos_alloc(0x800, &seg), DOS_OK);
    std::memset(mem_ptr(seg), 0x77, 0x8000);
    ASSERT_EQ(dos_free(seg), DOS_OK);

    // BEEFh is neither of the plain answers, so the 0 expected below proves that the flag was
    // written. 0 means the buffer does not lie below 128 KB, segment 2000h.
    uint16_t below = 0xBEEF;
    FrameBuffer fb = buffer_alloc(&below);
    ASSERT_NE(fb, 0);
    // This machine loads the program above 128 KB, so DOS's blocks lie above it too.
    EXPECT_GE(fb, 0x2000);
    EXPECT_EQ(below, 0);
    EXPECT_TRUE(contents(fb) == std::vector<uint8_t>(0x8000, 0));
    FrameBuffer other = buffer_alloc(nullptr);
    ASSERT_NE(other, 0);
    // 800h paragraphs are 32 KB, the size of one buffer. Either may lie lower, so the larger
    // handle is the one subtracted from.
    EXPECT_GE(other >= fb ? other - fb : fb - other, 0x800) << "two buffers overlap";
    buffer_free(fb);
    buffer_free(other);
    // Freeing handle 0 must be accepted, as it is what a failed allocation returns.
    buffer_free(0);

    // Freed blocks go back to DOS: the same two fit again.
    FrameBuffer again = buffer_alloc(nullptr);
    EXPECT_NE(again, 0);
    buffer_free(again);
}

TEST_F(Layout, BufferAllocReturnsZeroAndLeavesTheFlagWhenDosRefuses)
{
    std::vector<uint16_t> taken;
    uint16_t seg = 0;
    // Blocks of exactly one buffer's size are taken until DOS refuses, so no free block that could
    // hold a buffer is left.
    while (dos_alloc(0x800, &seg) == DOS_OK)
        taken.push_back(seg);
    ASSERT_FALSE(taken.empty());
    uint16_t flag = 0xBEEF;
    EXPECT_EQ(buffer_alloc(&flag), 0);
    EXPECT_EQ(flag, 0xBEEF);
    EXPECT_EQ(buffer_alloc(nullptr), 0);
    for (uint16_t s : taken)
        dos_free(s);
    // Once the blocks are back the same call succeeds and writes the flag, which shows that the
    // earlier refusal came from the lack of memory alone.
    EXPECT_NE(buffer_alloc(&flag), 0);
    EXPECT_NE(flag, 0xBEEF);
}

}  // namespace
