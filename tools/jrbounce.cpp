// JRBOUNCE: exercises the jrConfig double-buffer path: both buffers checked, then a square
// bounced for up to 600 frames with page flips in the retrace, and the flips reported.
#include "tools/jrbounce.h"

#include "platform/pc.h"
#include "tools/pattern.h"
#include "video/jr.h"
#include "video/retrace.h"
#include "video/screen.h"

namespace {

constexpr uint32_t MAX_FRAMES = 600;
// The square's top-left corner stays within these, so the square never leaves the screen.
constexpr int16_t LIMIT_X = SCREEN_W - SQUARE_SIDE;
constexpr int16_t LIMIT_Y = SCREEN_H - SQUARE_SIDE;
constexpr uint8_t WHITE = 15;

// The square a buffer still holds from two frames earlier, to be erased before the buffer
// is drawn again.
struct DrawnSquare {
    int drawn;
    int16_t x;
    int16_t y;
};

// Read one waiting key and the second code of a key without a character.
void key_swallow()
{
    if (dos_getch() == 0)
        dos_getch();
}

// One axis of the bounce: the step turns before a move that would leave 0..limit.
void bounce_axis(int16_t* pos, int16_t* step, int16_t limit)
{
    const int next = *pos + *step;
    if (next < 0 || next > limit)
        *step = static_cast<int16_t>(-*step);
    *pos = static_cast<int16_t>(*pos + *step);
}

// Draw the pattern into buffer 0 and its inverse into buffer 1 and read both back; on
// success both are cleared. On failure the display is back in text mode and the failing
// buffers are reported.
int buffers_selftest()
{
    draw_target_set(jr_buffer_handle(0));
    pattern_draw(test_pattern);
    draw_target_set(jr_buffer_handle(1));
    pattern_draw(test_pattern_inverse);
    ReadbackResult r0;
    ReadbackResult r1;
    pattern_verify(jr_buffer_handle(0), &r0, test_pattern);
    pattern_verify(jr_buffer_handle(1), &r1, test_pattern_inverse);
    if (r0.wrong != 0 || r1.wrong != 0) {
        text_mode_restore();
        verify_report("buffer 0", &r0);
        verify_report("buffer 1", &r1);
        return 0;
    }
    frame_clear(jr_buffer_handle(0));
    frame_clear(jr_buffer_handle(1));
    return 1;
}

}  // namespace

int jrbounce_run()
{
    dos_printf("PCjr Nethop - jrConfig double buffer + IRQ5 flips (fallback path)\n");
    dos_printf("Requiring jrConfig (JRCONSYS) for a 64KB video window...\n");
    if (jr_init() != 0)
        return 1;
    if (!buffers_selftest())
        return 1;
    DrawnSquare held[2] = {};
    retrace_install();
    const uint16_t retraces_start = retrace_count();
    const uint32_t ticks_start = ticks_now();
    int16_t x = 0;
    int16_t y = 0;
    int16_t dx = 3;
    int16_t dy = 2;
    uint32_t frames = 0;
    while (frames < MAX_FRAMES) {
        if (dos_key_waiting()) {
            key_swallow();
            break;
        }
        draw_target_set(jr_back_handle());
        DrawnSquare& back = held[jr_back_index()];
        if (back.drawn)
            square(back.x, back.y, 0);
        square(x, y, WHITE);
        back = {1, x, y};
        flip();
        bounce_axis(&x, &dx, LIMIT_X);
        bounce_axis(&y, &dy, LIMIT_Y);
        flip_wait();
        frames++;
    }
    const uint16_t retraces = static_cast<uint16_t>(retrace_count() - retraces_start);
    const uint32_t ticks = ticks_since(ticks_start);
    retrace_remove();
    text_mode_restore();
    dos_printf("SELFTEST PASS: both buffers read back as expected\n");
    dos_printf("(segments 0x%04X and 0x%04X).\n", unsigned{jr_buffer_handle(0)},
               unsigned{jr_buffer_handle(1)});
    dos_printf("Milestone 2 bounce demo complete (pixel-by-pixel drawing).\n");
    frame_rate_report(frames, retraces, ticks);
    flip_report();
    // A run stopped before its first frame measured nothing, so it proves nothing
    // about IRQ5 either way.
    if (frames > 0 && retraces == 0) {
        dos_printf("FATAL: no vertical retrace interrupts arrived on IRQ5\n");
        dos_printf("(vector 0Dh). Palette, joystick and sound timing depend on it.\n");
        return 1;
    }
    dos_printf("Expect: a solid square bouncing smoothly with no tearing and no\n");
    dos_printf("ghost trail (a faint stale square lagging one flip behind).\n");
    return 0;
}
