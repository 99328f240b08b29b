// The retrace interrupt, retrace polling, the BIOS tick clock and the report lines.
#include "video/retrace.h"

#include <cstdint>

#include "platform/pc.h"
#include "video/layout.h"

namespace {

constexpr uint8_t VECTOR_RETRACE = 0x0D;
constexpr uint16_t PORT_PIC_COMMAND = 0x20;
constexpr uint16_t PORT_PIC_MASK = 0x21;
constexpr uint8_t PIC_EOI = 0x20;
constexpr uint8_t IRQ5_BIT = 0x20;
constexpr uint16_t PORT_PAGE_REGISTER = 0x3DF;
constexpr uint16_t PORT_VIDEO_STATUS = 0x3DA;
constexpr uint8_t STATUS_VRETRACE = 0x08;
constexpr uint16_t BIOS_DATA = 0x0040;
constexpr uint16_t BIOS_PAGE_COPY = 0x008A;
constexpr uint16_t BIOS_TICKS = 0x006C;

// The retrace module's process-wide state. The first four fields are shared with the
// handler; the rest belong to the main code.
struct RetraceState {
    volatile uint16_t count;
    volatile uint8_t requested_page;
    RetraceHook volatile first_hook;
    RetraceHook volatile second_hook;
    int installed;
    Isr previous_vector;
    uint8_t previous_mask_bit;
    SignalHandler previous_sigint;
    SignalHandler previous_sigbreak;
    int exit_registered;
};

RetraceState retrace = {0, FLIP_NONE, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0};

// IRQ5: count the retrace, make a requested flip, run the hooks, acknowledge. Runs with
// interrupts disabled throughout and never chains to the previous handler.
void retrace_handler()
{
    retrace.count = static_cast<uint16_t>(retrace.count + 1);
    const uint8_t page = retrace.requested_page;
    if (page != FLIP_NONE) {
        // Only the CRT page changes; the BIOS's copy stays true to the register.
        const uint8_t value =
            static_cast<uint8_t>((peek8(BIOS_DATA, BIOS_PAGE_COPY) & 0xF8) | page);
        port_out(PORT_PAGE_REGISTER, value);
        poke8(BIOS_DATA, BIOS_PAGE_COPY, value);
        retrace.requested_page = FLIP_NONE;
    }
    if (const RetraceHook first = retrace.first_hook)
        first();
    if (const RetraceHook second = retrace.second_hook)
        second();
    port_out(PORT_PIC_COMMAND, PIC_EOI);
}

}  // namespace

void load_report()
{
    const uint16_t code = cpu_code_segment();
    const uint16_t data = cpu_data_segment();
    const char* note = (code < VIDEO_RAM_END || data < VIDEO_RAM_END)
                           ? "below 128KB, slowed down by video (spec 6)"
                           : "above 128KB";
    dos_printf("Loaded at code segment %04X, data segment %04X: %s.\n", code, data, note);
}

void retrace_install()
{
    if (retrace.installed)
        return;
    if (!retrace.exit_registered) {
        dos_atexit(retrace_remove);
        retrace.exit_registered = 1;
    }
    retrace.previous_sigint = dos_signal(DOS_SIGINT, DOS_SIG_IGN);
    retrace.previous_sigbreak = dos_signal(DOS_SIGBREAK, DOS_SIG_IGN);
    retrace.count = 0;
    retrace.previous_vector = dos_vector_get(VECTOR_RETRACE);
    dos_vector_set(VECTOR_RETRACE, retrace_handler);
    const int was_on = cpu_irq_save();
    const uint8_t mask = port_in(PORT_PIC_MASK);
    retrace.previous_mask_bit = mask & IRQ5_BIT;
    port_out(PORT_PIC_MASK, static_cast<uint8_t>(mask & ~IRQ5_BIT));
    retrace.installed = 1;
    cpu_irq_restore(was_on);
}

void retrace_remove()
{
    if (!retrace.installed)
        return;
    const int was_on = cpu_irq_save();
    retrace.first_hook = nullptr;
    retrace.second_hook = nullptr;
    retrace.requested_page = FLIP_NONE;
    const uint8_t mask = port_in(PORT_PIC_MASK);
    port_out(PORT_PIC_MASK, static_cast<uint8_t>((mask & ~IRQ5_BIT) | retrace.previous_mask_bit));
    cpu_irq_restore(was_on);
    dos_vector_set(VECTOR_RETRACE, retrace.previous_vector);
    // A handling that could not be read is not put back: SIG_ERR is no handler.
    if (retrace.previous_sigint != DOS_SIG_ERR)
        dos_signal(DOS_SIGINT, retrace.previous_sigint);
    if (retrace.previous_sigbreak != DOS_SIG_ERR)
        dos_signal(DOS_SIGBREAK, retrace.previous_sigbreak);
    retrace.installed = 0;
}

int retrace_installed()
{
    return retrace.installed;
}

uint16_t retrace_count()
{
    const int was_on = cpu_irq_save();
    const uint16_t count = retrace.count;
    cpu_irq_restore(was_on);
    return count;
}

void retrace_set_first_hook(RetraceHook hook)
{
    const int was_on = cpu_irq_save();
    retrace.first_hook = hook;
    cpu_irq_restore(was_on);
}

void retrace_set_second_hook(RetraceHook hook)
{
    const int was_on = cpu_irq_save();
    retrace.second_hook = hook;
    cpu_irq_restore(was_on);
}

void flip_request(uint8_t page)
{
    retrace.requested_page = page & 7;
}

int flip_requested()
{
    return retrace.requested_page != FLIP_NONE ? 1 : 0;
}

void flip_cancel()
{
    retrace.requested_page = FLIP_NONE;
}

void retrace_poll_wait()
{
    // The retrace lasts about a millisecond: its end is polled for without halting, since
    // a halt could sleep through it into the next retrace.
    while (port_in(PORT_VIDEO_STATUS) & STATUS_VRETRACE) {
    }
    while (!(port_in(PORT_VIDEO_STATUS) & STATUS_VRETRACE))
        cpu_halt();
}

// Read with interrupts disabled so that both halves belong to the same count.
uint32_t ticks_now()
{
    const int was_on = cpu_irq_save();
    const uint32_t low = peek16(BIOS_DATA, BIOS_TICKS);
    const uint32_t high = peek16(BIOS_DATA, BIOS_TICKS + 2);
    cpu_irq_restore(was_on);
    return (high << 16) | low;
}

uint32_t ticks_since(uint32_t t0)
{
    uint32_t now = ticks_now();
    if (now < t0)
        now += TICKS_PER_DAY;
    return now - t0;
}

// Split so that no product overflows 32 bits.
uint32_t ticks_to_ms(uint32_t t)
{
    const uint32_t q = t / 1000;
    const uint32_t r = t % 1000;
    return (q * 549254 + r * 549254 / 1000) / 10;
}

void frame_rate_report(uint32_t frames, uint32_t retraces, uint32_t ticks)
{
    if (ticks == 0) {
        dos_printf("Drew %lu frames in under one timer tick.\n",
                   static_cast<unsigned long>(frames));
        return;
    }
    const uint32_t ms = ticks_to_ms(ticks);
    // 64-bit products: a long run's frames times 10000 would wrap 32 bits.
    const uint32_t fps10 = static_cast<uint32_t>(uint64_t{frames} * 10000 / ms);
    const uint32_t hz10 = static_cast<uint32_t>(uint64_t{retraces} * 10000 / ms);
    dos_printf("Drew %lu frames in %lu.%lu s: %lu.%lu fps\n", static_cast<unsigned long>(frames),
               static_cast<unsigned long>(ms / 1000), static_cast<unsigned long>((ms / 100) % 10),
               static_cast<unsigned long>(fps10 / 10), static_cast<unsigned long>(fps10 % 10));
    dos_printf("(screen refresh %lu.%lu Hz from %lu IRQ5 retraces).\n",
               static_cast<unsigned long>(hz10 / 10), static_cast<unsigned long>(hz10 % 10),
               static_cast<unsigned long>(retraces));
}

void retrace_reset()
{
    retrace.count = 0;
    retrace.requested_page = FLIP_NONE;
    retrace.first_hook = nullptr;
    retrace.second_hook = nullptr;
    retrace.installed = 0;
    retrace.previous_vector = nullptr;
    retrace.previous_mask_bit = 0;
    retrace.previous_sigint = nullptr;
    retrace.previous_sigbreak = nullptr;
    retrace.exit_registered = 0;
}
