// The diagnostics: command-line tools that exercise the video path, the blitters and
// the timing. Each tool's routine returns the program's exit code.
#pragma once

#include <cstdint>

#include "art/sprite.h"
#include "video/layout.h"

// ---- Tool routines -----------------------------------------------------------------

// COLORBARS: the test pattern plotted onto the screen, read back, shown until a key.
int colorbars_run();
// JRBOUNCE: both jrConfig buffers checked, then a square bounced with page flips.
int jrbounce_run();

// ---- Test patterns and read-back checks (shared by the video tools) -----------------

// What a read-back of a whole buffer found; only wrong means anything when it is 0.
struct ReadbackResult {
    uint32_t wrong;         // bytes that differ
    int16_t first_x;        // left pixel of the first wrong byte
    int16_t first_y;        // its row
    uint16_t first_offset;  // its offset in the buffer
    uint8_t got;            // the byte read there
    uint8_t expected;       // the byte the pattern asks for
};

// A colour 0..15 for each pixel.
using Pattern = uint8_t (*)(int16_t x, int16_t y);

// Bytes shown of a FrameBuffer: what a read-back compares.
constexpr uint16_t SHOWN_BYTES = 32000;

// The colour-bar pattern: border, 16 bars, fine lines, checkerboard and one diagonal.
uint8_t test_pattern(int16_t x, int16_t y);
// 15 minus the colour-bar pattern, so every nibble differs from it.
uint8_t test_pattern_inverse(int16_t x, int16_t y);
// Plot the pattern into the draw target, row by row, left to right.
void pattern_draw(Pattern pattern);
// Compare the 32000 shown bytes of a buffer with the pattern, in memory order.
void pattern_verify(FrameBuffer handle, ReadbackResult* result, Pattern pattern);
// 1 when nothing was wrong; otherwise print the three lines about the first wrong byte
// and return 0.
int verify_report(const char* name, const ReadbackResult* result);
// Plot a 16 by 16 square of one colour with its top-left corner at (x, y).
void square(int16_t x, int16_t y, uint8_t colour);

// ---- Blitter test, sprite demos, scene viewer, drawing benchmark ----------------------

// BLITTEST: every blitter of both sets against a pixel model; 0 pass, 1 failure.
int blitter_test();
// One of the test sprites (ring, chevron, baby, flame, firemen): its art and Sprite.
struct TestSprite {
    const char* const* art;   // the picture's character art
    int rows;
    Sprite sprite;
};
constexpr int TEST_SPRITES = 5;
// Build the test sprites once per run (later calls return 0 at once); 0, or -1.
int test_sprites_build();
// The TEST_SPRITES test sprites in the order above.
const TestSprite* test_sprites();
// A draw or erase blitter: sprite_draw, sprite_erase and their byte-loop twins.
using SpriteOp = void (*)(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite);
// Test hook: BLITTEST runs operation op (0, 1, 3, 4 or 6) with fn; null: the real one.
void blittest_operation_replace(int op, SpriteOp fn);
// A 32 KB buffer from DOS for a tool's own use; 0 when there is none.
FrameBuffer tools_buffer_alloc();
// Test hook: after count more successes, the next tools_buffer_alloc fails (once).
void tools_memory_fail_after(int32_t count);
// Forget the test sprites, the tools' buffers, any injected failure and the records of
// BENCH and SCENE.
void tools_reset();

// A moving 16 x 16 box of the demos; frame picks the baby picture (0..3).
struct Bouncer {
    int16_t x, y, dx, dy, w, h, frame;
};
// BOUNCE: four squares over the demo background, FRAME-checked; the exit code.
int bounce_demo();
// SPRITES (bytewise 1 for SPRITES C): babies, firemen and flames; the exit code.
int sprite_demo(int bytewise);
// Plot the demos' background (bands, grid, diagonals) into handle, the new draw target.
void demo_background(FrameBuffer handle);
// Bytes that differ between the 32 KB buffers a and b; first gets the lowest offset.
uint32_t frame_compare(FrameBuffer a, FrameBuffer b, uint16_t* first);
// One step, turning back at each edge so that it never leaves the screen.
void bouncer_move(Bouncer* b);

// SCENE (title 1: start on the title screen; orig 1: the "original" palette); exit code.
int scene_viewer(int title, int orig);
// Compose and show the play (0) or title (1) screen in palette; 0, or -1 without art.
int scene_show(int title, const struct ScenePalette* palette);
// Write the 32768 bytes of frame to the named file, whole or not at all; 1, or 0 when it
// could not (errno says why, the old file stays as it was).
int scene_dump_save(FrameBuffer frame, const char* name);
// Draw flame i (on) or take it away, drawing again the flames it overlapped.
void flame_set(int i, int on);
// All flames marked off; nothing drawn.
void flames_reset();
// 1 while flame i is drawn.
int flame_is_on(int i);
// 1 when the 16 x 16 boxes of flames i and j overlap.
int flames_overlap(int i, int j);
// Forget the viewer's flames and generator.
void scene_viewer_reset();

// BENCH: times the drawing operations of a frame; 0 done, 1 failure.
int drawing_benchmark();
// Time case i (0..17) of the benchmark: tenths of a microsecond a unit.
uint32_t bench_time(int i);
// Copy count rectangles from src to dst row by row, one memory copy a row.
void rect_list_copy_rowwise(FrameBuffer dst, FrameBuffer src, const struct DirtyRect* list,
                            int count);
// Test hook: BENCH times routine in place of case i's own; null puts the real one back.
void bench_routine_replace(int i, void (*routine)());
// Forget BENCH's results and replaced routines.
void bench_reset();

// SOUNDS (nhtest): the sound driver's edge cases, then its three effects played; 0 pass or
// ended by a key, 1 failure.
int sounds_selftest();
