// nethop_icon FOLDER SIZE...: the desktop icons, made by the build from the game's own baby
// art in the game's colours on its black sky, each art pixel a whole square of icon pixels
// so the icons stay as sharp as the game. Writes FOLDER/NxN/apps/nethop.png for each size.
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: nethop_icon FOLDER SIZE...\n");
        return 2;
    }
    if (artset_build_art(&palette_pcjr) != 0) {
        std::fprintf(stderr, "nethop_icon: out of memory building the art\n");
        return 1;
    }
    uint8_t baby[BABY_SIZE][BABY_SIZE];
    baby_centred(artset()->baby_frames[0], baby);
    artset_reset();

    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const int scale = size / BABY_SIZE;
        if (scale < 1 || size % BABY_SIZE != 0) {
            std::fprintf(stderr, "nethop_icon: %s is not a whole multiple of the art's %d pixels\n",
                         argv[i], BABY_SIZE);
            return 2;
        }
        std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * 3);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const uint8_t* colour = picture_palette[baby[y / scale][x / scale]];
                std::copy(colour, colour + 3, &rgb[(static_cast<size_t>(y) * size + x) * 3]);
            }
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / name / "apps";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string file = (folder / "nethop.png").string();
        if (error || !png_write(file.c_str(), rgb.data(), size, size)) {
            std::fprintf(stderr, "nethop_icon: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
