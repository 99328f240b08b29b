// BENCH: the time of one call of each drawing operation a frame is made of, what a game
// step costs against the 1984 game's loop pass, and the sprites' memory.
#include "tools/bench.h"

#include <cstring>

#include "art/blit.h"
#include "art/scene.h"
#include "platform/pc.h"
#include "tools/test_sprites.h"
#include "video/display.h"
#include "video/layout.h"
#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

namespace {

constexpr uint32_t BENCH_TICKS = 36;
constexpr uint32_t TENTH_US_PER_TICK = 549250;  // one tick taken as 54,925 us
constexpr uint32_t ORIGINAL_PASS_US = 90000;
constexpr int STEP_RECTS = 9;
constexpr int16_t AT_X = 100;
constexpr int16_t AT_Y = 50;
constexpr int16_t FIREMEN_AT_X = 120;
constexpr int16_t FIREMEN_AT_Y = 176;
enum { RING, CHEVRON, BABY, FLAME, FIREMEN };

// The benchmark's record: its two RAM blocks, the video buffer and the rectangle lists.
struct BenchState {
    FrameBuffer ram;
    FrameBuffer background;
    FrameBuffer video;
    DirtyRect list_a;
    DirtyRect list_b;
    DirtyRect step[STEP_RECTS];
};

BenchState bench{};

// The Sprite of test object i.
const Sprite* sprite_of(int i)
{
    return &test_sprites()[i].sprite;
}

// Case 0: the ring drawn and erased by the fast set.
void ring_asm()
{
    sprite_draw(bench.ram, AT_X, AT_Y, sprite_of(RING));
    sprite_erase(bench.ram, AT_X, AT_Y, sprite_of(RING));
}
// Case 1: the same by the byte-loop set.
void ring_c()
{
    sprite_draw_bytewise(bench.ram, AT_X, AT_Y, sprite_of(RING));
    sprite_erase_bytewise(bench.ram, AT_X, AT_Y, sprite_of(RING));
}
// Case 2: the baby from its run data at an even x.
void baby_runs()
{
    sprite_draw(bench.ram, AT_X, AT_Y, sprite_of(BABY));
}
// Case 3: the same at an odd x (the other variant).
void baby_runs_odd()
{
    sprite_draw(bench.ram, AT_X + 1, AT_Y, sprite_of(BABY));
}
// Case 4: the baby from its nibble image.
void baby_nibble()
{
    sprite_draw_nibble(bench.ram, AT_X, AT_Y, sprite_of(BABY));
}
// Case 5: the baby by the byte loop.
void baby_c()
{
    sprite_draw_bytewise(bench.ram, AT_X, AT_Y, sprite_of(BABY));
}
// Case 6: the baby's bytes restored from the background.
void baby_restore()
{
    sprite_restore(bench.ram, bench.background, AT_X, AT_Y, sprite_of(BABY));
}
// Case 7: what a game step does for one baby, in RAM.
void baby_restore_draw()
{
    sprite_restore(bench.ram, bench.background, AT_X, AT_Y, sprite_of(BABY));
    sprite_draw(bench.ram, AT_X, AT_Y, sprite_of(BABY));
}
// Case 8: the same straight on the video buffer.
void baby_restore_draw_video()
{
    sprite_restore(bench.video, bench.background, AT_X, AT_Y, sprite_of(BABY));
    sprite_draw(bench.video, AT_X, AT_Y, sprite_of(BABY));
}
// Case 9: a flame restored and drawn.
void flame_restore_draw()
{
    sprite_restore(bench.ram, bench.background, AT_X, AT_Y, sprite_of(FLAME));
    sprite_draw(bench.ram, AT_X, AT_Y, sprite_of(FLAME));
}
// Case 10: the firemen drawn.
void firemen_draw()
{
    sprite_draw(bench.ram, FIREMEN_AT_X, FIREMEN_AT_Y, sprite_of(FIREMEN));
}
// Case 11: the firemen restored and drawn, as when they move.
void firemen_restore_draw()
{
    sprite_restore(bench.ram, bench.background, FIREMEN_AT_X, FIREMEN_AT_Y, sprite_of(FIREMEN));
    sprite_draw(bench.ram, FIREMEN_AT_X, FIREMEN_AT_Y, sprite_of(FIREMEN));
}
// Case 12: one 16x16 rectangle to the screen by rect_copy.
void copy_a_asm()
{
    rect_copy(bench.video, bench.ram, &bench.list_a, 1);
}
// Case 13: the same a row at a time.
void copy_a_c()
{
    rect_list_copy_rowwise(bench.video, bench.ram, &bench.list_a, 1);
}
// Case 14: the firemen's rectangle to the screen.
void copy_b_asm()
{
    rect_copy(bench.video, bench.ram, &bench.list_b, 1);
}
// Case 15: the nine rectangles of a game step.
void copy_step()
{
    rect_copy(bench.video, bench.ram, bench.step, STEP_RECTS);
}
// Case 16: a 16x16 frame_restore from the background.
void restore_16()
{
    frame_restore(AT_X, AT_Y, 16, 16);
}
// Case 17: 256 single pixels into the draw target (the video buffer).
void plot_256()
{
    for (int i = 0; i < 256; ++i)
        plot(static_cast<int16_t>(i), 100, static_cast<uint8_t>(i & 15));
}

// One row of the case table; result in tenths of a microsecond a unit.
struct BenchCase {
    const char* name;
    void (*routine)();
    uint32_t units;
    uint32_t result;
    void (*replacement)();  // a test's routine in place of the real one, or null
};

constexpr int BENCH_CASES = 18;
BenchCase cases[BENCH_CASES] = {
    {"16x12 draw+erase, asm, RAM", ring_asm, 1, 0, nullptr},
    {"16x12 draw+erase, C, RAM", ring_c, 1, 0, nullptr},
    {"16x16 baby draw, runs, RAM", baby_runs, 1, 0, nullptr},
    {"16x16 baby draw, runs, odd x", baby_runs_odd, 1, 0, nullptr},
    {"16x16 baby draw, nibble, RAM", baby_nibble, 1, 0, nullptr},
    {"16x16 baby draw, C, RAM", baby_c, 1, 0, nullptr},
    {"16x16 baby restore, RAM", baby_restore, 1, 0, nullptr},
    {"16x16 baby restore+draw, RAM", baby_restore_draw, 1, 0, nullptr},
    {"16x16 baby restore+draw, video", baby_restore_draw_video, 1, 0, nullptr},
    {"16x16 flame restore+draw, RAM", flame_restore_draw, 1, 0, nullptr},
    {"72x22 firemen draw, RAM", firemen_draw, 1, 0, nullptr},
    {"72x22 firemen restore+draw, RAM", firemen_restore_draw, 1, 0, nullptr},
    {"copy 16x16 RAM->video, asm", copy_a_asm, 1, 0, nullptr},
    {"copy 16x16 RAM->video, C", copy_a_c, 1, 0, nullptr},
    {"copy 72x22 RAM->video, asm", copy_b_asm, 1, 0, nullptr},
    {"copy a step (9 rects, 1 KB)", copy_step, 1, 0, nullptr},
    {"frame_restore 16x16 (bg->RAM)", restore_16, 1, 0, nullptr},
    {"plot, per pixel, RAM", plot_256, 256, 0, nullptr},
};

// Give back the two blocks.
void blocks_free()
{
    buffer_free(bench.ram);
    buffer_free(bench.background);
    bench.ram = 0;
    bench.background = 0;
}

}  // namespace

void rect_list_copy_rowwise(FrameBuffer dst, FrameBuffer src, const DirtyRect* list, int count)
{
    uint8_t* d = mem_ptr(dst);
    const uint8_t* s = mem_ptr(src);
    for (int k = 0; k < count; ++k) {
        uint16_t offset = list[k].offset;
        uint16_t bank = list[k].bank;
        for (uint16_t r = 0; r < list[k].rows; ++r) {
            std::memcpy(d + offset, s + offset, list[k].bytes);
            offset = static_cast<uint16_t>(offset + row_step[bank]);
            bank = (bank + 1) & 3;
        }
    }
}

// From a tick edge and over at least 36 ticks, so that the tick's coarseness costs under 3%.
uint32_t bench_time(int i)
{
    const uint32_t before = ticks_now();
    uint32_t start = before;
    while (start == before)
        start = ticks_now();
    void (*const routine)() = cases[i].replacement ? cases[i].replacement : cases[i].routine;
    uint32_t count = 0;
    uint32_t elapsed = 0;
    do {
        routine();
        count += cases[i].units;
        elapsed = ticks_since(start);
    } while (elapsed < BENCH_TICKS);
    return elapsed * TENTH_US_PER_TICK / count;
}

void bench_reset()
{
    for (BenchCase& c : cases) {
        c.result = 0;
        c.replacement = nullptr;
    }
    bench = BenchState{};
}

void bench_routine_replace(int i, void (*routine)())
{
    if (i >= 0 && i < BENCH_CASES)
        cases[i].replacement = routine;
}

int drawing_benchmark()
{
    dos_printf("PCjr Nethop - drawing benchmark (microseconds)\n");
    bench.ram = tools_buffer_alloc();
    bench.background = tools_buffer_alloc();
    if (!bench.ram || !bench.background || test_sprites_build() != 0) {
        blocks_free();
        dos_printf("FATAL: out of memory building the test sprites.\n");
        return 1;
    }
    // No retrace interrupt: its handler would be timed with the drawing.
    if (display_open(0) != 0) {
        blocks_free();
        return 1;
    }
    bench.video = screen_handle();
    bench.list_a = dirty_rect_of(AT_X, AT_Y, 16, 16);
    bench.list_b = dirty_rect_of(FIREMEN_AT_X, FIREMEN_AT_Y, 72, 22);
    for (int i = 0; i < 8; ++i)
        bench.step[i] =
            dirty_rect_of(static_cast<int16_t>(20 + 30 * i), static_cast<int16_t>(40 + 10 * i), 16, 16);
    bench.step[8] = dirty_rect_of(12, 40, 16, 16);

    for (int i = 0; i < BENCH_CASES; ++i)
        cases[i].result = bench_time(i);
    display_close();

    for (const BenchCase& c : cases)
        dos_printf("BENCH %-34s %7lu.%lu us\n", c.name, static_cast<unsigned long>(c.result / 10),
                   static_cast<unsigned long>(c.result % 10));
    const uint32_t step = (4 * cases[7].result + cases[9].result + cases[15].result) / 10;
    dos_printf("BENCH step: 4 babies + a flame redrawn and copied = %lu us of the\n",
               static_cast<unsigned long>(step));
    const uint32_t move = (cases[11].result + cases[14].result) / 10;
    dos_printf("original's %lu us pass (%lu%%); the firemen's move adds %lu us.\n",
               static_cast<unsigned long>(ORIGINAL_PASS_US),
               static_cast<unsigned long>(step * 100 / ORIGINAL_PASS_US),
               static_cast<unsigned long>(move));
    dos_printf("BENCH memory: baby %lu bytes, flame %lu, firemen %lu (both variants each)\n",
               static_cast<unsigned long>(sprite_bytes(sprite_of(BABY))),
               static_cast<unsigned long>(sprite_bytes(sprite_of(FLAME))),
               static_cast<unsigned long>(sprite_bytes(sprite_of(FIREMEN))));
    blocks_free();
    return 0;
}
