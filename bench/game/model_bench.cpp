#include "game/model.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "tests/support/alloc_count.h"

namespace {

// A drop callback that only counts, as cheap as a callback can be.
void count_drop(GameState*, int, void* context)
{
    ++*static_cast<long*>(context);
}

// Puts the firemen under the next net a baby reaches, as an attentive player would.
void steer(GameState* state)
{
    for (int p = 3; p >= 1; --p) {
        if (state->cells[net_cell[p] - 1])
            position_set(state, p);
    }
}

// game_step in a given wave with an attentive player; drops are forgiven and the wave
// is held, so that the game never ends and the path stays as full as that wave keeps
// it (about two babies: gaps inside a group average some 12 steps on a 27-cell path).
void BM_GameStepBusy(benchmark::State& bench)
{
    rand_seed(1);
    GameState state;
    state_init(&state);
    game_start(&state, 3, 5);
    const auto wave = static_cast<int16_t>(bench.range(0));
    state.wave = wave;
    StepResult result;
    for (int i = 0; i < 200; ++i) {
        steer(&state);
        game_step(&state, nullptr, nullptr, &result);
        state.drops = 0;
        state.wave = wave;
    }
    long drops = 0, occupied = 0;
    const long allocations_before = allocations_counted();
    for (auto _ : bench) {
        steer(&state);
        game_step(&state, &drops, count_drop, &result);
        benchmark::DoNotOptimize(result);
        state.drops = 0;
        state.wave = wave;
        occupied += occupied_cells(&state);
    }
    const long allocations = allocations_counted() - allocations_before;
    bench.counters["allocs_per_step"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    bench.counters["babies"] =
        benchmark::Counter(static_cast<double>(occupied), benchmark::Counter::kAvgIterations);
    bench.counters["drops_per_step"] =
        benchmark::Counter(static_cast<double>(drops), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GameStepBusy)->Arg(3)->Arg(8)->Arg(20);

// The worst step: every cell occupied, so every net bounces or drops and every cell
// moves or merges. The path is refilled before each step.
void BM_GameStepFullPath(benchmark::State& bench)
{
    rand_seed(1);
    GameState state;
    state_init(&state);
    game_start(&state, 3, 5);
    StepResult result;
    long drops = 0, place = 0;
    const long allocations_before = allocations_counted();
    for (auto _ : bench) {
        for (int n = 1; n <= game_path_cells; ++n)
            state.cells[n] = 1;
        position_set(&state, static_cast<int>(place++ % 3) + 1);
        game_step(&state, &drops, count_drop, &result);
        benchmark::DoNotOptimize(result);
        state.drops = 0;
    }
    const long allocations = allocations_counted() - allocations_before;
    bench.counters["allocs_per_step"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    bench.counters["drops_per_step"] =
        benchmark::Counter(static_cast<double>(drops), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GameStepFullPath);

// game_step in the attract demo.
void BM_GameStepDemo(benchmark::State& bench)
{
    rand_seed(1);
    GameState state;
    state_init(&state);
    StepResult result;
    const long allocations_before = allocations_counted();
    for (auto _ : bench) {
        game_step(&state, nullptr, nullptr, &result);
        benchmark::DoNotOptimize(result);
    }
    const long allocations = allocations_counted() - allocations_before;
    bench.counters["allocs_per_step"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GameStepDemo);

// occupied_cells, which the play loop asks for every step to set the step period.
void BM_OccupiedCells(benchmark::State& bench)
{
    GameState state;
    state_init(&state);
    for (int n = 1; n <= game_path_cells; n += 2)
        state.cells[n] = 1;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(&state);
        benchmark::DoNotOptimize(occupied_cells(&state));
    }
}
BENCHMARK(BM_OccupiedCells);

}  // namespace
