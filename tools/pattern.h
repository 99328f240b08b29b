// Test patterns and read-back checks, shared by the video tools (COLORBARS, JRBOUNCE,
// BOUNCE): what is plotted, and a byte-by-byte comparison of a buffer with it.
#pragma once

#include <cstdint>

#include "video/layout.h"

// What a read-back of a whole buffer found; only wrong means anything when it is 0.
struct ReadbackResult {
    uint32_t wrong;         // bytes that differ
    int16_t first_x;        // left pixel of the first wrong byte
    int16_t first_y;        // its row
    uint16_t first_offset;  // its offset in the buffer
    uint8_t got;            // the byte read there
    uint8_t expected;       // the byte the pattern asks for
};

// A colour 0..15 for each pixel.
using Pattern = uint8_t (*)(int16_t x, int16_t y);

// Bytes shown of a FrameBuffer: what a read-back compares.
constexpr uint16_t SHOWN_BYTES = 32000;

// The colour-bar pattern: border, 16 bars, fine lines, checkerboard and one diagonal.
uint8_t test_pattern(int16_t x, int16_t y);
// 15 minus the colour-bar pattern, so every nibble differs from it.
uint8_t test_pattern_inverse(int16_t x, int16_t y);
// Plot the pattern into the draw target, row by row, left to right.
void pattern_draw(Pattern pattern);
// Compare the 32000 shown bytes of a buffer with the pattern, in memory order.
void pattern_verify(FrameBuffer handle, ReadbackResult* result, Pattern pattern);
// 1 when nothing was wrong; otherwise print the three lines about the first wrong byte
// and return 0.
int verify_report(const char* name, const ReadbackResult* result);
// The side of the square that square plots.
constexpr int16_t SQUARE_SIDE = 16;
// Plot a SQUARE_SIDE square of one colour with its top-left corner at (x, y).
void square(int16_t x, int16_t y, uint8_t colour);
