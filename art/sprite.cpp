// Character art operations and the Sprite builder (from character art or a packed image).
#include "art/sprite.h"

#include <cstdlib>
#include <cstring>

namespace {

// The art module's allocator state: what is live, and the failure a test may arm.
struct ArtMemory {
    int32_t live = 0;
    int32_t count = 0;
    int32_t fail_after = -1;
};

ArtMemory memory;

constexpr int SPRITE_MAX_W = 320;
constexpr int SPRITE_MAX_H = 200;
constexpr uint8_t RUN_END = 0xFF;
constexpr uint8_t RUN_MERGE = 0x80;
constexpr int RUN_MAX = 127;
constexpr int TURN_SIZE = 16;

// Every allocation of sprites and arts goes through here, so a test can make any one fail.
void* mem_get(size_t bytes)
{
    ++memory.count;
    if (memory.fail_after == 0) {
        memory.fail_after = -1;
        return nullptr;
    }
    if (memory.fail_after > 0)
        --memory.fail_after;
    void* p = std::malloc(bytes ? bytes : 1);
    if (p)
        ++memory.live;
    return p;
}

// Release what mem_get gave; nothing for null.
void mem_put(void* p)
{
    if (!p)
        return;
    std::free(p);
    --memory.live;
}

// 0 both pixels transparent, 1 exactly one visible, 2 both visible.
int byte_class(uint8_t b)
{
    if (b == 0)
        return 0;
    return ((b & 0xF0) && (b & 0x0F)) ? 2 : 1;
}

// Encode one row of stride bytes as runs; with out null only count. Returns the size.
uint32_t row_encode(const uint8_t* row, int stride, uint8_t* out)
{
    uint32_t size = 0;
    int p = 0;
    for (;;) {
        int skip = 0;
        while (p < stride && row[p] == 0) {
            ++skip;
            ++p;
        }
        if (p == stride) {
            if (out)
                out[size] = RUN_END;
            return size + 1;
        }
        const int c = byte_class(row[p]);
        int n = 1;
        while (p + n < stride && n < RUN_MAX && byte_class(row[p + n]) == c)
            ++n;
        if (out) {
            out[size] = static_cast<uint8_t>(skip);
            out[size + 1] = static_cast<uint8_t>(n | (c == 1 ? RUN_MERGE : 0));
            std::memcpy(out + size + 2, row + p, static_cast<size_t>(n));
        }
        size += 2 + static_cast<uint32_t>(n);
        p += n;
    }
}

// First non-zero byte of a row and the count up to its last non-zero byte; 0, 0 when none.
void row_extent(const uint8_t* row, int stride, uint8_t* extent)
{
    int first = 0;
    while (first < stride && row[first] == 0)
        ++first;
    if (first == stride) {
        extent[0] = 0;
        extent[1] = 0;
        return;
    }
    int last = stride - 1;
    while (row[last] == 0)
        --last;
    extent[0] = static_cast<uint8_t>(first);
    extent[1] = static_cast<uint8_t>(last - first + 1);
}

// Shifted nibble image of one variant: a CharArt's pixels, byte k from x = 2k - shift.
void image_from_art(uint8_t* image, const char* const* art, int width, int rows, int shift,
                    int stride)
{
    for (int r = 0; r < rows; ++r) {
        const char* src = art[r];
        uint8_t* dst = image + r * stride;
        for (int k = 0; k < stride; ++k) {
            const int x = 2 * k - shift;
            const int hi = (x >= 0 && x < width) ? art_pixel(src[x]) : 0;
            const int lo = (x + 1 >= 0 && x + 1 < width) ? art_pixel(src[x + 1]) : 0;
            dst[k] = static_cast<uint8_t>((hi << 4) | lo);
        }
    }
}

// Shifted nibble image of one variant from a packed image, row by row without pixels.
void image_from_packed(uint8_t* image, const uint8_t* packed, int width, int rows, int shift,
                       int stride)
{
    const int in_bytes = (width + 1) / 2;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* src = packed + r * in_bytes;
        uint8_t* dst = image + r * stride;
        if (shift == 0) {
            std::memcpy(dst, src, static_cast<size_t>(in_bytes));
            if (width & 1)
                dst[in_bytes - 1] &= 0xF0;
            continue;
        }
        uint8_t carry = 0;
        for (int k = 0; k < in_bytes; ++k) {
            dst[k] = static_cast<uint8_t>((carry << 4) | (src[k] >> 4));
            carry = src[k] & 0x0F;
        }
        // An odd width's last low nibble lies beyond the picture and is dropped.
        if (!(width & 1))
            dst[in_bytes] = static_cast<uint8_t>(carry << 4);
    }
}

// Where a variant's pixels come from: exactly one of art and packed is set.
struct PixelSource {
    const char* const* art;
    const uint8_t* packed;
    int width;
    int height;
};

// Build one variant (shift 0 or 1) into v; 0 on success, -1 with v holding no block.
int variant_build(SpriteVariant* v, const PixelSource& src, int shift)
{
    const int stride = (src.width + shift + 1) / 2;
    const int rows = src.height;
    *v = SpriteVariant{};
    v->stride = static_cast<uint16_t>(stride);
    v->rows = static_cast<uint16_t>(rows);

    const uint32_t image_bytes = static_cast<uint32_t>(stride) * static_cast<uint32_t>(rows);
    uint8_t* image = static_cast<uint8_t*>(mem_get(image_bytes));
    if (!image)
        return -1;
    if (src.art)
        image_from_art(image, src.art, src.width, rows, shift, stride);
    else
        image_from_packed(image, src.packed, src.width, rows, shift, stride);

    uint32_t run_bytes = 0;
    for (int r = 0; r < rows; ++r)
        run_bytes += row_encode(image + r * stride, stride, nullptr);
    const uint32_t total = image_bytes + 4u * static_cast<uint32_t>(rows) + run_bytes;
    uint8_t* block = total <= SPRITE_BLOCK_MAX ? static_cast<uint8_t*>(mem_get(total)) : nullptr;
    if (!block) {
        mem_put(image);
        return -1;
    }

    std::memcpy(block, image, image_bytes);
    uint8_t* extents = block + image_bytes;
    uint8_t* offsets = extents + 2 * rows;
    uint8_t* runs = offsets + 2 * rows;
    uint32_t at = 0;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* row = image + r * stride;
        row_extent(row, stride, extents + 2 * r);
        offsets[2 * r] = static_cast<uint8_t>(at & 0xFF);
        offsets[2 * r + 1] = static_cast<uint8_t>(at >> 8);
        at += row_encode(row, stride, runs + at);
    }
    mem_put(image);

    v->block = block;
    v->extents = extents;
    v->row_offsets = offsets;
    v->runs = runs;
    v->block_bytes = static_cast<uint16_t>(total);
    v->runs_only = 0;
    v->borrowed = 0;
    return 0;
}

// Both variants from a validated source; on failure the Sprite is left without blocks.
int sprite_make(Sprite* sprite, const PixelSource& src)
{
    sprite->width = static_cast<int16_t>(src.width);
    sprite->height = static_cast<int16_t>(src.height);
    if (variant_build(&sprite->variant[0], src, 0) != 0 ||
        variant_build(&sprite->variant[1], src, 1) != 0) {
        sprite_free(sprite);
        return -1;
    }
    return 0;
}

// Empty both variants without releasing anything (a new build never frees an old one).
void sprite_clear(Sprite* sprite)
{
    sprite->variant[0] = SpriteVariant{};
    sprite->variant[1] = SpriteVariant{};
}

}  // namespace

void art_memory_fail_after(int32_t count)
{
    memory.fail_after = count < 0 ? -1 : count;
}

int32_t art_memory_live()
{
    return memory.live;
}

int32_t art_memory_count()
{
    return memory.count;
}

void art_memory_reset()
{
    memory = ArtMemory{};
}

int art_pixel(char c)
{
    if (c == '.')
        return 0;
    if (c >= '1' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int sprite_build(Sprite* sprite, const char* const* art, int rows)
{
    sprite_clear(sprite);
    if (!art || rows < 1 || rows > SPRITE_MAX_H || !art[0])
        return -1;
    const size_t width = std::strlen(art[0]);
    if (width < 1 || width > SPRITE_MAX_W)
        return -1;
    for (int r = 0; r < rows; ++r) {
        if (!art[r] || std::strlen(art[r]) != width)
            return -1;
        for (size_t j = 0; j < width; ++j)
            if (art_pixel(art[r][j]) < 0)
                return -1;
    }
    return sprite_make(sprite, PixelSource{art, nullptr, static_cast<int>(width), rows});
}

int sprite_build_packed(Sprite* sprite, const uint8_t* image, int width, int height)
{
    sprite_clear(sprite);
    if (!image || height < 1 || height > SPRITE_MAX_H || width < 1 || width > SPRITE_MAX_W)
        return -1;
    return sprite_make(sprite, PixelSource{nullptr, image, width, height});
}

void sprite_free(Sprite* sprite)
{
    for (SpriteVariant& v : sprite->variant) {
        if (v.block && !v.borrowed) {
            mem_put(v.block);
            v.block = nullptr;
        }
    }
}

uint32_t sprite_bytes(const Sprite* sprite)
{
    return uint32_t{sprite->variant[0].block_bytes} + sprite->variant[1].block_bytes;
}

CharArt art_blank(int width, int rows)
{
    if (width < 0 || rows < 1)
        return nullptr;
    CharArt art = static_cast<CharArt>(mem_get(sizeof(char*) * static_cast<size_t>(rows)));
    if (!art)
        return nullptr;
    for (int r = 0; r < rows; ++r) {
        art[r] = static_cast<char*>(mem_get(static_cast<size_t>(width) + 1));
        if (!art[r]) {
            art_free(art, r);
            return nullptr;
        }
        std::memset(art[r], '.', static_cast<size_t>(width));
        art[r][width] = '\0';
    }
    return art;
}

void art_free(CharArt art, int rows)
{
    if (!art)
        return;
    for (int r = 0; r < rows; ++r)
        mem_put(art[r]);
    mem_put(art);
}

char color_for_letter(char c, ColorMap map)
{
    switch (c) {
    case 'c': return map[0];
    case 'm': return map[1];
    case 'W': return map[2];
    default: return '.';
    }
}

CharArt art_map(const char* const* art, int width, int rows, ColorMap map)
{
    CharArt out = art_blank(width, rows);
    if (!out)
        return nullptr;
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < width; ++j)
            out[r][j] = color_for_letter(art[r][j], map);
    return out;
}

CharArt art_turn(const char* const* art, int kind)
{
    CharArt out = art_blank(TURN_SIZE, TURN_SIZE);
    if (!out)
        return nullptr;
    for (int i = 0; i < TURN_SIZE; ++i) {
        for (int j = 0; j < TURN_SIZE; ++j) {
            const char c = art[i][j];
            if (c == '.')
                continue;
            switch (kind) {
            case 1: out[j][TURN_SIZE - 1 - i] = c; break;
            case 2:
                if (i > 0)
                    out[TURN_SIZE - i][j] = c;
                break;
            case 3: out[j][i] = c; break;
            default: out[i][j] = c; break;
            }
        }
    }
    return out;
}
