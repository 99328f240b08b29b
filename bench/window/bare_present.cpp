// The floor for the window's CPU figure: a bare SDL program that makes a given number
// of presents a second at a given window size, each after changing a small part of a
// 320x200 streaming texture, as the window front end does while the attract demo runs.
// It sleeps between presents, so what it costs is SDL's present path and nothing else.
// It presents as the window does (see window_open); SDL_RENDER_DRIVER=opengl in the
// environment gives the GL renderer's floor.
//
//   window_bare_present [SECONDS [PRESENTS_PER_SECOND [WIDTH HEIGHT]]]
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 12;
    const int width = argc > 4 ? std::atoi(argv[3]) : 960;
    const int height = argc > 4 ? std::atoi(argv[4]) : 720;
    if (seconds <= 0 || rate <= 0 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "usage: window_bare_present [SECONDS [RATE [WIDTH HEIGHT]]]\n");
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // The window front end's renderer: on X, SDL's software renderer on X's shared memory
    // (the environment's SDL_RENDER_DRIVER still chooses, for the GL floor).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    }
    SDL_Window* window = SDL_CreateWindow("bare present", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, width, height, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                        SDL_TEXTUREACCESS_STREAMING, 320, 200)
                                    : nullptr;
    if (!texture) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    static uint32_t pixels[320 * 200];
    for (uint32_t& p : pixels)
        p = 0xFF0000AAu;

    // The same 4:3 letterbox as the window front end.
    SDL_Rect dest{0, 0, width, height};
    if (width * 3 > height * 4)
        dest.w = height * 4 / 3;
    else
        dest.h = width * 3 / 4;
    dest.x = (width - dest.w) / 2;
    dest.y = (height - dest.h) / 2;

    const uint64_t freq = SDL_GetPerformanceFrequency();
    const uint64_t start = SDL_GetPerformanceCounter();
    const long total = static_cast<long>(seconds * rate);
    for (long n = 0; n < total; ++n) {
        // Wait for the n-th present's time; events are taken as they come.
        for (;;) {
            const uint64_t due =
                start + freq * static_cast<uint64_t>(n) / static_cast<uint64_t>(rate);
            const uint64_t now = SDL_GetPerformanceCounter();
            if (now >= due)
                break;
            SDL_Event event;
            const int wait_ms = static_cast<int>((due - now) * 1000 / freq) + 1;
            if (SDL_WaitEventTimeout(&event, wait_ms) && event.type == SDL_QUIT)
                n = total;
        }
        // A 16x16 block moves, as a sprite of the demo does.
        const int x = static_cast<int>(n * 4 % 304), y = 92;
        for (int row = 0; row < 16; ++row)
            for (int col = 0; col < 16; ++col)
                pixels[(y + row) * 320 + x + col] ^= 0x00FFFF00u;
        SDL_UpdateTexture(texture, nullptr, pixels, 320 * 4);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &dest);
        SDL_RenderPresent(renderer);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
