// Character art and the Sprite builder: layouts of both variants, run data, limits,
// invalid art, packed builds, art operations and every out-of-memory path.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "art/sprite.h"
#include "art_model.h"

namespace {

using model::ArtRows;
using model::Picture;

// Starts each test with fresh allocation counters and ends it by requiring that nothing is live.
// Every test must therefore free what it builds, even blocks it has marked as borrowed.
class SpriteBuild : public ::testing::Test {
protected:
    void SetUp() override { art_memory_reset(); }
    void TearDown() override { EXPECT_EQ(art_memory_live(), 0) << "allocations left behind"; }
};

// Copies raw memory into a vector so that two byte ranges can be compared, and printed on a
// mismatch, in one expectation.
std::vector<uint8_t> bytes_of(const uint8_t* p, size_t n)
{
    return std::vector<uint8_t>(p, p + n);
}

// Sorts an image byte by how many of its two pixels are set: 0 for none, 1 for one, 2 for both. So
// 0x0A and 0xA0 are class 1 and 0xAA is class 2. Run data keeps the last two classes in separate
// runs and skips class 0.
int byte_class(uint8_t b)
{
    if (b == 0)
        return 0;
    return ((b >> 4) && (b & 15)) ? 2 : 1;
}

// Checks one variant against the picture, decoding its run data by the format's rules:
// image, extents, row offsets, runs that rebuild each row, maximal runs, exact size.
void check_variant(const SpriteVariant& v, const Picture& p, int shift)
{
    // Two pixels share a byte, and the shift puts one empty pixel in front. Width 16 takes 17 / 2
    // = 8 bytes unshifted and 18 / 2 = 9 shifted.
    const int stride = (p.w + shift + 1) / 2;
    // These must hold before anything else is read, because the code below uses the stride, the
    // row count and the block to index memory.
    ASSERT_EQ(v.stride, stride);
    ASSERT_EQ(v.rows, p.h);
    ASSERT_NE(v.block, nullptr);
    EXPECT_EQ(v.runs_only, 0);
    EXPECT_EQ(v.borrowed, 0);
    const std::vector<uint8_t> image = model::variant_image(p, shift);
    ASSERT_EQ(bytes_of(v.block, image.size()), image);
    // One block holds four parts in a fixed order: the image, two extent bytes per row, two offset
    // bytes per row, then the runs. The other pointers of the variant point into it.
    EXPECT_EQ(v.extents, v.block + stride * p.h);
    EXPECT_EQ(v.row_offsets, v.extents + 2 * p.h);
    EXPECT_EQ(v.runs, v.row_offsets + 2 * p.h);

    // Runs on through the run data of all rows without being reset, so it checks each row's offset
    // and at the end gives the total length of the runs.
    size_t pos = 0;
    for (int r = 0; r < p.h; ++r) {
        const uint8_t* row = image.data() + r * stride;
        int first = -1, last = -1;
        for (int k = 0; k < stride; ++k)
            if (row[k]) {
                if (first < 0)
                    first = k;
                last = k;
            }
        const uint8_t* ext = v.extents + 2 * r;
        // An extent is the first used byte and the length of the span up to the last used one,
        // gaps included. Bytes AA 00 0A give 0 and 3. An empty row has 0 and 0.
        if (first < 0) {
            EXPECT_EQ(ext[0], 0) << "row " << r;
            EXPECT_EQ(ext[1], 0) << "row " << r;
        } else {
            EXPECT_EQ(ext[0], first) << "row " << r;
            EXPECT_EQ(ext[1], last - first + 1) << "row " << r;
        }
        // The offset is stored low byte first and counts from the start of the runs, not of the
        // block.
        const size_t start = v.row_offsets[2 * r] | (v.row_offsets[2 * r + 1] << 8);
        ASSERT_EQ(start, pos) << "row " << r << " runs do not follow the previous row's";

        std::vector<uint8_t> rebuilt(static_cast<size_t>(stride), 0);
        int at = 0;
        // Class 0 matches no run, so the first run of a row is never taken for the continuation of
        // an earlier one.
        int prev_class = 0, prev_len = 0;
        for (;;) {
            // 0xFF ends the row, so it can never be a skip. The widest row has 161 bytes, which
            // keeps real skips well below it.
            const uint8_t skip = v.runs[pos++];
            if (skip == 0xFF)
                break;
            const uint8_t len = v.runs[pos++];
            // The low seven bits are the length, 1 to 127, and the top bit marks bytes with only
            // one pixel set. 0x81 is one such byte; 0x7F is 127 full ones.
            const int n = len & 0x7F;
            ASSERT_GE(n, 1);
            const int cls = (len & 0x80) ? 1 : 2;
            // Two runs of the same class with no gap between them should have been one, unless the
            // first had already reached the 127 bytes a length can express.
            if (skip == 0 && prev_class == cls) {
                EXPECT_EQ(prev_len, 127) << "row " << r << ": a run split without cause";
            }
            // The skip counts whole bytes from the end of the previous run, not from the start of
            // the row.
            at += skip;
            ASSERT_LE(at + n, stride);
            for (int k = 0; k < n; ++k) {
                EXPECT_EQ(byte_class(v.runs[pos + k]), cls) << "row " << r << " byte " << at + k;
                rebuilt[at + k] = v.runs[pos + k];
            }
            pos += n;
            at += n;
            prev_class = cls;
            prev_len = n;
        }
        // Skipped bytes stay 0 in the rebuilt row, so this also finds image bytes that no run
        // covers.
        EXPECT_EQ(rebuilt, std::vector<uint8_t>(row, row + stride)) << "row " << r;
    }
    // After the last row pos is the length of all run data, and the 4 bytes per row are the
    // extents and offsets. The block must hold exactly that and no spare bytes.
    EXPECT_EQ(v.block_bytes, stride * p.h + 4 * p.h + pos);
}

// Variant 0 has the picture starting in the high nibble, variant 1 the same picture one pixel
// further right.
void check_sprite(const Sprite& s, const Picture& p)
{
    EXPECT_EQ(s.width, p.w);
    EXPECT_EQ(s.height, p.h);
    check_variant(s.variant[0], p, 0);
    check_variant(s.variant[1], p, 1);
}

// The run data of one row of a variant.
std::vector<uint8_t> row_runs(const SpriteVariant& v, int r)
{
    // Copies the row's skips, lengths and data bytes unchanged, closing 0xFF included, so that a
    // test can compare them with a literal list.
    size_t pos = v.row_offsets[2 * r] | (v.row_offsets[2 * r + 1] << 8);
    std::vector<uint8_t> out;
    for (;;) {
        const uint8_t skip = v.runs[pos++];
        out.push_back(skip);
        if (skip == 0xFF)
            return out;
        const uint8_t len = v.runs[pos++];
        out.push_back(len);
        for (int k = 0; k < (len & 0x7F); ++k)
            out.push_back(v.runs[pos++]);
    }
}

// Two Sprites identical in sizes and in every byte of both blocks.
void expect_same_sprite(const Sprite& a, const Sprite& b)
{
    // Sizes are asserted first, since the byte comparison below reads block_bytes from both
    // blocks.
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    for (int i = 0; i < 2; ++i) {
        const SpriteVariant& va = a.variant[i];
        const SpriteVariant& vb = b.variant[i];
        ASSERT_EQ(va.stride, vb.stride);
        ASSERT_EQ(va.rows, vb.rows);
        ASSERT_EQ(va.block_bytes, vb.block_bytes);
        EXPECT_EQ(bytes_of(va.block, va.block_bytes), bytes_of(vb.block, vb.block_bytes))
            << "variant " << i;
        // The blocks lie at different addresses, so the inner pointers are compared as distances
        // from the start of their own block.
        EXPECT_EQ(va.extents - va.block, vb.extents - vb.block);
        EXPECT_EQ(va.runs - va.block, vb.runs - vb.block);
    }
}

// With a colour from 1 to 15 no byte of the picture is empty, so the run data has to repeat the
// whole image. The size limit tests depend on that.
Picture opaque(int w, int h, uint8_t colour)
{
    Picture p;
    p.w = w;
    p.h = h;
    p.pix.assign(static_cast<size_t>(w * h), colour);
    return p;
}

TEST_F(SpriteBuild, OnePixelSpriteHasBothVariantsAsDescribed)
{
    const char* art[] = {"F"};
    Sprite s;
    ASSERT_EQ(sprite_build(&s, art, 1), 0);
    EXPECT_EQ(s.width, 1);
    EXPECT_EQ(s.height, 1);
    // The single pixel lies in the high nibble in variant 0 and in the low nibble in variant 1.
    // Its run is skip 0, length 1 with the half-byte flag, the byte itself and the end mark.
    const std::vector<std::vector<uint8_t>> image = {{0xF0}, {0x0F}};
    const std::vector<std::vector<uint8_t>> runs = {{0x00, 0x81, 0xF0, 0xFF},
                                                    {0x00, 0x81, 0x0F, 0xFF}};
    for (int i = 0; i < 2; ++i) {
        const SpriteVariant& v = s.variant[i];
        EXPECT_EQ(v.stride, 1);
        EXPECT_EQ(bytes_of(v.block, 1), image[i]);
        EXPECT_EQ(v.extents[0], 0);
        EXPECT_EQ(v.extents[1], 1);
        EXPECT_EQ(bytes_of(v.runs, 4), runs[i]);
        // One image byte, two of extents and two of offset, and four of run data: 9 for each
        // variant, 18 for the sprite.
        EXPECT_EQ(v.block_bytes, 1 + 4 + 4);
    }
    EXPECT_EQ(sprite_bytes(&s), 18u);
    sprite_free(&s);
}

// An empty row still has its place in the run data. Its offset points at a lone end mark, so a
// reader needs no special case for it.
TEST_F(SpriteBuild, EmptyRowIsOneEndByteWithExtentZero)
{
    const char* art[] = {"....", "1..2"};
    Sprite s;
    ASSERT_EQ(sprite_build(&s, art, 2), 0);
    for (const SpriteVariant& v : s.variant) {
        EXPECT_EQ(row_runs(v, 0), std::vector<uint8_t>{0xFF});
        EXPECT_EQ(v.extents[0], 0);
        EXPECT_EQ(v.extents[1], 0);
    }
    check_sprite(s, model::picture_of({"....", "1..2"}));
    sprite_free(&s);
}

TEST_F(SpriteBuild, StridesOfWidths15And16)
{
    struct Case {
        int w, stride0, stride1;
    };
    // At width 15 the last byte has a spare nibble that takes up the shift, so both variants need
    // 8 bytes. At 16 there is none and variant 1 needs a ninth; widths 1 and 2 show the same at
    // the smallest size.
    for (Case c : {Case{15, 8, 8}, Case{16, 8, 9}, Case{1, 1, 1}, Case{2, 1, 2}}) {
        const ArtRows a({std::string(c.w, '7'), std::string(c.w, '.')});
        Sprite s;
        ASSERT_EQ(sprite_build(&s, a.art(), a.count()), 0) << c.w;
        EXPECT_EQ(s.variant[0].stride, c.stride0) << c.w;
        EXPECT_EQ(s.variant[1].stride, c.stride1) << c.w;
        check_sprite(s, model::picture_of(a.rows));
        sprite_free(&s);
    }
}

// The empty pixel shares a byte with the last A, giving AA 0A. No whole byte is empty, so the
// second skip is 0; a new run starts only because 0x0A has one pixel set and 0xAA has two.
TEST_F(SpriteBuild, MixedRowSplitsRunsByClass)
{
    const char* art[] = {"AA.A"};
    Sprite s;
    ASSERT_EQ(sprite_build(&s, art, 1), 0);
    EXPECT_EQ(bytes_of(s.variant[0].block, 2), (std::vector<uint8_t>{0xAA, 0x0A}));
    EXPECT_EQ(row_runs(s.variant[0], 0),
              (std::vector<uint8_t>{0x00, 0x01, 0xAA, 0x00, 0x81, 0x0A, 0xFF}));
    check_sprite(s, model::picture_of({"AA.A"}));
    sprite_free(&s);
}

TEST_F(SpriteBuild, FullWidthRowSplitsAt127Bytes)
{
    const Picture p = opaque(320, 1, 9);
    const ArtRows a(model::art_of(p));
    Sprite s;
    ASSERT_EQ(sprite_build(&s, a.art(), 1), 0);
    check_sprite(s, p);

    // variant 0: 160 opaque bytes as runs of 127 and 33.
    const std::vector<uint8_t> r0 = row_runs(s.variant[0], 0);
    // Each run adds a skip and a length byte to its data, and one end mark closes the row, 165
    // bytes in all. The second run therefore starts at index 2 + 127 = 129.
    ASSERT_EQ(r0.size(), 2 + 127 + 2 + 33 + 1u);
    EXPECT_EQ(r0[0], 0);
    EXPECT_EQ(r0[1], 127);
    EXPECT_EQ(r0[129], 0);
    EXPECT_EQ(r0[130], 33);

    // variant 1: 161 bytes, half, 159 opaque, half: runs of 1, 127, 32 and 1; 170 bytes.
    EXPECT_EQ(s.variant[1].stride, 161);
    const std::vector<uint8_t> r1 = row_runs(s.variant[1], 0);
    // The runs take 3, 129, 34 and 3 bytes and the end mark 1. They start at indexes 0, 3, 132 and
    // 166, and the mark is at 169.
    ASSERT_EQ(r1.size(), 170u);
    EXPECT_EQ(r1[0], 0);
    EXPECT_EQ(r1[1], 0x81);
    EXPECT_EQ(r1[2], 0x09);
    EXPECT_EQ(r1[3], 0);
    EXPECT_EQ(r1[4], 127);
    EXPECT_EQ(r1[132], 0);
    EXPECT_EQ(r1[133], 32);
    EXPECT_EQ(r1[166], 0);
    EXPECT_EQ(r1[167], 0x81);
    EXPECT_EQ(r1[168], 0x90);
    EXPECT_EQ(r1[169], 0xFF);
    sprite_free(&s);
}

// A row of variant 1 costs 161 image bytes, 4 of extents and offset and 170 of runs, 335 together.
// 195 rows make 65325, which still fits in 16 bits; 196 would make 65660, past 65535.
TEST_F(SpriteBuild, OpaqueFullWidthBuildsUpTo195RowsAndNoMore)
{
    const Picture p195 = opaque(320, 195, 0xC);
    const ArtRows a195(model::art_of(p195));
    Sprite s;
    ASSERT_EQ(sprite_build(&s, a195.art(), 195), 0);
    EXPECT_EQ(s.variant[1].block_bytes, 65325);
    check_sprite(s, p195);
    sprite_free(&s);

    // Variant 0 costs 160 + 4 + 165 = 329 bytes a row, so with 196 or 197 rows it still stays
    // below 65536 and only variant 1 is too big. The failure must then take back variant 0 as
    // well.
    for (int rows : {196, 197, 200}) {
        const ArtRows a(model::art_of(opaque(320, rows, 0xC)));
        Sprite t;
        EXPECT_EQ(sprite_build(&t, a.art(), rows), -1) << rows;
        EXPECT_EQ(t.variant[0].block, nullptr);
        EXPECT_EQ(t.variant[1].block, nullptr);
        EXPECT_EQ(art_memory_live(), 0) << "variant 0 of " << rows << " rows left behind";
        const std::vector<uint8_t> packed = model::packed_of(opaque(320, rows, 0xC));
        EXPECT_EQ(sprite_build_packed(&t, packed.data(), 320, rows), -1) << rows;
        EXPECT_EQ(t.variant[0].block, nullptr);
    }
}

// Each case breaks one rule of the character art. The allocation count must stay 0, which shows
// that the whole art is checked before any memory is taken, even when the bad row comes last.
TEST_F(SpriteBuild, InvalidArtFailsWithoutAllocating)
{
    const std::string w321(321, '1');
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        int count;
    };
    const std::vector<Case> cases = {
        {"a zero", {"1.0.", "...."}, 2},
        {"a lower-case hex digit", {"..a."}, 1},
        {"a lower-case map letter", {"..c."}, 1},
        {"a space", {". .."}, 1},
        {"rows of different lengths", {"....", "...", "...."}, 3},
        {"a longer later row", {"..", "..."}, 2},
        {"no rows", {"1"}, 0},
        {"201 rows", std::vector<std::string>(201, "1"), 201},
        {"width 321", {w321}, 1},
        {"width 0", {""}, 1},
    };
    for (const Case& c : cases) {
        const ArtRows a(c.rows);
        Sprite s;
        // Fills the Sprite with junk so that the null blocks expected below must have been written
        // by the failing call.
        std::memset(&s, 0xA5, sizeof s);
        art_memory_reset();
        EXPECT_EQ(sprite_build(&s, a.art(), c.count), -1) << c.what;
        EXPECT_EQ(art_memory_count(), 0) << c.what;
        EXPECT_EQ(s.variant[0].block, nullptr) << c.what;
        EXPECT_EQ(s.variant[1].block, nullptr) << c.what;
    }
    Sprite s;
    EXPECT_EQ(sprite_build(&s, nullptr, 1), -1);
    const uint8_t img[4] = {0x11, 0x11, 0x11, 0x11};
    struct Size {
        int w, h;
    };
    // Each size lies just outside 1 to 320 by 1 to 200, or is negative. The image has only 4 bytes
    // while width 321 would need 161, so the size has to be refused before any pixel is read.
    for (Size z : {Size{0, 1}, Size{321, 1}, Size{1, 0}, Size{1, 201}, Size{-1, 5}}) {
        EXPECT_EQ(sprite_build_packed(&s, img, z.w, z.h), -1) << z.w << "x" << z.h;
        EXPECT_EQ(s.variant[0].block, nullptr);
    }
    EXPECT_EQ(art_memory_count(), 0);
}

TEST_F(SpriteBuild, EveryAllocationFailureLeavesNothingBehind)
{
    const ArtRows a(model::ring_art());
    Sprite s;
    art_memory_reset();
    ASSERT_EQ(sprite_build(&s, a.art(), a.count()), 0);
    // The number of allocations in a successful build sets the range of the loop: with any smaller
    // number allowed, the build must fail.
    const int32_t needed = art_memory_count();
    sprite_free(&s);
    ASSERT_GE(needed, 2);

    const std::vector<uint8_t> packed = model::packed_of(model::picture_of(a.rows));
    for (int32_t n = 0; n < needed; ++n) {
        art_memory_reset();
        art_memory_fail_after(n);
        EXPECT_EQ(sprite_build(&s, a.art(), a.count()), -1) << "failure at allocation " << n;
        EXPECT_EQ(s.variant[0].block, nullptr);
        EXPECT_EQ(s.variant[1].block, nullptr);
        EXPECT_EQ(art_memory_live(), 0) << "failure at allocation " << n;

        art_memory_reset();
        art_memory_fail_after(n);
        // The packed build is held to the same range, so it must make at least as many allocations
        // as the build from characters.
        EXPECT_EQ(sprite_build_packed(&s, packed.data(), 16, 12), -1) << "packed, at " << n;
        EXPECT_EQ(s.variant[0].block, nullptr);
        EXPECT_EQ(s.variant[1].block, nullptr);
        EXPECT_EQ(art_memory_live(), 0) << "packed, failure at allocation " << n;
    }
    art_memory_reset();
    // The exact number is enough. This shows that the failures above came from the limit and not
    // from something the earlier passes left behind.
    art_memory_fail_after(needed);
    ASSERT_EQ(sprite_build(&s, a.art(), a.count()), 0);
    sprite_free(&s);
}

TEST_F(SpriteBuild, PackedBuildEqualsCharacterBuild)
{
    // The fixed seed gives the same pictures on every run, so a failure can be repeated.
    std::mt19937 rng(51);
    std::uniform_int_distribution<int> width(1, 41), height(1, 24);
    for (int i = 0; i < 300; ++i) {
        // The first 40 pictures take widths 1 to 40 in turn, so small, odd and even widths are all
        // certain to occur; the rest are random.
        const int w = i < 40 ? i + 1 : width(rng);
        const int h = height(rng);
        const Picture p = model::random_picture(rng, w, h, (i % 5) * 0.2);
        const ArtRows a(model::art_of(p));
        Sprite from_art, from_packed;
        ASSERT_EQ(sprite_build(&from_art, a.art(), h), 0);
        const std::vector<uint8_t> packed = model::packed_of(p);
        ASSERT_EQ(sprite_build_packed(&from_packed, packed.data(), w, h), 0);
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        expect_same_sprite(from_art, from_packed);
        // Equal sprites could still share the same mistake, so one of the two is also checked
        // against the picture itself.
        check_sprite(from_art, p);
        sprite_free(&from_art);
        sprite_free(&from_packed);
    }
}

TEST_F(SpriteBuild, PackedBuildIgnoresNibblesBeyondAnOddWidth)
{
    const ArtRows a(model::chevron_art());
    const Picture p = model::picture_of(a.rows);
    Sprite clean, dirty, from_art;
    const std::vector<uint8_t> zero_pad = model::packed_of(p, 0);
    const std::vector<uint8_t> junk_pad = model::packed_of(p, 0xF);
    // Proves that the picture has an odd width: only then is there a padding nibble, and without
    // one the two inputs would be equal and the test would show nothing.
    ASSERT_NE(zero_pad, junk_pad);
    ASSERT_EQ(sprite_build_packed(&clean, zero_pad.data(), p.w, p.h), 0);
    ASSERT_EQ(sprite_build_packed(&dirty, junk_pad.data(), p.w, p.h), 0);
    ASSERT_EQ(sprite_build(&from_art, a.art(), a.count()), 0);
    expect_same_sprite(clean, dirty);
    expect_same_sprite(from_art, dirty);
    sprite_free(&clean);
    sprite_free(&dirty);
    sprite_free(&from_art);
}

// Pins the total over both variants for two fixed shapes, so a change to the format or to the way
// runs are split shows up even where the data still decodes correctly.
TEST_F(SpriteBuild, RingAndChevronTakeTheirKnownBytes)
{
    struct Case {
        const char* name;
        std::vector<std::string> art;
        uint32_t bytes;
    };
    for (const Case& c :
         {Case{"ring", model::ring_art(), 592}, Case{"chevron", model::chevron_art(), 394}}) {
        const ArtRows a(c.art);
        Sprite s;
        ASSERT_EQ(sprite_build(&s, a.art(), a.count()), 0) << c.name;
        EXPECT_EQ(sprite_bytes(&s), c.bytes) << c.name;
        check_sprite(s, model::picture_of(c.art));
        sprite_free(&s);
    }
}

TEST_F(SpriteBuild, FreeLeavesBorrowedBlocksAndIsSafeTwice)
{
    const char* art[] = {"12", "34"};
    Sprite s;
    ASSERT_EQ(sprite_build(&s, art, 2), 0);
    uint8_t* kept = s.variant[1].block;
    // A borrowed block is not the Sprite's to release. sprite_free must leave both the memory and
    // the pointer alone, so one allocation stays live through two calls.
    s.variant[1].borrowed = 1;
    sprite_free(&s);
    EXPECT_EQ(s.variant[0].block, nullptr);
    EXPECT_EQ(s.variant[1].block, kept);
    EXPECT_EQ(art_memory_live(), 1);
    sprite_free(&s);
    EXPECT_EQ(s.variant[1].block, kept);
    // Clearing the flag gives the block back to the Sprite, so the next call frees it; otherwise
    // it would still be live at TearDown.
    s.variant[1].borrowed = 0;
    sprite_free(&s);
    EXPECT_EQ(s.variant[1].block, nullptr);
    sprite_free(&s);

    // A zeroed Sprite counts as already freed: freeing it does nothing and its size is 0.
    Sprite empty{};
    sprite_free(&empty);
    EXPECT_EQ(sprite_bytes(&empty), 0u);
}

TEST_F(SpriteBuild, ArtPixelValues)
{
    // Goes through all 256 byte values, so characters that are negative where char is signed are
    // tried as well. Empty is written only as a dot: '0' is invalid, and so are lower-case hex
    // digits.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        int expected = -1;
        if (ch == '.')
            expected = 0;
        else if (ch >= '1' && ch <= '9')
            expected = ch - '0';
        else if (ch >= 'A' && ch <= 'F')
            expected = 10 + (ch - 'A');
        EXPECT_EQ(art_pixel(ch), expected) << c;
    }
}

// ---- Character-art operations ----------------------------------------------------

std::vector<std::string> rows_of(CharArt art, int rows)
{
    // A CharArt does not carry its height, so the caller has to pass the number of rows it was
    // made with.
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r)
        out.emplace_back(art[r]);
    return out;
}

TEST_F(SpriteBuild, BlankArtIsDotsOfTheGivenSize)
{
    // The width comes first, then the number of rows. The 4 live allocations are the table and
    // three rows, and art_free needs the same row count to release them all.
    CharArt a = art_blank(5, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rows_of(a, 3), std::vector<std::string>(3, "....."));
    EXPECT_EQ(art_memory_live(), 4);
    art_free(a, 3);
    art_free(nullptr, 3);
}

TEST_F(SpriteBuild, MapTurnsLettersThroughTheMapAndAllElseToDots)
{
    EXPECT_EQ(color_for_letter('c', "BDF"), 'B');
    EXPECT_EQ(color_for_letter('m', "BDF"), 'D');
    EXPECT_EQ(color_for_letter('W', "BDF"), 'F');
    // Case matters here: w, C and M are not map letters. Digits and colour letters are not passed
    // through either, so art that has been mapped once cannot be mapped again.
    for (char ch : std::string(".0179AFafwCMw "))
        EXPECT_EQ(color_for_letter(ch, "BDF"), '.') << ch;

    const char* src[] = {"cmW.", "1A9.", "wMC."};
    CharArt a = art_map(src, 4, 3, "4E7");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rows_of(a, 3), (std::vector<std::string>{"4E7.", "....", "...."}));
    art_free(a, 3);
}

// Destination of source cell (i, j) under each kind, from the table of kinds.
bool turn_dest(int kind, int i, int j, int* row, int* col)
{
    // Example: cell (2, 6) goes to (6, 13) under kind 1, to (14, 6) under kind 2 and to (6, 2)
    // under kind 3. Any other kind leaves it in place.
    switch (kind) {
    case 1:
        *row = j;
        *col = 15 - i;
        return true;
    case 2:
        *row = 16 - i;
        *col = j;
        return i >= 1;
    case 3:
        *row = j;
        *col = i;
        return true;
    default:
        *row = i;
        *col = j;
        return true;
    }
}

// Turns a grid with a single cell set, once for each cell and kind, so a wrong move cannot be
// hidden by another cell landing in its place. Kinds 4 and -1 are outside the table and must act
// as a plain copy.
TEST_F(SpriteBuild, TurnMovesEveryCellWhereItsKindSays)
{
    for (int kind : {0, 1, 2, 3, 4, -1}) {
        for (int i = 0; i < 16; ++i) {
            for (int j = 0; j < 16; ++j) {
                std::vector<std::string> src(16, std::string(16, '.'));
                src[i][j] = 'm';
                const ArtRows a(src);
                CharArt out = art_turn(a.art(), kind);
                ASSERT_NE(out, nullptr);
                std::vector<std::string> want(16, std::string(16, '.'));
                int r, c;
                // For row 0 under kind 2 nothing is set, so the turned art must be all dots but
                // still a full 16 x 16 grid.
                if (turn_dest(kind, i, j, &r, &c))
                    want[r][c] = 'm';
                ASSERT_EQ(rows_of(out, 16), want) << "kind " << kind << " cell " << i << "," << j;
                art_free(out, 16);
            }
        }
    }
}

TEST_F(SpriteBuild, TurnUpsideDownLosesRowZeroAndKeepsRowZeroEmpty)
{
    std::vector<std::string> src(16, std::string(16, '.'));
    src[0] = "WWWWWWWWWWWWWWWW";
    src[1] = "c...............";
    src[15] = "...............m";
    const ArtRows a(src);
    CharArt out = art_turn(a.art(), 2);
    ASSERT_NE(out, nullptr);
    std::vector<std::string> want(16, std::string(16, '.'));
    // Row 1 moves to row 15 and row 15 to row 1, with columns unchanged, so the corner cells stay
    // on their own sides. The filled row 0 appears nowhere.
    want[15] = "c...............";
    want[1] = "...............m";
    EXPECT_EQ(rows_of(out, 16), want);
    art_free(out, 16);

    // A quarter turn four times is the identity; a diagonal mirror twice too.
    std::mt19937 rng(7);
    std::vector<std::string> pic(16, std::string(16, '.'));
    for (std::string& row : pic)
        for (char& ch : row)
            ch = "..cmW"[rng() % 5];
    const ArtRows p(pic);
    // The first of the four quarter turns; the loop makes the other three. art_turn returns new
    // art each time, so the previous picture is freed once the next one has been made from it.
    CharArt t = art_turn(p.art(), 1);
    for (int k = 0; k < 3; ++k) {
        CharArt next = art_turn(t, 1);
        art_free(t, 16);
        t = next;
    }
    EXPECT_EQ(rows_of(t, 16), pic);
    art_free(t, 16);
    CharArt d1 = art_turn(p.art(), 3);
    CharArt d2 = art_turn(d1, 3);
    EXPECT_EQ(rows_of(d2, 16), pic);
    art_free(d1, 16);
    art_free(d2, 16);
}

TEST_F(SpriteBuild, ArtOperationsReturnNullAndReleaseEverythingWhenMemoryRunsOut)
{
    const std::vector<std::string> src(16, std::string(16, 'm'));
    const ArtRows a(src);
    // 17 allocations each (a table and 16 rows); each one in turn fails.
    for (int32_t n = 0; n < 17; ++n) {
        art_memory_reset();
        art_memory_fail_after(n);
        EXPECT_EQ(art_blank(16, 16), nullptr) << n;
        EXPECT_EQ(art_memory_live(), 0) << n;
        // The limit is set again before each operation, and the live count is checked after each
        // one, so a leak is reported against the call that caused it.
        art_memory_fail_after(n);
        EXPECT_EQ(art_map(a.art(), 16, 16, "BDF"), nullptr) << n;
        EXPECT_EQ(art_memory_live(), 0) << n;
        art_memory_fail_after(n);
        EXPECT_EQ(art_turn(a.art(), 1), nullptr) << n;
        EXPECT_EQ(art_memory_live(), 0) << n;
    }
    art_memory_reset();
    // With 17 allocations allowed the turn succeeds, so it needs no more than the table and rows
    // of its result and no scratch memory.
    art_memory_fail_after(17);
    CharArt ok = art_turn(a.art(), 1);
    ASSERT_NE(ok, nullptr);
    art_free(ok, 16);
}

}  // namespace
