// Putting Sprites into FrameBuffers and taking them out again, clipped at every edge.
// Two sets give identical results: the fast one the game uses (run data, block moves,
// rows stepped through the bank table) and a plain byte loop to compare and time it with.
#pragma once

#include <cstdint>

#include "art/sprite.h"
#include "video/layout.h"

// A draw or erase blitter: sprite_draw, sprite_erase and their byte-loop twins.
using SpriteOp = void (*)(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite);

// The visible part of one variant of a Sprite drawn at (x, y).
struct ClipWindow {
    uint16_t dest;       // offset of the first visible byte in the FrameBuffer
    uint16_t bank;       // first_row & 3
    uint16_t width;      // visible bytes a row
    uint16_t rows;       // visible rows
    uint16_t skip;       // stride - width: image bytes passed over after each row
    uint16_t first_row;  // screen row of the first visible row
    uint16_t first_col;  // byte column (0..159) of the first visible byte
    uint16_t top_cut;    // sprite rows cut off at the top
    uint16_t left_cut;   // variant bytes cut off at the left
    const uint8_t* src;  // first visible byte of the nibble image
};

// Pick the variant for x and work out its visible window; false when nothing is on screen.
bool clip_sprite(int16_t x, int16_t y, const Sprite* sprite, ClipWindow* window);

// Draw: visible pixels replace the buffer's, transparent ones leave it. Run data when not
// cut at the left or right, else the nibble image.
void sprite_draw(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite);
// Draw from the nibble image alone (nothing for a runs-only variant).
void sprite_draw_nibble(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite);
// Erase: buffer pixels under visible sprite pixels become colour 0.
void sprite_erase(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite);
// Restore: copy back from background the bytes between each row's first and last visible.
void sprite_restore(FrameBuffer target, FrameBuffer background, int16_t x, int16_t y,
                    const Sprite* sprite);

// Byte-loop draw: every visible byte of the nibble image merged in turn, rows by table.
void sprite_draw_bytewise(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite);
// Byte-loop erase: the same walk with the erase rule.
void sprite_erase_bytewise(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite);
// Byte-loop restore: each row's extent, cut to the window, copied a byte at a time.
void sprite_restore_bytewise(FrameBuffer target, FrameBuffer background, int16_t x, int16_t y,
                             const Sprite* sprite);
