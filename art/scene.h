// The game's look: the two colour schemes, the stored art of the baby, the flame, the
// firemen with their net, the ambulance and the title lettering, the sprites built from
// them for one scheme (the ArtSet), and the still scene composed into a FrameBuffer.
#pragma once

#include <array>
#include <cstdint>

#include "art/palette.h"
#include "art/sprite.h"
#include "video/layout.h"

// Sizes of the art the ArtSet keeps.
constexpr int BABY_SIZE = 16;
constexpr int FLAME_SIZE = 16;
constexpr int FIREMEN_W = 72;
constexpr int FIREMEN_H = 22;

// The CharArts and Sprites of the game built for one palette. The CharArts stay while
// the set exists (the diagnostics build their own sprites from them).
struct ArtSet {
    CharArt baby_frames[4];  // the four tumbling frames, 16 x 16
    CharArt flame;           // 16 x 16
    CharArt firemen;         // both firemen and the net, 72 x 22
    Sprite baby_sprites[4];
    Sprite flame_sprite;
    Sprite firemen_sprite;
    const ScenePalette* palette;  // the palette built for; null while none is built
};

// A place in the scene: the top-left pixel of a sprite.
struct ScenePlace {
    int16_t x;
    int16_t y;
};

// The firemen stand at y 176 at one of three places.
constexpr int16_t FIREMEN_Y = 176;
constexpr std::array<int16_t, 3> firemen_places = {30, 120, 210};
// The ten flame places on the building, each a 16 x 16 box.
constexpr std::array<ScenePlace, 10> flame_places = {{
    {4, 4},
    {12, 40},
    {0, 46},
    {5, 64},
    {2, 78},
    {12, 95},
    {8, 110},
    {0, 124},
    {11, 140},
    {5, 153},
}};

// The stored title lettering, 152 x 66 cells of "m", "W" and ".".
constexpr int TITLE_ART_W = 152;
constexpr int TITLE_ART_H = 66;
extern const char* const title_art[TITLE_ART_H];

// The process-wide ArtSet (read only; build it with artset_build).
const ArtSet* artset();
// Build the CharArts and Sprites for palette, releasing what was built before.
// 0, or -1 when memory runs out.
int artset_build(const ScenePalette* palette);
// Only the CharArts and the current palette of artset_build, not the Sprites; 0 or -1.
int artset_build_art(const ScenePalette* palette);
// Release the CharArts (the Sprites go when they are rebuilt or at artset_reset).
void artset_free();
// Release everything, CharArts and Sprites, as at program start.
void artset_reset();

// Compose the still scene into target: mode 1 the title screen, any other the play
// screen. Leaves target as the draw target.
void scene_compose(FrameBuffer target, int mode, const ScenePalette* palette);
// Every one of the 32768 bytes of target becomes the colour in both nibbles.
void frame_fill(FrameBuffer target, uint8_t colour);
// Plot every pixel from (x0, y0) to (x1, y1), corners included, into the draw target;
// nothing when x0 > x1 or y0 > y1. Not clipped: keep it on the screen.
void rect_fill(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour);
// Make target the draw target and fill the w x h box at (x, y) with colour.
void box_fill(FrameBuffer target, int16_t x, int16_t y, int16_t w, int16_t h, uint8_t colour);
// count upright baby sprites along the top of target (nothing erased); leaves target as
// the draw target.
void lives_row(FrameBuffer target, int count);
