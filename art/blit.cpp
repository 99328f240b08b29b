// The blitters: the fast set (run data, block moves, bank-table row stepping) and the
// byte-loop set it is checked and timed against. Neither allocates nor keeps state.
#include "art/blit.h"

#include <cstring>

#include "platform/pc.h"

namespace {

constexpr uint8_t RUN_END = 0xFF;
constexpr uint8_t RUN_MERGE = 0x80;

// The nibbles of a word of sprite bytes that are visible, each as 0xF, the others 0.
template <typename W>
inline W visible_mask(W s)
{
    constexpr W low_bits = static_cast<W>(0x1111111111111111ull);
    W t = static_cast<W>(s | (s >> 1));
    t = static_cast<W>(t | (t >> 2));
    return static_cast<W>((t & low_bits) * 0xF);
}

// A word of bytes from any address (frame buffers and run data are not aligned).
template <typename W>
inline W load(const uint8_t* p)
{
    W v;
    std::memcpy(&v, p, sizeof(W));
    return v;
}

// A word of bytes to any address.
template <typename W>
inline void store(uint8_t* p, W v)
{
    std::memcpy(p, &v, sizeof(W));
}

// The draw rule on a word of bytes: the sprite's visible nibbles replace the buffer's.
struct DrawOp {
    template <typename W>
    static W apply(W d, W s)
    {
        return static_cast<W>((d & static_cast<W>(~visible_mask(s))) | s);
    }
};

// The erase rule on a word of bytes: buffer nibbles under visible ones become 0.
struct EraseOp {
    template <typename W>
    static W apply(W d, W s)
    {
        return static_cast<W>(d & static_cast<W>(~visible_mask(s)));
    }
};

// A plain move of a word of bytes.
struct MoveOp {
    template <typename W>
    static W apply(W, W s)
    {
        return s;
    }
};

// One word of an operation: load both, combine, store.
template <typename Op, typename W>
inline void word_apply(uint8_t* d, const uint8_t* s)
{
    store<W>(d, Op::template apply<W>(load<W>(d), load<W>(s)));
}

// Apply an operation to n bytes in words. Every operation here gives the same result
// when applied twice to a byte, so the last word may overlap the one before it: short
// runs take one or two words and no byte loop. The overlapping word is computed before
// the other is stored, so no load waits on a store it partly overlaps.
template <typename Op>
inline void span_apply(uint8_t* d, const uint8_t* s, int n)
{
    if (n >= 8) {
        const uint64_t last = Op::apply(load<uint64_t>(d + n - 8), load<uint64_t>(s + n - 8));
        for (int k = 0; k + 8 < n; k += 8)
            word_apply<Op, uint64_t>(d + k, s + k);
        store<uint64_t>(d + n - 8, last);
    } else if (n >= 4) {
        const uint32_t first = Op::apply(load<uint32_t>(d), load<uint32_t>(s));
        const uint32_t last = Op::apply(load<uint32_t>(d + n - 4), load<uint32_t>(s + n - 4));
        store<uint32_t>(d, first);
        store<uint32_t>(d + n - 4, last);
    } else if (n >= 2) {
        const uint16_t first = Op::apply(load<uint16_t>(d), load<uint16_t>(s));
        const uint16_t last = Op::apply(load<uint16_t>(d + n - 2), load<uint16_t>(s + n - 2));
        store<uint16_t>(d, first);
        store<uint16_t>(d + n - 2, last);
    } else if (n == 1) {
        word_apply<Op, uint8_t>(d, s);
    }
}

// Where a row's run data begins within the runs (a little-endian word a row).
inline uint16_t runs_start(const SpriteVariant& v, int row)
{
    return static_cast<uint16_t>(v.row_offsets[2 * row] | (v.row_offsets[2 * row + 1] << 8));
}

// The fast nibble-image walk shared by the clipped draw, the nibble draw and the erase.
template <bool ERASE>
void nibble_walk(uint8_t* fb, const ClipWindow& w, int stride)
{
    const uint8_t* src = w.src;
    uint16_t row = w.dest;
    unsigned bank = w.bank;
    for (int i = 0; i < w.rows; ++i) {
        if (ERASE)
            span_apply<EraseOp>(fb + row, src, w.width);
        else
            span_apply<DrawOp>(fb + row, src, w.width);
        src += stride;
        row = static_cast<uint16_t>(row + row_step[bank]);
        bank = (bank + 1) & 3;
    }
}

// One run of n bytes: an opaque run moved as it is, a run of half-visible bytes merged.
template <bool MERGE>
inline void run_put(uint8_t* d, const uint8_t* data, int n)
{
    if (MERGE)
        span_apply<DrawOp>(d, data, n);
    else
        span_apply<MoveOp>(d, data, n);
}

// Draw whole rows from the run data: block moves for opaque runs, merges for the rest.
// The length byte picks straight-line code for the short runs that sprites are made of
// (one jump a run instead of a test per size), and the general walk for longer ones.
void runs_draw(uint8_t* fb, const ClipWindow& w, const SpriteVariant& v)
{
    const uint8_t* run = v.runs + runs_start(v, w.top_cut);
    uint16_t row = w.dest;
    unsigned bank = w.bank;
    for (int i = 0; i < w.rows; ++i) {
        uint8_t* d = fb + row;
        for (uint8_t skip = run[0]; skip != RUN_END; skip = run[0]) {
            d += skip;
            const uint8_t len = run[1];
            // clang-format off
            switch (len) {
#define NETHOP_RUN_CASE(n)                                                                   \
    case n: run_put<false>(d, run + 2, n); d += n; run += n + 2; break;                     \
    case RUN_MERGE | n: run_put<true>(d, run + 2, n); d += n; run += n + 2; break;
                NETHOP_RUN_CASE(1) NETHOP_RUN_CASE(2) NETHOP_RUN_CASE(3) NETHOP_RUN_CASE(4)
                NETHOP_RUN_CASE(5) NETHOP_RUN_CASE(6) NETHOP_RUN_CASE(7) NETHOP_RUN_CASE(8)
                NETHOP_RUN_CASE(9) NETHOP_RUN_CASE(10) NETHOP_RUN_CASE(11) NETHOP_RUN_CASE(12)
                NETHOP_RUN_CASE(13) NETHOP_RUN_CASE(14) NETHOP_RUN_CASE(15) NETHOP_RUN_CASE(16)
#undef NETHOP_RUN_CASE
            default: {
                const int n = len & 0x7F;
                if (len & RUN_MERGE)
                    run_put<true>(d, run + 2, n);
                else
                    run_put<false>(d, run + 2, n);
                d += n;
                run += n + 2;
            }
            }
            // clang-format on
        }
        ++run;  // the end byte; the next row's runs follow
        row = static_cast<uint16_t>(row + row_step[bank]);
        bank = (bank + 1) & 3;
    }
}

// Restore by looking up each row: extents cut to the window, then copied byte by byte
// (the byte-loop set) or as block moves (the fast set's cut case).
template <bool BLOCK>
void restore_lookup(uint8_t* fb, const uint8_t* bg, const ClipWindow& w, const SpriteVariant& v)
{
    for (int i = 0; i < w.rows; ++i) {
        const uint8_t* ext = v.extents + 2 * (w.top_cut + i);
        const int start = ext[0];
        const int a = start > w.left_cut ? start : w.left_cut;
        const int end = start + ext[1];
        const int b = end < w.left_cut + w.width ? end : w.left_cut + w.width;
        if (a >= b)
            continue;
        const uint16_t at =
            static_cast<uint16_t>(row_offset[w.first_row + i] + w.first_col + (a - w.left_cut));
        if (BLOCK) {
            span_apply<MoveOp>(fb + at, bg + at, b - a);
        } else {
            for (int k = 0; k < b - a; ++k)
                fb[at + k] = bg[at + k];
        }
    }
}

// The variant a position uses, once clip_sprite has accepted it.
inline const SpriteVariant& variant_at(const Sprite* sprite, int16_t x)
{
    return sprite->variant[x & 1];
}

}  // namespace

bool clip_sprite(int16_t x, int16_t y, const Sprite* sprite, ClipWindow* window)
{
    const int p = x & 1;
    const SpriteVariant& v = sprite->variant[p];
    if (!v.block)
        return false;
    const int stride = v.stride;
    const int rows = v.rows;
    const int col = (x - p) / 2;
    const int left_cut = col < 0 ? -col : 0;
    const int end = col + stride > ROW_BYTES ? ROW_BYTES - col : stride;
    const int top_cut = y < 0 ? -y : 0;
    const int last = y + rows > SCREEN_H ? SCREEN_H - y : rows;
    if (left_cut >= end || top_cut >= last)
        return false;
    const int width = end - left_cut;
    const int first_row = y + top_cut;
    const int first_col = col + left_cut;
    window->width = static_cast<uint16_t>(width);
    window->rows = static_cast<uint16_t>(last - top_cut);
    window->skip = static_cast<uint16_t>(stride - width);
    window->first_row = static_cast<uint16_t>(first_row);
    window->first_col = static_cast<uint16_t>(first_col);
    window->dest = static_cast<uint16_t>(row_offset[first_row] + first_col);
    window->bank = static_cast<uint16_t>(first_row & 3);
    window->top_cut = static_cast<uint16_t>(top_cut);
    window->left_cut = static_cast<uint16_t>(left_cut);
    window->src = v.runs_only ? nullptr : v.block + top_cut * stride + left_cut;
    return true;
}

void sprite_draw(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite)
{
    ClipWindow w;
    if (target == 0 || !clip_sprite(x, y, sprite, &w))
        return;
    const SpriteVariant& v = variant_at(sprite, x);
    uint8_t* fb = mem_ptr(target);
    if (w.skip == 0)
        runs_draw(fb, w, v);
    else if (!v.runs_only)
        nibble_walk<false>(fb, w, v.stride);
}

void sprite_draw_nibble(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite)
{
    ClipWindow w;
    if (target == 0 || !clip_sprite(x, y, sprite, &w))
        return;
    const SpriteVariant& v = variant_at(sprite, x);
    if (!v.runs_only)
        nibble_walk<false>(mem_ptr(target), w, v.stride);
}

void sprite_erase(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite)
{
    ClipWindow w;
    if (target == 0 || !clip_sprite(x, y, sprite, &w))
        return;
    const SpriteVariant& v = variant_at(sprite, x);
    if (!v.runs_only)
        nibble_walk<true>(mem_ptr(target), w, v.stride);
}

// Whole extents by block moves when uncut at the sides, else by row lookup.
void sprite_restore(FrameBuffer target, FrameBuffer background, int16_t x, int16_t y,
                    const Sprite* sprite)
{
    ClipWindow w;
    if (target == 0 || background == 0 || !clip_sprite(x, y, sprite, &w))
        return;
    const SpriteVariant& v = variant_at(sprite, x);
    uint8_t* fb = mem_ptr(target);
    const uint8_t* bg = mem_ptr(background);
    if (w.skip != 0) {
        restore_lookup<true>(fb, bg, w, v);
        return;
    }
    const uint8_t* ext = v.extents + 2 * w.top_cut;
    uint16_t row = w.dest;
    unsigned bank = w.bank;
    for (int i = 0; i < w.rows; ++i, ext += 2) {
        const uint16_t at = static_cast<uint16_t>(row + ext[0]);
        span_apply<MoveOp>(fb + at, bg + at, ext[1]);
        row = static_cast<uint16_t>(row + row_step[bank]);
        bank = (bank + 1) & 3;
    }
}

namespace {

// The byte-loop draw rule: a sprite byte's visible nibbles replace the buffer's.
struct DrawByte {
    static uint8_t apply(uint8_t d, uint8_t b)
    {
        if ((b & 0xF0) == 0)
            return static_cast<uint8_t>((d & 0xF0) | b);
        if ((b & 0x0F) == 0)
            return static_cast<uint8_t>((d & 0x0F) | b);
        return b;
    }
};

// The byte-loop erase rule: buffer nibbles under visible ones become 0.
struct EraseByte {
    static uint8_t apply(uint8_t d, uint8_t b)
    {
        if ((b & 0xF0) == 0)
            return static_cast<uint8_t>(d & 0xF0);
        if ((b & 0x0F) == 0)
            return static_cast<uint8_t>(d & 0x0F);
        return 0;
    }
};

// The byte-loop walk: every nonzero byte of the nibble image, rows by table, through Rule.
template <typename Rule>
void bytewise_apply(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite)
{
    ClipWindow w;
    if (target == 0 || !clip_sprite(x, y, sprite, &w) || variant_at(sprite, x).runs_only)
        return;
    uint8_t* fb = mem_ptr(target);
    const uint8_t* src = w.src;
    for (int i = 0; i < w.rows; ++i) {
        uint8_t* d = fb + static_cast<uint16_t>(row_offset[w.first_row + i] + w.first_col);
        for (int k = 0; k < w.width; ++k) {
            const uint8_t b = *src++;
            if (b != 0)
                d[k] = Rule::apply(d[k], b);
        }
        src += w.skip;
    }
}

}  // namespace

void sprite_draw_bytewise(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite)
{
    bytewise_apply<DrawByte>(target, x, y, sprite);
}

void sprite_erase_bytewise(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite)
{
    bytewise_apply<EraseByte>(target, x, y, sprite);
}

void sprite_restore_bytewise(FrameBuffer target, FrameBuffer background, int16_t x, int16_t y,
                             const Sprite* sprite)
{
    ClipWindow w;
    if (target == 0 || background == 0 || !clip_sprite(x, y, sprite, &w))
        return;
    restore_lookup<false>(mem_ptr(target), mem_ptr(background), w, variant_at(sprite, x));
}
