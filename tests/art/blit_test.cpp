// The blitters of both sets against a pixel-by-pixel model, at every alignment and edge,
// and over random sprites, positions and buffer contents.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "art/blit.h"
#include "art/sprite.h"
#include "art_model.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "video/layout.h"

namespace {

using model::ArtRows;
using model::Picture;

// Runs the blitters on 32768-byte frame buffers in simulated memory and compares the result with
// what the model computes from the same picture. A TestSprite holds both forms of a picture: pic
// for the model, sprite for the blitters. In the Blit fixture, check() loads the start bytes,
// run() performs the operation, expected() replays it on a plain vector, and the two frames must
// be equal. Restores read the fixture's background buffer, so the bytes given to the model must
// already be loaded there. The remaining tests look at the clip window, at which sprite data a
// draw reads, and at missing buffers or empty sprites.
enum Op { DRAW, DRAW_NIBBLE, ERASE, RESTORE, DRAW_BYTEWISE, ERASE_BYTEWISE, RESTORE_BYTEWISE };
constexpr Op ALL_OPS[] = {DRAW,          DRAW_NIBBLE,    ERASE,           RESTORE,
                          DRAW_BYTEWISE, ERASE_BYTEWISE, RESTORE_BYTEWISE};
// Indexed by the Op value, so the order must follow the enum.
const char* const OP_NAMES[] = {
    "sprite_draw",          "sprite_draw_nibble",    "sprite_erase",           "sprite_restore",
    "sprite_draw_bytewise", "sprite_erase_bytewise", "sprite_restore_bytewise"};

// A Sprite built from a picture, freed with the test object.
struct TestSprite {
    Picture pic;
    // Zeroed first, so the destructor never hands sprite_free indeterminate fields, even after a
    // failed build.
    Sprite sprite{};
    explicit TestSprite(Picture p) : pic(std::move(p))
    {
        // The row strings live only until the constructor returns; the sprite must not depend on
        // them later.
        const ArtRows a(model::art_of(pic));
        // A fatal ASSERT cannot be used in a constructor, so the failure is recorded and the test
        // goes on.
        if (sprite_build(&sprite, a.art(), a.count()) != 0)
            ADD_FAILURE() << "could not build a " << pic.w << "x" << pic.h << " sprite";
    }
    // A copy would hold the same block pointers, and both destructors would free them.
    TestSprite(const TestSprite&) = delete;
    TestSprite& operator=(const TestSprite&) = delete;
    ~TestSprite() { sprite_free(&sprite); }
};

// The blitter test's start contents and background.
std::vector<uint8_t> reference_pattern()
{
    std::vector<uint8_t> v(model::FRAME);
    // The shift term keeps the pattern from repeating every 256 bytes: offset 0 holds 0x5A, while
    // offset 256 holds 0x52 (8 ^ 0x5A).
    for (int i = 0; i < model::FRAME; ++i)
        v[i] = static_cast<uint8_t>(((7 * i) ^ (i >> 5) ^ 0x5A) & 0xFF);
    return v;
}

std::vector<uint8_t> background_pattern()
{
    std::vector<uint8_t> v(model::FRAME);
    for (int i = 0; i < model::FRAME; ++i)
        v[i] = static_cast<uint8_t>(((13 * i) ^ (i >> 3) ^ 0xC3) & 0xFF);
    return v;
}

class Blit : public ::testing::Test {
protected:
    FrameBuffer target = 0;
    FrameBuffer background = 0;

    void SetUp() override
    {
        ASSERT_TRUE(machine_boot("pcjr"));
        layout_reset();
        art_memory_reset();
        target = buffer_alloc(nullptr);
        background = buffer_alloc(nullptr);
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_NE(target, 0);
        ASSERT_NE(background, 0);
        load(background, background_pattern());
    }
    void TearDown() override
    {
        buffer_free(background);
        buffer_free(target);
        // Sprites local to a test body are already destroyed when TearDown runs, so nothing may be
        // left. A test that builds a bare Sprite has to free it itself.
        EXPECT_EQ(art_memory_live(), 0);
    }

    static void load(FrameBuffer fb, const std::vector<uint8_t>& bytes)
    {
        // Copies a full frame whatever the vector's size, so bytes must hold at least
        // model::FRAME.
        std::memcpy(mem_ptr(fb), bytes.data(), model::FRAME);
    }
    static std::vector<uint8_t> contents(FrameBuffer fb)
    {
        const uint8_t* p = mem_ptr(fb);
        return std::vector<uint8_t>(p, p + model::FRAME);
    }

    void run(Op op, FrameBuffer to, int16_t x, int16_t y, const Sprite* s)
    {
        switch (op) {
        case DRAW: sprite_draw(to, x, y, s); break;
        case DRAW_NIBBLE: sprite_draw_nibble(to, x, y, s); break;
        case ERASE: sprite_erase(to, x, y, s); break;
        // Restores take their source from the fixture's buffer, not from a parameter; a test with
        // another background must load it there first.
        case RESTORE: sprite_restore(to, background, x, y, s); break;
        case DRAW_BYTEWISE: sprite_draw_bytewise(to, x, y, s); break;
        case ERASE_BYTEWISE: sprite_erase_bytewise(to, x, y, s); break;
        case RESTORE_BYTEWISE: sprite_restore_bytewise(to, background, x, y, s); break;
        }
    }

    static std::vector<uint8_t> expected(Op op, std::vector<uint8_t> fb,
                                         const std::vector<uint8_t>& bg, const Picture& p, int x,
                                         int y)
    {
        // fb arrives by value, so the model paints on its own copy and the caller's start bytes
        // stay reusable. The fast and byte-loop forms share a model call, which means that
        // matching the model also makes them match each other.
        switch (op) {
        case DRAW:
        case DRAW_NIBBLE:
        case DRAW_BYTEWISE: model::draw(fb, p, x, y); break;
        case ERASE:
        case ERASE_BYTEWISE: model::erase(fb, p, x, y); break;
        case RESTORE:
        case RESTORE_BYTEWISE: model::restore(fb, bg, p, x, y); break;
        }
        return fb;
    }

    // One case: start contents, the operation, then all 32768 bytes against the model.
    // Returns false (after reporting the first bad byte) on a difference.
    bool check(Op op, const TestSprite& t, int x, int y, const std::vector<uint8_t>& start,
               const std::vector<uint8_t>& bg)
    {
        load(target, start);
        // The blitter gets 16-bit coordinates and the model gets the ints, so x and y must lie in
        // -32768 to 32767 or the two would work at different places.
        run(op, target, static_cast<int16_t>(x), static_cast<int16_t>(y), &t.sprite);
        const std::vector<uint8_t> want = expected(op, start, bg, t.pic, x, y);
        const std::vector<uint8_t> got = contents(target);
        if (got == want)
            return true;
        size_t i = 0;
        // Needs no bound: the frames have equal size and are known to differ, so the loop stops at
        // the first bad byte.
        while (got[i] == want[i])
            ++i;
        // std::hex comes after the coordinates, which print in decimal, and stays in force for the
        // byte values. The int casts keep those from printing as characters.
        ADD_FAILURE() << OP_NAMES[op] << " of the " << t.pic.w << "x" << t.pic.h << " sprite at ("
                      << x << "," << y << "): first bad byte at offset 0x" << std::hex << i
                      << ": got " << int(got[i]) << ", expected " << int(want[i]);
        return false;
    }
};

Picture opaque(int w, int h, uint8_t c)
{
    Picture p;
    p.w = w;
    p.h = h;
    // c must be 1 to 15: 0 would make the whole picture transparent.
    p.pix.assign(static_cast<size_t>(w * h), c);
    return p;
}

// A picture with empty rows and columns at its edges and inside: extents start late.
Picture hollow(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    Picture p = model::random_picture(rng, w, h, 0.4);
    // Empties the top row and the middle one, for example rows 0 and 8 of a 17-row picture.
    for (int x = 0; x < w; ++x) {
        p.pix[x] = 0;
        p.pix[(h / 2) * w + x] = 0;
    }
    // With pixels 0 and 1 empty, the first byte of a row is empty at both alignments: it holds
    // pixels 0 and 1 at an even x, and only pixel 0 at an odd x. Needs w of at least 2, or the
    // second index would leave the row.
    for (int y = 0; y < h; ++y) {
        p.pix[y * w] = 0;
        p.pix[y * w + 1] = 0;
        p.pix[y * w + w - 1] = 0;
    }
    return p;
}

std::vector<Picture> grid_pictures()
{
    // A braced list is evaluated left to right, so the random pictures draw from the fixed seed in
    // a set order. The sizes mix odd and even widths and run up to the whole screen; the 320-pixel
    // picture needs 161 bytes a row at an odd x, one more than a screen line.
    std::mt19937 rng(1984);
    return {
        model::picture_of(model::ring_art()),
        model::picture_of(model::chevron_art()),
        model::picture_of({"F"}),
        model::picture_of({"3A"}),
        hollow(23, 17, 5),
        hollow(24, 9, 6),
        model::random_picture(rng, 72, 22, 0.3),
        opaque(320, 3, 0xB),
        model::random_picture(rng, 319, 4, 0.2),
        model::random_picture(rng, 5, 200, 0.3),
    };
}

TEST_F(Blit, EveryOperationMatchesThePixelModelAtEveryAlignmentAndEdge)
{
    const std::vector<uint8_t> start = reference_pattern();
    const std::vector<uint8_t> bg = background_pattern();
    int cases = 0;
    for (const Picture& pic : grid_pictures()) {
        const TestSprite t(pic);
        const int w = pic.w, h = pic.h;
        std::vector<std::pair<int, int>> places;
        // x = 0 and 1 give both nibble alignments, and 320 - w ends flush with the right edge. y =
        // 0 to 3 start in each of the four banks.
        for (int x : {0, 1, 319 - w, 320 - w})
            for (int y : {0, 1, 2, 3, 199 - h, 200 - h})
                places.emplace_back(x, y);
        // clang-format off
        const std::vector<std::pair<int, int>> cuts = {
            {-w - 1, 50}, {1 - w, 50}, {-2, 51}, {-1, 50}, {320 - w / 2, 50}, {319, 53},
            {320, 50}, {100, -h}, {101, 1 - h}, {101, -1}, {101, -2}, {100, 200 - h / 2},
            {101, 199}, {100, 200}, {-3, -3}, {321 - w / 2, 201 - h / 2}, {-w, 0},
            {-32768, 0}, {32767, 0}, {0, -32768}, {0, 32767}, {-32768, -32768},
            {-w + 2, 197}, {317, -1}};
        // The cuts include 1 - w, where only the last column shows, and -w, where nothing does. At
        // the 16-bit limits a sum such as 32767 + 16 no longer fits in int16_t, so the clipping
        // has to survive that.
        places.insert(places.end(), cuts.begin(), cuts.end());
        for (auto [x, y] : places)
            for (Op op : ALL_OPS) {
                ++cases;
                // Stops at the first mismatch, since one broken blitter could otherwise report
                // hundreds of times.
                if (!check(op, t, x, y, start, bg))
                    return;
            }
    }
    // Guards against the loops silently shrinking: 10 pictures at 24 + 24 places with 7 operations
    // make 3360 cases.
    EXPECT_GT(cases, 3000);
}

TEST_F(Blit, WhollyOffScreenChangesNothing)
{
    const TestSprite t(model::picture_of(model::ring_art()));
    const int w = t.pic.w, h = t.pic.h;
    const std::vector<uint8_t> start = reference_pattern();
    for (auto [x, y] : std::vector<std::pair<int, int>>{
             {-w, 50}, {-w - 1, 50}, {-1000, 50}, {320, 50}, {321, 50}, {5000, 50},
             {100, -h}, {100, -h - 7}, {100, 200}, {100, 250}, {-w, -h}, {320, 200},
             {-32768, -32768}, {32767, 32767}}) {
        ClipWindow win;
        EXPECT_FALSE(clip_sprite(static_cast<int16_t>(x), static_cast<int16_t>(y), &t.sprite, &win))
            << x << "," << y;
        for (Op op : ALL_OPS) {
            // Reloaded for each operation, so a stray write is blamed on the one that made it.
            load(target, start);
            run(op, target, static_cast<int16_t>(x), static_cast<int16_t>(y), &t.sprite);
            EXPECT_TRUE(contents(target) == start) << OP_NAMES[op] << " at " << x << "," << y;
        }
        // clang-format on
    }
}

TEST_F(Blit, ClipWindowFollowsTheClippingRules)
{
    const TestSprite ring(model::picture_of(model::ring_art()));  // strides 8 and 9, 12 rows
    struct Case {
        int x, y;
        int variant, width, rows, skip, first_row, first_col, top_cut, left_cut;
    };
    // clang-format off
    const Case cases[] = {
        {100, 50, 0, 8, 12, 0, 50, 50, 0, 0},
        {101, 50, 1, 9, 12, 0, 50, 50, 0, 0},
        {-1, 50, 1, 8, 12, 1, 50, 0, 0, 1},       // odd cut: variant byte 1 at column 0
        {-2, 51, 0, 7, 12, 1, 51, 0, 0, 1},
        {-3, -3, 1, 7, 9, 2, 0, 0, 3, 2},
        {303, 197, 1, 9, 3, 0, 197, 151, 0, 0},   // ends exactly at byte column 159
        {304, 188, 0, 8, 12, 0, 188, 152, 0, 0},
        {312, 50, 0, 4, 12, 4, 50, 156, 0, 0},    // right cut
        {313, 50, 1, 4, 12, 5, 50, 156, 0, 0},    // right cut
        {319, 53, 1, 1, 12, 8, 53, 159, 0, 0},
        {101, 199, 1, 9, 1, 0, 199, 50, 0, 0},
        {100, -11, 0, 8, 1, 0, 0, 50, 11, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        ClipWindow w;
        ASSERT_TRUE(
            clip_sprite(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), &ring.sprite, &w))
            << c.x << "," << c.y;
        // The variant is the low bit of x, also for negative x. At x = -3 it is variant 1, whose
        // padded image starts at pixel -4, byte column -2: two of its 9 bytes are cut, leaving
        // width 7 and skip 2, the step to the next row's first visible byte.
        const SpriteVariant& v = ring.sprite.variant[c.variant];
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(w.width, c.width);
        EXPECT_EQ(w.rows, c.rows);
        EXPECT_EQ(w.skip, c.skip);
        EXPECT_EQ(w.first_row, c.first_row);
        EXPECT_EQ(w.first_col, c.first_col);
        EXPECT_EQ(w.top_cut, c.top_cut);
        EXPECT_EQ(w.left_cut, c.left_cut);
        EXPECT_EQ(w.bank, c.first_row % 4);
        EXPECT_EQ(w.dest, (c.first_row % 4) * 0x2000 + (c.first_row / 4) * 160 + c.first_col);
        // For (-3,-3) the source starts 3 * 9 + 2 = 29 bytes into the variant's block.
        EXPECT_EQ(w.src, v.block + c.top_cut * v.stride + c.left_cut);
    }
}

// Overwrites a sprite's nibble images (not its run data) with nothing, so that what
// each operation draws shows which of the two it read.
void blank_nibble_images(Sprite* s)
{
    for (SpriteVariant& v : s->variant)
        std::memset(v.block, 0, static_cast<size_t>(v.stride) * v.rows);
}

TEST_F(Blit, DrawCutOnlyAtTopOrBottomStillUsesTheRunData)
{
    TestSprite t(model::picture_of(model::ring_art()));
    // Only the sprite loses its images; t.pic is untouched, so the model still expects the full
    // ring.
    blank_nibble_images(&t.sprite);
    const std::vector<uint8_t> start = reference_pattern();
    const std::vector<uint8_t> bg = background_pattern();
    for (auto [x, y] :
         std::vector<std::pair<int, int>>{{100, -5}, {101, -1}, {100, 195}, {101, 199}, {40, 60}})
        EXPECT_TRUE(check(DRAW, t, x, y, start, bg)) << x << "," << y;
    // Cut at a side, the draw falls back to the (now empty) nibble image.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 50}, {310, 50}}) {
        load(target, start);
        sprite_draw(target, static_cast<int16_t>(x), static_cast<int16_t>(y), &t.sprite);
        EXPECT_TRUE(contents(target) == start) << x << "," << y;
    }
    // The nibble draw reads the image even when nothing is cut, so the blanked sprite leaves no
    // mark.
    load(target, start);
    sprite_draw_nibble(target, 100, 50, &t.sprite);
    EXPECT_TRUE(contents(target) == start);
}

TEST_F(Blit, EraseThenRestoreBringsBackTheBackgroundUnderTheExtents)
{
    std::mt19937 rng(99);
    const TestSprite t(hollow(23, 17, 11));
    const std::vector<uint8_t> bg = background_pattern();
    for (auto [x, y] : std::vector<std::pair<int, int>>{{50, 50}, {51, 51}, {-3, 190}, {310, -4}}) {
        for (bool fast : {true, false}) {
            const std::vector<uint8_t> start = model::random_bytes(rng, model::FRAME);
            load(target, start);
            const int16_t sx = static_cast<int16_t>(x), sy = static_cast<int16_t>(y);
            if (fast) {
                sprite_erase(target, sx, sy, &t.sprite);
                sprite_restore(target, background, sx, sy, &t.sprite);
            } else {
                sprite_erase_bytewise(target, sx, sy, &t.sprite);
                sprite_restore_bytewise(target, background, sx, sy, &t.sprite);
            }
            std::vector<uint8_t> want = start;
            // The model skips the erase: every erased pixel lies between its row's first and last
            // visible byte, which the restore overwrites. An erase that strayed outside that span
            // would show up as a difference.
            model::restore(want, bg, t.pic, x, y);
            EXPECT_TRUE(contents(target) == want)
                << (fast ? "fast" : "byte loop") << " at " << x << "," << y;
        }
    }
}

TEST_F(Blit, RestoreCopiesTheWholeSpanBetweenVisibleBytes)
{
    const char* art[] = {"1......2", "........", "..3.4..."};
    Sprite s;
    ASSERT_EQ(sprite_build(&s, art, 3), 0);
    std::vector<uint8_t> zero(model::FRAME, 0), ab(model::FRAME, 0xAB);
    for (bool fast : {true, false}) {
        load(target, zero);
        load(background, ab);
        if (fast)
            sprite_restore(target, background, 11, 10, &s);
        else
            sprite_restore_bytewise(target, background, 11, 10, &s);
        const std::vector<uint8_t> got = contents(target);
        std::vector<uint8_t> want = zero;
        for (int c = 5; c <= 9; ++c)  // x 11..18: byte columns 5..9
            want[model::pixel_offset(2 * c, 10)] = 0xAB;
        for (int c = 6; c <= 7; ++c)  // x 13..15: byte columns 6..7
            want[model::pixel_offset(2 * c, 12)] = 0xAB;
        EXPECT_TRUE(got == want) << (fast ? "fast" : "byte loop");
    }
    // A bare Sprite has no destructor to free it, and TearDown expects no live art memory.
    sprite_free(&s);
}

TEST_F(Blit, RunsOnlyVariantIsDrawnFromRunsAndOtherwiseLeftAlone)
{
    const TestSprite full(model::picture_of(model::chevron_art()));
    // The same sprite without its nibble images: blocks start at the extents, borrowed.
    Sprite runs = full.sprite;
    for (SpriteVariant& v : runs.variant) {
        // The extents follow the image in the block, so starting there drops the image; the size
        // shrinks by the same amount, 8 * 9 = 72 bytes for the chevron.
        v.block = v.extents;
        v.block_bytes = static_cast<uint16_t>(v.block_bytes - v.stride * v.rows);
        v.runs_only = 1;
        // The copy shares its blocks with full, which frees them at the end of the test; without
        // this mark they would be freed twice.
        v.borrowed = 1;
    }
    const std::vector<uint8_t> start = reference_pattern();
    const std::vector<uint8_t> bg = background_pattern();

    // Cuts at the top and bottom are allowed here because whole rows can still be drawn from runs.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{100, 50}, {101, -2}, {0, 195}}) {
        load(target, start);
        sprite_draw(target, static_cast<int16_t>(x), static_cast<int16_t>(y), &runs);
        std::vector<uint8_t> want = start;
        model::draw(want, full.pic, x, y);
        EXPECT_TRUE(contents(target) == want) << "uncut draw at " << x << "," << y;

        for (Op op : {RESTORE, RESTORE_BYTEWISE}) {
            load(target, start);
            run(op, target, static_cast<int16_t>(x), static_cast<int16_t>(y), &runs);
            std::vector<uint8_t> r = start;
            model::restore(r, bg, full.pic, x, y);
            EXPECT_TRUE(contents(target) == r) << OP_NAMES[op];
        }
    }
    // These operations work from the nibble image, so without one they must leave the target
    // alone.
    for (Op op : {DRAW_NIBBLE, ERASE, DRAW_BYTEWISE, ERASE_BYTEWISE}) {
        load(target, start);
        run(op, target, 100, 50, &runs);
        EXPECT_TRUE(contents(target) == start) << OP_NAMES[op];
    }
    load(target, start);
    sprite_draw(target, -1, 50, &runs);  // cut at the left: no image to draw from
    EXPECT_TRUE(contents(target) == start);
    sprite_free(&runs);  // borrowed: the real blocks stay with `full`
    EXPECT_NE(full.sprite.variant[0].block, nullptr);
}

TEST_F(Blit, NoTargetAndEmptySpritesDrawNothing)
{
    const TestSprite t(model::picture_of(model::ring_art()));
    // Handle 0 maps to the start of memory, so a blitter that ignored it would write here: pixel
    // (10,10) would land at offset 2 * 8192 + 2 * 160 + 5 = 16709.
    const std::vector<uint8_t> low(mem_ptr(0), mem_ptr(0) + 0x8000 + 160);
    for (Op op : ALL_OPS)
        run(op, 0, 10, 10, &t.sprite);
    sprite_restore(target, 0, 10, 10, &t.sprite);
    sprite_restore_bytewise(target, 0, 10, 10, &t.sprite);
    EXPECT_TRUE(std::vector<uint8_t>(mem_ptr(0), mem_ptr(0) + 0x8000 + 160) == low);

    Sprite empty{};
    const std::vector<uint8_t> start = reference_pattern();
    load(target, start);
    for (Op op : ALL_OPS)
        run(op, target, 10, 10, &empty);
    EXPECT_TRUE(contents(target) == start);
}

// Random sprites, positions (near, across and far beyond every edge) and contents: the
// fast set, the byte-loop set and the model agree byte for byte.
TEST_F(Blit, RandomSpritesPositionsAndContentsAgreeAcrossBothSetsAndTheModel)
{
    // The fixed seed repeats the same sequence on each run with the same standard library, so a
    // reported iteration number can be found again.
    std::mt19937 rng(20260101);
    std::uniform_int_distribution<int> small_w(1, 40), small_h(1, 30), big_w(1, 320), big_h(1, 200),
        coin(0, 9), far(-32768, 32767);
    for (int iter = 0; iter < 1500; ++iter) {
        const bool big = coin(rng) == 0;
        const int w = big ? big_w(rng) : small_w(rng);
        // About one sprite in ten is big: up to 320 pixels wide, but only 1 to 60 rows high.
        const int h = big ? big_h(rng) % 60 + 1 : small_h(rng);
        // Anything from almost solid to almost empty, which varies how the rows break into runs.
        const double holes = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        const TestSprite t(model::random_picture(rng, w, h, holes));
        int x, y;
        // Values 0 to 4 each pick one special placement; the other five share the default, so
        // about half the sprites land anywhere on or around the screen.
        switch (coin(rng)) {
        case 0:
            x = far(rng);
            y = far(rng);
            break;
        case 1:
            // Spans the left edge, from two pixels beyond fully hidden to two pixels inside; the
            // next three cases do the same for the right, top and bottom edges.
            x = std::uniform_int_distribution<int>(-w - 2, 2)(rng);
            y = std::uniform_int_distribution<int>(-h - 2, 202)(rng);
            break;
        case 2:
            x = std::uniform_int_distribution<int>(318 - w, 322)(rng);
            y = std::uniform_int_distribution<int>(-h - 2, 202)(rng);
            break;
        case 3:
            x = std::uniform_int_distribution<int>(-w - 2, 322)(rng);
            y = std::uniform_int_distribution<int>(-h - 2, 2)(rng);
            break;
        case 4:
            x = std::uniform_int_distribution<int>(-w - 2, 322)(rng);
            y = std::uniform_int_distribution<int>(198 - h, 202)(rng);
            break;
        default:
            x = std::uniform_int_distribution<int>(-w - 40, 360)(rng);
            y = std::uniform_int_distribution<int>(-h - 40, 240)(rng);
            break;
        }
        const std::vector<uint8_t> start = model::random_bytes(rng, model::FRAME);
        const std::vector<uint8_t> bg = model::random_bytes(rng, model::FRAME);
        // Must come before the checks: the restores read this buffer, while the model reads bg.
        load(background, bg);
        for (Op op : ALL_OPS)
            if (!check(op, t, x, y, start, bg)) {
                ADD_FAILURE() << "iteration " << iter << ", holes " << holes;
                return;
            }
    }
}

}  // namespace
