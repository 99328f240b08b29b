// Pixels and whole buffers in the mode 09h layout, and buffers from DOS.
#include "video/layout.h"

#include <cstring>

#include "platform/pc.h"

namespace {

// The layout's process-wide state: the buffer that plot writes to.
struct LayoutState {
    FrameBuffer draw_target = 0;
};

LayoutState layout;

constexpr uint16_t BUFFER_PARAGRAPHS = 0x800;

}  // namespace

void layout_reset()
{
    layout = LayoutState{};
}

void plot(int16_t x, int16_t y, uint8_t colour)
{
    // Handle 0 is segment 0, the interrupt vectors: never scribble there.
    if (layout.draw_target == 0)
        return;
    uint8_t* byte = mem_ptr(layout.draw_target, static_cast<uint16_t>(row_offset[y] + (x >> 1)));
    const uint8_t c = colour & 0x0F;
    if (x & 1)
        *byte = static_cast<uint8_t>((*byte & 0xF0) | c);
    else
        *byte = static_cast<uint8_t>((*byte & 0x0F) | (c << 4));
}

void draw_target_set(FrameBuffer handle)
{
    layout.draw_target = handle;
}

FrameBuffer draw_target()
{
    return layout.draw_target;
}

void frame_clear(FrameBuffer handle)
{
    if (handle == 0)
        return;
    std::memset(mem_ptr(handle), 0, FRAME_BYTES);
}

void frame_copy(FrameBuffer dst, FrameBuffer src)
{
    if (dst == 0 || src == 0)
        return;
    // memmove: two handles less than 800h apart would overlap, and must not tear.
    std::memmove(mem_ptr(dst), mem_ptr(src), FRAME_BYTES);
}

FrameBuffer buffer_alloc(uint16_t* below_flag)
{
    uint16_t seg = 0;
    if (dos_alloc(BUFFER_PARAGRAPHS, &seg) != DOS_OK || seg == 0)
        return 0;
    frame_clear(seg);
    if (below_flag)
        *below_flag = seg < VIDEO_RAM_END ? 1 : 0;
    return seg;
}

void buffer_free(FrameBuffer handle)
{
    if (handle != 0)
        dos_free(handle);
}
