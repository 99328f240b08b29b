// The scene's two colour schemes. Text and scene art both take one, so it stands apart
// from either.
#pragma once

#include <cstdint>

#include "art/sprite.h"

// A colour scheme of the scene. Colours are the PCjr's power-on palette numbers.
struct ScenePalette {
    const char* name;            // "PCjr" or "original"
    ColorMap baby_map;           // the baby art
    ColorMap head_map;           // firemen's heads, only when firemen_colors is null
    ColorMap upper_body_map;     // firemen's body rows 0 to 6, only when firemen_colors is null
    ColorMap lower_body_map;     // body rows 7 to 13, only when firemen_colors is null
    ColorMap title_map;          // the title lettering
    const char* firemen_colors;  // 8 colour characters by part, or null
    char flame_inner;            // flame cell with flame directly above it
    char flame_tip;              // flame cell with no flame above it
    uint8_t ambulance_body;      // ambulance "W"
    uint8_t ambulance_cross;     // ambulance "m" in art rows 0 to 17
    uint8_t ambulance_wheel;     // ambulance "m" in art rows 18 to 41
    uint8_t background;          // the sky and the cell background of all text
    uint8_t building;            // the wall
    uint8_t trim;                // the building's top and right edge, the window frames
    uint8_t window;              // inside the windows
    uint8_t ground;              // the ground strip
    uint8_t text;                // normal text
    uint8_t highlight;           // headings and a new entry; PALETTE_NO_HIGHLIGHT: none
};

constexpr uint8_t PALETTE_NO_HIGHLIGHT = 0xFF;

// The game's own colours, which the game always uses.
// clang-format off
inline constexpr ScenePalette palette_pcjr = {
    "PCjr", "BDF", "EEF", "4E7", "417", "BDF", "4F681EE7", 'C', 'E',
    15, 12, 8, 0, 7, 6, 8, 7, 15, 11,
};
// clang-format on
// The four colours of the 1984 game; only the scene viewer switches to them.
// clang-format off
inline constexpr ScenePalette palette_original = {
    "original", "BDF", "BDF", "BDF", "BDF", "BDF", nullptr, 'D', 'D',
    15, 13, 13, 0, 13, 15, 0, 15, 15, PALETTE_NO_HIGHLIGHT,
};
// clang-format on
