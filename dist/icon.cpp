// nethop_icon FOLDER SIZE...: the desktop icons, made by the build from the game's own baby
// art in the game's colours on its black sky, each art pixel a whole square of icon pixels
// so the icons stay as sharp as the game. Writes FOLDER/NxN/apps/nethop.png for each size.
// nethop_icon --web FOLDER: the page's app icons, icon-192.png and icon-512.png, and
// icon-maskable-512.png with the baby inside the middle circle a launcher's mask keeps.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "art/scene.h"
#include "platform/host/picture.h"

namespace {

// The baby's 16 x 16 art as colour numbers, moved so that its drawn part sits in the
// middle (the art keeps its two empty rows at the top for the tumble).
void baby_centred(const char* const* art, uint8_t out[BABY_SIZE][BABY_SIZE])
{
    int top = BABY_SIZE, bottom = -1, left = BABY_SIZE, right = -1;
    for (int y = 0; y < BABY_SIZE; ++y)
        for (int x = 0; x < BABY_SIZE; ++x)
            if (art_pixel(art[y][x]) > 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    const int dy = (BABY_SIZE - (bottom - top + 1)) / 2 - top;
    const int dx = (BABY_SIZE - (right - left + 1)) / 2 - left;
    for (int y = 0; y < BABY_SIZE; ++y)
        for (int x = 0; x < BABY_SIZE; ++x) {
            const int sy = y - dy, sx = x - dx;
            const bool inside = sy >= 0 && sy < BABY_SIZE && sx >= 0 && sx < BABY_SIZE;
            const int colour = inside ? art_pixel(art[sy][sx]) : 0;
            out[y][x] = static_cast<uint8_t>(colour > 0 ? colour : 0);
        }
}

// The baby drawn at scale (each art pixel a scale x scale square) in the middle of a
// size x size black square, written as a PNG.
bool icon_write(const uint8_t baby[BABY_SIZE][BABY_SIZE], int size, int scale, const std::string& file)
{
    const int margin = (size - BABY_SIZE * scale) / 2;
    std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int ay = (y - margin) / scale, ax = (x - margin) / scale;
            const bool inside = y >= margin && x >= margin && ay < BABY_SIZE && ax < BABY_SIZE;
            const uint8_t* colour = picture_palette[inside ? baby[ay][ax] : 0];
            std::copy(colour, colour + 3, &rgb[(static_cast<size_t>(y) * size + x) * 3]);
        }
    if (png_write(file.c_str(), rgb.data(), size, size))
        return true;
    std::fprintf(stderr, "nethop_icon: cannot write %s\n", file.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool web = argc == 3 && std::string(argv[1]) == "--web";
    if (argc < 3) {
        std::fprintf(stderr, "usage: nethop_icon FOLDER SIZE...\n       nethop_icon --web FOLDER\n");
        return 2;
    }
    if (artset_build_art(&palette_pcjr) != 0) {
        std::fprintf(stderr, "nethop_icon: out of memory building the art\n");
        return 1;
    }
    uint8_t baby[BABY_SIZE][BABY_SIZE];
    baby_centred(artset()->baby_frames[0], baby);
    artset_reset();

    if (web) {
        // The maskable icon's baby (288 of 512 pixels) has its corners inside the circle of
        // 80% of the width that every mask keeps.
        const std::filesystem::path folder = argv[2];
        return icon_write(baby, 192, 12, (folder / "icon-192.png").string()) &&
                       icon_write(baby, 512, 32, (folder / "icon-512.png").string()) &&
                       icon_write(baby, 512, 18, (folder / "icon-maskable-512.png").string())
                   ? 0
                   : 1;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const int scale = size / BABY_SIZE;
        if (scale < 1 || size % BABY_SIZE != 0) {
            std::fprintf(stderr, "nethop_icon: %s is not a whole multiple of the art's %d pixels\n",
                         argv[i], BABY_SIZE);
            return 2;
        }
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / name / "apps";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "nethop_icon: cannot make %s\n", folder.string().c_str());
            return 1;
        }
        if (!icon_write(baby, size, scale, (folder / "nethop.png").string()))
            return 1;
    }
    return 0;
}
