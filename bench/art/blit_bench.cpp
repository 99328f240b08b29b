// The fast blitters against the byte-loop set, per operation, for the game's sprites and
// the blitter test's ring, on a RAM FrameBuffer of the simulated machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "art/blit.h"
#include "art/scene.h"
#include "art/sprite.h"
#include "platform/machine.h"
#include "video/layout.h"

namespace {

// Measures sprite drawing, erasing and restoring. main runs bench_setup, which fills the shared
// bench object, then register_cases queues one benchmark per operation, sprite and place, and the
// library later calls run_draw or run_restore with the queued arguments. Setup must come first
// because the sprite pointers are copied at registration, and the sprites must stay alive until
// the runs end.
const char* const RING[] = {
    "......F77F......", "....FF7777FF....", "...F77AAAA77F...", "..F7AA9..9AA7F..",
    ".F7A9......9A7F.", "F7A9...CC...9A7F", "F7A9...CC...9A7F", ".F7A9......9A7F.",
    "..F7AA9..9AA7F..", "...F77AAAA77F...", "....FF7777FF....", "......F77F......",
};

// The machine, two RAM buffers and the sprites, set up once for every case.
struct Bench {
    // A value of 0 means not allocated; bench_setup tests for it.
    FrameBuffer ram = 0;
    FrameBuffer background = 0;
    Sprite ring{};
    // These three point into the art set and are not freed here, unlike ring, which main frees.
    const Sprite* baby = nullptr;
    const Sprite* flame = nullptr;
    const Sprite* firemen = nullptr;
};

Bench bench;

bool bench_setup()
{
    if (!machine_boot("pcjr"))
        return false;
    bench.ram = buffer_alloc();
    bench.background = buffer_alloc();
    // The || chain stops at the first failure, so no sprite is built unless both buffers exist.
    // Both build calls return 0 on success, and 12 is the number of rows in RING.
    if (!bench.ram || !bench.background || artset_build(&palette_pcjr) != 0 ||
        sprite_build(&bench.ring, RING, 12) != 0)
        return false;
    bench.baby = &artset()->baby_sprites[0];
    bench.flame = &artset()->flame_sprite;
    bench.firemen = &artset()->firemen_sprite;
    return true;
}

using DrawFn = void (*)(FrameBuffer, int16_t, int16_t, const Sprite*);
using RestoreFn = void (*)(FrameBuffer, FrameBuffer, int16_t, int16_t, const Sprite*);

void run_draw(benchmark::State& state, DrawFn fn, const Sprite* s, int16_t x, int16_t y)
{
    for (auto _ : state) {
        fn(bench.ram, x, y, s);
        // Makes the compiler treat the pixels as read, so the stores cannot be dropped. The buffer
        // is not reset, so each pass draws over the last one's result.
        benchmark::ClobberMemory();
    }
}

void run_restore(benchmark::State& state, RestoreFn fn, const Sprite* s, int16_t x, int16_t y)
{
    for (auto _ : state) {
        fn(bench.ram, bench.background, x, y, s);
        benchmark::ClobberMemory();
    }
}

struct Place {
    const char* name;
    int16_t x, y;
};

// Register every operation of both sets for one sprite at one place.
void register_cases(const char* sprite_name, const Sprite* s, Place p)
{
    // Gives names such as "ring16x12/odd/draw/fast", which a benchmark filter can select by
    // sprite, place or operation.
    const std::string at = std::string(sprite_name) + "/" + p.name + "/";
    struct D {
        const char* name;
        DrawFn fn;
    };
    for (D d : {D{"draw/fast", sprite_draw}, D{"draw/bytewise", sprite_draw_bytewise},
                D{"draw_nibble/fast", sprite_draw_nibble}, D{"erase/fast", sprite_erase},
                D{"erase/bytewise", sprite_erase_bytewise}})
        benchmark::RegisterBenchmark((at + d.name).c_str(), run_draw, d.fn, s, p.x, p.y);
    struct R {
        const char* name;
        RestoreFn fn;
    };
    for (R r : {R{"restore/fast", sprite_restore}, R{"restore/bytewise", sprite_restore_bytewise}})
        benchmark::RegisterBenchmark((at + r.name).c_str(), run_restore, r.fn, s, p.x, p.y);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!bench_setup()) {
        std::fprintf(stderr, "could not set up the machine, buffers or sprites\n");
        return 1;
    }
    // Two pixels share a byte, so x = 101 starts mid-byte where 100 is aligned; x = -5 leaves 11
    // of 16 columns on screen.
    const Place even{"even", 100, 50}, odd{"odd", 101, 50}, cut{"leftcut", -5, 50};
    for (Place p : {even, odd, cut}) {
        register_cases("ring16x12", &bench.ring, p);
        register_cases("baby16x16", bench.baby, p);
        register_cases("flame16x16", bench.flame, p);
    }
    register_cases("firemen72x22", bench.firemen, Place{"game", 120, 176});
    register_cases("firemen72x22", bench.firemen, Place{"odd", 121, 100});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Only after the runs, since the queued cases hold this sprite's address.
    sprite_free(&bench.ring);
    return 0;
}
