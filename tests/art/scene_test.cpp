// The scene's art and composition: what the ArtSet holds for each palette, what it
// costs, how a failed build leaves it, and what the composed play and title screens show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "art/scene.h"
#include "art/sprite.h"
#include "art_fixture.h"
#include "platform/machine.h"
#include "screen_read.h"
#include "video/layout.h"

using screen_read::box_is;
using screen_read::pixel;

namespace {

using SceneTest = ArtBufferTest;

// Relies on each row of a CharArt ending in a NUL. The string is a copy, so it stays usable after
// the set is rebuilt or freed.
std::string row_of(CharArt art, int r)
{
    return std::string(art[r]);
}

// The flame shape as described: only "." against the rest matters.
const char* const flame_shape[16] = {
    "....m...........", "....mmmm........", ".m...mmmmm......", ".mm...mmmmm.....",
    "..mm..mmmmm.....", "..mmmmmmmm......", "...mmmmmmm..m...", "....mmmmmm..mm..",
    "...mmmmmm..mmm..", ".m.mmmmm...mmm..", "m..mmmmm.mmmm..m", "mm..mmmmmmmm..mm",
    "mmm..mmmmmm..mmm", ".mmmmmmmmmmmmmm.", "...mmmmmmmmmmm..", "....mmmmmmmmm...",
};

}  // namespace

TEST_F(SceneTest, PcjrSpritesTakeTheMemoryTheBenchmarkReports)
{
    ASSERT_EQ(artset_build(&palette_pcjr), 0);
    const ArtSet* a = artset();
    // Each figure is the total of both variants of the sprite. Frame 2 holds frame 0's rows in
    // reverse order, and frames 1 and 3 are left-right mirrors of each other, so each pair has
    // equally long run data and the same total.
    const uint32_t babies[4] = {656, 667, 656, 667};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(sprite_bytes(&a->baby_sprites[k]), babies[k]) << "baby frame " << k;
    EXPECT_EQ(sprite_bytes(&a->flame_sprite), 781u);
    EXPECT_EQ(sprite_bytes(&a->firemen_sprite), 2700u);
    EXPECT_EQ(a->firemen_sprite.width, 72);
    EXPECT_EQ(a->firemen_sprite.height, 22);
    EXPECT_EQ(a->palette, &palette_pcjr);
}

// Checks one full row of the firemen art cell by cell, since the hands and the net meet only
// there, and then the bottom row, which has to stay empty.
TEST_F(SceneTest, FiremenHoldTheNetWithWhiteHandsLeftAndBrownHandsRight)
{
    ASSERT_EQ(artset_build(&palette_pcjr), 0);
    // Counted from column 0: 6 empty, 7 of coat, a gap, 3 of sleeve, the hands FF in columns 17
    // and 18, 34 cells of net in 19 to 52, then the same in reverse with the hands 66 in columns
    // 53 and 54. The parts add up to 72.
    const std::string expected = std::string(6, '.') + std::string(7, '1') + "." + "111" + "FF" +
                                 std::string(34, '7') + "66" + "111" + "." + std::string(7, '1') +
                                 std::string(6, '.');
    ASSERT_EQ(expected.size(), 72u);
    EXPECT_EQ(row_of(artset()->firemen, 11), expected);
    EXPECT_EQ(row_of(artset()->firemen, 21), std::string(72, '.'));
}

// Compares column j with column 71 - j for the left 36 columns, which covers each pair once. A
// cell may differ from its mirror only as F on the left against 6 on the right, and empty cells
// must match exactly.
TEST_F(SceneTest, FiremenAreMirrorImagesThatDifferOnlyInFaceAndHands)
{
    for (const ScenePalette* p : {&palette_pcjr, &palette_original}) {
        ASSERT_EQ(artset_build(p), 0) << p->name;
        CharArt f = artset()->firemen;
        int differing = 0;
        for (int r = 0; r < 22; ++r)
            for (int j = 0; j < 36; ++j) {
                const char left = f[r][j];
                const char right = f[r][71 - j];
                EXPECT_EQ(left == '.', right == '.') << p->name << " row " << r << " col " << j;
                if (left != right) {
                    ++differing;
                    EXPECT_EQ(left, 'F') << p->name << " row " << r << " col " << j;
                    EXPECT_EQ(right, '6') << p->name << " row " << r << " col " << j;
                }
            }
        // Without this count the loop would also pass on art with two identical firemen. The PCjr
        // palette must give at least one F and 6 pair, the original palette none.
        if (p == &palette_pcjr)
            EXPECT_GT(differing, 0);
        else
            EXPECT_EQ(differing, 0);
    }
}

TEST_F(SceneTest, PcjrFiremenWearRedHelmetsBlueCoatsAndYellowBeltsAndBoots)
{
    ASSERT_EQ(artset_build(&palette_pcjr), 0);
    CharArt f = artset()->firemen;
    struct Row {
        int r;
        const char* left;  // the row's first characters
        const char* what;
    };
    const Row rows[] = {
        {0, "....44444444.", "helmet, its white cell too"},
        {3, ".....FFFF88..", "face and eyes"},
        {7, "......11111..", "coat"},
        {12, "......EEEEEEE...1FF..77", "belt, hands, net"},
        {14, ".....1111111.", "trousers"},
        {16, "......EEEEEEE.", "knees"},
        {19, "....EEEE...EEEE.", "boots"},
        {20, "...EEEEE...EEEEE.", "boots"},
    };
    // Only as many characters as the expected text has are compared, so a table entry can stop
    // where the interesting part of the row ends.
    for (const Row& row : rows)
        EXPECT_EQ(row_of(f, row.r).substr(0, std::strlen(row.left)), row.left) << row.what;
    // Columns 59 to 71 mirror columns 0 to 12 of the same row: \".....FFFF88..\" reversed, with
    // each F turned into a 6.
    EXPECT_EQ(row_of(f, 3).substr(59), "..886666.....") << "the right fireman's face is brown";
}

TEST_F(SceneTest, OriginalFiremenComeThroughTheColourMaps)
{
    ASSERT_EQ(artset_build(&palette_original), 0);
    CharArt f = artset()->firemen;
    // Head and body: c -> B, m -> D, W -> F.
    EXPECT_EQ(row_of(f, 0).substr(0, 13), "....DDDDDDDF.");
    // Rows 10 and 11 reach the arms and the net as well as the body. In row 11 the PCjr art has
    // 111FF in columns 14 to 18 and 7 from column 19 on; here the same cells read FDDDD and then
    // F.
    EXPECT_EQ(row_of(f, 10).substr(0, 20), ".....BBBBBBBBBDDD...");
    EXPECT_EQ(row_of(f, 11).substr(0, 22), "......BBBBBBB.FDDDDFFF");
}

// Derives each flame cell from the shape alone: a cell is a tip when the cell directly above it is
// empty or when it lies in row 0, and inner flame otherwise. Neighbours to the left and right play
// no part.
TEST_F(SceneTest, FlameTipsWhereNoFlameLiesAbove)
{
    for (const ScenePalette* p : {&palette_pcjr, &palette_original}) {
        ASSERT_EQ(artset_build(p), 0);
        CharArt flame = artset()->flame;
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j) {
                char want = '.';
                if (flame_shape[i][j] != '.')
                    want = (i > 0 && flame_shape[i - 1][j] != '.') ? p->flame_inner : p->flame_tip;
                EXPECT_EQ(flame[i][j], want) << p->name << " row " << i << " col " << j;
            }
    }
    // The loop ends with the original palette's art in the set, so the PCjr art is built again.
    // Row 0 has one cell, in column 4, and it is a tip, E. In row 1 column 4 lies below it and
    // becomes C, while columns 5 to 7 have nothing above and become E.
    ASSERT_EQ(artset_build(&palette_pcjr), 0);
    EXPECT_EQ(row_of(artset()->flame, 0), "....E...........");
    EXPECT_EQ(row_of(artset()->flame, 1), "....CEEE........");
}

// Frame 2 takes row i of frame 0 into row 16 - i, so row 15 lands in row 1 and row 2 in row 14.
// Row 0 would land in row 16, outside the frame; it is empty, so no cell of the baby is lost.
TEST_F(SceneTest, BabyFrameTwoIsUpsideDownOneRowLower)
{
    ASSERT_EQ(artset_build(&palette_pcjr), 0);
    CharArt f0 = artset()->baby_frames[0];
    CharArt f2 = artset()->baby_frames[2];
    EXPECT_EQ(row_of(f0, 0), std::string(16, '.'));
    EXPECT_EQ(row_of(f0, 1), std::string(16, '.'));
    EXPECT_EQ(row_of(f0, 2), "......FFF.......");
    EXPECT_EQ(row_of(f0, 15), "....FFDDDFF.....");
    EXPECT_EQ(row_of(f2, 0), std::string(16, '.'));
    EXPECT_EQ(row_of(f2, 15), std::string(16, '.'));
    for (int i = 2; i < 16; ++i)
        EXPECT_EQ(row_of(f2, 16 - i), row_of(f0, i)) << "stored row " << i;
    // Frames 1 and 3 turn the picture; they hold as many cells as frame 0.
    auto cells = [](CharArt a) {
        int n = 0;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                n += a[r][c] != '.';
        return n;
    };
    // Equal counts show that no turn drops or doubles a cell, but not where the cells went; the
    // two single-cell checks below settle the direction.
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(cells(artset()->baby_frames[k]), cells(f0)) << "frame " << k;
    // Frame 0 has an F at row 2, column 6. A clockwise turn takes (row, column) to (column, 15 -
    // row), here (6, 13); the diagonal mirror swaps the two, giving (6, 2).
    EXPECT_EQ(artset()->baby_frames[1][6][13], 'F') << "frame 1 is frame 0 turned clockwise";
    EXPECT_EQ(artset()->baby_frames[3][6][2], 'F') << "frame 3 is frame 0 mirrored";
}

// The buffer is four banks of 0x2000 bytes, and the 50 rows of 160 bytes in a bank use only 8000
// of its 8192. The remaining 192 must be filled too, so the test looks at raw bytes, not pixels.
TEST_F(SceneTest, FrameFillWritesEveryByteTheHiddenTailsIncluded)
{
    // The buffer starts with a value the fill cannot produce, so a byte it skips is counted as
    // wrong. Colour 11 in both nibbles makes 0xBB.
    std::memset(mem_ptr(fb), 0x12, 0x8000);
    frame_fill(fb, 11);
    const uint8_t* p = mem_ptr(fb);
    int wrong = 0;
    for (int i = 0; i < 0x8000; ++i)
        wrong += p[i] != 0xBB;
    EXPECT_EQ(wrong, 0);
}

TEST_F(SceneTest, RectFillIncludesBothCornersAndNothingWhenReversed)
{
    frame_fill(fb, 0);
    draw_target_set(fb);
    // Columns 3 to 6 and rows 5 to 7 make a box 4 wide and 3 high. Both side edges fall inside a
    // byte: pixel 3 shares one with pixel 2, and pixel 6 with pixel 7, so the neighbours show
    // whether the other nibble survives.
    rect_fill(3, 5, 6, 7, 9);
    EXPECT_TRUE(box_is(fb, 3, 5, 4, 3, 9));
    EXPECT_EQ(pixel(fb, 2, 5), 0);
    EXPECT_EQ(pixel(fb, 7, 5), 0);
    EXPECT_EQ(pixel(fb, 3, 4), 0);
    EXPECT_EQ(pixel(fb, 3, 8), 0);
    // First the right edge lies left of the left edge, then the bottom lies above the top. Each
    // must draw nothing, not even the row or column where the corners meet.
    rect_fill(10, 10, 9, 12, 9);
    rect_fill(10, 10, 12, 9, 9);
    EXPECT_TRUE(box_is(fb, 8, 8, 6, 6, 0));

    // box_fill takes a width and height where rect_fill takes a second corner, and it makes the
    // buffer it is given the draw target. The 2 x 2 box ends exactly at the last pixel, (319,
    // 199).
    FrameBuffer other = buffer_alloc();
    ASSERT_NE(other, 0);
    box_fill(other, 318, 198, 2, 2, 4);
    EXPECT_EQ(draw_target(), other);
    EXPECT_TRUE(box_is(other, 318, 198, 2, 2, 4));
    EXPECT_EQ(pixel(other, 317, 198), 0);
}

TEST_F(SceneTest, PlaySceneShowsBuildingWindowsGroundAndAmbulance)
{
    struct Probe {
        int x, y;
        uint8_t pcjr, original;
        const char* what;
    };
    // Many probes sit on either side of an edge: (0, 19) is sky and (0, 20) trim, column 20 is
    // trim and 21 sky, column 289 is empty and 290 ambulance. A part moved by one pixel therefore
    // fails.
    const Probe probes[] = {
        {100, 100, 0, 0, "sky"},
        {5, 25, 7, 13, "wall above the first window"},
        {10, 40, 8, 0, "inside window 1"},
        {10, 165, 8, 0, "inside window 5"},
        {0, 20, 6, 15, "top trim"},
        {20, 196, 6, 15, "right trim"},
        {21, 100, 0, 0, "sky right of the trim"},
        {18, 45, 6, 15, "window frame right"},
        {5, 30, 6, 15, "window frame top"},
        {5, 48, 6, 15, "window frame bottom"},
        {19, 100, 7, 13, "wall between frame and trim"},
        {0, 19, 0, 0, "sky above the building"},
        {160, 197, 7, 15, "ground"},
        {319, 199, 7, 15, "ground corner"},
        {290, 155, 15, 15, "ambulance corner"},
        {306, 166, 12, 13, "ambulance cross"},
        {311, 185, 15, 15, "wheel hub"},
        {299, 185, 8, 13, "wheel rim"},
        {290, 196, 0, 0, "under the ambulance"},
        {289, 160, 0, 0, "left of the ambulance"},
    };
    for (const ScenePalette* p : {&palette_pcjr, &palette_original}) {
        // Both palettes are composed into the same buffer with no clearing here, so the second
        // scene must also cover what the first one left.
        scene_compose(fb, 0, p);
        EXPECT_EQ(draw_target(), fb);
        for (const Probe& probe : probes)
            EXPECT_EQ(pixel(fb, probe.x, probe.y), p == &palette_pcjr ? probe.pcjr : probe.original)
                << p->name << ": " << probe.what;
        // No lettering on the play screen.
        EXPECT_TRUE(box_is(fb, 120, 16, 152, 66, p->background)) << p->name;
        const uint8_t* bytes = mem_ptr(fb);
        // Bytes 8000 to 8191 of each bank belong to no pixel row, so the pixel probes cannot see
        // them; they are read directly.
        for (int bank = 0; bank < 4; ++bank)
            for (int i = 8000; i < 8192; ++i)
                ASSERT_EQ(bytes[bank * 0x2000 + i], 0) << p->name << " hidden byte " << i;
    }
}

TEST_F(SceneTest, TitleLetteringKeepsItsRowsAndColumns)
{
    auto row_empty = [](int r) { return std::string(title_art[r]) == std::string(152, '.'); };
    for (int r = 0; r < TITLE_ART_H; ++r)
        ASSERT_EQ(std::strlen(title_art[r]), 152u) << "row " << r;
    // These blank rows separate three bands of lettering, in rows 3 to 34, 38 to 47 and 51 to 64.
    for (int r : {0, 1, 2, 35, 36, 37, 48, 49, 50, 65})
        EXPECT_TRUE(row_empty(r)) << "row " << r;
    // Both start outside the art, so the first lettered cell of the lowest band replaces them;
    // they end as the leftmost and rightmost columns used from row 51 down.
    int first_col = 152, last_col = -1;
    for (int r = 0; r < TITLE_ART_H; ++r)
        for (int c = 0; c < 152; ++c) {
            const char ch = title_art[r][c];
            ASSERT_TRUE(ch == '.' || ch == 'm' || ch == 'W') << "row " << r << " col " << c;
            if (ch == '.')
                continue;
            if (r <= 34)
                EXPECT_EQ(ch, 'm') << "title row " << r;
            else
                EXPECT_EQ(ch, 'W') << "row " << r;
            if (r >= 38 && r <= 47) {
                EXPECT_GE(c, 67);
                EXPECT_LE(c, 79);
            }
            if (r >= 51) {
                first_col = std::min(first_col, c);
                last_col = std::max(last_col, c);
            }
        }
    EXPECT_EQ(first_col, 2);
    EXPECT_EQ(last_col, 151);
    // Together with the blank rows above, these pin each band exactly: its first and last rows
    // must hold lettering.
    EXPECT_FALSE(row_empty(3));
    EXPECT_FALSE(row_empty(34));
    EXPECT_FALSE(row_empty(38));
    EXPECT_FALSE(row_empty(47));
    EXPECT_FALSE(row_empty(51));
    EXPECT_FALSE(row_empty(64));
}

// The letters m and W become 13 and 15 under both palettes; only the empty cells follow the
// palette's background. Cell (i, j) lands at x = 120 + j, y = 16 + i, the same 152 x 66 area that
// must be plain background on the play screen.
TEST_F(SceneTest, TitleScenePlotsTheLetteringThroughTheTitleMap)
{
    for (const ScenePalette* p : {&palette_pcjr, &palette_original}) {
        scene_compose(fb, 1, p);
        EXPECT_EQ(draw_target(), fb);
        int checked = 0;
        for (int i = 0; i < TITLE_ART_H; ++i)
            for (int j = 0; j < TITLE_ART_W; ++j) {
                const char c = title_art[i][j];
                const uint8_t want = c == 'm' ? 13 : c == 'W' ? 15 : p->background;
                ASSERT_EQ(pixel(fb, 120 + j, 16 + i), want) << p->name << " cell " << i << "," << j;
                ++checked;
            }
        // Ties the two size constants to the expected art, since smaller ones would make the loop
        // above check less and still pass.
        EXPECT_EQ(checked, 152 * 66);
        // The scene below the lettering is the play scene's.
        EXPECT_EQ(pixel(fb, 306, 166), p == &palette_pcjr ? 12 : 13);
    }
}

TEST_F(SceneTest, ABuildThatRunsOutOfMemoryLeavesTheSetAsDescribed)
{
    // Count the allocations of a whole build, then make each one fail in turn.
    ASSERT_EQ(artset_build(&palette_pcjr), 0);
    const int32_t built_live = art_memory_live();
    artset_reset();
    ASSERT_EQ(art_memory_live(), 0);

    int failures = 0;
    // Allocation n fails after n have succeeded. The loop has no end condition of its own: it
    // stops at the first n that lets the whole build through.
    for (int32_t n = 0;; ++n) {
        // A failed sprite leaves the CharArts allocated, so each pass first releases what the last
        // one kept, and the build then starts from an empty set.
        artset_reset();
        art_memory_reset();
        art_memory_fail_after(n);
        const int result = artset_build(&palette_pcjr);
        if (result == 0) {
            EXPECT_EQ(art_memory_live(), built_live);
            break;
        }
        ++failures;
        const ArtSet* a = artset();
        // The first baby frame tells which stage failed. CharArts are kept all together or not at
        // all, so if this one is there the others must be too, and if it is missing nothing may
        // remain.
        const bool arts = a->baby_frames[0] != nullptr;
        if (arts) {
            // A sprite failed: the CharArts and the palette stay.
            EXPECT_EQ(a->palette, &palette_pcjr) << "failure at allocation " << n;
            for (int k = 0; k < 4; ++k)
                EXPECT_NE(a->baby_frames[k], nullptr);
            EXPECT_NE(a->flame, nullptr);
            EXPECT_NE(a->firemen, nullptr);
        } else {
            EXPECT_EQ(a->palette, nullptr) << "failure at allocation " << n;
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(a->baby_frames[k], nullptr);
            EXPECT_EQ(a->flame, nullptr);
            EXPECT_EQ(a->firemen, nullptr);
            EXPECT_EQ(art_memory_live(), 0) << "nothing kept after failure at " << n;
        }
        // Bounds the loop in case the build never succeeds.
        ASSERT_LT(n, 10000);
    }
    // The kept CharArts alone are 68 + 17 + 23 = 108 allocations, so the loop must have failed at
    // least one more than those.
    EXPECT_GT(failures, 4 * 17 + 17 + 23);
    artset_reset();
    EXPECT_EQ(art_memory_live(), 0);
}

TEST_F(SceneTest, ArtOnlyBuildMakesNoSpritesAndFailsCleanly)
{
    ASSERT_EQ(artset_build_art(&palette_pcjr), 0);
    EXPECT_EQ(artset()->palette, &palette_pcjr);
    EXPECT_EQ(artset()->baby_sprites[0].variant[0].block, nullptr);
    EXPECT_EQ(artset()->firemen_sprite.variant[0].block, nullptr);
    const int32_t arts_live = art_memory_live();
    EXPECT_EQ(arts_live, 4 * 17 + 17 + 23);  // a table and a string a row: babies, flame, firemen

    // With fewer allocations than the finished art holds, the build cannot succeed, so each n in
    // this range must fail and leave the set empty.
    for (int32_t n = 0; n < arts_live; ++n) {
        artset_reset();
        art_memory_reset();
        art_memory_fail_after(n);
        EXPECT_EQ(artset_build_art(&palette_original), -1) << "failure at allocation " << n;
        EXPECT_EQ(art_memory_live(), 0) << "failure at allocation " << n;
        EXPECT_EQ(artset()->palette, nullptr);
    }
}

// Switches back and forth between the palettes. The live count must come back to the same number
// each time; a set that was not released would make it grow with every round.
TEST_F(SceneTest, RebuildingForTheOtherPaletteReleasesTheOldSet)
{
    ASSERT_EQ(artset_build(&palette_pcjr), 0);
    const int32_t live = art_memory_live();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(artset_build(&palette_original), 0);
        EXPECT_EQ(art_memory_live(), live);
        EXPECT_EQ(artset()->palette, &palette_original);
        ASSERT_EQ(artset_build(&palette_pcjr), 0);
        EXPECT_EQ(art_memory_live(), live);
    }
    // Unlike artset_reset, which brings the live count to 0, artset_free drops the CharArts and
    // leaves the sprites usable.
    artset_free();
    EXPECT_EQ(artset()->flame, nullptr);
    EXPECT_NE(artset()->flame_sprite.variant[0].block, nullptr) << "sprites stay until rebuilt";
}
