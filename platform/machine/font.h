// The ROM's 8x8 character font, codes 0 to 127: our own drawing of the PC's glyphs.
#pragma once

#include <cstdint>

// One glyph a code, 8 rows top first, bit 7 the leftmost pixel. Codes 26 and 27 are the
// right and left arrows; 32 to 126 are printable ASCII.
extern const uint8_t rom_font[128][8];
