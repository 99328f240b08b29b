// The shown picture as RGB, for the window and for screenshots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

// Largest picture: 640 x 200, three bytes a pixel.
constexpr int PICTURE_MAX_W = 640, PICTURE_MAX_H = 200;
constexpr int PICTURE_MAX_BYTES = PICTURE_MAX_W * PICTURE_MAX_H * 3;

// The PCjr's 16 colours as red, green, blue.
extern const uint8_t picture_palette[16][3];

// Draw the screen memory of a mode into rgb (PICTURE_MAX_BYTES long), setting its size:
// 09h reads 32768 bytes of the four-bank layout (320x200); 03h reads 80x25 character and
// attribute pairs (640x200); 01h 40x25 pairs (320x200). Text shows attribute bit 7 as
// blink enabled (background colours 0-7, nothing blinks) and no cursor. Bit 7 of the mode
// is ignored. False, and nothing drawn, for any other mode.
bool picture_render(uint8_t mode, const uint8_t* memory, uint8_t* rgb, int* width, int* height);
// Save an RGB picture as a PNG through the atomic writer; false on any failure, with errno
// saying why, and the old file (if any) left as it was.
bool png_write(const char* path, const uint8_t* rgb, int width, int height);

// The bytes of screen memory a mode shows (0 for a mode with no picture).
size_t picture_shown_bytes(uint8_t mode);

// What a front end last drew, so that it redraws only when the shown bytes, the mode or
// the page register differ.
struct PictureShown {
    uint8_t memory[32768] = {};
    size_t size = 0;
    uint8_t mode = 0xFF;  // no mode yet: the first check always differs
    uint8_t page = 0;
};
// Keep a copy of what the display shows when it differs from the last kept; true then.
bool picture_shown_update(PictureShown* shown, const MachineDisplay& display);
