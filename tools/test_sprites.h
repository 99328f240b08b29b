// The test sprites that BLITTEST, BENCH and SPRITES draw (a ring, a chevron and the
// game's baby, flame and firemen), and the tools' own 32 KB buffers from DOS.
#pragma once

#include <cstdint>

#include "art/sprite.h"
#include "video/layout.h"

// One of the test sprites (ring, chevron, baby, flame, firemen): its art and Sprite.
struct TestSprite {
    const char* const* art;  // the picture's character art
    int rows;
    Sprite sprite;
};
constexpr int TEST_SPRITES = 5;
// Build the test sprites once per run (later calls return 0 at once); 0, or -1.
int test_sprites_build();
// The TEST_SPRITES test sprites in the order above.
const TestSprite* test_sprites();
// A 32 KB buffer from DOS for a tool's own use; 0 when there is none.
FrameBuffer tools_buffer_alloc();
// Test hook: after count more successes, the next tools_buffer_alloc fails (once).
void tools_memory_fail_after(int32_t count);
// Free the test sprites and disarm an injected failure, as at program start.
void test_sprites_reset();
