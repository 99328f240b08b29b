// The test sprites and the tools' own 32 KB buffers.
#include "tools/test_sprites.h"

#include "art/scene.h"
#include "video/layout.h"

namespace {

// A ring, 16 x 12: rows 6 to 11 repeat rows 5 to 0.
constexpr const char* RING_ART[12] = {
    "......F77F......", "....FF7777FF....", "...F77AAAA77F...", "..F7AA9..9AA7F..",
    ".F7A9......9A7F.", "F7A9...CC...9A7F", "F7A9...CC...9A7F", ".F7A9......9A7F.",
    "..F7AA9..9AA7F..", "...F77AAAA77F...", "....FF7777FF....", "......F77F......",
};
// A chevron, 15 x 9: rows 5 to 8 repeat rows 3 to 0.
// clang-format off
constexpr const char* CHEVRON_ART[9] = {
    "E.............E", ".E3.........3E.", "..E3...4...3E..", "...E3.444.3E...",
    "....E44444E....", "...E3.444.3E...", "..E3...4...3E..", ".E3.........3E.",
    "E.............E",
};
// clang-format on

// The test sprites and the buffers' injected failure, one record.
struct TestSpriteState {
    TestSprite objects[TEST_SPRITES];
    bool built;
    int32_t memory_fail_after;  // a test's injected failure of tools_buffer_alloc
};

TestSpriteState sprites = {{}, false, -1};

}  // namespace

FrameBuffer tools_buffer_alloc()
{
    if (sprites.memory_fail_after == 0) {
        sprites.memory_fail_after = -1;
        return 0;
    }
    if (sprites.memory_fail_after > 0)
        --sprites.memory_fail_after;
    return buffer_alloc();
}

void tools_memory_fail_after(int32_t count)
{
    sprites.memory_fail_after = count;
}

int test_sprites_build()
{
    if (sprites.built)
        return 0;
    if (artset_build_art(&palette_pcjr) != 0)
        return -1;
    const ArtSet* art = artset();
    TestSprite* o = sprites.objects;
    o[0].art = RING_ART;
    o[0].rows = 12;
    o[1].art = CHEVRON_ART;
    o[1].rows = 9;
    o[2].art = art->baby_frames[0];
    o[2].rows = BABY_SIZE;
    o[3].art = art->flame;
    o[3].rows = FLAME_SIZE;
    o[4].art = art->firemen;
    o[4].rows = FIREMEN_H;
    for (TestSprite& t : sprites.objects) {
        sprite_free(&t.sprite);
        if (sprite_build(&t.sprite, t.art, t.rows) != 0)
            return -1;
    }
    sprites.built = true;
    return 0;
}

const TestSprite* test_sprites()
{
    return sprites.objects;
}

void test_sprites_reset()
{
    for (TestSprite& t : sprites.objects)
        sprite_free(&t.sprite);
    sprites = TestSpriteState{};
    sprites.memory_fail_after = -1;
}
