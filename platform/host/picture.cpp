// The shown picture: mode 09h's four banks or a text page drawn with the ROM font, and
// PNG files of it.
#include "platform/host/picture.h"

#include "platform/atomic_file.h"

#include "platform/machine/font.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#ifndef __EMSCRIPTEN__
#include <png.h>
#endif
#include <cstring>
#include <string>

const uint8_t picture_palette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

namespace {

// One pixel of a palette colour.
void pixel_put(uint8_t* rgb, int width, int x, int y, uint8_t colour)
{
    uint8_t* p = rgb + (y * width + x) * 3;
    p[0] = picture_palette[colour][0];
    p[1] = picture_palette[colour][1];
    p[2] = picture_palette[colour][2];
}

// Mode 09h: two pixels a byte, row y in bank y & 3.
void graphics_render(const uint8_t* memory, uint8_t* rgb)
{
    for (int y = 0; y < 200; ++y) {
        const uint8_t* row = memory + (y & 3) * 0x2000 + (y >> 2) * 160;
        for (int x = 0; x < 320; x += 2) {
            pixel_put(rgb, 320, x, y, row[x / 2] >> 4);
            pixel_put(rgb, 320, x + 1, y, row[x / 2] & 0x0F);
        }
    }
}

// Codes from 128 up are not in the ROM font and show as blank cells.
void text_render(const uint8_t* memory, uint8_t* rgb, int columns)
{
    const int width = columns * 8;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < columns; ++col) {
            const uint8_t* cell = memory + (row * columns + col) * 2;
            uint8_t fg = cell[1] & 0x0F;
            uint8_t bg = (cell[1] >> 4) & 0x07;
            for (int gy = 0; gy < 8; ++gy) {
                uint8_t bits = cell[0] < 128 ? rom_font[cell[0]][gy] : 0;
                for (int gx = 0; gx < 8; ++gx)
                    pixel_put(rgb, width, col * 8 + gx, row * 8 + gy,
                              bits & (0x80 >> gx) ? fg : bg);
            }
        }
}

#ifdef __EMSCRIPTEN__
// The browser build has no libpng: the page saves its canvas as a PNG itself.
bool png_encode(std::FILE*, const uint8_t*, int, int)
{
    errno = ENOSYS;
    return false;
}
#else
// libpng reports errors by longjmp; nothing with a destructor lives in this frame.
bool png_encode(FILE* f, const uint8_t* rgb, int width, int height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
#endif

}  // namespace

// Every pixel is written, so the caller's buffer needs no clearing.
bool picture_render(uint8_t mode, const uint8_t* memory, uint8_t* rgb, int* width, int* height)
{
    switch (mode & 0x7F) {
    case 0x09:
        graphics_render(memory, rgb);
        *width = 320;
        break;
    case 0x03:
        text_render(memory, rgb, 80);
        *width = 640;
        break;
    case 0x01:
        text_render(memory, rgb, 40);
        *width = 320;
        break;
    default: return false;
    }
    *height = 200;
    return true;
}

// Written beside the target, flushed to the disk, then renamed over it.
bool png_write(const char* path, const uint8_t* rgb, int width, int height)
{
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        errno = EINVAL;
        return false;
    }
    AtomicFile out;
    if (!atomic_file_open(&out, path)) {
        errno = out.error;
        return false;
    }
    errno = 0;
    const bool encoded = png_encode(out.file, rgb, width, height);
    if (!encoded || std::ferror(out.file))
        atomic_file_fail(&out, errno);
    if (!atomic_file_commit(&out, encoded)) {
        errno = out.error;
        return false;
    }
    return true;
}

size_t picture_shown_bytes(uint8_t mode)
{
    switch (mode & 0x7F) {
    case 0x09: return 32768;
    case 0x03: return 80 * 25 * 2;
    case 0x01: return 40 * 25 * 2;
    default: return 0;
    }
}

bool picture_shown_update(PictureShown* shown, const MachineDisplay& display)
{
    const size_t size = picture_shown_bytes(display.mode);
    if (display.mode == shown->mode && display.page_register == shown->page &&
        size == shown->size && std::memcmp(display.memory, shown->memory, size) == 0)
        return false;
    std::memcpy(shown->memory, display.memory, size);
    shown->size = size;
    shown->mode = display.mode;
    shown->page = display.page_register;
    return true;
}
