// The jrConfig double-buffer path: the driver's window, two screens in it, and flips.
#include "video/jr.h"

#include "platform/pc.h"
#include "video/retrace.h"
#include "video/screen.h"

namespace {

constexpr uint8_t MODE_TEXT = 0x03;
constexpr uint32_t FLIP_TIMEOUT_TICKS = 3;
// Headers or memory blocks visited before a walk gives up on a broken chain.
constexpr int WALK_LIMIT = 64;
constexpr uint16_t WINDOW_NEEDED = 0x1000;  // two 32 KB buffers, in paragraphs
constexpr uint16_t BUFFER_PARAGRAPHS = 0x800;

// Offsets in a device header, and of the values jrConfig keeps after its header.
constexpr uint16_t DEV_ATTRIBUTE = 0x04;
constexpr uint16_t DEV_NAME = 0x0A;
constexpr uint16_t JR_WINDOW_SEGMENT = 0x72;
constexpr uint16_t JR_WINDOW_PARAGRAPHS = 0x74;
constexpr uint16_t JR_WINDOW_PAGE = 0x76;
constexpr uint16_t JR_WINDOW_KB = 0x77;
// In the list of lists: the NUL header (DOS 3.1 on) and the pointer to CON.
constexpr uint16_t LOL_NUL = 0x22;
constexpr uint16_t LOL_CON = 0x0C;

constexpr char JR_NAME[8] = {'J', 'R', 'C', 'O', 'N', 'S', 'Y', 'S'};
constexpr char NUL_NAME[8] = {'N', 'U', 'L', ' ', ' ', ' ', ' ', ' '};

// A far address.
struct Far {
    uint16_t seg;
    uint16_t off;
};

// The double-buffer path's process-wide state.
struct JrState {
    FrameBuffer buffer[2];
    uint8_t page[2];
    int shown;
    int irq_flips_allowed;
    int flip_pending;
    uint16_t irq_flips;
    uint16_t polled_flips;
    uint16_t flip_timeouts;
    uint8_t page_register_read;
    uint8_t page_register_expected;
};

JrState jr;

// 1 when the eight bytes at seg:off are name.
bool name_at(uint16_t seg, uint16_t off, const char (&name)[8])
{
    for (uint16_t k = 0; k < 8; ++k)
        if (peek8(seg, static_cast<uint16_t>(off + k)) != static_cast<uint8_t>(name[k]))
            return false;
    return true;
}

// A character device header named JRCONSYS at seg:off.
bool is_jrconsys(uint16_t seg, uint16_t off)
{
    if (!(peek16(seg, static_cast<uint16_t>(off + DEV_ATTRIBUTE)) & 0x8000))
        return false;
    return name_at(seg, static_cast<uint16_t>(off + DEV_NAME), JR_NAME);
}

// Walk DOS's chain of device drivers from NUL (or CON on DOSes that keep NUL elsewhere).
bool jr_chain_find(Far* found)
{
    uint16_t lol_seg = 0;
    uint16_t lol_off = 0;
    dos_list_of_lists(&lol_seg, &lol_off);
    Far h = {lol_seg, static_cast<uint16_t>(lol_off + LOL_NUL)};
    if (!name_at(h.seg, static_cast<uint16_t>(h.off + DEV_NAME), NUL_NAME)) {
        const uint16_t con = static_cast<uint16_t>(lol_off + LOL_CON);
        h = {peek16(lol_seg, static_cast<uint16_t>(con + 2)), peek16(lol_seg, con)};
    }
    for (int visited = 0; visited < WALK_LIMIT; ++visited) {
        if (is_jrconsys(h.seg, h.off)) {
            *found = h;
            return true;
        }
        const Far next = {peek16(h.seg, static_cast<uint16_t>(h.off + 2)), peek16(h.seg, h.off)};
        if (next.seg == 0xFFFF && next.off == 0xFFFF)
            return false;
        h = next;
    }
    return false;
}

// Scan DOS's memory blocks for a JRCONSYS header that starts a paragraph.
bool jr_memory_find(Far* found)
{
    uint16_t lol_seg = 0;
    uint16_t lol_off = 0;
    dos_list_of_lists(&lol_seg, &lol_off);
    uint16_t m = peek16(lol_seg, static_cast<uint16_t>(lol_off - 2));
    if (m == 0)
        return false;
    for (int visited = 0; visited < WALK_LIMIT; ++visited) {
        const uint8_t type = peek8(m, 0);
        if (type != 'M' && type != 'Z')
            return false;
        const uint16_t size = peek16(m, 3);
        // 32-bit paragraph numbers: a block near the top must not wrap to segment 0.
        for (uint32_t p = uint32_t{m} + 1; p <= uint32_t{m} + size && p <= 0xFFFF; ++p) {
            if (is_jrconsys(static_cast<uint16_t>(p), 0)) {
                *found = {static_cast<uint16_t>(p), 0};
                return true;
            }
        }
        const uint32_t next = uint32_t{m} + 1 + size;
        if (type == 'Z' || next > 0xFFFF)
            return false;
        m = static_cast<uint16_t>(next);
    }
    return false;
}

// Print the refusal of a window that cannot hold two buffers.
void refuse_window(const JrWindow& w)
{
    dos_printf("FATAL: double-buffered mode 09h needs a 64KB video window\n");
    dos_printf("reserved by PC Enterprises' jrConfig driver (JRCONSYS).\n");
    if (w.found && w.segment == 0) {
        dos_printf("Found jrConfig, but couldn't read a usable window from it\n");
        dos_printf("(it reports %uKB with no page-aligned start below 128KB).\n",
                   unsigned{w.kilobytes});
    } else if (w.found) {
        dos_printf("Found jrConfig, but its window is only %uKB at segment\n",
                   unsigned{w.kilobytes});
        dos_printf("0x%04X - that's not enough for two 32KB buffers.\n", unsigned{w.segment});
    } else {
        dos_printf("No JRCONSYS driver found in the device chain or memory.\n");
    }
    dos_printf("Load DEVICE=JRCONFIG.SYS /V64 in CONFIG.SYS and reboot.\n");
}

}  // namespace

int jr_find(JrWindow* window)
{
    *window = JrWindow{};
    Far h = {};
    if (!jr_chain_find(&h) && !jr_memory_find(&h))
        return 0;
    const uint8_t kb = peek8(h.seg, static_cast<uint16_t>(h.off + JR_WINDOW_KB));
    const uint8_t page = peek8(h.seg, static_cast<uint16_t>(h.off + JR_WINDOW_PAGE));
    const uint16_t seg = peek16(h.seg, static_cast<uint16_t>(h.off + JR_WINDOW_SEGMENT));
    const uint16_t size = peek16(h.seg, static_cast<uint16_t>(h.off + JR_WINDOW_PARAGRAPHS));
    window->found = 1;
    window->kilobytes = kb;
    if (kb < 5 || kb > 96)
        return 0;
    window->paragraphs = (size >= 1 && size <= 0x1800) ? size : static_cast<uint16_t>(kb * 64);
    if (page >= 1 && page <= 7) {
        window->segment = static_cast<uint16_t>(page * 0x400);
    } else {
        if (seg % 0x400 != 0 || seg < 0x400 || seg >= VIDEO_RAM_END)
            return 0;
        window->segment = seg;
    }
    if (uint32_t{window->segment} + window->paragraphs > VIDEO_RAM_END)
        window->paragraphs = static_cast<uint16_t>(VIDEO_RAM_END - window->segment);
    return 1;
}

int jr_init()
{
    if (mode09_enter() != 0)
        return -1;
    JrWindow w;
    if (!jr_find(&w) || w.paragraphs < WINDOW_NEEDED) {
        mode_set(MODE_TEXT);
        refuse_window(w);
        return -1;
    }
    const unsigned first_page = w.segment >> 10;
    if (first_page & 1) {
        mode_set(MODE_TEXT);
        dos_printf("FATAL: jrConfig's video window starts at segment 0x%04X\n",
                   unsigned{w.segment});
        dos_printf("(16KB page %u). Mode 09h buffers must start on an even page\n", first_page);
        dos_printf("(32KB aligned). Try a different JRCONFIG.SYS /V setting.\n");
        return -1;
    }
    // row_offset is a constant table, so there is nothing to fill here.
    jr.buffer[0] = w.segment;
    jr.buffer[1] = static_cast<FrameBuffer>(w.segment + BUFFER_PARAGRAPHS);
    jr.page[0] = static_cast<uint8_t>(jr.buffer[0] >> 10);
    jr.page[1] = static_cast<uint8_t>(jr.buffer[1] >> 10);
    jr.shown = 0;
    draw_target_set(jr.buffer[1]);
    frame_clear(jr.buffer[0]);
    frame_clear(jr.buffer[1]);
    pages_set(jr.page[0], jr.page[0]);
    // The interrupt builds each page register value from the BIOS's copy, so it may only
    // flip when that copy is what was just set.
    jr.page_register_read = peek8(0x0040, 0x008A);
    jr.page_register_expected = static_cast<uint8_t>(0xC0 | (jr.page[0] << 3) | jr.page[0]);
    jr.irq_flips_allowed = jr.page_register_read == jr.page_register_expected ? 1 : 0;
    jr.flip_pending = 0;
    jr.irq_flips = 0;
    jr.polled_flips = 0;
    jr.flip_timeouts = 0;
    return 0;
}

FrameBuffer jr_back_handle()
{
    return jr.buffer[jr.shown ^ 1];
}

FrameBuffer jr_buffer_handle(int i)
{
    return jr.buffer[i & 1];
}

int jr_back_index()
{
    return jr.shown ^ 1;
}

void flip()
{
    if (jr.irq_flips_allowed && retrace_installed()) {
        flip_request(jr.page[jr.shown ^ 1]);
        // shown changes once flip_wait has seen the interrupt make the flip.
        jr.flip_pending = 1;
    } else {
        flip_polled(jr.shown ^ 1);
    }
}

void flip_polled(int i)
{
    i &= 1;
    retrace_poll_wait();
    pages_set(jr.page[i], jr.page[i]);
    jr.shown = i;
    jr.polled_flips++;
}

void flip_wait()
{
    if (!jr.flip_pending)
        return;
    jr.flip_pending = 0;
    const uint32_t t0 = ticks_now();
    for (;;) {
        if (!flip_requested()) {
            jr.shown ^= 1;
            jr.irq_flips++;
            return;
        }
        if (ticks_since(t0) > FLIP_TIMEOUT_TICKS)
            break;
        cpu_halt();
    }
    flip_cancel();
    jr.irq_flips_allowed = 0;
    jr.flip_timeouts++;
    flip_polled(jr.shown ^ 1);
}

void flip_report()
{
    dos_printf("Page flips: %u in IRQ5, %u polled.\n", unsigned{jr.irq_flips},
               unsigned{jr.polled_flips});
    if (jr.flip_timeouts != 0) {
        dos_printf("WARNING: IRQ5 didn't flip within %lu timer ticks, so flips\n",
                   static_cast<unsigned long>(FLIP_TIMEOUT_TICKS));
        dos_printf("switched to polling.\n");
        return;
    }
    if (!jr.irq_flips_allowed) {
        dos_printf("(IRQ5 flips were off: the BIOS page register copy at 40:8A\n");
        dos_printf("read %02X, expected %02X.)\n", unsigned{jr.page_register_read},
                   unsigned{jr.page_register_expected});
    }
}

void jr_reset()
{
    jr = JrState{};
}
