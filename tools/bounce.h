// BOUNCE and SPRITES: the single-buffer path under load, FRAME-checked.
#pragma once

#include <cstdint>

#include "video/layout.h"

// A moving 16 x 16 box of the demos; frame picks the baby picture (0..3).
struct Bouncer {
    int16_t x, y, dx, dy, w, h, frame;
};
// BOUNCE: four squares over the demo background, FRAME-checked; the exit code.
int bounce_demo();
// SPRITES (bytewise 1 for SPRITES C): babies, firemen and flames; the exit code.
int bounce_sprite_demo(int bytewise);
// Plot the demos' background (bands, grid, diagonals) into handle, the new draw target.
void demo_background(FrameBuffer handle);
// Bytes that differ between the 32 KB buffers a and b; first gets the lowest offset.
uint32_t frame_compare(FrameBuffer a, FrameBuffer b, uint16_t* first);
// One step, turning back at each edge so that it never leaves the screen.
void bouncer_move(Bouncer* b);
