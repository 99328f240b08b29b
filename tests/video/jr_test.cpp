// The jrConfig double-buffer path: finding the window, refusals, flips and their report.
#include <cstring>

#include "video_fixture.h"

namespace {

// Where the JRCONSYS header lies in the simulated memory, found the test's own way: a
// character device header with that name starting a paragraph or inside DOS's area.
bool header_locate(uint32_t* linear)
{
    // Linear address 0 is the base of the simulated memory, so an index into mem is a linear
    // address. That is the form the header position takes here and in window_poke.
    const uint8_t* mem = mem_ptr(0, 0);
    // Every byte address is tried, not only paragraph starts. Stopping 80h short of A0000h keeps
    // the whole header, up to the last window field at 77h, below 640 KB.
    for (uint32_t a = 0; a + 0x80 < 0xA0000; ++a) {
        // A DOS device header has its name at offset 0Ah and its attribute word at 04h. Bit 15 of
        // that word, the top bit of byte 5, marks a character device, so a stray copy of the name
        // alone is not enough to match.
        if (std::memcmp(mem + a + 0x0A, "JRCONSYS", 8) == 0 && (mem[a + 5] & 0x80)) {
            *linear = a;
            return true;
        }
    }
    // On failure *linear is left as it was, so callers assert the result before they poke through
    // it.
    return false;
}

// Put the four window values into the driver's header.
void window_poke(uint32_t header, uint8_t kb, uint8_t page, uint16_t seg, uint16_t paras)
{
    // header is a linear address as header_locate gives it, not a segment, so it is simply added
    // to the base pointer.
    uint8_t* h = mem_ptr(0, 0) + header;
    h[0x77] = kb;
    h[0x76] = page;
    // Words go in low byte first, one byte at a time, since the header may lie at any address.
    // Segment 0C00h becomes 00h at 72h and 0Ch at 73h.
    h[0x72] = static_cast<uint8_t>(seg);
    h[0x73] = static_cast<uint8_t>(seg >> 8);
    h[0x74] = static_cast<uint8_t>(paras);
    h[0x75] = static_cast<uint8_t>(paras >> 8);
}

using JrTest = VideoTest;

TEST_F(JrTest, WindowValuesAreCheckedAndCutAt128KB)
{
    // The first four fields are poked into the driver and the last three are what jr_find must
    // report. On a refusal the expected segment is 0.
    struct Case {
        uint8_t kb, page;
        uint16_t seg, paras;
        int result;
        uint16_t segment, paragraphs;
    };
    // A page from 1 to 7 wins over the segment word: page 7 with segment word 0 gives 7 * 400h =
    // 1C00h, and 2000h - 1C00h leaves 400h paragraphs. Where the size word is not used, the KB
    // count is: 5 * 64 = 320 = 0140h paragraphs.
    constexpr Case cases[] = {
        {64, 2, 0x0800, 0x1000, 1, 0x0800, 0x1000},  // the /V64 window
        {64, 0, 0x0C00, 0x1000, 1, 0x0C00, 0x1000},  // from the segment word; ends at 1C00h
        {64, 0, 0x1800, 0x1000, 1, 0x1800, 0x0800},  // cut at 128 KB
        {64, 2, 0x0800, 0x0000, 1, 0x0800, 0x1000},  // size word 0: KB * 64
        {64, 2, 0x0800, 0x1801, 1, 0x0800, 0x1000},  // size word too big: KB * 64
        {5, 1, 0x0000, 0x0000, 1, 0x0400, 0x0140},   // smallest size taken
        {96, 7, 0x0000, 0x1800, 1, 0x1C00, 0x0400},  // page 7: only 16 KB below 128 KB
        {64, 8, 0x0400, 0x1000, 1, 0x0400, 0x1000},  // page byte out of range: segment used
        {4, 2, 0x0800, 0x1000, 0, 0, 0},             // size below 5 KB
        {97, 2, 0x0800, 0x1000, 0, 0, 0},            // size above 96 KB
        {64, 0, 0x0900, 0x1000, 0, 0, 0},            // not on a 16 KB boundary
        {64, 0, 0x0000, 0x1000, 0, 0, 0},            // below 16 KB
        {64, 0, 0x2000, 0x1000, 0, 0, 0},            // at 128 KB
    };
    uint32_t header = 0;
    ASSERT_TRUE(header_locate(&header));
    for (const Case& c : cases) {
        // The unsigned{} conversions make the two byte values print as numbers, since a uint8_t
        // would go out as a character. std::hex comes after them, so only segment and size are in
        // hex.
        SCOPED_TRACE(testing::Message()
                     << unsigned{c.kb} << " KB, page " << unsigned{c.page} << ", segment "
                     << std::hex << c.seg << ", size " << c.paras);
        window_poke(header, c.kb, c.page, c.seg, c.paras);
        JrWindow w;
        // The junk fill exposes a field that jr_find leaves unwritten, since none of the checked
        // values consists of EEh bytes.
        std::memset(&w, 0xEE, sizeof w);
        EXPECT_EQ(jr_find(&w), c.result);
        // found says that the driver is there, not that its window can be used. It stays 1 in the
        // refused cases too, and the driver's KB figure is still passed on.
        EXPECT_EQ(w.found, 1);
        EXPECT_EQ(w.kilobytes, c.kb);
        EXPECT_EQ(w.segment, c.segment);
        if (c.result) {
            EXPECT_EQ(w.paragraphs, c.paragraphs);
        }
    }
}

TEST_F(JrTest, DriverIsFoundByEachSearchOnEachMachine)
{
    struct Case {
        const char* profile;
        int result;
        uint16_t found, segment, paragraphs;
        uint8_t kilobytes;
    };
    // jr_find and jr_init judge differently: the 32 KB window of jrsmall and the odd page of jrodd
    // count as results here, yet jr_init refuses both. jrbad has a driver but no usable window,
    // hence found 1 with result 0.
    const Case cases[] = {
        {"pcjr", 1, 1, 0x0800, 0x1000, 64},      // in the device chain from NUL
        {"dos21", 1, 1, 0x0800, 0x1000, 64},     // chain walked from CON
        {"jrhidden", 1, 1, 0x0800, 0x1000, 64},  // only in a memory block
        {"jrsmall", 1, 1, 0x0800, 0x0800, 32},
        {"jrodd", 1, 1, 0x0C00, 0x1000, 64},
        {"jrbad", 0, 1, 0x0000, 0x0000, 64},
        {"nojrconfig", 0, 0, 0, 0, 0},
        {"pcjr128", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        boot(c.profile);
        // w starts uninitialised, so jr_find has to write found, segment and kilobytes itself even
        // where there is no driver, as the zero rows demand.
        JrWindow w;
        EXPECT_EQ(jr_find(&w), c.result);
        EXPECT_EQ(w.found, c.found);
        EXPECT_EQ(w.segment, c.segment);
        EXPECT_EQ(w.kilobytes, c.kilobytes);
        if (c.result) {
            EXPECT_EQ(w.paragraphs, c.paragraphs);
        }
    }
}

TEST_F(JrTest, InitRefusesUnusableWindowsBackInTextMode)
{
    struct Case {
        const char* profile;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {"nojrconfig",
         "FATAL: double-buffered mode 09h needs a 64KB video window\n"
         "reserved by PC Enterprises' jrConfig driver (JRCONSYS).\n"
         "No JRCONSYS driver found in the device chain or memory.\n"
         "Load DEVICE=JRCONFIG.SYS /V64 in CONFIG.SYS and reboot.\n"},
        {"jrbad",
         "FATAL: double-buffered mode 09h needs a 64KB video window\n"
         "reserved by PC Enterprises' jrConfig driver (JRCONSYS).\n"
         "Found jrConfig, but couldn't read a usable window from it\n"
         "(it reports 64KB with no page-aligned start below 128KB).\n"
         "Load DEVICE=JRCONFIG.SYS /V64 in CONFIG.SYS and reboot.\n"},
        {"jrsmall",
         "FATAL: double-buffered mode 09h needs a 64KB video window\n"
         "reserved by PC Enterprises' jrConfig driver (JRCONSYS).\n"
         "Found jrConfig, but its window is only 32KB at segment\n"
         "0x0800 - that's not enough for two 32KB buffers.\n"
         "Load DEVICE=JRCONFIG.SYS /V64 in CONFIG.SYS and reboot.\n"},
        {"jrodd",
         "FATAL: jrConfig's video window starts at segment 0x0C00\n"
         "(16KB page 3). Mode 09h buffers must start on an even page\n"
         "(32KB aligned). Try a different JRCONFIG.SYS /V setting.\n"},
        {"pc",
         "FATAL: this doesn't look like a PCjr (BIOS model byte FFh,\n"
         "expected FDh). Mode 09h works differently on other machines.\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        boot(c.profile);
        EXPECT_EQ(jr_init(), -1);
        // The whole console text is compared, so a missing line or an extra one fails as well as a
        // wrong number. For jrodd the page comes from 0C00h / 400h = 3, which is odd and so not 32
        // KB aligned.
        EXPECT_EQ(console_take(), c.text);
        EXPECT_EQ(machine_display().mode, 0x03);
    }
}

TEST_F(JrTest, WindowCutAt128KBIsRefusedAsTooSmall)
{
    uint32_t header = 0;
    ASSERT_TRUE(header_locate(&header));
    // 128 KB is segment 2000h, so a window from 1800h keeps only 800h paragraphs, 32 KB, which
    // holds one buffer. 1800h is itself 32 KB aligned, so alignment is not what causes the
    // refusal.
    window_poke(header, 64, 0, 0x1800, 0x1000);
    EXPECT_EQ(jr_init(), -1);
    EXPECT_EQ(console_take(), "FATAL: double-buffered mode 09h needs a 64KB video window\n"
                              "reserved by PC Enterprises' jrConfig driver (JRCONSYS).\n"
                              "Found jrConfig, but its window is only 64KB at segment\n"
                              "0x1800 - that's not enough for two 32KB buffers.\n"
                              "Load DEVICE=JRCONFIG.SYS /V64 in CONFIG.SYS and reboot.\n");
}

TEST_F(JrTest, InitPlacesBothBuffersShowsTheFirstAndDrawsIntoTheSecond)
{
    // Nonzero bytes over the full 64 KB, segments 0800h to 17FFh, make the clearing by jr_init
    // visible in both buffers.
    std::memset(mem_ptr(0x0800), 0x5A, 0x10000);
    ASSERT_EQ(jr_init(), 0);
    EXPECT_EQ(console_take(), "");
    EXPECT_EQ(jr_buffer_handle(0), 0x0800);
    EXPECT_EQ(jr_buffer_handle(1), 0x1000);
    // An index above 1 is accepted: 3 gives the same buffer as 1.
    EXPECT_EQ(jr_buffer_handle(3), 0x1000);
    EXPECT_EQ(jr_back_index(), 1);
    EXPECT_EQ(jr_back_handle(), 0x1000);
    EXPECT_EQ(draw_target(), 0x1000);
    EXPECT_EQ(machine_display().mode, 0x09);
    // D2h is C0h for the mode bits, 2 << 3 for the CPU page and 2 for the CRT page. Page 2 is
    // segment 0800h / 400h, the first buffer.
    EXPECT_EQ(machine_page_register(), 0xD2) << "CRT and CPU page 2, 32 KB mode bits";
    // The BIOS copy at 40:8A has to agree with the register, because a differing copy keeps flips
    // out of the interrupt.
    EXPECT_EQ(peek8(0x40, 0x8A), 0xD2);
    EXPECT_EQ(machine_display().memory, mem_ptr(0x0800));
    const uint8_t* window = mem_ptr(0x0800);
    int nonzero = 0;
    for (uint32_t o = 0; o < 0x10000; ++o)
        nonzero += window[o] != 0;
    EXPECT_EQ(nonzero, 0) << "both buffers must be cleared whole";
}

TEST_F(JrTest, FlipsInTheInterruptAlternateTheBuffers)
{
    ASSERT_EQ(jr_init(), 0);
    // The hook goes in after jr_init has set the mode and the buffers. Without it flip() does the
    // switch itself and never leaves a request.
    retrace_install();
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // The handle is saved before the flip, because afterwards the back buffer is the other
        // one. Over the four rounds it is 1000h, 0800h, 1000h, 0800h.
        const FrameBuffer drawn = jr_back_handle();
        flip();
        EXPECT_EQ(flip_requested(), 1) << "the flip was not handed to the interrupt";
        EXPECT_EQ(jr_back_handle(), drawn) << "the back buffer changed before the flip was seen";
        flip_wait();
        EXPECT_EQ(machine_display().memory, mem_ptr(drawn));
        // 1000h >> 10 is 4, giving D4h, and 0800h >> 10 is 2, giving D2h. The CPU page stays at 2
        // whichever buffer is shown.
        EXPECT_EQ(machine_page_register(), 0xC0 | (2 << 3) | (drawn >> 10))
            << "only the CRT page may change";
        EXPECT_NE(jr_back_handle(), drawn);
    }
    retrace_remove();
    text_mode_restore();
    flip_report();
    EXPECT_EQ(console_take(), "Page flips: 4 in IRQ5, 0 polled.\n");
}

TEST_F(JrTest, WithoutIrq5TheFirstFlipTimesOutAndEveryLaterFlipIsPolled)
{
    boot("noirq5");
    ASSERT_EQ(jr_init(), 0);
    retrace_install();
    flip();
    // The clock is read after flip(), so the measured time is that of flip_wait() alone: it must
    // give the interrupt more than three ticks before it takes over.
    const uint32_t t0 = ticks_now();
    flip_wait();
    EXPECT_GT(ticks_since(t0), 3u);
    // The request is withdrawn, yet the flip itself still takes place: the second buffer is shown
    // and drawing moves to the first.
    EXPECT_EQ(flip_requested(), 0);
    EXPECT_EQ(machine_display().memory, mem_ptr(0x1000));
    EXPECT_EQ(jr_back_handle(), 0x0800);
    const uint32_t retraces = machine_retraces();
    flip();
    EXPECT_EQ(flip_requested(), 0) << "a flip went to the interrupt after the timeout";
    EXPECT_EQ(machine_retraces(), retraces + 1) << "a polled flip waits for a retrace";
    EXPECT_EQ(machine_display().memory, mem_ptr(0x0800));
    flip_wait();
    retrace_remove();
    text_mode_restore();
    flip_report();
    // The flip that timed out counts as polled, not as an interrupt flip, so both flips land in
    // the second figure.
    EXPECT_EQ(console_take(), "Page flips: 0 in IRQ5, 2 polled.\n"
                              "WARNING: IRQ5 didn't flip within 3 timer ticks, so flips\n"
                              "switched to polling.\n");
}

TEST_F(JrTest, StaleBiosCopyKeepsFlipsOutOfTheInterruptAndSaysWhy)
{
    boot("badcopy");
    ASSERT_EQ(jr_init(), 0);
    retrace_install();
    flip();
    // The mismatch is acted on before the first flip, so nothing is handed over and no timeout has
    // to pass. That is why the report gives the register copy as its reason and not the three tick
    // warning.
    EXPECT_EQ(flip_requested(), 0);
    flip_wait();
    EXPECT_EQ(machine_display().memory, mem_ptr(0x1000));
    flip();
    flip_wait();
    EXPECT_EQ(machine_display().memory, mem_ptr(0x0800));
    retrace_remove();
    text_mode_restore();
    flip_report();
    // The copy still holds what mode 09h left there: 32 KB mode, CPU and CRT page 6.
    EXPECT_EQ(console_take(), "Page flips: 0 in IRQ5, 2 polled.\n"
                              "(IRQ5 flips were off: the BIOS page register copy at 40:8A\n"
                              "read F6, expected D2.)\n");
}

TEST_F(JrTest, WithoutTheInterruptInstalledFlipsArePolled)
{
    ASSERT_EQ(jr_init(), 0);
    flip();
    // With no hook there is nobody to carry out a request, so the flip is complete when flip()
    // returns and flip_wait() has nothing left to wait for.
    EXPECT_EQ(flip_requested(), 0);
    EXPECT_EQ(machine_display().memory, mem_ptr(0x1000));
    flip_wait();
    flip_report();
    EXPECT_EQ(console_take(), "Page flips: 0 in IRQ5, 1 polled.\n");
}

}  // namespace
