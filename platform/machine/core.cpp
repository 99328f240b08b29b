// The machine's heart: memory, the two clocks, the event schedule (retraces, timer
// ticks), the 8259 and the processor's interrupt flag, the ports, and running the
// program with its clean-ups.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/machine/state.h"

Machine machine;

namespace {

// Thrown to end the program from any depth; machine_run catches it.
struct MachineStop {
    int code;
};

constexpr uint64_t HOUR_PERIODS = 3600 * MACHINE_CRYSTAL_HZ;
// In real-time mode the host clock is read once every so many platform calls: a read costs
// more than the rest of a call, and meanwhile the host moves on by well under a scan line.
constexpr uint32_t HOST_CLOCK_CALLS = 16;
// After a host stall, real time resumes at most this far behind the host.
constexpr uint64_t STALL_PERIODS = 2 * FRAME_PERIODS;

// Host nanoseconds to crystal periods, split so that nothing overflows 64 bits.
uint64_t ns_to_periods(uint64_t ns)
{
    return ns / 1000000000u * MACHINE_CRYSTAL_HZ +
           ns % 1000000000u * MACHINE_CRYSTAL_HZ / 1000000000u;
}

// Real-time mode: bring machine time up to the host's, dropping a long stall.
void follow_host()
{
    uint64_t target = ns_to_periods(machine_host_ns() - machine.host_base_ns);
    const uint64_t next = std::min(machine.next_retrace, machine.next_tick);
    const uint64_t horizon = std::max(machine.now, next) + STALL_PERIODS;
    if (target > horizon) {
        machine.host_base_ns += machine_periods_ns(target - horizon);
        target = horizon;
    }
    machine.now = std::max(machine.now, target);
}

// Start of a retrace: host input first, then the gate array's IRQ5.
void retrace_start()
{
    machine.retrace_number++;
    machine.next_retrace += FRAME_PERIODS;
    if (!machine.ending && machine.host.retrace)
        machine.host.retrace(machine.host.context, machine.retrace_number);
    if (machine.profile->irq5_wired)
        machine.irr |= 0x20;
    if (machine.limit && machine.retrace_number >= machine.limit)
        machine_request_end(MachineEnd::until);
}

uint32_t delivered_count = 0;

// The BIOS's IRQ0 handler (vector 08h): count the tick, acknowledge.
void bios_isr_timer()
{
    bios_timer_tick();
    port_out(0x20, 0x20);
}

// The BIOS's default IRQ5 handler (vector 0Dh): mask the retrace and acknowledge it.
void bios_isr_retrace()
{
    port_out(0x21, port_in(0x21) | 0x20);
    port_out(0x20, 0x20);
}

// Any other hardware vector the BIOS owns: acknowledge only.
void bios_isr_other()
{
    port_out(0x20, 0x20);
}

}  // namespace

uint64_t machine_host_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Rounded up, so that a wait until the result never ends before the machine time.
uint64_t machine_periods_ns(uint64_t periods)
{
    return periods / MACHINE_CRYSTAL_HZ * 1000000000u +
           (periods % MACHINE_CRYSTAL_HZ * 1000000000u + MACHINE_CRYSTAL_HZ - 1) /
               MACHINE_CRYSTAL_HZ;
}

// Linear address of seg:off; B800h..BFFFh shows the CPU page (both pages in 32 KB modes).
uint32_t machine_linear(uint16_t seg, uint16_t off)
{
    uint32_t lin = (uint32_t(seg) << 4) + off;
    if (lin >= 0xB8000 && lin < 0xC0000) {
        const uint32_t cpu_page = (machine.page_register >> 3) & 7;
        if ((machine.page_register & 0xC0) == 0xC0)
            lin = (cpu_page & 6) * 0x4000 + (lin & 0x7FFF);
        else
            lin = cpu_page * 0x4000 + (lin & 0x3FFF);
    }
    return lin;
}

uint8_t raw8(uint16_t seg, uint16_t off)
{
    return machine.memory[machine_linear(seg, off)];
}

uint16_t raw16(uint16_t seg, uint16_t off)
{
    return uint16_t(raw8(seg, off) | raw8(seg, uint16_t(off + 1)) << 8);
}

void raw_put8(uint16_t seg, uint16_t off, uint8_t value)
{
    machine.memory[machine_linear(seg, off)] = value;
}

void raw_put16(uint16_t seg, uint16_t off, uint16_t value)
{
    raw_put8(seg, off, uint8_t(value));
    raw_put8(seg, uint16_t(off + 1), uint8_t(value >> 8));
}

void machine_events()
{
    for (;;) {
        const uint64_t next = std::min(machine.next_retrace, machine.next_tick);
        if (next > machine.now)
            break;
        if (machine.next_retrace <= machine.next_tick)
            retrace_start();
        else {
            machine.irr |= 0x01;
            machine.next_tick += TICK_PERIODS;
        }
    }
    // The hour guards only a run that gives no end of its own: --until is one.
    if (machine.hour_limit && machine.limit == 0 && machine.now >= HOUR_PERIODS)
        machine_request_end(MachineEnd::hour);
}

void machine_deliver()
{
    while (machine.interrupts) {
        const uint8_t pending = machine.irr & uint8_t(~machine.imr);
        if (!pending)
            return;
        int irq = 0;
        while (!(pending & (1 << irq)))
            irq++;
        // An in-service request of equal or higher priority holds this one back.
        if (machine.isr & ((2u << irq) - 1))
            return;
        machine.irr &= uint8_t(~(1 << irq));
        machine.isr |= uint8_t(1 << irq);
        machine.interrupts = false;
        machine.isr_depth++;
        delivered_count++;
        if (Isr handler = machine.vectors[8 + irq])
            handler();
        machine.isr_depth--;
        machine.interrupts = true;
    }
}

void machine_request_end(MachineEnd why)
{
    if (machine.ending || machine.end_requested)
        return;
    machine.end_requested = true;
    machine.end_reason = why;
}

void machine_check_end()
{
    if (machine.end_requested && !machine.ending && machine.isr_depth == 0)
        throw MachineStop{machine_end_code(machine.end_reason)};
}

void machine_step()
{
    if (!machine.realtime)
        machine.now += CALL_PERIODS;
    else if (++machine.calls_unclocked >= HOST_CLOCK_CALLS) {
        machine.calls_unclocked = 0;
        follow_host();
    }
    machine_events();
    machine_deliver();
    machine_check_end();
}

// The BIOS's tick: count it, and at a day's worth start again with the midnight flag.
void bios_timer_tick()
{
    uint32_t ticks = uint32_t(raw16(BDA_SEG, BDA_TICKS)) | uint32_t(raw16(BDA_SEG, BDA_TICKS + 2))
                                                               << 16;
    if (++ticks >= TICKS_PER_DAY) {
        ticks = 0;
        raw_put8(BDA_SEG, BDA_MIDNIGHT, 1);
    }
    raw_put16(BDA_SEG, BDA_TICKS, uint16_t(ticks));
    raw_put16(BDA_SEG, BDA_TICKS + 2, uint16_t(ticks >> 16));
}

// Non-specific end of interrupt: the highest-priority in-service request is done.
void pic_command(uint8_t value)
{
    if ((value & 0xE0) != 0x20)
        return;
    for (int irq = 0; irq < 8; irq++) {
        if (machine.isr & (1 << irq)) {
            machine.isr &= uint8_t(~(1 << irq));
            return;
        }
    }
}

// ---- pc.h: memory -------------------------------------------------------------------

uint8_t* mem_ptr(uint16_t seg, uint16_t off)
{
    return &machine.memory[machine_linear(seg, off)];
}

uint8_t peek8(uint16_t seg, uint16_t off)
{
    machine_step();
    return raw8(seg, off);
}

uint16_t peek16(uint16_t seg, uint16_t off)
{
    machine_step();
    return raw16(seg, off);
}

void poke8(uint16_t seg, uint16_t off, uint8_t value)
{
    machine_step();
    if (machine_linear(seg, off) < 0xF0000)
        raw_put8(seg, off, value);
}

void poke16(uint16_t seg, uint16_t off, uint16_t value)
{
    poke8(seg, off, uint8_t(value));
    poke8(seg, uint16_t(off + 1), uint8_t(value >> 8));
}

// ---- pc.h: ports --------------------------------------------------------------------

uint8_t port_in(uint16_t port)
{
    machine_step();
    switch (port) {
    case 0x21: return machine.imr;
    case 0x20: return machine.irr;
    case 0x61: return sound_port61();
    case 0x201: return gameport_in();
    case 0x3DA: return video_port_in(port);
    default: return 0xFF;
    }
}

void port_out(uint16_t port, uint8_t value)
{
    machine_step();
    switch (port) {
    case 0x20: pic_command(value); break;
    case 0x21: machine.imr = value; break;
    case 0x61:
    case 0xC0: sound_port_out(port, value); break;
    case 0x201: gameport_out(); break;
    case 0x3DF: video_port_out(port, value); break;
    default: break;
    }
    // A write may have unmasked or acknowledged something that now waits.
    machine_deliver();
    machine_check_end();
}

// ---- pc.h: processor ----------------------------------------------------------------

void cpu_cli()
{
    machine_step();
    machine.interrupts = false;
}

void cpu_sti()
{
    machine.interrupts = true;
    machine_step();
}

int cpu_interrupts_enabled()
{
    machine_step();
    return machine.interrupts ? 1 : 0;
}

int cpu_irq_save()
{
    const int was_on = cpu_interrupts_enabled();
    cpu_cli();
    return was_on;
}

void cpu_irq_restore(int was_on)
{
    if (was_on)
        cpu_sti();
}

void cpu_halt()
{
    machine.interrupts = true;
    const uint32_t before = delivered_count;
    machine_step();
    if (delivered_count != before)
        return;
    const uint64_t next = std::min(machine.next_retrace, machine.next_tick);
    if (!machine.realtime && !machine.ending && machine.host.wait &&
        machine.host.wait(machine.host.context, next)) {
        // Input came first (machine_input_at moved the clock to it): the program wakes
        // for it, as for the keyboard's interrupt.
        machine_events();
        machine_deliver();
        machine_check_end();
        return;
    }
    if (machine.realtime) {
        const uint64_t wake = machine.host_base_ns + machine_periods_ns(next);
        timespec ts{};
        ts.tv_sec = time_t(wake / 1000000000u);
        ts.tv_nsec = long(wake % 1000000000u);
#ifndef __EMSCRIPTEN__
        // (emscripten's clock_nanosleep spins until an absolute time: there the page or
        // node paces the machine instead.)
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
        }
#endif
        // Wake at the event itself, as the processor would; the next clock read catches
        // up with the host, so a late wake cannot skip the short retrace it waited for.
        machine.calls_unclocked = 0;
    }
    machine.now = std::max(machine.now, next);
    machine_events();
    machine_deliver();
    machine_check_end();
}

uint16_t cpu_code_segment()
{
    machine_step();
    return machine.code_seg;
}

uint16_t cpu_data_segment()
{
    machine_step();
    return machine.data_seg;
}

// ---- machine.h ----------------------------------------------------------------------

bool machine_boot(const char* profile_name)
{
    const Profile* profile = profile_find(profile_name);
    if (!profile)
        return false;
    const bool console_stdout = machine.console_stdout;
    const int console_error = machine.console_error;
    dos_files_discard();
    machine = Machine{};
    machine.console_stdout = console_stdout;
    machine.console_error = console_error;
    machine.profile = profile;
    machine.memory.assign(MEMORY_BYTES + MEMORY_SLACK, 0);
    machine.next_retrace = FRAME_PERIODS;
    machine.next_tick = TICK_PERIODS;
    delivered_count = 0;
    machine.vectors[0x08] = bios_isr_timer;
    for (int v = 0x09; v <= 0x0F; v++)
        machine.vectors[v] = bios_isr_other;
    machine.vectors[0x0D] = bios_isr_retrace;
    video_boot();
    keyboard_boot();
    sound_boot();
    dos_boot();
    return true;
}

const char* machine_profile_name()
{
    return machine.profile ? machine.profile->name : "";
}

void machine_set_realtime(bool on)
{
    if (on && !machine.realtime)
        machine.host_base_ns = machine_host_ns() - machine_periods_ns(machine.now);
    machine.realtime = on;
}

void machine_set_clock(uint32_t seconds)
{
    const uint32_t ticks = uint32_t(uint64_t(seconds % 86400) * TICKS_PER_DAY / 86400);
    raw_put16(BDA_SEG, BDA_TICKS, uint16_t(ticks));
    raw_put16(BDA_SEG, BDA_TICKS + 2, uint16_t(ticks >> 16));
    raw_put8(BDA_SEG, BDA_MIDNIGHT, 0);
}

uint64_t machine_time()
{
    return machine.now;
}

uint32_t machine_retraces()
{
    return machine.retrace_number;
}

void machine_advance(uint64_t periods)
{
    const uint64_t until = machine.now + periods;
    while (machine.now < until) {
        const uint64_t next = std::min({machine.next_retrace, machine.next_tick, until});
        machine.now = next;
        machine_events();
        machine_deliver();
    }
    machine_check_end();
}

uint64_t machine_input_at(uint64_t time)
{
    const uint64_t next = std::min(machine.next_retrace, machine.next_tick);
    machine.now = std::max(machine.now, std::min(time, next - 1));
    return machine.now;
}

void machine_set_until(uint32_t number)
{
    machine.limit = number;
}

void machine_set_hour_limit(bool on)
{
    machine.hour_limit = on;
}

void machine_set_host(const MachineHost& host)
{
    machine.host = host;
}

int machine_run(int (*entry)(int argc, char** argv), int argc, char** argv)
{
    int code = 0;
    try {
        code = entry(argc, argv);
    } catch (const MachineStop& stop) {
        code = stop.code;
    }
    // Clean-ups run as the program's own code: at its level, with interrupts on.
    machine.ending = true;
    machine.isr_depth = 0;
    machine.interrupts = true;
    while (!machine.atexit_routines.empty()) {
        void (*routine)() = machine.atexit_routines.back();
        machine.atexit_routines.pop_back();
        try {
            routine();
        } catch (const MachineStop&) {
        }
    }
    dos_files_discard();
    if (machine.console_stdout && std::fflush(stdout) != 0)
        console_failed(errno);
    return code;
}

MachineEnd machine_end_reason()
{
    return machine.end_reason;
}

const char* machine_end_text(MachineEnd why)
{
    switch (why) {
    case MachineEnd::close: return "the window was closed";
    case MachineEnd::until: return "stopped at the retrace given with --until";
    case MachineEnd::starved: return "the program waits for a key that no event will bring";
    case MachineEnd::hour: return "stopped after an hour of machine time";
    case MachineEnd::signal: {
        static char text[80];
        std::snprintf(text, sizeof text, "stopped by signal %d (%s)", machine.end_signal,
                      strsignal(machine.end_signal));
        return text;
    }
    case MachineEnd::none: break;
    }
    return "the program ended";
}

int machine_end_code(MachineEnd why)
{
    if (why == MachineEnd::signal)
        return 128 + machine.end_signal;
    return (why == MachineEnd::starved || why == MachineEnd::hour) ? 2 : 0;
}

void machine_close()
{
    machine_request_end(MachineEnd::close);
}

void machine_signal(int sig)
{
    if (machine.ending || machine.end_requested)
        return;
    machine.end_signal = sig;
    machine_request_end(MachineEnd::signal);
}

uint8_t machine_pic_in_service()
{
    return machine.isr;
}

uint8_t machine_pic_requests()
{
    return machine.irr;
}

uint8_t machine_page_register()
{
    return machine.page_register;
}

// dos_exit lives here, beside the exception it throws.
[[noreturn]] void dos_exit(int code)
{
    if (machine.console_stdout && std::fflush(stdout) != 0)
        console_failed(errno);
    throw MachineStop{code};
}
