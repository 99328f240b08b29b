/*
 * Loads a whole file into memory, decodes its header into an array indexed by XwdField, and
 * converts the picture row by row into packed RGB bytes. The checks all come before the first
 * write to *out, so a rejected file leaves the caller's image as it was. Each pixel is gathered
 * into one integer, from which the header's three masks pick the colours.
 */
#include "tests/window/xwd.h"

#include <cstdio>

namespace {

// The file header: 25 big-endian 32-bit fields, then the window name.
enum XwdField {
    header_size,
    file_version,
    pixmap_format,
    pixmap_depth,
    pixmap_width,
    pixmap_height,
    xoffset,
    byte_order,
    bitmap_unit,
    bitmap_bit_order,
    bitmap_pad,
    bits_per_pixel,
    bytes_per_line,
    visual_class,
    red_mask,
    green_mask,
    blue_mask,
    bits_per_rgb,
    colormap_entries,
    ncolors,
    window_width,
    window_height,
    window_x,
    window_y,
    window_bdrwidth,
    field_count
};

constexpr uint32_t ZPIXMAP = 2;
constexpr uint32_t TRUE_COLOR = 4, DIRECT_COLOR = 5;
constexpr size_t COLOR_ENTRY_BYTES = 12;

uint32_t big_endian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Scale the masked field of a pixel to 0..255.
uint8_t channel(uint32_t pixel, uint32_t mask)
{
    // Without this return the loop below would find no set bit to stop at.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask >> shift & 1))
        ++shift;
    const uint32_t top = mask >> shift;
    // With mask 0xF800, shift is 11 and top is 31, so a field of 16 gives 16 * 255 / 31 = 131. The
    // product is 64-bit because a field wider than 24 bits could overflow 32.
    return uint8_t(uint64_t((pixel & mask) >> shift) * 255u / top);
}

}  // namespace

std::string xwd_read(const std::string& path, XwdImage* out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "cannot open " + path;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    std::fclose(f);

    if (data.size() < field_count * 4)
        return "file shorter than its header";
    uint32_t h[field_count];
    for (int i = 0; i < field_count; ++i)
        h[i] = big_endian32(&data[size_t(i) * 4]);
    if (h[file_version] != 7)
        return "not an XWD version 7 file";
    if (h[pixmap_format] != ZPIXMAP)
        return "not a ZPixmap";
    if (h[visual_class] != TRUE_COLOR && h[visual_class] != DIRECT_COLOR)
        return "not a TrueColor capture";
    const uint32_t bpp = h[bits_per_pixel];
    if (bpp != 24 && bpp != 32)
        return "unsupported bits per pixel";
    const uint64_t width = h[pixmap_width], height = h[pixmap_height];
    const uint64_t stride = h[bytes_per_line];
    // The pixels follow the header and the colour table: header_size 107 with 256 colours puts
    // them at 107 + 3072 = 3179.
    const uint64_t pixels_at = uint64_t(h[header_size]) + uint64_t(h[ncolors]) * COLOR_ENTRY_BYTES;
    // A stride above the row's own bytes is accepted as padding. The size limits also keep stride
    // * height well inside 64 bits.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || stride < width * bpp / 8)
        return "bad picture size";
    if (pixels_at + stride * height > data.size())
        return "file shorter than its picture";

    out->width = int(width);
    out->height = int(height);
    out->rgb.assign(width * height * 3, 0);
    const bool msb_first = h[byte_order] != 0;
    const size_t bytes = bpp / 8;
    for (uint64_t y = 0; y < height; ++y) {
        const uint8_t* row = &data[pixels_at + y * stride];
        for (uint64_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * bytes;
            uint32_t pixel = 0;
            for (size_t b = 0; b < bytes; ++b) {
                // Takes the most significant byte first in either order: stored bytes 11 22 33
                // become 0x332211 when byte_order is 0.
                const uint32_t byte = msb_first ? p[b] : p[bytes - 1 - b];
                pixel = pixel << 8 | byte;
            }
            uint8_t* o = &out->rgb[(y * width + x) * 3];
            o[0] = channel(pixel, h[red_mask]);
            o[1] = channel(pixel, h[green_mask]);
            o[2] = channel(pixel, h[blue_mask]);
        }
    }
    return "";
}
