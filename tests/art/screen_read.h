// Reading pictures and text back out of a FrameBuffer, from the mode 09h layout and the
// ROM font alone: row y in bank y & 3 at (y >> 2) * 160, the left pixel in the high nibble.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc.h"

namespace screen_read {

// Colour of pixel (x, y) of the 32 KB buffer at segment fb.
inline uint8_t pixel(uint16_t fb, int x, int y)
{
    const uint8_t b = mem_ptr(fb)[(y & 3) * 0x2000 + (y >> 2) * 160 + x / 2];
    return (x & 1) ? (b & 0x0F) : (b >> 4);
}

// The font glyph of code c, from the ROM at F000:FA6E.
inline const uint8_t* glyph(int c)
{
    return mem_ptr(0xF000, 0xFA6E) + 8 * c;
}

// The 8 glyph rows of the cell at (x, y) with fg as set and bg as unset pixels; false
// when a pixel holds any other colour.
inline bool cell_bits(uint16_t fb, int x, int y, uint8_t fg, uint8_t bg, uint8_t* rows)
{
    for (int j = 0; j < 8; ++j) {
        rows[j] = 0;
        for (int i = 0; i < 8; ++i) {
            const uint8_t p = pixel(fb, x + i, y + j);
            if (p == fg)
                rows[j] |= static_cast<uint8_t>(0x80 >> i);
            else if (p != bg)
                return false;
        }
    }
    return true;
}

// The characters of n cells from (x, y) drawn in fg on bg: printable codes first, then
// the control codes (so a blank cell reads as a space); '~' stands for a cell that is not
// a glyph in those colours. With fg equal to bg only blank cells read.
inline std::string text(uint16_t fb, int x, int y, int n, uint8_t fg, uint8_t bg)
{
    std::string out;
    for (int k = 0; k < n; ++k) {
        uint8_t rows[8];
        char found = '~';
        if (cell_bits(fb, x + 8 * k, y, fg, bg, rows)) {
            for (int pass = 0; pass < 2 && found == '~'; ++pass)
                for (int c = pass ? 0 : 32; c < (pass ? 32 : 127); ++c) {
                    bool same = true;
                    for (int j = 0; j < 8; ++j)
                        same = same && glyph(c)[j] == rows[j];
                    if (same) {
                        found = static_cast<char>(c);
                        break;
                    }
                }
        }
        out += found;
    }
    return out;
}

// 1 when every pixel of the w x h box at (x, y) has colour c.
inline bool box_is(uint16_t fb, int x, int y, int w, int h, uint8_t c)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (pixel(fb, i, j) != c)
                return false;
    return true;
}

}  // namespace screen_read
