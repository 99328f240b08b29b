// BLITTEST: the whole run with the real blitters, a blitter broken on purpose, and each
// way the test can run out of memory.
#include <cstring>

#include "art/blit.h"
#include "tools_fixture.h"

namespace {

const std::string HEAD = "PCjr Nethop - blitter test\n";
const std::string PASS = "BLITTEST PASS: 1405 cases matched exactly - even, odd, 16x72 and 26x56\n"
                         "sprites on screen in all 4 bank alignments and clipped off every\n"
                         "edge; draw (runs and nibble), erase and restore, assembly and C.\n";
const std::string NO_MEMORY = HEAD + "FATAL: out of memory for the blitter test.\n";

void draw_nothing(FrameBuffer, int16_t, int16_t, const Sprite*) {}

// Draws right everywhere but at odd x, where it leaves the last visible row out.
void draw_wrong_at_odd_x(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite)
{
    if ((x & 1) == 0) {
        sprite_draw(target, x, y, sprite);
        return;
    }
    Sprite shorter = *sprite;
    shorter.height = static_cast<int16_t>(sprite->height - 1);
    shorter.variant[1].rows = static_cast<uint16_t>(sprite->variant[1].rows - 1);
    sprite_draw_bytewise(target, x, y, &shorter);
}

}  // namespace

TEST_F(ToolsArtTest, BlittestPassesAll1405CasesAndEndsInTextMode)
{
    EXPECT_EQ(run(blitter_test), 0);
    EXPECT_EQ(console_take(), HEAD + PASS);
    EXPECT_TRUE(in_text_mode());
    // The test sprites stay built for the rest of the run.
    EXPECT_EQ(test_sprites_build(), 0);
    EXPECT_EQ(sprite_bytes(&test_sprites()[0].sprite), 592u) << "ring";
    EXPECT_EQ(sprite_bytes(&test_sprites()[1].sprite), 394u) << "chevron";
    EXPECT_EQ(sprite_bytes(&test_sprites()[2].sprite), 656u) << "baby";
    EXPECT_EQ(sprite_bytes(&test_sprites()[3].sprite), 781u) << "flame";
    EXPECT_EQ(sprite_bytes(&test_sprites()[4].sprite), 2700u) << "firemen";
}

TEST_F(ToolsArtTest, ABrokenBlitterStopsTheTestAtItsFirstBadByte)
{
    // The ring at (0, 0): its row 0 "......F77F" puts F and 7 into byte 3, where the
    // reference holds (7 * 3) ^ 0x5A = 0x4F.
    struct Case {
        int op;
        SpriteOp broken;
        const char* report;
    };
    const Case cases[] = {
        {0, draw_nothing,
         "FATAL: BLITTEST assembly draw of the 16x12 sprite at (0,0):\n"
         "first bad byte at offset 0x0003: got 4F, expected F7.\n"},
        {4, draw_nothing,
         "FATAL: BLITTEST C erase of the 16x12 sprite at (0,0):\n"
         "first bad byte at offset 0x0003: got 4F, expected 00.\n"},
        {6, draw_wrong_at_odd_x, nullptr},
    };
    for (const Case& c : cases) {
        boot("pcjr");
        blittest_operation_replace(c.op, c.broken);
        EXPECT_EQ(run(blitter_test), 1) << "operation " << c.op;
        const std::string out = console_take();
        if (c.report) {
            EXPECT_EQ(out, HEAD + c.report);
        } else {
            // Row 11 of the ring drawn at (1, 0) is screen row 11: bank 3, offset 0x6000
            // + 2 * 160; its first visible pixel "F" lands in byte 3's low nibble.
            const std::string first =
                HEAD + "FATAL: BLITTEST assembly nibble draw of the 16x12 sprite at (1,0):\n";
            EXPECT_EQ(out.substr(0, first.size()), first);
            EXPECT_NE(out.find("first bad byte at offset 0x6143:"), std::string::npos) << out;
        }
        EXPECT_EQ(out.find("PASS"), std::string::npos);
        EXPECT_TRUE(in_text_mode());
        blittest_operation_replace(c.op, nullptr);
    }
}

TEST_F(ToolsArtTest, BlittestReportsEachBufferItCannotGet)
{
    for (int n = 0; n < 3; ++n) {
        boot("pcjr");
        tools_memory_fail_after(n);
        EXPECT_EQ(run(blitter_test), 1) << "buffer " << n;
        EXPECT_EQ(console_take(), NO_MEMORY) << "buffer " << n;
        EXPECT_TRUE(in_text_mode());
    }
    // The packed-image buffer comes last, at the first packed check: no message.
    boot("pcjr");
    tools_memory_fail_after(3);
    EXPECT_EQ(run(blitter_test), 1);
    EXPECT_EQ(console_take(), HEAD);
    EXPECT_TRUE(in_text_mode()) << "the display goes back to text mode all the same";
}

TEST_F(ToolsArtTest, BlittestReportsTestSpritesItCannotBuild)
{
    // Every allocation of the test sprites' build in turn, then the first one after it:
    // the packed build of the ring.
    bool packed_failure_seen = false;
    for (int32_t n = 0; n < 400 && !packed_failure_seen; ++n) {
        boot("pcjr");
        art_memory_fail_after(n);
        EXPECT_EQ(run(blitter_test), 1) << "allocation " << n;
        const std::string out = console_take();
        if (out == NO_MEMORY)
            continue;
        EXPECT_EQ(out, HEAD + "FATAL: BLITTEST sprite_build_packed of the 16x12 sprite failed.\n")
            << "allocation " << n;
        EXPECT_GT(n, 100) << "the test sprites need well over a hundred allocations";
        EXPECT_TRUE(in_text_mode());
        packed_failure_seen = true;
    }
    EXPECT_TRUE(packed_failure_seen);
}

TEST_F(ToolsArtTest, TestSpritesAreBuiltOncePerRun)
{
    ASSERT_EQ(test_sprites_build(), 0);
    const uint8_t* block = test_sprites()[4].sprite.variant[0].block;
    const int32_t live = art_memory_live();
    art_memory_fail_after(0);
    EXPECT_EQ(test_sprites_build(), 0) << "a second call builds nothing";
    EXPECT_EQ(test_sprites()[4].sprite.variant[0].block, block);
    EXPECT_EQ(art_memory_live(), live);
    EXPECT_EQ(test_sprites()[0].sprite.width, 16);
    EXPECT_EQ(test_sprites()[0].rows, 12);
    EXPECT_EQ(test_sprites()[1].sprite.width, 15);
    EXPECT_EQ(test_sprites()[1].rows, 9);
    EXPECT_EQ(std::string(test_sprites()[1].art[4]), "....E44444E....");
    EXPECT_EQ(std::string(test_sprites()[0].art[11]), "......F77F......");
}
