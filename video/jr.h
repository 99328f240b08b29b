// The double-buffer path inside the video window of the jrConfig driver (JRCONSYS):
// finding the window, two screens side by side in it, and page flips in the retrace
// or by polling.
#pragma once

#include <cstdint>

#include "video/layout.h"

// The video window jr_find read from the driver.
struct JrWindow {
    uint16_t found;       // 1 when a JRCONSYS header was found
    uint16_t segment;     // first segment of the usable window; 0 when none was read
    uint16_t paragraphs;  // usable size in paragraphs, counted only up to 128 KB
    uint8_t kilobytes;    // the size in KB as the driver reports it
};

// Find the driver (device chain first, then the memory blocks) and read its window;
// 1 when a usable window was read. found may be 1 while the result is 0.
int jr_find(JrWindow* window);
// Mode 09h, the window checks, both buffers cleared and buffer 0 shown; 0, or -1 after
// FATAL lines with the display back in mode 03h.
int jr_init();
// The buffer not shown, the one to draw into.
FrameBuffer jr_back_handle();
// Buffer i & 1.
FrameBuffer jr_buffer_handle(int i);
// The index of the buffer not shown.
int jr_back_index();
// Make the back buffer visible: handed to the retrace interrupt when it may flip,
// otherwise made now by polling. Follow with flip_wait before drawing again.
void flip();
// Return once a flip handed to the interrupt has happened; after 3 ticks without it,
// cancel it, flip by polling and poll every later flip.
void flip_wait();
// Show buffer i now: wait for a retrace by polling and set both pages through the BIOS.
void flip_polled(int i);
// Print the flip counts and, when flips in the interrupt failed or were off, why.
void flip_report();
// Forget the buffers and the counts, as at program start (for tests on a fresh machine).
void jr_reset();
