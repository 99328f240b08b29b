// The mode 09h memory layout shared by every frame buffer: 32 KB in four 8 KB banks,
// row y in bank y & 3 at (y >> 2) * 160, two pixels a byte, the left pixel high.
#pragma once

#include <array>
#include <cstdint>

// A 32 KB buffer in the mode 09h layout, named by the segment of its first byte; 0 is none.
using FrameBuffer = uint16_t;

constexpr uint32_t FRAME_BYTES = 0x8000;
constexpr uint16_t BANK_BYTES = 0x2000;
constexpr int16_t SCREEN_W = 320;
constexpr int16_t SCREEN_H = 200;
constexpr uint16_t ROW_BYTES = 160;
// Segments below this lie in the first 128 KB: the RAM that the video gate array shares
// and reads the screen from.
constexpr uint16_t VIDEO_RAM_END = 0x2000;

// Offset of the first byte of row y: the row start table every drawing routine walks.
constexpr std::array<uint16_t, 200> row_offset = [] {
    std::array<uint16_t, 200> t{};
    for (int y = 0; y < 200; ++y)
        t[y] = static_cast<uint16_t>((y & 3) * 0x2000 + (y >> 2) * 160);
    return t;
}();

// Added (mod 65536) to an offset in row y, indexed by y & 3, to reach row y + 1.
constexpr std::array<uint16_t, 4> row_step = {0x2000, 0x2000, 0x2000, 0xA0A0};

// Bytes a row covered by the pixel columns x0..x1 (inclusive): whole bytes, edges widened.
constexpr uint16_t rect_bytes(int16_t x0, int16_t x1)
{
    return static_cast<uint16_t>((x1 >> 1) - (x0 >> 1) + 1);
}

// Offset of the first byte of the pixel rectangle whose top-left pixel is (x0, y0).
constexpr uint16_t rect_offset(int16_t x0, int16_t y0)
{
    return static_cast<uint16_t>(row_offset[y0] + (x0 >> 1));
}

// Write colour & 15 into pixel (x, y) of the draw target, keeping the byte's other pixel.
// No clipping: callers keep to 0..319, 0..199. Does nothing while there is no target.
void plot(int16_t x, int16_t y, uint8_t colour);
// Make handle the buffer that plot writes to (0: none).
void draw_target_set(FrameBuffer handle);
// The buffer that plot writes to, 0 when none is set.
FrameBuffer draw_target();
// Set all 32768 bytes of a buffer to 0, the hidden tail of each bank included.
void frame_clear(FrameBuffer handle);
// Copy all 32768 bytes of src onto dst (distinct buffers).
void frame_copy(FrameBuffer dst, FrameBuffer src);
// Ask DOS for a 32 KB buffer and clear it; 0 when DOS refuses (the flag is then untouched).
// below_flag, when given, becomes 1 when the buffer lies in the first 128 KB, else 0.
FrameBuffer buffer_alloc(uint16_t* below_flag = nullptr);
// Return a buffer from buffer_alloc to DOS; 0 is ignored.
void buffer_free(FrameBuffer handle);
// Forget the draw target, as at program start.
void layout_reset();
