// The blitters: the fast set (run data, block moves, bank-table row stepping) and the
// byte-loop set it is checked and timed against. Neither allocates nor keeps state.
#include "art/blit.h"

#include <cstring>

#include "platform/pc.h"

namespace {

// The bank-step table beside the fast code: row y to y + 1 within a FrameBuffer.
constexpr uint16_t BANK_STEP[4] = {0x2000, 0x2000, 0x2000, 0xA0A0};
constexpr int BYTE_COLUMNS = 160;
constexpr uint8_t RUN_END = 0xFF;
constexpr uint8_t RUN_MERGE = 0x80;

// For a sprite byte b, the bits of the buffer byte that b's transparent nibbles keep.
constexpr auto KEEP = [] {
    struct Table { uint8_t v[256]; } t{};
    for (int b = 0; b < 256; ++b)
        t.v[b] = static_cast<uint8_t>(((b & 0xF0) ? 0 : 0xF0) | ((b & 0x0F) ? 0 : 0x0F));
    return t;
}();

constexpr uint64_t NIBBLE_LOW_BITS = 0x1111111111111111ull;

// The nibbles of eight sprite bytes that are visible, each as 0xF, the others 0.
inline uint64_t visible_mask(uint64_t s)
{
    uint64_t t = s | (s >> 1);
    t |= t >> 2;
    return (t & NIBBLE_LOW_BITS) * 0xF;
}

// Merge n sprite bytes into the buffer: visible nibbles replace, eight bytes at a time.
inline void merge_draw(uint8_t* d, const uint8_t* s, int n)
{
    for (; n >= 8; n -= 8, d += 8, s += 8) {
        uint64_t sw, dw;
        std::memcpy(&sw, s, 8);
        std::memcpy(&dw, d, 8);
        dw = (dw & ~visible_mask(sw)) | sw;
        std::memcpy(d, &dw, 8);
    }
    for (int i = 0; i < n; ++i)
        d[i] = static_cast<uint8_t>((d[i] & KEEP.v[s[i]]) | s[i]);
}

// Clear the buffer nibbles under n sprite bytes' visible nibbles, eight bytes at a time.
inline void merge_erase(uint8_t* d, const uint8_t* s, int n)
{
    for (; n >= 8; n -= 8, d += 8, s += 8) {
        uint64_t sw, dw;
        std::memcpy(&sw, s, 8);
        std::memcpy(&dw, d, 8);
        dw &= ~visible_mask(sw);
        std::memcpy(d, &dw, 8);
    }
    for (int i = 0; i < n; ++i)
        d[i] = static_cast<uint8_t>(d[i] & KEEP.v[s[i]]);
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
            merge_erase(fb + row, src, w.width);
        else
            merge_draw(fb + row, src, w.width);
        src += stride;
        row = static_cast<uint16_t>(row + BANK_STEP[bank]);
        bank = (bank + 1) & 3;
    }
}

// Draw whole rows from the run data: block moves for opaque runs, merges for the rest.
void runs_draw(uint8_t* fb, const ClipWindow& w, const SpriteVariant& v)
{
    const uint8_t* run = v.runs + runs_start(v, w.top_cut);
    uint16_t row = w.dest;
    unsigned bank = w.bank;
    for (int i = 0; i < w.rows; ++i) {
        uint8_t* d = fb + row;
        for (uint8_t skip = *run++; skip != RUN_END; skip = *run++) {
            d += skip;
            const uint8_t len = *run++;
            const int n = len & 0x7F;
            if (len & RUN_MERGE) {
                for (int k = 0; k < n; ++k)
                    d[k] = static_cast<uint8_t>((d[k] & KEEP.v[run[k]]) | run[k]);
            } else {
                std::memcpy(d, run, static_cast<size_t>(n));
            }
            d += n;
            run += n;
        }
        row = static_cast<uint16_t>(row + BANK_STEP[bank]);
        bank = (bank + 1) & 3;
    }
}

// Restore by looking up each row: extents cut to the window, copied byte by byte.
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
        for (int k = 0; k < b - a; ++k)
            fb[at + k] = bg[at + k];
    }
}

// The variant a position uses, once clip_sprite has accepted it.
inline const SpriteVariant& variant_at(const Sprite* sprite, int16_t x)
{
    return sprite->variant[x & 1];
}

}  // namespace

// Pick the variant for x and work out its visible window; false when nothing is on screen.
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
    const int end = col + stride > BYTE_COLUMNS ? BYTE_COLUMNS - col : stride;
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

// Draw: run data when not cut at the left or right, else the nibble image.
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

// Draw from the nibble image alone (nothing for a runs-only variant).
void sprite_draw_nibble(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite)
{
    ClipWindow w;
    if (target == 0 || !clip_sprite(x, y, sprite, &w))
        return;
    const SpriteVariant& v = variant_at(sprite, x);
    if (!v.runs_only)
        nibble_walk<false>(mem_ptr(target), w, v.stride);
}

// Erase: buffer pixels under visible sprite pixels become colour 0.
void sprite_erase(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite)
{
    ClipWindow w;
    if (target == 0 || !clip_sprite(x, y, sprite, &w))
        return;
    const SpriteVariant& v = variant_at(sprite, x);
    if (!v.runs_only)
        nibble_walk<true>(mem_ptr(target), w, v.stride);
}

// Restore: whole extents by block moves when uncut at the sides, else by row lookup.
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
        restore_lookup(fb, bg, w, v);
        return;
    }
    const uint8_t* ext = v.extents + 2 * w.top_cut;
    uint16_t row = w.dest;
    unsigned bank = w.bank;
    for (int i = 0; i < w.rows; ++i, ext += 2) {
        const uint16_t at = static_cast<uint16_t>(row + ext[0]);
        std::memcpy(fb + at, bg + at, ext[1]);
        row = static_cast<uint16_t>(row + BANK_STEP[bank]);
        bank = (bank + 1) & 3;
    }
}

// Byte-loop draw: every visible byte of the nibble image merged in turn, rows by table.
void sprite_draw_bytewise(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite)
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
            if (b == 0)
                continue;
            if ((b & 0xF0) == 0)
                d[k] = static_cast<uint8_t>((d[k] & 0xF0) | b);
            else if ((b & 0x0F) == 0)
                d[k] = static_cast<uint8_t>((d[k] & 0x0F) | b);
            else
                d[k] = b;
        }
        src += w.skip;
    }
}

// Byte-loop erase: the same walk with the erase rule.
void sprite_erase_bytewise(FrameBuffer target, int16_t x, int16_t y, const Sprite* sprite)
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
            if (b == 0)
                continue;
            if ((b & 0xF0) == 0)
                d[k] &= 0xF0;
            else if ((b & 0x0F) == 0)
                d[k] &= 0x0F;
            else
                d[k] = 0;
        }
        src += w.skip;
    }
}

// Byte-loop restore: each row's extent, cut to the window, copied a byte at a time.
void sprite_restore_bytewise(FrameBuffer target, FrameBuffer background, int16_t x, int16_t y,
                             const Sprite* sprite)
{
    ClipWindow w;
    if (target == 0 || background == 0 || !clip_sprite(x, y, sprite, &w))
        return;
    restore_lookup(mem_ptr(target), mem_ptr(background), w, variant_at(sprite, x));
}
