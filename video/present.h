// The single-buffer path: a RAM back buffer over a background, the rectangles that
// changed, and their copy onto the screen in the vertical retrace (or by polling).
#pragma once

#include <cstdint>

#include "video/layout.h"

// A byte-aligned screen rectangle: offset of its top-left byte, bank of its top row,
// rows, and bytes a row.
struct DirtyRect {
    uint16_t offset;
    uint16_t bank;
    uint16_t rows;
    uint16_t bytes;
};

// Figures of every present since present_init; they survive present_shutdown.
struct PresentStats {
    uint16_t irq_copies;
    uint16_t polled_copies;
    uint32_t bytes_total;
    uint16_t peak_bytes;
    uint16_t peak_rects;
    uint16_t presents;
    uint16_t merges;
    uint16_t waits;
};

// Most rectangles a present copies one by one; more become one bounding box.
constexpr int DIRTY_MAX = 48;

// Take the back buffer and the background from the top of DOS memory; 0, or -1 after a
// FATAL message with nothing allocated. Does nothing when already initialised.
int present_init();
// Wait for a queued copy, take the copies off the retrace and free both buffers.
// Nothing when not initialised; also runs at exit.
void present_shutdown();
// Hand the copies to the retrace interrupt if it is installed (repeat after
// retrace_install).
void retrace_copy_enable();
// The RAM back buffer everything is drawn into; 0 when not initialised.
FrameBuffer back_buffer_handle();
// The background the back buffer is restored from; 0 when not initialised.
FrameBuffer background_handle();
// The figures of the presents so far.
const PresentStats& present_stats();
// Mark the pixel rectangle x0..x1, y0..y1 (inclusive) as changed, clipped to the screen;
// an empty rectangle is dropped.
void dirty_add(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
// The DirtyRect of the w by h pixel rectangle at (x, y), which must lie on the screen
// (nothing is clipped).
DirtyRect dirty_rect_of(int16_t x, int16_t y, int16_t w, int16_t h);
// dirty_add of the w by h rectangle at (x, y).
void dirty_add_size(int16_t x, int16_t y, int16_t w, int16_t h);
// Copy the w by h rectangle at (x, y) from the background into the back buffer and mark it.
void frame_restore(int16_t x, int16_t y, int16_t w, int16_t h);
// Copy the whole background onto the back buffer; marks nothing (follow with present_all).
void frame_restore_all();
// Copy what changed onto the screen: queued for the retrace, or polled now. Returns 0.
int present();
// Copy the whole back buffer onto the screen and return once it is there; the peaks
// are left as they were.
void present_all();
// Return once no copy is queued; after 3 ticks without the interrupt, copy the queue by
// polling and poll from then on. The back buffer may be drawn into afterwards.
void present_wait();
// Copy n rectangles from src to dst, rows walked with row_step.
void rect_copy(FrameBuffer dst, FrameBuffer src, const DirtyRect* list, int n);
// Print the four lines of present statistics.
void present_report();
// How many rectangles were collected since the last present (for diagnostics and tests).
int dirty_count();
// The rectangles collected since the last present, dirty_count() of them.
const DirtyRect* dirty_list();
// How many rectangles wait in the copy queue for the retrace (0: none).
int present_copy_queue_count();
// The queued rectangles, in the order they are copied.
const DirtyRect* present_copy_queue();
// 1 while the overflow box stands for everything changed since the last present.
int present_dirty_overflowed();
// Forget buffers, lists and figures, as at program start (for tests on a fresh machine).
void present_reset();
