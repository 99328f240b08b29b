/*
 * Checks the glyph bitmaps in rom_font, where each code has eight row bytes from top to bottom and
 * bit 7 is the leftmost pixel. The tests compare glyphs with each other or look for pixels in
 * certain rows and columns, so a glyph can be redrawn as long as these relations hold. No machine
 * is booted.
 */
#include "platform/machine/font.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

int lit_pixels(int code)
{
    int n = 0;
    for (uint8_t row : rom_font[code])
        n += __builtin_popcount(row);
    return n;
}

// The glyph as seen in a mirror, within the 7 columns (bit 7..1) the font draws in.
uint8_t mirror7(uint8_t row)
{
    // Column 0 (80h) goes to column 6 (02h) and column 3 stays put. Bit 0 is dropped.
    uint8_t out = 0;
    for (int col = 0; col < 7; ++col)
        if (row & (0x80 >> col))
            out |= static_cast<uint8_t>(0x80 >> (6 - col));
    return out;
}

}  // namespace

TEST(Font, EveryPrintableCharacterButSpaceHasPixels)
{
    for (int c = 33; c <= 126; ++c)
        EXPECT_GE(lit_pixels(c), 4) << "code " << c;
    EXPECT_EQ(lit_pixels(32), 0);
    EXPECT_EQ(lit_pixels(0), 0);
}

TEST(Font, PrintableGlyphsAreAllDifferent)
{
    for (int a = 32; a <= 126; ++a)
        for (int b = a + 1; b <= 126; ++b)
            EXPECT_NE(0, std::memcmp(rom_font[a], rom_font[b], 8)) << a << " and " << b;
}

TEST(Font, ArrowsTwentySixAndTwentySevenAreMirrorImagesPointingRightAndLeft)
{
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(mirror7(rom_font[26][r]), rom_font[27][r]) << "row " << r;
    // The head: in the right arrow the rows above and below the shaft lean right.
    int shaft = -1;
    for (int r = 0; r < 8; ++r)
        if (__builtin_popcount(rom_font[26][r]) >= 6)
            shaft = r;
    // Also keeps the index shaft - 1 below from being negative.
    ASSERT_GT(shaft, 0);
    // 0Eh covers columns 4 to 6 and E0h columns 0 to 2. The centre column, 3, is in neither mask.
    EXPECT_GT(rom_font[26][shaft - 1] & 0x0E, 0) << "head pixels right of centre";
    EXPECT_EQ(rom_font[26][shaft - 1] & 0xE0, 0) << "no head pixels left of centre";
    EXPECT_GT(rom_font[27][shaft - 1] & 0xE0, 0);
}

TEST(Font, UpAndDownArrowsAreFlippedImagesOfEachOther)
{
    int lit_top_24 = 0, lit_top_25 = 0;
    for (int r = 0; r < 3; ++r) {
        lit_top_24 += __builtin_popcount(rom_font[24][r]);
        lit_top_25 += __builtin_popcount(rom_font[25][r]);
    }
    EXPECT_GT(lit_top_24, lit_top_25) << "24's head is at the top";
    // The flip is within rows 0 to 6, so row 0 pairs with row 6. Row 7 is not compared.
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(rom_font[24][r], rom_font[25][6 - r]);
}

TEST(Font, LowerCaseDescendersReachTheBottomRowAndCapitalsDoNot)
{
    for (char c : {'g', 'j', 'p', 'q', 'y'})
        EXPECT_NE(rom_font[static_cast<int>(c)][7], 0) << c;
    for (int c = 'A'; c <= 'Z'; ++c)
        EXPECT_EQ(rom_font[c][7], 0) << static_cast<char>(c);
}
