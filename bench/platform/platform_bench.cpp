// The cost of the machine: one platform call, and how much faster than real time a
// headless program runs when it halts between retraces.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

uint16_t retraces = 0;

// A retrace handler as the game's: count, acknowledge.
void retrace_isr()
{
    retraces++;
    port_out(0x20, 0x20);
}

void boot_with_retrace_interrupt()
{
    machine_boot("pcjr");
    retraces = 0;
    dos_vector_set(0x0D, retrace_isr);
    port_out(0x21, port_in(0x21) & ~0x20);
}

void BM_port_in_status(benchmark::State& state)
{
    boot_with_retrace_interrupt();
    for (auto _ : state)
        benchmark::DoNotOptimize(port_in(0x3DA));
}
BENCHMARK(BM_port_in_status);

void BM_peek16_ticks(benchmark::State& state)
{
    boot_with_retrace_interrupt();
    for (auto _ : state)
        benchmark::DoNotOptimize(peek16(0x40, 0x6C));
}
BENCHMARK(BM_peek16_ticks);

void BM_cli_sti(benchmark::State& state)
{
    boot_with_retrace_interrupt();
    for (auto _ : state) {
        cpu_cli();
        cpu_sti();
    }
}
BENCHMARK(BM_cli_sti);

void BM_bios_key_peek(benchmark::State& state)
{
    boot_with_retrace_interrupt();
    uint16_t word = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bios_key_peek(&word));
}
BENCHMARK(BM_bios_key_peek);

// A program that waits for each retrace as the game's idle passes do: it polls the
// keyboard and the retrace count, then halts. Reports machine seconds per host second.
void BM_headless_halting_program(benchmark::State& state)
{
    boot_with_retrace_interrupt();
    double machine_seconds = 0;
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // A run ends after an hour of machine time: start a fresh machine before that.
        if (machine_time() > 3000 * MACHINE_CRYSTAL_HZ) {
            machine_seconds += double(machine_time()) / double(MACHINE_CRYSTAL_HZ);
            boot_with_retrace_interrupt();
        }
        const uint16_t start = retraces;
        uint16_t word = 0;
        while (retraces == start) {
            benchmark::DoNotOptimize(bios_key_peek(&word));
            benchmark::DoNotOptimize(peek16(0x40, 0x6C));
            cpu_halt();
        }
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    machine_seconds += double(machine_time()) / double(MACHINE_CRYSTAL_HZ);
    state.counters["x_realtime"] = machine_seconds / wall;
    state.SetLabel("one iteration = one retrace");
}
BENCHMARK(BM_headless_halting_program);

}  // namespace
