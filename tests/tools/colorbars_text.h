// What COLORBARS prints when its check passes, up to the build line.
#pragma once

// Holds the console text of a COLORBARS run that passes, as one string joined from adjacent
// literals. The tool run inside a test must print exactly this, and the whole program's output
// must begin with it, followed by "Build: ".
inline constexpr const char* COLORBARS_PASS =
    "PCjr Nethop - Milestone 1: mode 09h + test pattern\n"
    "Switching to mode 09h...\n"
    "Resolved video buffer segment: 0x1800\n"
    "SELFTEST PASS: all 32000 bytes read back as expected.\n"
    "Expect on screen:\n"
    " - a 1-pixel white border on all four edges\n"
    " - 16 color bars across the top, palette order 0-15 left to right\n"
    " - lower left: fine lines repeating red, green, blue, yellow from\n"
    "   the top, then a fine white/red checkerboard (no stripes)\n"
    " - lower right: one straight white diagonal. Jagged or zigzag\n"
    "   means bank order, row offsets or nibble order are wrong.\n";
