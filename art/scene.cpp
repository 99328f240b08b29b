// The scene's art and colour schemes, the ArtSet built from them, and the still scene.
#include "art/scene.h"

#include <cstring>

#include "art/blit.h"
#include "art/text.h"
#include "platform/pc.h"

namespace {

// The baby, 16 x 16; rows 0 and 1 are empty.
// clang-format off
constexpr const char* BABY_ART[BABY_SIZE] = {
    "................",
    "................",
    "......WWW.......",
    ".....W.W.W......",
    ".....WWWWW......",
    "......W.W.......",
    "......WWW.......",
    "....WWWWWWW.....",
    ".W.WWWWWWWWW.W..",
    "..WW.WWWWW.WW...",
    ".....WWWWW......",
    "......WWW.......",
    ".....mmmmm......",
    "..W..mmmmm..W...",
    "..WWWWmmmWWWW...",
    "....WWmmmWW.....",
};
// clang-format on

// The flame's shape; only "." against the rest matters.
// clang-format off
constexpr const char* FLAME_SHAPE[FLAME_SIZE] = {
    "....m...........",
    "....mmmm........",
    ".m...mmmmm......",
    ".mm...mmmmm.....",
    "..mm..mmmmm.....",
    "..mmmmmmmm......",
    "...mmmmmmm..m...",
    "....mmmmmm..mm..",
    "...mmmmmm..mmm..",
    ".m.mmmmm...mmm..",
    "m..mmmmm.mmmm..m",
    "mm..mmmmmmmm..mm",
    "mmm..mmmmmm..mmm",
    ".mmmmmmmmmmmmmm.",
    "...mmmmmmmmmmm..",
    "....mmmmmmmmm...",
};
// clang-format on

// The left fireman's head, 13 x 7.
constexpr int HEAD_W = 13;
// The head fills picture rows 0 to 6, and firemen_part tests for that range with a literal 6, so a
// change of height must be made there too.
constexpr int HEAD_H = 7;
// clang-format off
constexpr const char* HEAD_ART[HEAD_H] = {
    "....mmmmmmmW.",
    "..mmmmmmmmmm.",
    "mmmmmmmmmmmmm",
    ".....WWWWcc..",
    ".....WWWWWWWW",
    "......WWWWW..",
    ".......WWW...",
};
// clang-format on

// The left fireman's body with his half of the net, 36 x 14.
constexpr int BODY_W = 36;
// Drawn straight under the head, the body takes picture rows 7 to 20. Its width is half of the
// 72-column picture, so column 35 mirrors to column 36 and the two halves of the net meet without
// overlapping.
constexpr int BODY_H = 14;
// clang-format off
constexpr const char* BODY_ART[BODY_H] = {
    "......ccccc.........................",
    ".....cccccccc.......................",
    ".....cccccccccc.....................",
    ".....cccccccccmmm...................",
    "......ccccccc.WmmmmWWWWWWWWWWWWWWWWW",
    "......ccccccc...mmm..WWWWWWWWWWWWWWW",
    ".....ccccccc........................",
    ".....mmmmmmm........................",
    ".....mmmmmmmm.......................",
    "......mmmmmmm.......................",
    "......mmmmmmmm......................",
    ".....mmmm.mmmm......................",
    "....mmmm...mmmm.....................",
    "...mmmmm...mmmmm....................",
};
// clang-format on

// The ambulance's rear at the right edge of the screen, 30 x 42.
constexpr int AMBULANCE_W = 30;
// Every row string must hold AMBULANCE_W characters, because scene_compose reads each cell by
// index and does not look for the end of a string.
constexpr int AMBULANCE_H = 42;
// Art rows below this count colour their "m" cells as the cross, later rows as the wheel. The last
// cross row is 17, and the wheel arch begins at row 22, so the split falls among rows that have no
// "m".
constexpr int AMBULANCE_CROSS_ROWS = 18;
// 290 plus 30 columns ends at column 319, the last one that the ground strip fills.
constexpr int16_t AMBULANCE_X = 290;
// 155 plus 42 rows ends at row 196, directly above the ground strip that starts at row 197.
constexpr int16_t AMBULANCE_Y = 155;
// Plain body row, used both above and below the cross.
constexpr const char* AMB_TOP = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
// Upright arm of the cross, three cells wide; five such rows stand above the crossbar and five
// below it.
constexpr const char* AMB_CROSS_V = "WWWWWWWWWWWWWWWmmmWWWWWWWWWWWW";
// Crossbar row, used three times, so the bar is as thick as the upright is wide.
constexpr const char* AMB_CROSS_H = "WWWWWWWWWWmmmmmmmmmmmmmWWWWWWW";
// Row through the middle of the wheel, used three times. Its dots are skipped when drawn, so the
// sky colour shows through there.
constexpr const char* AMB_HUB = ".......W.m......mWWWWWWWm.....";
// clang-format off
constexpr const char* AMBULANCE_ART[AMBULANCE_H] = {
    AMB_TOP, AMB_TOP, AMB_TOP, AMB_TOP, AMB_TOP,
    AMB_CROSS_V, AMB_CROSS_V, AMB_CROSS_V, AMB_CROSS_V, AMB_CROSS_V,
    AMB_CROSS_H, AMB_CROSS_H, AMB_CROSS_H,
    AMB_CROSS_V, AMB_CROSS_V, AMB_CROSS_V, AMB_CROSS_V, AMB_CROSS_V,
    AMB_TOP, AMB_TOP, AMB_TOP, AMB_TOP,
    "WWWWWWWWWWWWWWWWW.......WWWWWW",
    "WWWWWWWWWWWWWW...mmmmmmm...WWW",
    "WWWWWWWWWWWWW..mm.......mm..WW",
    "WWWWWWWWWWWWmmm...........mmmW",
    "WWWWWWWWWW..m...............m.",
    "WWWWWWWWW..m.................m",
    "WWWWWWWWW.m...................",
    "WWWWWWWWW.m........mmm........",
    "WWWWWWWWWm.......mmWWWmm......",
    AMB_HUB, AMB_HUB, AMB_HUB,
    ".........m.......mmWWWmm......",
    "..........m........mmm........",
    "..........m...................",
    "...........m.................m",
    "............m...............m.",
    "............mmm...........mmm.",
    "...............mm.......mm....",
    ".................mmmmmmm......",
};
// clang-format on

// The title lettering's place on the title screen.
constexpr int16_t TITLE_ART_X = 120;
// Art row 0 lands on screen row 16 and art row 65 on screen row 81.
constexpr int16_t TITLE_ART_Y = 16;

// The building: its wall, trim and five windows.
constexpr std::array<int16_t, 5> WINDOW_TOPS = {30, 60, 90, 120, 150};

// Firemen colour parts: 0 helmet, 1 left face and hands, 2 right face and hands, 3 eyes,
// 4 body and legs, 5 belt and knees, 6 feet, 7 the net.
constexpr int PART_LEFT_SKIN = 1;
// Chosen only for the mirrored cell when the left cell is PART_LEFT_SKIN; firemen_part itself does
// not return it. In palette_pcjr the two parts select "F" and "6".
constexpr int PART_RIGHT_SKIN = 2;

// The module's one record: the ArtSet.
ArtSet art_state{};

// Colour number of a hex digit character; any other character gives 0.
uint8_t colour_of_digit(char c)
{
    // "7" gives 7.
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    // Only capital letters count as digits: "E" gives 4 + 10 = 14, while "e" falls through to 0.
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    // 0 is also a real colour, so a caller that treats "." as transparent has to test for it
    // before converting, as scene_compose does.
    return 0;
}

// The firemen colour part of stored cell letter at picture row r and stored column x.
int firemen_part(int r, int x, char letter)
{
    // The head rows; in these x plays no part.
    if (r <= 6) {
        // In the head "c" occurs in one row only, as two cells that become the eye.
        if (letter == 'c')
            return 3;
        // The "r == 0" test catches the single "W" at the end of the top head row, which would
        // otherwise be given the face colour.
        if (letter == 'm' || r == 0)
            return 0;
        // What remains is the "W" cells of rows 3 to 6, the face.
        return 1;
    }
    // Picture rows 7 to 13 are body rows 0 to 6, the part that also holds the arms and the net.
    if (r <= 13) {
        // Picture row 12 is body row 5, the lower of the two narrow "c" rows that touch the net.
        if (letter == 'c')
            return r == 12 ? 5 : 4;
        // Column 17 splits the arm from the hand within one run of "m". In body row 4 the run
        // covers columns 15 to 18, so 15 and 16 take the body colour and 17 and 18 the skin
        // colour.
        if (letter == 'm')
            return x >= 17 ? 1 : 4;
        // The net's "W" cells start at column 19 or later. The lone "W" at column 14 of body row 4
        // is left of that and counts as body.
        return x >= 19 ? 7 : 4;
    }
    // Body rows 12 and 13, the last two rows of the legs.
    if (r >= 19)
        return 6;
    // Below the net every cell is "m", so the row alone decides. Picture row 16 is body row 9.
    return r == 16 ? 5 : 4;
}

// Write one stored cell at picture row r, column x and its mirror at column 71 - x.
void firemen_put(CharArt art, const ScenePalette* palette, ColorMap map, int r, int x, char letter)
{
    // A transparent cell is not written, so it keeps what art_blank put there, on the mirrored
    // side as well.
    if (letter == '.')
        return;
    // Both sides are worked out before either is written, because the mirrored fireman can differ
    // in colour from the left one.
    char left;
    char right;
    // When firemen_colors is set, the colour comes from the cell's part and map is ignored;
    // otherwise the letter is looked up in map and both sides get the same colour.
    if (palette->firemen_colors) {
        // The part is an index into firemen_colors, so that string needs 8 characters, one for
        // each of the parts 0 to 7.
        const int part = firemen_part(r, x, letter);
        left = palette->firemen_colors[part];
        // Skin is the only part that changes side: part 1 on the left becomes part 2 in the
        // mirror, and the others use one colour for both men.
        right = palette->firemen_colors[part == PART_LEFT_SKIN ? PART_RIGHT_SKIN : part];
    } else {
        left = color_for_letter(letter, map);
        // The lookup can itself yield ".", which is treated as a transparent cell.
        if (left == '.')
            return;
        right = left;
    }
    art[r][x] = left;
    // Column 0 mirrors to 71 and column 35 to 36. As x stays below 36, the mirrored write never
    // lands on a left-hand cell.
    art[r][FIREMEN_W - 1 - x] = right;
}

// The 72 x 22 picture of both firemen and the net for palette; null when out of memory.
CharArt firemen_make(const ScenePalette* palette)
{
    // The caller owns the result and must free it with the same height, as artset_free does with
    // FIREMEN_H.
    CharArt art = art_blank(FIREMEN_W, FIREMEN_H);
    if (!art)
        return nullptr;
    // The head is placed at column 0 with no offset, so its art columns are picture columns.
    for (int i = 0; i < HEAD_H; ++i)
        for (int x = 0; x < HEAD_W; ++x)
            firemen_put(art, palette, palette->head_map, i, x, HEAD_ART[i][x]);
    for (int b = 0; b < BODY_H; ++b) {
        // The maps change between body rows 6 and 7, which are picture rows 13 and 14, the same
        // boundary that firemen_part uses.
        const ColorMap map = b <= 6 ? palette->upper_body_map : palette->lower_body_map;
        for (int x = 0; x < BODY_W; ++x)
            firemen_put(art, palette, map, b + HEAD_H, x, BODY_ART[b][x]);
    }
    return art;
}

// The 16 x 16 flame for palette: tips where no flame lies above; null when out of memory.
CharArt flame_make(const ScenePalette* palette)
{
    // Like firemen_make, this hands ownership to the caller.
    CharArt art = art_blank(FLAME_SIZE, FLAME_SIZE);
    if (!art)
        return nullptr;
    for (int i = 0; i < FLAME_SIZE; ++i)
        for (int j = 0; j < FLAME_SIZE; ++j) {
            if (FLAME_SHAPE[i][j] == '.')
                continue;
            // The test on i comes first so that row 0 never reads a row above the shape. Column 4
            // is filled in rows 0 and 1, so row 0 gets the tip colour and row 1 the inner one;
            // columns 5 to 7 of row 1 have "." above them and are tips.
            const bool under_flame = i > 0 && FLAME_SHAPE[i - 1][j] != '.';
            art[i][j] = under_flame ? palette->flame_inner : palette->flame_tip;
        }
    return art;
}

}  // namespace

// The title lettering: "Nethop" in "m" (rows 3-34), "by" in "W" (rows 38-47, columns
// 67-79), "Lorn Quaffer" in "W" (rows 51-64, columns 2-151).
// clang-format off
const char* const title_art[TITLE_ART_H] = {
    "........................................................................................................................................................",  // 0
    "........................................................................................................................................................",  // 1
    "........................................................................................................................................................",  // 2
    ".....mmm.................mm.................................................mm..........................................................................",  // 3
    ".....mmmm................mm.................................................mm..........................................................................",  // 4
    ".....mmmmm...............mm.................................mm..............mm..........................................................................",  // 5
    ".....mm.mmm..............mm.................................mm..............mm..........................................................................",  // 6
    ".....mm.mmm..............mm.................................mm..............mm..........................................................................",  // 7
    ".....mm..mmm.............mm.................................mm..............mm..........................................................................",  // 8
    ".....mm...mmm............mm.................................mm..............mm..........................................................................",  // 9
    ".....mm...mmmm...........mm.................................mm..............mm..........................................................................",  // 10
    ".....mm....mmm...........mm........mmmmmmmmmmmmmm........mmmmmmmmmmmmm......mm.mmmmmmmmmmmmmm...........mmmmmmmmmmmmmm........mm.mmmmmmmmmmmmmm.........",  // 11
    ".....mm.....mmm..........mm......mmmmmmmmmmmmmmmmmm......mmmmmmmmmmmmm......mmmmmmmmmmmmmmmmmmm.......mmmmmmmmmmmmmmmmmm......mmmmmmmmmmmmmmmmmmm.......",  // 12
    ".....mm......mmm.........mm......mm..............mm.........mm..............mmm..............mm.......mm..............mm......mmm..............mm.......",  // 13
    ".....mm......mmm.........mm.....mm................mm........mm..............mm................mm.....mm................mm.....mm................mm......",  // 14
    ".....mm.......mmm........mm.....mm................mm........mm..............mm................mm.....mm................mm.....mm................mm......",  // 15
    ".....mm........mmm.......mm.....mm................mm........mm..............mm................mm.....mm................mm.....mm................mm......",  // 16
    ".....mm.........mmm......mm.....mm................mm........mm..............mm................mm.....mm................mm.....mm................mm......",  // 17
    ".....mm.........mmm......mm.....mm................mm........mm..............mm................mm.....mm................mm.....mm................mm......",  // 18
    ".....mm..........mmm.....mm.....mmmmmmmmmmmmmmmmmmmm........mm..............mm................mm.....mm................mm.....mm................mm......",  // 19
    ".....mm...........mmm....mm.....mmmmmmmmmmmmmmmmmmm.........mm..............mm................mm.....mm................mm.....mm................mm......",  // 20
    ".....mm...........mmmm...mm.....mm..........................mm..............mm................mm.....mm................mm.....mm................mm......",  // 21
    ".....mm............mmm...mm.....mm..........................mm..............mm................mm.....mm................mm.....mm................mm......",  // 22
    ".....mm.............mmm..mm.....mm..........................mm..............mm................mm.....mm................mm.....mm................mm......",  // 23
    ".....mm..............mmm.mm.....mm..........................mm..............mm................mm.....mm................mm.....mm................mm......",  // 24
    ".....mm..............mmm.mm.....mm................mm........mm..............mm................mm.....mm................mm.....mm................mm......",  // 25
    ".....mm...............mmmmm......mm..............mm..........mm......mm.....mm................mm......mm..............mm......mmm..............mm.......",  // 26
    ".....mm................mmmm......mmmmmmmmmmmmmmmmmm..........mmmmmmmmmm.....mm................mm......mmmmmmmmmmmmmmmmmm......mmmmmmmmmmmmmmmmmmm.......",  // 27
    ".....mm.................mmm........mmmmmmmmmmmmmm..............mmmmmm.......mm................mm........mmmmmmmmmmmmmm........mm.mmmmmmmmmmmmmm.........",  // 28
    "..............................................................................................................................mm........................",  // 29
    "..............................................................................................................................mm........................",  // 30
    "..............................................................................................................................mm........................",  // 31
    "..............................................................................................................................mm........................",  // 32
    "..............................................................................................................................mm........................",  // 33
    "..............................................................................................................................mm........................",  // 34
    "........................................................................................................................................................",  // 35
    "........................................................................................................................................................",  // 36
    "........................................................................................................................................................",  // 37
    "...................................................................WW...................................................................................",  // 38
    "...................................................................WW...................................................................................",  // 39
    "...................................................................WW...................................................................................",  // 40
    "...................................................................WWWWW..WW..WW........................................................................",  // 41
    "...................................................................WW..WW.WW..WW........................................................................",  // 42
    "...................................................................WW..WW.WW..WW........................................................................",  // 43
    "...................................................................WW..WW.WW..WW........................................................................",  // 44
    "...................................................................WWWWW...WWWWW........................................................................",  // 45
    "..............................................................................WW........................................................................",  // 46
    "..........................................................................WWWWW.........................................................................",  // 47
    "........................................................................................................................................................",  // 48
    "........................................................................................................................................................",  // 49
    "........................................................................................................................................................",  // 50
    "..WW............................................................WWWWWW.......................................WWWWW.......WWWWW..........................",  // 51
    "..WW...........................................................WWWWWWWW.....................................WWWWWW......WWWWWW..........................",  // 52
    "..WW..........................................................WWW....WWW...................................WWW.........WWW..............................",  // 53
    "..WW.........................................................WWW......WWW..................................WW..........WW...............................",  // 54
    "..WW........................................................WWW........WWW.................................WW..........WW...............................",  // 55
    "..WW..............WWWWW......WW..WWWWWW..WW.WWWWW...........WW..........WW...WW.......WW......WWWWW.WW...WWWWWWWW....WWWWWWWW.......WWWWW......WW..WWWWW",  // 56
    "..WW............WWWWWWWWW....WW.WWWWWWWW.WWWWWWWWWW.........WW..........WW...WW.......WW....WWWWWWWWWW...WWWWWWWW....WWWWWWWW.....WWWWWWWWW....WW.WWWWWW",  // 57
    "..WW............WWW...WWW....WWWWW....W..WWWW...WWW.........WW..........WW...WW.......WW....WWW...WWWW.....WW..........WW.........WWW...WWW....WWWWW....",  // 58
    "..WW...........WWW.....WWW...WWWW........WWW.....WWW........WW..........WW...WW.......WW...WWW.....WWW.....WW..........WW........WWW.....WWW...WWWW.....",  // 59
    "..WW...........WW.......WW...WWW.........WW.......WW........WWW.....WW.WWW...WW.......WW...WW.......WW.....WW..........WW........WWWWWWWWWWW...WWW......",  // 60
    "..WW...........WWW.....WWW...WW..........WW.......WW.........WWW.....WWWW....WWW.....WWW...WWW.....WWW.....WW..........WW........WWWWWWWWWW....WW.......",  // 61
    "..WW............WWW...WWW....WW..........WW.......WW..........WWW....WWW......WWW...WWWW....WWW...WWWW.....WW..........WW.........WWW..........WW.......",  // 62
    "..WWWWWWWWWW....WWWWWWWWW....WW..........WW.......WW...........WWWWWWWWWW.....WWWWWWWWWW....WWWWWWWWWW.....WW..........WW.........WWWWWWWW.....WW.......",  // 63
    "..WWWWWWWWWW......WWWWW......WW..........WW.......WW............WWWWWW.WWW......WWWWW.WW......WWWWW.WW.....WW..........WW...........WWWWW......WW.......",  // 64
    "........................................................................................................................................................",  // 65
};
// clang-format on

const ArtSet* artset()
{
    // The address is the same on every call, but the pictures and sprites behind it change with
    // each build or reset, so read them afresh instead of keeping copies of the pointers.
    return &art_state;
}

// Release the character pictures only. The sprites and the palette pointer stay as they are;
// artset_reset clears those too.
void artset_free()
{
    // The loop variable is a reference, so the assignment clears the pointer in the record itself
    // and a later call cannot free the same frame twice.
    for (CharArt& frame : art_state.baby_frames) {
        art_free(frame, BABY_SIZE);
        frame = nullptr;
    }
    art_free(art_state.flame, FLAME_SIZE);
    art_state.flame = nullptr;
    art_free(art_state.firemen, FIREMEN_H);
    art_state.firemen = nullptr;
}

// Return the record to its starting state, with no art, no sprites and no palette.
void artset_reset()
{
    // Everything owned is released before the record is overwritten below, since the assignment
    // would lose the pointers and leak the memory.
    artset_free();
    for (Sprite& s : art_state.baby_sprites)
        sprite_free(&s);
    sprite_free(&art_state.flame_sprite);
    sprite_free(&art_state.firemen_sprite);
    art_state = ArtSet{};
}

// Build the character pictures for palette and return 0, or return -1 with no pictures held and
// the palette null. The palette is kept by pointer, not copied, so it must outlive the art.
int artset_build_art(const ScenePalette* palette)
{
    // The old pictures go first, so a failed build does not bring them back.
    artset_free();
    art_state.palette = nullptr;
    art_state.baby_frames[0] = art_map(BABY_ART, BABY_SIZE, BABY_SIZE, palette->baby_map);
    if (!art_state.baby_frames[0])
        return -1;
    // Each of frames 1 to 3 is made from frame 0 with its own k, not from the frame before it.
    for (int k = 1; k < 4; ++k) {
        art_state.baby_frames[k] = art_turn(art_state.baby_frames[0], k);
        if (!art_state.baby_frames[k]) {
            // Frees the frames made so far, so that a caller never sees a partly filled set.
            artset_free();
            return -1;
        }
    }
    art_state.flame = flame_make(palette);
    art_state.firemen = firemen_make(palette);
    // Both pictures are attempted before the check, so one may exist without the other;
    // artset_free then releases it together with the baby frames.
    if (!art_state.flame || !art_state.firemen) {
        artset_free();
        return -1;
    }
    // Set last, so that the new palette is recorded only once every picture for it exists.
    art_state.palette = palette;
    return 0;
}

// Build the pictures and then the sprites from them. If the pictures fail, the sprites are not
// touched; if a sprite fails, the new pictures and palette stay in the record, so -1 does not mean
// that nothing changed.
int artset_build(const ScenePalette* palette)
{
    if (artset_build_art(palette) != 0)
        return -1;
    for (int k = 0; k < 4; ++k) {
        // The old sprite is released before sprite_build fills the same record again.
        sprite_free(&art_state.baby_sprites[k]);
        if (sprite_build(&art_state.baby_sprites[k], art_state.baby_frames[k], BABY_SIZE) != 0)
            return -1;
    }
    // Both old sprites are released before either new one is built.
    sprite_free(&art_state.flame_sprite);
    sprite_free(&art_state.firemen_sprite);
    if (sprite_build(&art_state.flame_sprite, art_state.flame, FLAME_SIZE) != 0)
        return -1;
    if (sprite_build(&art_state.firemen_sprite, art_state.firemen, FIREMEN_H) != 0)
        return -1;
    return 0;
}

// Set the whole buffer to one colour. Unlike the sprite blitters, this does not test target for 0,
// so the caller must pass a real buffer.
void frame_fill(FrameBuffer target, uint8_t colour)
{
    const uint8_t c = colour & 0x0F;
    // A byte holds two pixels, one in each nibble, and multiplying by 0x11 copies the colour into
    // both: 11 is 0x0B and becomes 0xBB. The mask above keeps the product within a byte.
    std::memset(mem_ptr(target), c * 0x11, FRAME_BYTES);
}

// Fill a rectangle whose corners are both included, pixel by pixel, in whichever buffer was last
// given to draw_target_set. Nothing is drawn when x1 is below x0 or y1 below y0.
void rect_fill(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour)
{
    // The counters are int, so the loop still ends when y1 or x1 is the largest int16_t value.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            plot(static_cast<int16_t>(x), static_cast<int16_t>(y), colour);
}

// Fill a box given by its size instead of its far corner: x = 10 and w = 16 cover columns 10 to
// 25. A width or height of 0 puts the far corner before the near one and draws nothing. The target
// stays selected for later plotting.
void box_fill(FrameBuffer target, int16_t x, int16_t y, int16_t w, int16_t h, uint8_t colour)
{
    draw_target_set(target);
    rect_fill(x, y, static_cast<int16_t>(x + w - 1), static_cast<int16_t>(y + h - 1), colour);
}

// Paint the still scene from back to front, each step covering what lies under it, so the order of
// the calls matters. Mode 1 adds the title lettering and its text; other modes get the scene
// alone.
void scene_compose(FrameBuffer target, int mode, const ScenePalette* palette)
{
    frame_fill(target, palette->background);
    // rect_fill and plot take no buffer argument, so the target has to be selected before the
    // first of them.
    draw_target_set(target);

    // The wall covers columns 0 to 19 from row 21 down to the ground; the next two calls put the
    // trim along row 20 and column 20.
    rect_fill(0, 21, 19, 196, palette->building);
    rect_fill(0, 20, 20, 20, palette->trim);
    rect_fill(20, 20, 20, 196, palette->trim);
    // Each window is open to the left edge of the screen, so it has trim above, below and at the
    // right only. The one at 30 spans rows 30 to 48, which leaves wall rows 49 to 59 before the
    // next at 60.
    for (const int16_t a : WINDOW_TOPS) {
        rect_fill(0, a + 1, 17, a + 17, palette->window);
        rect_fill(0, a, 18, a, palette->trim);
        rect_fill(0, a + 18, 18, a + 18, palette->trim);
        rect_fill(18, a, 18, a + 18, palette->trim);
    }
    // Three rows across the full width, starting where the wall and the ambulance end.
    rect_fill(0, 197, 319, 199, palette->ground);

    for (int i = 0; i < AMBULANCE_H; ++i)
        for (int j = 0; j < AMBULANCE_W; ++j) {
            // Cells other than "W" and "m" are skipped and keep the background. An "m" takes its
            // colour from its row: art row 10 is cross, art row 23 is wheel.
            const char cell = AMBULANCE_ART[i][j];
            uint8_t colour;
            if (cell == 'W')
                colour = palette->ambulance_body;
            else if (cell == 'm')
                colour =
                    i < AMBULANCE_CROSS_ROWS ? palette->ambulance_cross : palette->ambulance_wheel;
            else
                continue;
            plot(static_cast<int16_t>(AMBULANCE_X + j), static_cast<int16_t>(AMBULANCE_Y + i),
                 colour);
        }

    // Everything below belongs to the title screen.
    if (mode != 1)
        return;
    for (int i = 0; i < TITLE_ART_H; ++i)
        for (int j = 0; j < TITLE_ART_W; ++j) {
            // The lookup yields a hex digit character, not a colour number, so it passes through
            // colour_of_digit before plotting; "D" becomes 13.
            const char c = color_for_letter(title_art[i][j], palette->title_map);
            // Tested before the conversion, which would turn "." into colour 0 and plot it as an
            // opaque pixel.
            if (c == '.')
                continue;
            plot(static_cast<int16_t>(TITLE_ART_X + j), static_cast<int16_t>(TITLE_ART_Y + i),
                 colour_of_digit(c));
        }
    // Drawn last, so the text lies over the finished scene.
    title_text(target, palette);
}

// Draw count babies in a row along the top of the screen; 0 or less draws none. Nothing is cleared
// first, so when the count falls the caller must remove the babies already there.
void lives_row(FrameBuffer target, int count)
{
    // Frame 0 is the unturned baby. Its sprite has to be built beforehand, since clip_sprite
    // rejects a variant without a block and nothing would appear.
    const Sprite* baby = &artset()->baby_sprites[0];
    // The babies stand at x = 30, 48, 66 and so on, 18 apart for a width of 16, which leaves two
    // columns between the boxes. Every x is even, so variant 0 is the one drawn.
    for (int i = 0; i < count; ++i)
        sprite_draw(target, static_cast<int16_t>(30 + 18 * i), 0, baby);
    // sprite_draw is given its buffer directly and needs no draw target; this call is for plotting
    // that follows, which will go to target.
    draw_target_set(target);
}
