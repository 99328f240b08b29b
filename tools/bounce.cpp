// BOUNCE and SPRITES: the single-buffer path under load. Squares or tumbling babies
// (with the firemen and two flames) move over a patterned background; every 30 frames
// the screen is read back and compared with the back buffer.
#include "tools/bounce.h"

#include <cstring>

#include "art/blit.h"
#include "art/scene.h"
#include "platform/pc.h"
#include "tools/pattern.h"
#include "tools/test_sprites.h"
#include "video/display.h"
#include "video/layout.h"
#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

namespace {

// Moves boxes or sprites over a patterned background in a RAM back buffer and checks that the
// screen ends up with the same bytes. demo_run is the loop for both demos; the callers choose the
// form and the blitter. A frame waits for the last present, restores the background where things
// were drawn, draws them at their new places, marks those as dirty and presents. What was drawn is
// remembered apart from what comes next, because the restore must hit the old places.
constexpr int DEMO_FRAMES = 600;
constexpr int BOUNCERS = 4;
constexpr int16_t BOX = 16;
constexpr int CHECK_EVERY = 30;
constexpr int FRAME_EVERY = 8;
constexpr int FLAME_EVERY = 11;
constexpr int FLAMES = 2;
// One flame stands at an even x and the other at an odd x, so both nibble alignments are drawn.
constexpr ScenePlace DEMO_FLAMES[FLAMES] = {{12, 40}, {5, 153}};
// This and TEST_FIREMEN are indexes into test_sprites() and must follow the order of the sprites
// there.
constexpr int TEST_FLAME = 3;
constexpr int TEST_FIREMEN = 4;

// What a run counted: frames, FRAME checks and the bytes they found different.
struct DemoRun {
    int frames;
    int checks;
    // Summed over the checks, so a byte that stays wrong is counted again each time.
    uint32_t total;
    uint16_t first;
};

// Take a waiting key through DOS's console input, if any, with the second code of a key
// without a character; 1 when there was one. DOS takes Ctrl-C and Ctrl-Break here, which
// the retrace handler has made ignored.
int key_take()
{
    if (!dos_key_waiting())
        return 0;
    // A key without a character gives 0 and then a second code, which would otherwise be left for
    // the next reader to take as another key.
    if (dos_getch() == 0)
        dos_getch();
    return 1;
}

// Wait for the last present to reach the screen, then compare the screen with the back
// buffer and add what differs to the run.
void frame_check(DemoRun* run)
{
    // Without the wait, bytes still on their way to the screen would count as differences.
    present_wait();
    uint16_t first = 0;
    const uint32_t d = frame_compare(screen_handle(), back_buffer_handle(), &first);
    ++run->checks;
    // The offset is kept from the first check that finds a difference; later ones leave it alone.
    if (d != 0 && run->total == 0)
        run->first = first;
    run->total += d;
}

// The demo in its square form (sprites false) or sprite form, drawn with draw.
int demo_run(bool sprites, SpriteOp draw, const char* title)
{
    dos_printf("PCjr Nethop - %s on the single-buffer path\n", title);
    // The sprites are built before the display opens, so a failure can be printed straight away.
    if (sprites && test_sprites_build() != 0) {
        dos_printf("FATAL: out of memory building the sprites.\n");
        return 1;
    }
    if (display_open(1) != 0)
        return 1;
    demo_background(background_handle());
    // The back buffer and then the screen get the full background once; after that the loop
    // handles just the rectangles that change.
    frame_restore_all();
    present_all();

    Bouncer bouncers[BOUNCERS];
    Bouncer drawn[BOUNCERS];
    for (int i = 0; i < BOUNCERS; ++i) {
        // Box 3, for example, starts at (220, 135), moves by (-3, 2) and shows picture 3.
        bouncers[i] = Bouncer{static_cast<int16_t>(40 + 60 * i),
                              static_cast<int16_t>(30 + 35 * i),
                              static_cast<int16_t>(i % 2 == 0 ? 2 : -3),
                              static_cast<int16_t>(i < 2 ? -1 : 2),
                              BOX,
                              BOX,
                              static_cast<int16_t>(i)};
        drawn[i] = bouncers[i];
    }
    int place = 0;
    // The place where the firemen stand in the back buffer; place may already have moved on for
    // the next frame.
    int drawn_place = 0;
    bool flame_on[FLAMES] = {false, false};
    const TestSprite* objects = test_sprites();
    const ArtSet* art = artset();
    const uint16_t retrace_start = retrace_count();
    const uint32_t tick_start = ticks_now();
    const FrameBuffer back = back_buffer_handle();
    // demo_background left the background as the draw target, and the squares must not be drawn
    // into it.
    draw_target_set(back);

    DemoRun run{0, 0, 0, 0};
    while (run.frames < DEMO_FRAMES) {
        if (key_take())
            break;
        // The back buffer must not change while the last present may still be copying from it.
        present_wait();
        // The old boxes are restored before anything is drawn; restoring one after drawing another
        // would cut a hole where they overlap.
        for (const Bouncer& b : drawn)
            frame_restore(b.x, b.y, BOX, BOX);
        if (sprites) {
            frame_restore(firemen_places[drawn_place], FIREMEN_Y, FIREMEN_W, FIREMEN_H);
            // Restored whether lit or not, so that a flame just switched off disappears from the
            // back buffer.
            for (const ScenePlace& f : DEMO_FLAMES)
                frame_restore(f.x, f.y, FLAME_SIZE, FLAME_SIZE);
        }
        for (int i = 0; i < BOUNCERS; ++i) {
            const Bouncer& b = bouncers[i];
            if (sprites)
                draw(back, b.x, b.y, &art->baby_sprites[b.frame]);
            else
                square(b.x, b.y, static_cast<uint8_t>(15 - i));
            dirty_add_size(b.x, b.y, BOX, BOX);
            // Saved before bouncer_move changes the box, so the next frame restores the spot drawn
            // now.
            drawn[i] = b;
        }
        if (sprites) {
            draw(back, firemen_places[place], FIREMEN_Y, &objects[TEST_FIREMEN].sprite);
            dirty_add_size(firemen_places[place], FIREMEN_Y, FIREMEN_W, FIREMEN_H);
            drawn_place = place;
            for (int f = 0; f < FLAMES; ++f)
                if (flame_on[f]) {
                    draw(back, DEMO_FLAMES[f].x, DEMO_FLAMES[f].y, &objects[TEST_FLAME].sprite);
                    dirty_add_size(DEMO_FLAMES[f].x, DEMO_FLAMES[f].y, FLAME_SIZE, FLAME_SIZE);
                }
        }
        present();
        for (Bouncer& b : bouncers) {
            bouncer_move(&b);
            // The picture steps after frames 7, 15, 23 and so on, going round 0 to 3.
            if (run.frames % FRAME_EVERY == FRAME_EVERY - 1)
                b.frame = static_cast<int16_t>((b.frame + 1) % 4);
        }
        if (run.frames % CHECK_EVERY == CHECK_EVERY - 1)
            place = (place + 1) % 3;
        // Because 11 is odd, the frames 0, 11, 22, 33 alternate between the flames: each one
        // changes every 22 frames.
        if (run.frames % FLAME_EVERY == 0)
            flame_on[run.frames % 2] = !flame_on[run.frames % 2];
        if (run.frames % CHECK_EVERY == CHECK_EVERY - 1)
            frame_check(&run);
        ++run.frames;
    }
    // Covers the last frame when a key ended the loop between checks; a full run makes 20 checks
    // in the loop and this one. The counts are read after it and before display_close.
    frame_check(&run);
    // The 16-bit difference stays right when the counter wraps: from 65530 to 10 is 16 retraces.
    const uint16_t retraces = static_cast<uint16_t>(retrace_count() - retrace_start);
    const uint32_t ticks = ticks_since(tick_start);
    display_close();

    dos_printf("%s complete.\n", sprites ? "Sprite demo" : "Bounce demo");
    frame_rate_report(static_cast<uint32_t>(run.frames), retraces, ticks);
    present_report();
    if (run.total != 0) {
        dos_printf("FATAL: FRAME readback: %ld bytes differ between the screen and the back\n",
                   static_cast<long>(run.total));
        dos_printf("buffer over %d checks (first at offset %04X).\n", run.checks,
                   static_cast<unsigned>(run.first));
        return 1;
    }
    dos_printf("FRAME PASS: %d readbacks of the screen matched the back buffer, all 32 KB.\n",
               run.checks);
    const PresentStats& stats = present_stats();
    if (stats.irq_copies == 0 && stats.polled_copies != 0)
        dos_printf("Note: every copy was polled - IRQ5 did not run.\n");
    dos_printf("Expect: %s, no tearing, no flicker, no trails.\n",
               sprites ? "four tumbling babies, the firemen jumping between three places,\n"
                         "two flames blinking"
                       : "four squares bouncing");
    return 0;
}

}  // namespace

void demo_background(FrameBuffer handle)
{
    // The draw target stays on this buffer afterwards; the caller has to set its own.
    draw_target_set(handle);
    for (int16_t y = 0; y < SCREEN_H; ++y)
        for (int16_t x = 0; x < SCREEN_W; ++x) {
            // Bands of 25 rows: rows 0 to 24 get colour 1 and rows 175 to 199 colour 8.
            uint8_t colour = static_cast<uint8_t>(y / 25 + 1);
            if (x % 16 == 0 || y % 16 == 0)
                colour = 8;
            // Tested last so that the diagonals win over the grid; the second one runs from (120,
            // 0) to (319, 199).
            if (x == y || x == y + 120)
                colour = 15;
            plot(x, y, colour);
        }
}

uint32_t frame_compare(FrameBuffer a, FrameBuffer b, uint16_t* first)
{
    const uint8_t* pa = mem_ptr(a);
    const uint8_t* pb = mem_ptr(b);
    uint32_t count = 0;
    for (uint32_t i = 0; i < FRAME_BYTES; ++i)
        if (pa[i] != pb[i]) {
            // first may be null and is left as it was when the buffers are equal, which is why
            // frame_check sets it to 0 beforehand.
            if (count == 0 && first)
                *first = static_cast<uint16_t>(i);
            ++count;
        }
    return count;
}

void bouncer_move(Bouncer* b)
{
    // The step is tested before it is taken: with w = 16 the limit is 304, so a box at 303 moving
    // by 2 turns and goes to 301. This relies on the box starting inside the screen and on steps
    // that are small beside the room it has.
    if (b->x + b->dx < 0 || b->x + b->dx > SCREEN_W - b->w)
        b->dx = static_cast<int16_t>(-b->dx);
    if (b->y + b->dy < 0 || b->y + b->dy > SCREEN_H - b->h)
        b->dy = static_cast<int16_t>(-b->dy);
    b->x = static_cast<int16_t>(b->x + b->dx);
    b->y = static_cast<int16_t>(b->y + b->dy);
}

int bounce_demo()
{
    // The square form does not call the blitter, so it can be null.
    return demo_run(false, nullptr, "bounce demo (RAM back buffer, dirty rectangles)");
}

int bounce_sprite_demo(int bytewise)
{
    // demo_run takes the baby pictures from artset(), so the art has to be built first.
    if (artset_build(&palette_pcjr) != 0) {
        dos_printf("FATAL: out of memory building the art.\n");
        return 1;
    }
    return demo_run(true, bytewise ? sprite_draw_bytewise : sprite_draw,
                    bytewise ? "sprite demo (C blitter)" : "sprite demo (assembly blitter)");
}
