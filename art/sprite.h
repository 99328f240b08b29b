// Character art and the Sprites built from it: two pre-shifted variants (even and odd x),
// each one block of nibble image, row extents, row offsets and run data.
#pragma once

#include <cstdint>

// Rows of art characters, one pointer a row, all of one width; the row count goes beside it.
// Art made here owns its table and rows; constant source art is a read-only table.
using CharArt = char**;
// The characters that "c", "m" and "W" become, in that order (e.g. "BDF").
using ColorMap = const char*;

// One pre-shifted picture: block = nibble image, RowExtents, row offsets, run data.
struct SpriteVariant {
    uint16_t stride;       // bytes a row: (width + shift + 1) / 2
    uint16_t rows;         // the sprite's height
    uint8_t* block;        // the single allocated block, null when none
    uint8_t* extents;      // 2 bytes a row: first non-zero byte, count to the last one
    uint8_t* row_offsets;  // a little-endian word a row: its runs' start within runs
    uint8_t* runs;         // run data of all rows
    uint16_t block_bytes;  // size of the block
    uint8_t runs_only;     // 1: the block holds no nibble image
    uint8_t borrowed;      // 1: the block is someone else's; sprite_free leaves it
};

// A picture drawn at even x through variant[0], at odd x through variant[1].
struct Sprite {
    int16_t width;
    int16_t height;
    SpriteVariant variant[2];
};

// The largest block a variant may have: its tables are addressed with 16-bit offsets.
constexpr uint32_t SPRITE_BLOCK_MAX = 0xFFF0;

// Colour of an art character: 0 for ".", 1-9, 10-15 for "A"-"F"; -1 for anything else.
int art_pixel(char c);

// Build a Sprite from rows of character art (width = the first row's length).
// 0 on success; -1 on bad input or no memory, leaving the Sprite without blocks.
int sprite_build(Sprite* sprite, const char* const* art, int rows);
// Build a Sprite from a packed image (two pixels a byte, left pixel high, (width + 1) / 2
// bytes a row); byte for byte the Sprite sprite_build makes of the same picture.
int sprite_build_packed(Sprite* sprite, const uint8_t* image, int width, int height);
// Release both variants' blocks unless borrowed; safe on an empty Sprite.
void sprite_free(Sprite* sprite);
// Memory of both variants' blocks together.
uint32_t sprite_bytes(const Sprite* sprite);

// A new art of rows strings of width "."; null when memory runs out.
CharArt art_blank(int width, int rows);
// Release an art made here; nothing for null.
void art_free(CharArt art, int rows);
// map[0] for "c", map[1] for "m", map[2] for "W", "." for any other character.
char color_for_letter(char c, ColorMap map);
// A new art with every character passed through color_for_letter; null when out of memory.
CharArt art_map(const char* const* art, int width, int rows, ColorMap map);
// A new 16x16 art from a 16x16 one: kind 1 a quarter turn clockwise, 2 upside down one row
// lower (source row 0 is lost), 3 mirrored across the main diagonal, any other a copy.
CharArt art_turn(const char* const* art, int kind);

// Test hook: after `count` more allocations succeed, the next one fails (once; a negative
// count arms nothing). Sprites and arts allocate only while being built, never to draw.
void art_memory_fail_after(int32_t count);
// Allocations made by sprites and arts and not yet released.
int32_t art_memory_live();
// Allocations asked for (granted or refused) since the last reset.
int32_t art_memory_count();
// Back to the start: no failure armed, counts zero.
void art_memory_reset();
