// rect_copy against a plain memcpy of the same rows, on the rectangle lists a game step
// and its screens produce. The goal: rect_copy within twice the memcpy time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "video/layout.h"
#include "video/present.h"

namespace {

// A pixel rectangle: x, y, width, height.
struct Box {
    int16_t x, y, w, h;
};

// The lists, as the game view and the screens mark them.
// clang-format off
const std::vector<Box> STEP = {
    // Four babies erased and drawn one cell on (16 x 16, odd and even x), one flame.
    {40, 60, 16, 16},  {43, 64, 16, 16},  {101, 90, 16, 16}, {104, 96, 16, 16},
    {181, 120, 16, 16}, {185, 126, 16, 16}, {251, 150, 16, 16}, {256, 158, 16, 16},
    {24, 40, 16, 16},
};
// clang-format on
// clang-format off
const std::vector<Box> FIREMEN = {
    // The firemen moved one place: the old box restored, the new one drawn.
    {30, 176, 72, 22}, {120, 176, 72, 22},
};
// clang-format on
// clang-format off
const std::vector<Box> BUSY = {
    // Six babies, a flame, the firemen and the score line at once.
    {40, 60, 16, 16},  {43, 64, 16, 16},  {101, 90, 16, 16}, {104, 96, 16, 16},
    {181, 120, 16, 16}, {185, 126, 16, 16}, {251, 150, 16, 16}, {256, 158, 16, 16},
    {61, 30, 16, 16},  {64, 34, 16, 16},  {141, 44, 16, 16}, {145, 50, 16, 16},
    {24, 40, 16, 16},  {120, 176, 72, 22}, {210, 176, 72, 22}, {8, 0, 96, 8},
};
// clang-format on
const std::vector<Box> FULL = {{0, 0, 320, 200}};

const std::vector<Box>* const LISTS[] = {&STEP, &FIREMEN, &BUSY, &FULL};
const char* const LIST_NAMES[] = {"step", "firemen", "busy", "full"};

// Two buffers from a fresh machine and a list turned into DirtyRects by dirty_add.
struct Setup {
    FrameBuffer src = 0;
    FrameBuffer dst = 0;
    std::vector<DirtyRect> rects;
    // For the memcpy baseline: each row's offset and length, computed beforehand.
    std::vector<std::pair<uint16_t, uint16_t>> rows;
    size_t bytes = 0;
};

Setup setup_make(const std::vector<Box>& boxes)
{
    Setup s;
    machine_boot("pcjr");
    machine_console_stdout(false);
    layout_reset();
    present_reset();
    s.src = buffer_alloc();
    s.dst = buffer_alloc();
    uint8_t* p = mem_ptr(s.src);
    for (uint32_t o = 0; o < FRAME_BYTES; ++o)
        p[o] = static_cast<uint8_t>(o * 7 + 1);
    for (const Box& b : boxes)
        dirty_add_size(b.x, b.y, b.w, b.h);
    s.rects.assign(dirty_list(), dirty_list() + dirty_count());
    for (const Box& b : boxes) {
        const int16_t x1 = static_cast<int16_t>(b.x + b.w - 1);
        for (int16_t y = b.y; y < b.y + b.h; ++y)
            s.rows.emplace_back(rect_offset(b.x, y), rect_bytes(b.x, x1));
    }
    for (const auto& r : s.rows)
        s.bytes += r.second;
    return s;
}

void BM_rect_copy(benchmark::State& state)
{
    const Setup s = setup_make(*LISTS[state.range(0)]);
    for (auto _ : state) {
        rect_copy(s.dst, s.src, s.rects.data(), static_cast<int>(s.rects.size()));
        benchmark::ClobberMemory();
    }
    state.SetLabel(LIST_NAMES[state.range(0)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}

void BM_memcpy_rows(benchmark::State& state)
{
    const Setup s = setup_make(*LISTS[state.range(0)]);
    uint8_t* const d = mem_ptr(s.dst);
    const uint8_t* const src = mem_ptr(s.src);
    for (auto _ : state) {
        for (const auto& r : s.rows)
            std::memcpy(d + r.first, src + r.first, r.second);
        benchmark::ClobberMemory();
    }
    state.SetLabel(LIST_NAMES[state.range(0)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}

BENCHMARK(BM_rect_copy)->DenseRange(0, 3);
BENCHMARK(BM_memcpy_rows)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
