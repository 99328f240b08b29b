// Pictures, the test art and a pixel-by-pixel model of the blitters, written from the
// description of the mode 09h layout alone (no use of the code under test).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace model {

constexpr int SCREEN_W = 320;
constexpr int SCREEN_H = 200;
constexpr int FRAME = 32768;

// A picture: one colour (0 = transparent) a pixel, row after row.
struct Picture {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> pix;
    uint8_t at(int x, int y) const { return pix[y * w + x]; }
};

// The colour an art character stands for; 0 for "." (the art here uses nothing else).
inline uint8_t char_colour(char c)
{
    if (c >= '1' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}

inline Picture picture_of(const std::vector<std::string>& art)
{
    Picture p;
    p.h = static_cast<int>(art.size());
    p.w = static_cast<int>(art[0].size());
    for (const std::string& row : art)
        for (char c : row)
            p.pix.push_back(char_colour(c));
    return p;
}

inline std::vector<std::string> art_of(const Picture& p)
{
    static const char digits[] = ".123456789ABCDEF";
    std::vector<std::string> art(p.h, std::string(p.w, '.'));
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            art[y][x] = digits[p.at(x, y)];
    return art;
}

// Row pointers over strings, as the builder takes them.
struct ArtRows {
    std::vector<std::string> rows;
    std::vector<const char*> ptrs;
    explicit ArtRows(std::vector<std::string> r) : rows(std::move(r))
    {
        for (const std::string& s : rows)
            ptrs.push_back(s.c_str());
    }
    const char* const* art() const { return ptrs.data(); }
    int count() const { return static_cast<int>(rows.size()); }
};

// Two pixels a byte, left pixel high, (w + 1) / 2 bytes a row; `pad` fills the unused
// low nibble of each row's last byte when the width is odd.
inline std::vector<uint8_t> packed_of(const Picture& p, uint8_t pad = 0)
{
    const int bpr = (p.w + 1) / 2;
    std::vector<uint8_t> out(static_cast<size_t>(bpr * p.h), 0);
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x)
            out[y * bpr + x / 2] |= static_cast<uint8_t>((x & 1) ? p.at(x, y) : p.at(x, y) << 4);
        if (p.w & 1)
            out[y * bpr + bpr - 1] |= pad & 0x0F;
    }
    return out;
}

// The nibble image of the variant with the given shift: one transparent pixel in front
// of the picture for shift 1, rows of (w + shift + 1) / 2 bytes.
inline std::vector<uint8_t> variant_image(const Picture& p, int shift)
{
    const int stride = (p.w + shift + 1) / 2;
    std::vector<uint8_t> out(static_cast<size_t>(stride * p.h), 0);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const int vx = x + shift;
            out[y * stride + vx / 2] |=
                static_cast<uint8_t>((vx & 1) ? p.at(x, y) : p.at(x, y) << 4);
        }
    return out;
}

// Byte offset of pixel (x, y): bank y & 3, line y >> 2 of 160 bytes, two pixels a byte.
inline int pixel_offset(int x, int y)
{
    return (y % 4) * 8192 + (y / 4) * 160 + x / 2;
}

inline void pixel_set(std::vector<uint8_t>& fb, int x, int y, uint8_t c)
{
    uint8_t& b = fb[pixel_offset(x, y)];
    if (x % 2 == 0)
        b = static_cast<uint8_t>((b & 0x0F) | (c << 4));
    else
        b = static_cast<uint8_t>((b & 0xF0) | c);
}

inline bool on_screen(int x, int y)
{
    return x >= 0 && x < SCREEN_W && y >= 0 && y < SCREEN_H;
}

// Draw: each visible pixel that lands on the screen takes the sprite's colour.
inline void draw(std::vector<uint8_t>& fb, const Picture& p, int x, int y)
{
    for (int i = 0; i < p.h; ++i)
        for (int j = 0; j < p.w; ++j)
            if (p.at(j, i) && on_screen(x + j, y + i))
                pixel_set(fb, x + j, y + i, p.at(j, i));
}

// Erase: the same pixels become colour 0.
inline void erase(std::vector<uint8_t>& fb, const Picture& p, int x, int y)
{
    for (int i = 0; i < p.h; ++i)
        for (int j = 0; j < p.w; ++j)
            if (p.at(j, i) && on_screen(x + j, y + i))
                pixel_set(fb, x + j, y + i, 0);
}

inline int floor_half(int v)
{
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

// Restore: for each on-screen row with a visible pixel, every byte from the one holding
// its first visible pixel to the one holding its last comes back from the background.
inline void restore(std::vector<uint8_t>& fb, const std::vector<uint8_t>& bg, const Picture& p,
                    int x, int y)
{
    for (int i = 0; i < p.h; ++i) {
        const int sy = y + i;
        if (sy < 0 || sy >= SCREEN_H)
            continue;
        int f = -1, e = -1;
        for (int j = 0; j < p.w; ++j)
            if (p.at(j, i)) {
                if (f < 0)
                    f = j;
                e = j;
            }
        if (f < 0)
            continue;
        for (int c = floor_half(x + f); c <= floor_half(x + e); ++c)
            if (c >= 0 && c < 160) {
                const int off = pixel_offset(2 * c, sy);
                fb[off] = bg[off];
            }
    }
}

// A random picture: transparent with probability `holes`, other pixels coloured 1..15.
inline Picture random_picture(std::mt19937& rng, int w, int h, double holes)
{
    Picture p;
    p.w = w;
    p.h = h;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> colour(1, 15);
    p.pix.resize(static_cast<size_t>(w * h));
    for (uint8_t& v : p.pix)
        v = u(rng) < holes ? 0 : static_cast<uint8_t>(colour(rng));
    return p;
}

inline std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n)
{
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

// The blitter test's ring (16 x 12) and chevron (15 x 9).
inline std::vector<std::string> ring_art()
{
    std::vector<std::string> top = {
        "......F77F......", "....FF7777FF....", "...F77AAAA77F...",
        "..F7AA9..9AA7F..", ".F7A9......9A7F.", "F7A9...CC...9A7F",
    };
    std::vector<std::string> art = top;
    for (int i = 5; i >= 0; --i)
        art.push_back(top[i]);
    return art;
}

inline std::vector<std::string> chevron_art()
{
    // clang-format off
    std::vector<std::string> top = {
        "E.............E", ".E3.........3E.", "..E3...4...3E..", "...E3.444.3E...",
        "....E44444E....",
    };
    // clang-format on
    std::vector<std::string> art = top;
    for (int i = 3; i >= 0; --i)
        art.push_back(top[i]);
    return art;
}

}  // namespace model
