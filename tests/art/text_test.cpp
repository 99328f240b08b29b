// Text on the graphics screen and the screens made of it, read back cell by cell
// against the ROM font.
#include "art/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "art/scene.h"
#include "art/sprite.h"
#include "art_fixture.h"
#include "platform/machine.h"
#include "screen_read.h"
#include "store/book.h"
#include "video/layout.h"

using screen_read::box_is;
using screen_read::pixel;
using screen_read::text;

namespace {

// Frames are filled with this before drawing, so a pixel that still reads 5 was not written by the
// call under test.
constexpr uint8_t SENTINEL = 5;  // a colour neither palette's text uses

class TextTest : public ArtBufferTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp only returns from that function, so the check below
        // keeps the fill from running after a failed set-up.
        ArtBufferTest::SetUp();
        if (!HasFatalFailure())
            frame_fill(fb, SENTINEL);
    }
};

// Fills the first n entries with scores falling by 10 from 1000 and waves counting up from 1: the
// third is "Player 3", 980, wave 3. The rest stay zero. Nothing checks n against the length of
// entries, so the caller must keep within it.
HighScoreTable table_of(int n)
{
    HighScoreTable t{};
    for (int i = 0; i < n; ++i) {
        HighScoreEntry& e = t.entries[i];
        e.score = static_cast<uint16_t>(1000 - 10 * i);
        e.wave = static_cast<uint16_t>(i + 1);
        std::snprintf(e.name, sizeof e.name, "Player %d", i + 1);
    }
    t.count = static_cast<uint8_t>(n);
    return t;
}

}  // namespace

TEST_F(TextTest, TextReplacesWholeCellsWithGlyphAndBackground)
{
    draw_target_set(fb);
    text_draw(16, 40, "Az 9", 14, &palette_pcjr);
    EXPECT_EQ(text(fb, 16, 40, 4, 14, 0), "Az 9");
    // The space is the third character, so its cell starts at 16 + 2 * 8 = 32.
    EXPECT_TRUE(box_is(fb, 24 + 8, 40, 8, 8, 0)) << "a space is a whole background cell";
    // Four cells cover x 16 to 47 and y 40 to 47; these probes lie one pixel outside each edge.
    EXPECT_EQ(pixel(fb, 15, 40), SENTINEL);
    EXPECT_EQ(pixel(fb, 48, 40), SENTINEL);
    EXPECT_EQ(pixel(fb, 16, 39), SENTINEL);
    EXPECT_EQ(pixel(fb, 16, 48), SENTINEL);
    // Any pixel position, even and odd.
    text_draw(101, 151, "x", 15, &palette_pcjr);
    EXPECT_EQ(text(fb, 101, 151, 1, 15, 0), "x");
    EXPECT_EQ(pixel(fb, 100, 151), SENTINEL);
    EXPECT_EQ(pixel(fb, 109, 151), SENTINEL);
}

TEST_F(TextTest, TextIsCutBeforeTheFirstCharacterThatDoesNotFit)
{
    draw_target_set(fb);
    struct Case {
        int x;
        const char* string;
        // How many whole 8-pixel cells fit before x 320, at most the string's length: from x 300,
        // 20 / 8 gives 2.
        int drawn;
    };
    // clang-format off
    const Case cases[] = {
        {312, "AB", 1},   // ends at 319 exactly
        {313, "AB", 0},
        {319, "A", 0},
        {300, "ABCD", 2},
        {0, "0123456789012345678901234567890123456789XYZ", 40},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each case needs a clean frame, or the text of the case before would fail the sentinel
        // checks.
        frame_fill(fb, SENTINEL);
        text_draw(static_cast<int16_t>(c.x), 8, c.string, 15, &palette_pcjr);
        if (c.drawn) {
            EXPECT_EQ(text(fb, c.x, 8, c.drawn, 15, 0), std::string(c.string, c.drawn)) << c.x;
        }
        // The box runs from the last drawn cell to the right edge: for x 300 it is columns 316 to
        // 319, for x 312 its width is 0.
        EXPECT_TRUE(box_is(fb, c.x + 8 * c.drawn, 8, 320 - c.x - 8 * c.drawn, 8, SENTINEL))
            << "x " << c.x << ": nothing after the last whole character";
        // Wrapped text would land in the next text row, which starts at y 16.
        EXPECT_TRUE(box_is(fb, 0, 16, 320, 8, SENTINEL)) << "nothing wraps";
    }
}

TEST_F(TextTest, StatusLineShowsWaveAndScoreAndCutsAFifthDigit)
{
    status_line(fb, 3, 42, &palette_pcjr);
    EXPECT_EQ(text(fb, 152, 0, 7, 15, 0), "Wave  3");
    EXPECT_EQ(text(fb, 232, 0, 11, 15, 0), "Score:   42");
    EXPECT_TRUE(box_is(fb, 0, 0, 152, 8, SENTINEL)) << "cells before the wave untouched";
    EXPECT_TRUE(box_is(fb, 208, 0, 24, 8, SENTINEL)) << "cells between untouched";
    EXPECT_TRUE(box_is(fb, 0, 8, 320, 192, SENTINEL)) << "nothing below the top row";
    EXPECT_EQ(draw_target(), fb);

    // No refill here: the new text must replace the old cells completely, background included.
    // "Score: " and five digits need 12 cells, but only 11 fit between x 232 and the edge.
    status_line(fb, 12, 12345, &palette_pcjr);
    EXPECT_EQ(text(fb, 152, 0, 7, 15, 0), "Wave 12");
    EXPECT_EQ(text(fb, 232, 0, 11, 15, 0), "Score: 1234") << "the fifth digit is cut";
}

TEST_F(TextTest, PcjrTitleTextHasTheVersionLineAndStartsAtRowThirteen)
{
    title_text(fb, &palette_pcjr);
    EXPECT_EQ(text(fb, 133, 88, 16, 11, 0), "IBM PCjr Version");
    EXPECT_EQ(text(fb, 144, 104, 15, 15, 0), "Esc for options");
    // A hex escape takes in every hex digit that follows it, so the blank after \x1a also ends the
    // escape.
    EXPECT_EQ(text(fb, 144, 112, 21, 15, 0), "\x1b\x1a (or 123) keys move");
    EXPECT_EQ(text(fb, 144, 120, 12, 15, 0), "space bar to");
    EXPECT_EQ(text(fb, 144, 128, 10, 15, 0), "start game");
    EXPECT_TRUE(box_is(fb, 144, 96, 160, 8, SENTINEL)) << "row 12 is not written";
    EXPECT_TRUE(box_is(fb, 0, 136, 320, 64, SENTINEL)) << "nothing below y 135";
    EXPECT_EQ(draw_target(), fb);
}

TEST_F(TextTest, OriginalTitleTextHasNoVersionLineAndStartsOneRowHigher)
{
    title_text(fb, &palette_original);
    // The box reaches down to y 95, so it takes in y 88, where the other palette has its version
    // line.
    EXPECT_TRUE(box_is(fb, 0, 0, 320, 96, SENTINEL)) << "no version line";
    EXPECT_EQ(text(fb, 144, 96, 10, 15, 0), "Esc to end");
    EXPECT_EQ(text(fb, 144, 104, 21, 15, 0), "\x1b\x1a (or 123) keys move");
    EXPECT_EQ(text(fb, 144, 112, 12, 15, 0), "space bar to");
    EXPECT_EQ(text(fb, 144, 120, 10, 15, 0), "start game");
    EXPECT_TRUE(box_is(fb, 0, 128, 320, 72, SENTINEL));
}

TEST_F(TextTest, TheArrowsAreTheFontsOwnCodes27And26)
{
    title_text(fb, &palette_pcjr);
    uint8_t left[8], right[8];
    // These are assertions because the arrays are uninitialised and must not be compared after a
    // failed read.
    ASSERT_TRUE(screen_read::cell_bits(fb, 144, 112, 15, 0, left));
    ASSERT_TRUE(screen_read::cell_bits(fb, 152, 112, 15, 0, right));
    EXPECT_EQ(std::memcmp(left, screen_read::glyph(27), 8), 0);
    EXPECT_EQ(std::memcmp(right, screen_read::glyph(26), 8), 0);
    // The two glyphs must differ, or the comparisons above could not notice swapped arrows.
    EXPECT_NE(std::memcmp(left, right, 8), 0);
}

TEST_F(TextTest, HighScoreHeadingsAreCentredAndSayLifeOrLives)
{
    const HighScoreTable empty{};
    highscores_draw(fb, &empty, 1, 5, -1, &palette_pcjr);
    EXPECT_EQ(text(fb, 112, 24, 11, 11, 0), "High scores");
    // 21 characters take 168 pixels, so the line starts at (320 - 168) / 2 = 76 and ends at 243.
    // The 20 characters of the "1 life" line below run from 80 to 239.
    EXPECT_EQ(text(fb, 76, 32, 21, 11, 0), "wave 1 start, 5 lives");
    EXPECT_EQ(pixel(fb, 75, 32), SENTINEL);
    EXPECT_EQ(pixel(fb, 244, 32), SENTINEL);
    EXPECT_EQ(text(fb, 32, 48, 35, 15, 0), "    Name                 Score Wave");
    EXPECT_TRUE(box_is(fb, 0, 56, 320, 88, SENTINEL)) << "an empty table has no lines";
    EXPECT_EQ(text(fb, 88, 144, 18, 15, 0), "space bar to start");

    // Without a refill, x 79 would keep the background of the longer line drawn before.
    frame_fill(fb, SENTINEL);
    highscores_draw(fb, &empty, 3, 1, -1, &palette_pcjr);
    EXPECT_EQ(text(fb, 80, 32, 20, 11, 0), "wave 3 start, 1 life");
    EXPECT_EQ(pixel(fb, 79, 32), SENTINEL);
    EXPECT_EQ(pixel(fb, 240, 32), SENTINEL);

    // Without a highlight colour the headings are normal text.
    frame_fill(fb, SENTINEL);
    highscores_draw(fb, &empty, 2, 4, -1, &palette_original);
    EXPECT_EQ(text(fb, 112, 24, 11, 15, 0), "High scores");
    EXPECT_EQ(text(fb, 76, 32, 21, 15, 0), "wave 2 start, 4 lives");
}

TEST_F(TextTest, HighScoreLinesAre35CharactersUnderTheirHeadings)
{
    HighScoreTable t{};
    // The three lists have lengths 5, 3 and 4, so their values meet in changing combinations over
    // ten lines. They include the extremes of each column: an empty and a 20-character name, a
    // five-digit score and a four-digit wave.
    const char* names[] = {"", "A", "Lorn", "spaced name", "ABCDEFGHIJKLMNOPQRST"};
    const uint16_t scores[] = {1, 99, 65535};
    const uint16_t waves[] = {1, 12, 999, 9999};
    int filled = 0;
    for (int i = 0; i < 10; ++i) {
        HighScoreEntry& e = t.entries[i];
        std::strcpy(e.name, names[i % 5]);
        e.score = scores[i % 3];
        e.wave = waves[i % 4];
        ++filled;
    }
    t.count = static_cast<uint8_t>(filled);
    // The highlighted entry is given as an index from 0, so 4 picks the line of rank 5; the other
    // tests pass -1 for none.
    highscores_draw(fb, &t, 1, 3, 4, &palette_pcjr);
    for (int i = 0; i < 10; ++i) {
        char want[64];
        std::snprintf(want, sizeof want, "%2d. %-20s %5u %4u", i + 1, names[i % 5],
                      static_cast<unsigned>(scores[i % 3]), static_cast<unsigned>(waves[i % 4]));
        // The widths add up to 4 + 20 + 1 + 5 + 1 + 4 = 35. They are only minimums to snprintf, so
        // a longer value would widen the line and shift the columns after it.
        ASSERT_EQ(std::strlen(want), 35u);
        const uint8_t colour = i == 4 ? 11 : 15;
        EXPECT_EQ(text(fb, 32, 56 + 8 * i, 35, colour, 0), want) << "rank " << i + 1;
        EXPECT_EQ(pixel(fb, 31, 56 + 8 * i), SENTINEL);
        EXPECT_EQ(pixel(fb, 312, 56 + 8 * i), SENTINEL) << "the line ends at x 311";
    }
    // The heading's words stand over the name, score and wave columns.
    const std::string heading = "    Name                 Score Wave";
    EXPECT_EQ(heading.find("Name"), 4u);
    EXPECT_EQ(heading.find("Score"), 25u);
    EXPECT_EQ(heading.find("Wave"), 31u);
    // The score column starts at 4 + 20 + 1 = 25 and the wave column at 25 + 5 + 1 = 31, the same
    // offsets as the heading's words.
    EXPECT_EQ(text(fb, 32 + 8 * 25, 56, 5, 15, 0), "    1");
    EXPECT_EQ(text(fb, 32 + 8 * 31, 56 + 8 * 3, 4, 15, 0), "9999");
}

TEST_F(TextTest, OnlyTheTableCountsLinesAreDrawn)
{
    HighScoreTable t = table_of(3);
    highscores_draw(fb, &t, 1, 5, -1, &palette_pcjr);
    EXPECT_EQ(text(fb, 32, 56, 35, 15, 0), " 1. Player 1              1000    1");
    EXPECT_EQ(text(fb, 32, 72, 35, 15, 0), " 3. Player 3               980    3");
    // Three lines fill y 56 to 79, so everything from 80 down to the prompt at 144 must be
    // untouched.
    EXPECT_TRUE(box_is(fb, 0, 80, 320, 64, SENTINEL));
}

TEST_F(TextTest, LivesRowDrawsUprightBabiesEighteenPixelsApart)
{
    ASSERT_EQ(artset_build(&palette_pcjr), 0);
    FrameBuffer other = buffer_alloc();
    ASSERT_NE(other, 0);
    // Another buffer is made the target first, so the check after lives_row proves that the call
    // itself switched to fb.
    draw_target_set(other);
    lives_row(fb, 3);
    EXPECT_EQ(draw_target(), fb);
    // The baby's head starts at art row 2, column 6 ("WWW" -> white).
    for (int i = 0; i < 3; ++i) {
        // The babies start at x 30, 48 and 66; a fourth would start at 84, where the empty box
        // below begins.
        const int x = 30 + 18 * i;
        EXPECT_EQ(pixel(fb, x + 6, 2), 15) << "baby " << i;
        EXPECT_EQ(pixel(fb, x + 5, 2), SENTINEL) << "transparent pixels keep the scene";
        // White at row 2 and magenta at row 12 show that the head is above the nappy, so the baby
        // is upright.
        EXPECT_EQ(pixel(fb, x + 6, 12), 13) << "baby " << i << " light magenta";
    }
    EXPECT_TRUE(box_is(fb, 84, 0, 236, 16, SENTINEL)) << "no fourth baby";
    EXPECT_TRUE(box_is(fb, 0, 16, 320, 184, SENTINEL));
    lives_row(fb, 0);
    EXPECT_EQ(draw_target(), fb);
}
