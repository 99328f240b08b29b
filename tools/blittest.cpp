// BLITTEST: every blitter of both sets against a pixel-by-pixel model, on the screen,
// at both x parities, all four bank alignments and cut at every edge; and the packed
// sprite builder against the character-art one.
#include "tools/blittest.h"

#include <cstring>

#include "art/blit.h"
#include "art/scene.h"
#include "art/sprite.h"
#include "platform/pc.h"
#include "tools/test_sprites.h"
#include "video/layout.h"
#include "video/screen.h"

namespace {

// Runs seven sprite operations on the live screen and compares the full frame with what a slow
// pixel-by-pixel model predicts. blitter_test takes the buffers, builds the test sprites and
// enters graphics mode; object_cases then hands positions to case_run, which starts screen and
// expected frame from the same reference pattern. An operation's index ties together its name, its
// model and its routine, so the three tables must keep the same order. The first failure goes back
// to text mode and passes a nonzero result up to blitter_test, which frees the buffers.
constexpr int OPERATIONS = 7;
// clang-format off
constexpr const char* OPERATION_NAMES[OPERATIONS] = {
    "assembly draw", "assembly erase", "assembly restore", "C draw", "C erase", "C restore",
    "assembly nibble draw",
};
// clang-format on
enum class Model { draw, erase, restore };
// clang-format off
constexpr Model OPERATION_MODELS[OPERATIONS] = {
    Model::draw, Model::erase, Model::restore, Model::draw, Model::erase, Model::restore,
    Model::draw,
};
// clang-format on
// clang-format off
constexpr SpriteOp REAL_OPERATIONS[OPERATIONS] = {
    sprite_draw, sprite_erase, nullptr, sprite_draw_bytewise, sprite_erase_bytewise, nullptr,
    sprite_draw_nibble,
};
// clang-format on

// The blitter test's record: the operations as run and its buffers.
struct BlitTestState {
    // The two restore slots, 2 and 5, stay null because a restore also takes the background buffer
    // and so does not fit SpriteOp; case_run calls those two by name.
    SpriteOp operations[OPERATIONS];  // draw and erase as run; null for the restores
    FrameBuffer reference;
    FrameBuffer expected;
    FrameBuffer background;
    FrameBuffer packed;  // the packed-image buffer, taken on first use
};

BlitTestState state{};

// Value of an art character: 1-9, 10-15 for "A"-"F", else 0.
uint8_t pixel_value(char c)
{
    // The 0 given for other characters means transparent: model_apply skips such pixels.
    if (c >= '1' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}

// Set pixel (x, y) of a buffer to colour c.
void pixel_set(uint8_t* fb, int x, int y, uint8_t c)
{
    // Two pixels share a byte, the even x in the high half: x = 5 is the low half of byte 2 of its
    // row. There is no bounds check, so the caller clips first, and c must be 0 to 15 or it spills
    // into the neighbouring pixel.
    uint8_t& b = fb[row_offset[y] + (x >> 1)];
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | c)
                : static_cast<uint8_t>((b & 0x0F) | (c << 4));
}

// Apply the pixel model of one operation to expected.
void model_apply(Model model, const TestSprite& t, int x, int y)
{
    uint8_t* expected = mem_ptr(state.expected);
    const uint8_t* background = mem_ptr(state.background);
    const int w = t.sprite.width;
    for (int i = 0; i < t.rows; ++i) {
        const int sy = y + i;
        // Rows above or below the screen are skipped before row_offset is indexed with them.
        if (sy < 0 || sy >= SCREEN_H)
            continue;
        // A restore is modelled in whole bytes, from the first to the last opaque pixel of the row
        // with the gaps between them, while draw and erase work on single pixels.
        if (model == Model::restore) {
            int f = -1;
            int e = -1;
            for (int j = 0; j < w; ++j)
                if (pixel_value(t.art[i][j]) > 0) {
                    if (f < 0)
                        f = j;
                    e = j;
                }
            // A row without an opaque pixel restores nothing.
            if (f < 0)
                continue;
            // With x = 2, f = 1 and e = 4 this copies bytes 1 to 3, which is pixels 2 to 7
            // although the opaque span is 3 to 6. The shift rounds down, so pixel -1 gives byte -1
            // and is cut; a division would give byte 0 and touch the screen's first column.
            for (int c = (x + f) >> 1; c <= (x + e) >> 1; ++c)
                if (c >= 0 && c < ROW_BYTES)
                    expected[row_offset[sy] + c] = background[row_offset[sy] + c];
            continue;
        }
        for (int j = 0; j < w; ++j) {
            const uint8_t v = pixel_value(t.art[i][j]);
            const int sx = x + j;
            if (v == 0 || sx < 0 || sx >= SCREEN_W)
                continue;
            // Erase writes colour 0 under the opaque pixels and leaves the rest, just as draw does
            // with its colours.
            pixel_set(expected, sx, sy, model == Model::draw ? v : 0);
        }
    }
}

// Run one operation on the target; 0 when it leaves exactly the modelled bytes.
int case_run(int op, const TestSprite& t, int x, int y)
{
    const FrameBuffer target = screen_handle();
    std::memcpy(mem_ptr(state.expected), mem_ptr(state.reference), FRAME_BYTES);
    model_apply(OPERATION_MODELS[op], t, x, y);
    // The screen is refilled for each case, so a case does not depend on what the previous one
    // left there.
    std::memcpy(mem_ptr(target), mem_ptr(state.reference), FRAME_BYTES);

    const int16_t sx = static_cast<int16_t>(x);
    const int16_t sy = static_cast<int16_t>(y);
    if (op == 2)
        sprite_restore(target, state.background, sx, sy, &t.sprite);
    else if (op == 5)
        sprite_restore_bytewise(target, state.background, sx, sy, &t.sprite);
    else
        state.operations[op](target, sx, sy, &t.sprite);

    const uint8_t* got = mem_ptr(target);
    const uint8_t* want = mem_ptr(state.expected);
    // The whole frame is compared, not just the sprite's area, so a stray write elsewhere also
    // fails the case.
    for (uint32_t i = 0; i < FRAME_BYTES; ++i)
        if (got[i] != want[i]) {
            // The bad byte is copied out before the mode change, since got points into screen
            // memory, which the change can overwrite.
            const uint8_t g = got[i];
            text_mode_restore();
            dos_printf("FATAL: BLITTEST %s of the %dx%d sprite at (%d,%d):\n", OPERATION_NAMES[op],
                       t.sprite.width, t.sprite.height, x, y);
            dos_printf("first bad byte at offset 0x%04X: got %02X, expected %02X.\n",
                       static_cast<unsigned>(i), g, want[i]);
            return -1;
        }
    return 0;
}

// 1 when two Sprites have the same sizes and byte-identical blocks.
bool sprites_match(const Sprite& a, const Sprite& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int v = 0; v < 2; ++v) {
        const SpriteVariant& va = a.variant[v];
        const SpriteVariant& vb = b.variant[v];
        // The sizes must agree before the memcmp, which reads the same number of bytes from both
        // blocks.
        if (va.block_bytes != vb.block_bytes)
            return false;
        if (va.block_bytes && std::memcmp(va.block, vb.block, va.block_bytes) != 0)
            return false;
    }
    return true;
}

// Build the object's picture through sprite_build_packed; 0 when it matches its Sprite.
int packed_check(const TestSprite& t)
{
    // The buffer is taken for the first sprite and reused for the later ones; buffers_free returns
    // it, also after a failure here.
    if (!state.packed) {
        state.packed = tools_buffer_alloc();
        if (!state.packed) {
            text_mode_restore();
            return -1;
        }
    }
    const int w = t.sprite.width;
    const int h = t.rows;
    // An odd width rounds up to a whole byte: 5 pixels take 3 bytes a row.
    const int row_bytes = (w + 1) / 2;
    uint8_t* image = mem_ptr(state.packed);
    // The pixels are ORed in below, so what the previous sprite left has to be cleared first.
    std::memset(image, 0, static_cast<size_t>(row_bytes * h));
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const uint8_t v = pixel_value(t.art[i][j]);
            image[i * row_bytes + j / 2] |= static_cast<uint8_t>((j & 1) ? v : v << 4);
        }
    Sprite local{};
    if (sprite_build_packed(&local, image, w, h) != 0) {
        text_mode_restore();
        dos_printf("FATAL: BLITTEST sprite_build_packed of the %dx%d sprite failed.\n", w, h);
        return -1;
    }
    // The result is kept so that the local sprite can be freed before either way out.
    const bool same = sprites_match(local, t.sprite);
    sprite_free(&local);
    if (!same) {
        text_mode_restore();
        dos_printf("FATAL: BLITTEST sprite_build_packed of the %dx%d sprite differs from\n"
                   "sprite_build().\n",
                   w, h);
        return -1;
    }
    return 0;
}

// Fill the reference and background with their byte patterns.
void patterns_fill()
{
    uint8_t* reference = mem_ptr(state.reference);
    uint8_t* background = mem_ptr(state.background);
    for (uint32_t i = 0; i < FRAME_BYTES; ++i) {
        // The shifted term makes bytes 256 apart differ, which 7 * i alone would not. The
        // background uses other factors so that a restored byte can be told from the reference: at
        // offset 0 the two hold 0x5A and 0xC3.
        reference[i] = static_cast<uint8_t>((7 * i) ^ (i >> 5) ^ 0x5A);
        background[i] = static_cast<uint8_t>((13 * i) ^ (i >> 3) ^ 0xC3);
    }
}

// Return the test's buffers to DOS.
void buffers_free()
{
    for (FrameBuffer* fb : {&state.reference, &state.expected, &state.background, &state.packed}) {
        // The handle is zeroed after this, so a second call sees no stale one and the next run's
        // packed_check takes a new buffer.
        buffer_free(*fb);
        *fb = 0;
    }
}

// Every case of one object: the packed check, the edge positions, the cut positions.
int object_cases(const TestSprite& t, int* count)
{
    // One sprite adds 281 cases when all pass: this check, 24 edge positions and 16 cut positions,
    // each position with the 7 operations.
    if (packed_check(t) != 0)
        return -1;
    ++*count;
    const int w = t.sprite.width;
    const int h = t.sprite.height;
    // Both x parities at both sides: for w = 16 these are 0, 1, 303 and 304, the last one flush
    // with the right edge.
    const int xs[4] = {0, 1, 319 - w, 320 - w};
    // Rows 0 to 3 start the sprite in each of the four interleaved banks; 200 - h puts its last
    // row on the bottom line.
    const int ys[6] = {0, 1, 2, 3, 199 - h, 200 - h};
    for (int x : xs)
        for (int y : ys)
            for (int op = 0; op < OPERATIONS; ++op) {
                if (case_run(op, t, x, y) != 0)
                    return -1;
                ++*count;
            }
    // clang-format off
    const int cuts[16][2] = {
        {-w - 1, 50}, {1 - w, 50}, {-2, 51}, {-1, 50}, {320 - w / 2, 50}, {319, 53},
        {320, 50}, {100, -h}, {100, 1 - h}, {101, -1}, {101, -2}, {100, 200 - h / 2},
        {101, 199}, {100, 200}, {-3, -3}, {321 - w / 2, 201 - h / 2},
    };
    // clang-format on
    for (const auto& cut : cuts)
        for (int op = 0; op < OPERATIONS; ++op) {
            // Some cuts leave a sliver and some leave nothing. For w = 16, x = -15 shows one
            // column, while x = -17 and x = 320 are wholly outside, where the model changes
            // nothing and a single written byte fails.
            if (case_run(op, t, cut[0], cut[1]) != 0)
                return -1;
            ++*count;
        }
    return 0;
}

}  // namespace

void blittest_operation_replace(int op, SpriteOp fn)
{
    // An index out of range or one of a restore is ignored.
    if (op >= 0 && op < OPERATIONS && REAL_OPERATIONS[op])
        state.operations[op] = fn ? fn : REAL_OPERATIONS[op];
}

void blittest_reset()
{
    // The handles are dropped without being freed, which loses nothing between runs because
    // blitter_test frees its buffers on each way out.
    state = BlitTestState{};
    for (int op = 0; op < OPERATIONS; ++op)
        state.operations[op] = REAL_OPERATIONS[op];
}

int blitter_test()
{
    // Filling just the empty slots keeps a routine that blittest_operation_replace put in before
    // the run.
    for (int op = 0; op < OPERATIONS; ++op)
        if (!state.operations[op])
            state.operations[op] = REAL_OPERATIONS[op];
    dos_printf("PCjr Nethop - blitter test\n");
    state.reference = tools_buffer_alloc();
    state.expected = tools_buffer_alloc();
    state.background = tools_buffer_alloc();
    // The test sprites are not built unless the three buffers were obtained; buffers_free then
    // clears up whichever of them exist.
    if (!state.reference || !state.expected || !state.background || test_sprites_build() != 0) {
        buffers_free();
        dos_printf("FATAL: out of memory for the blitter test.\n");
        return 1;
    }
    if (screen_init() != 0) {
        buffers_free();
        return 1;
    }
    patterns_fill();
    int count = 0;
    for (int i = 0; i < TEST_SPRITES; ++i)
        if (object_cases(test_sprites()[i], &count) != 0) {
            // The failing check has already gone back to text mode and printed its message.
            buffers_free();
            return 1;
        }
    text_mode_restore();
    buffers_free();
    dos_printf("BLITTEST PASS: %d cases matched exactly - even, odd, 16x72 and 26x56\n", count);
    dos_printf("sprites on screen in all 4 bank alignments and clipped off every\n");
    dos_printf("edge; draw (runs and nibble), erase and restore, assembly and C.\n");
    return 0;
}
