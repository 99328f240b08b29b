// COLORBARS and JRBOUNCE: the pattern, the read-back check, and both tools run on a
// fresh simulated machine as the program would run them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "colorbars_text.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/fresh_machine.h"
#include "tools/colorbars.h"
#include "tools/jrbounce.h"
#include "tools/pattern.h"
#include "video/jr.h"
#include "video/layout.h"
#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

namespace {

// Checks the video tools from the inside out: the pattern function and the read-back check on
// buffers of their own, then both tools run whole on simulated machines. The pattern function is
// the yardstick for the drawing, the verify step and the displayed memory, so a table of chosen
// points pins it down first. The layout tests damage a correctly drawn buffer and expect an exact
// report. For JRBOUNCE a separate model of the square's path predicts what the two buffers must
// hold after the last frame.
constexpr uint8_t SCAN_SPACE = 0x39;

using ToolsTest = FreshMachineTest;

TEST_F(ToolsTest, PatternGivesTheDescribedColours)
{
    // Bars are 20 pixels wide: x 299 is bar 14 and x 300 bar 15. The lower left repeats four
    // colours by row from y 68; in the checkerboard an even x + y gives 4 and an odd one 15. The
    // diagonal keeps x - y = 107, as at (175, 68) and (304, 197), but (305, 198) is already black.
    struct Case {
        int16_t x, y;
        uint8_t colour;
    };
    // clang-format off
    constexpr Case cases[] = {
        {0, 0, 15},    {1, 1, 0},     {20, 2, 1},    {19, 2, 0},    {318, 65, 15},
        {5, 67, 0},    {5, 68, 12},   {5, 69, 10},   {5, 70, 9},    {5, 71, 14},
        {157, 131, 14}, {2, 134, 4},  {3, 134, 15},  {157, 197, 4}, {158, 100, 0},
        {1, 100, 0},   {5, 133, 0},   {5, 132, 0},   {175, 68, 15}, {176, 69, 15},
        {304, 197, 15}, {305, 198, 0}, {174, 67, 0}, {176, 68, 0},  {319, 100, 15},
        {100, 199, 15}, {1, 2, 0},    {319, 2, 15},  {300, 2, 15},  {299, 2, 14},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(test_pattern(c.x, c.y), c.colour) << c.x << "," << c.y;
        // 15 - c never equals c, so the inverse differs in both halves of each byte; the read-back
        // test counts on this for its 32000 wrong bytes.
        EXPECT_EQ(test_pattern_inverse(c.x, c.y), 15 - c.colour) << c.x << "," << c.y;
    }
}

TEST_F(ToolsTest, DrawnPatternReadsBackWithNothingWrong)
{
    const FrameBuffer buffer = buffer_alloc();
    ASSERT_NE(buffer, 0);
    // pattern_draw takes no buffer and draws into the current target, so the target must be set
    // first.
    draw_target_set(buffer);
    pattern_draw(test_pattern);
    const uint8_t* b = mem_ptr(buffer);
    EXPECT_EQ(b[0], 0xFF) << "the border's corner pixels";
    EXPECT_EQ(b[0x4000 + 1], 0x00) << "row 2, pixels 2 and 3";
    EXPECT_EQ(b[0x4000 + 10], 0x11) << "row 2, pixels 20 and 21: bar 1";
    ReadbackResult r;
    // Filled with junk, so the count is right only if pattern_verify sets it itself.
    std::memset(&r, 0xEE, sizeof r);
    pattern_verify(buffer, &r, test_pattern);
    EXPECT_EQ(r.wrong, 0u);
    EXPECT_EQ(verify_report("the video buffer", &r), 1);
    EXPECT_EQ(console_take(), "");
    // The inverse differs in every shown byte.
    pattern_verify(buffer, &r, test_pattern_inverse);
    EXPECT_EQ(r.wrong, 32000u);
    buffer_free(buffer);
}

// A buffer drawn the right way, then damaged by a layout fault.
struct LayoutFault {
    const char* name;
    void (*damage)(uint8_t* buffer);
    const char* report;
};

// A byte whose two pixels are equal does not change, which is why only 5454 of the 32000 shown
// bytes come out wrong.
void swap_nibbles(uint8_t* b)
{
    for (uint32_t o = 0; o < 0x8000; ++o)
        b[o] = static_cast<uint8_t>((b[o] << 4) | (b[o] >> 4));
}

// Bank 1 holds the rows with y & 3 = 1 and bank 2 those with 2, so rows 1 and 2 trade places, then
// 5 and 6, and so on.
void swap_banks_1_and_2(uint8_t* b)
{
    for (uint32_t o = 0; o < 0x2000; ++o)
        std::swap(b[0x2000 + o], b[0x4000 + o]);
}

// Damages the last shown byte, 0x6000 + 7999 = 0x7F3F, so the check must run to the very end to
// see it.
void stray_pixel(uint8_t* b)
{
    b[0x6000 + 49 * 160 + 159] ^= 0x01;  // row 199, pixel 319
}

TEST_F(ToolsTest, LayoutFaultsAreReportedAtTheirFirstWrongByte)
{
    // First means the lowest offset, not the topmost row. With swapped nibbles row 1 is wrong too,
    // but it starts at 0x2000, so row 4 at 0x00A0 is reported; row 0 is all FF and does not
    // change. With swapped banks, rows 1 and 2 agree up to pixel 19 and differ where bar 1 starts
    // at x 20.
    const LayoutFault faults[] = {
        {"swapped nibbles", swap_nibbles,
         "FATAL: SELFTEST readback of the video buffer: 5454 of 32000 bytes wrong.\n"
         "First bad byte at offset 0x00A0 (pixels x=0-1, y=4):\n"
         "got 0F, expected F0.\n"},
        {"banks 1 and 2 swapped", swap_banks_1_and_2,
         "FATAL: SELFTEST readback of the video buffer: 5814 of 32000 bytes wrong.\n"
         "First bad byte at offset 0x200A (pixels x=20-21, y=1):\n"
         "got 11, expected 00.\n"},
        {"one stray pixel", stray_pixel,
         "FATAL: SELFTEST readback of the video buffer: 1 of 32000 bytes wrong.\n"
         "First bad byte at offset 0x7F3F (pixels x=318-319, y=199):\n"
         "got FE, expected FF.\n"},
    };
    const FrameBuffer buffer = buffer_alloc();
    ASSERT_NE(buffer, 0);
    for (const LayoutFault& f : faults) {
        SCOPED_TRACE(f.name);
        // Drawn anew for each fault, so that the damage does not add up.
        draw_target_set(buffer);
        pattern_draw(test_pattern);
        f.damage(mem_ptr(buffer));
        ReadbackResult r;
        pattern_verify(buffer, &r, test_pattern);
        EXPECT_EQ(verify_report("the video buffer", &r), 0);
        EXPECT_EQ(console_take(), f.report);
    }
    buffer_free(buffer);
}

TEST_F(ToolsTest, HiddenBankTailsAreNotCompared)
{
    const FrameBuffer buffer = buffer_alloc();
    ASSERT_NE(buffer, 0);
    draw_target_set(buffer);
    pattern_draw(test_pattern);
    // The 192 bytes after each bank's 50 rows never reach the screen, so junk there is no fault.
    for (uint16_t bank = 0; bank < 4; ++bank)
        std::memset(mem_ptr(buffer) + bank * 0x2000 + 8000, 0x77, 192);
    ReadbackResult r;
    pattern_verify(buffer, &r, test_pattern);
    EXPECT_EQ(r.wrong, 0u);
    buffer_free(buffer);
}

TEST_F(ToolsTest, ColorbarsPassesAndDescribesTheScreenAfterAKey)
{
    // Queued first, because the tool holds the pattern until a key comes and nothing else here
    // would send one.
    machine_key(SCAN_SPACE, 0);
    EXPECT_EQ(run(colorbars_run), 0);
    EXPECT_EQ(console_take(), COLORBARS_PASS);
    EXPECT_EQ(machine_display().mode, 0x03);
    EXPECT_EQ(dos_key_waiting(), 0) << "the key was left in the buffer";
}

TEST_F(ToolsTest, ColorbarsTakesBothCodesOfAKeyWithoutACharacter)
{
    machine_key(0x3B, 0);  // F1: 0, then its scan code
    EXPECT_EQ(run(colorbars_run), 0);
    EXPECT_EQ(console_take(), COLORBARS_PASS);
    EXPECT_EQ(dos_key_waiting(), 0) << "the scan code was left for the next reader";
}

TEST_F(ToolsTest, ColorbarsShowsThePatternUntilTheKey)
{
    // Draw and check as the tool does, then look at what the display shows.
    ASSERT_EQ(screen_init(), 0);
    pattern_draw(test_pattern);
    // Read through the display, not the draw target: this proves that the memory drawn into is the
    // memory shown.
    const MachineDisplay shown = machine_display();
    ASSERT_EQ(shown.mode, 0x09);
    int wrong = 0;
    for (int16_t y = 0; y < 200; ++y)
        for (int16_t x = 0; x < 320; ++x) {
            // (6, 5) is in bank 1, second row, byte 3, so 0x2000 + 160 + 3; x is even, so its
            // pixel is the high half.
            const uint8_t byte = shown.memory[(y & 3) * 0x2000 + (y >> 2) * 160 + (x >> 1)];
            const uint8_t pixel = (x & 1) ? (byte & 15) : (byte >> 4);
            wrong += pixel != test_pattern(x, y);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ToolsTest, ColorbarsRefusalsEndWithExitCode1)
{
    struct Case {
        const char* profile;
        const char* fatal;
    };
    const Case cases[] = {
        {"pc", "FATAL: this doesn't look like a PCjr (BIOS model byte FFh,\n"
               "expected FDh). Mode 09h works differently on other machines.\n"},
        {"nomode09", "FATAL: asked BIOS for mode 09h but it reports mode 03h.\n"},
        {"crtpage7", "FATAL: BIOS reports mode 09h CRT page 7 (CPU page 7).\n"
                     "A 32KB buffer must start on page 1-6 to sit entirely below\n"
                     "128KB, where the video gate array can reach it (spec 7.2).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        boot(c.profile);
        // If the tool did not refuse, it would take this key and finish, so the test would fail
        // and not hang.
        machine_key(SCAN_SPACE, 0);
        EXPECT_EQ(run(colorbars_run), 1);
        EXPECT_EQ(console_take(), std::string("PCjr Nethop - Milestone 1: mode 09h + test pattern\n"
                                              "Switching to mode 09h...\n") +
                                      c.fatal);
        EXPECT_EQ(machine_display().mode, 0x03);
    }
}

// Printed before the driver is looked for, so a refused machine shows these lines too.
const char* const JRBOUNCE_HEAD =
    "PCjr Nethop - jrConfig double buffer + IRQ5 flips (fallback path)\n"
    "Requiring jrConfig (JRCONSYS) for a 64KB video window...\n";
// Segments count in units of 16 bytes, so these are bytes 0x8000 and 0x10000, one 32 KB buffer
// apart.
const char* const JRBOUNCE_PASS = "SELFTEST PASS: both buffers read back as expected\n"
                                  "(segments 0x0800 and 0x1000).\n"
                                  "Milestone 2 bounce demo complete (pixel-by-pixel drawing).\n";
const char* const JRBOUNCE_EXPECT =
    "Expect: a solid square bouncing smoothly with no tearing and no\n"
    "ghost trail (a faint stale square lagging one flip behind).\n";
const char* const NO_IRQ5 = "FATAL: no vertical retrace interrupts arrived on IRQ5\n"
                            "(vector 0Dh). Palette, joystick and sound timing depend on it.\n";

// The square's positions frame by frame, from the description of the bounce.
struct Position {
    int x, y;
};

// Replays the path from (0, 0) apart from the tool's own code, so that the two must agree. Frame 0
// is the start itself, before any step.
Position position_at(int frame)
{
    int x = 0, y = 0, dx = 3, dy = 2;
    for (int k = 0; k < frame; ++k) {
        // The direction turns before the step, and the step is still taken in that frame: from 303
        // the next x would be 306, past 320 - 16 = 304, so dx becomes -3 and x 300.
        if (x + dx < 0 || x + dx > 304)
            dx = -dx;
        x += dx;
        if (y + dy < 0 || y + dy > 184)
            dy = -dy;
        y += dy;
    }
    return {x, y};
}

// Pixels of a buffer that differ from one white 16x16 square at p on black.
int off_square(FrameBuffer buffer, Position p)
{
    const uint8_t* b = mem_ptr(buffer);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t byte = b[(y & 3) * 0x2000 + (y >> 2) * 160 + (x >> 1)];
            const uint8_t pixel = (x & 1) ? (byte & 15) : (byte >> 4);
            const bool inside = x >= p.x && x < p.x + 16 && y >= p.y && y < p.y + 16;
            // Counts missing pixels of the square as well as stray lit ones, so 0 also rules out a
            // leftover from an earlier frame.
            wrong += pixel != (inside ? 15 : 0);
        }
    return wrong;
}

TEST_F(ToolsTest, BouncePathTurnsBeforeLeavingTheScreen)
{
    // x: 0, 3, ..., 303, then 300; y: 0, 2, ..., 184, then 182.
    EXPECT_EQ(position_at(101).x, 303);
    EXPECT_EQ(position_at(102).x, 300);
    // 184 equals the limit and is allowed, so y touches the edge, while x in steps of 3 stops one
    // short at 303.
    EXPECT_EQ(position_at(92).y, 184);
    EXPECT_EQ(position_at(93).y, 182);
}

// The last two squares are at (21, 94) and (24, 92). The buffers alternate, so buffer 0 held frame
// 597 at (27, 90) before; if that were not erased, the part that the new square leaves uncovered
// would be counted.
TEST_F(ToolsTest, JrbounceFlips600TimesInTheInterruptAndLeavesNoGhost)
{
    EXPECT_EQ(run(jrbounce_run), 0);
    const std::string out = console_take();
    EXPECT_EQ(out.rfind(std::string(JRBOUNCE_HEAD) + JRBOUNCE_PASS + "Drew 600 frames in ", 0), 0u)
        << out;
    EXPECT_NE(out.find(" fps\n(screen refresh "), std::string::npos) << out;
    EXPECT_NE(out.find(" Hz from 600 IRQ5 retraces).\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Page flips: 600 in IRQ5, 0 polled.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - std::strlen(JRBOUNCE_EXPECT)), JRBOUNCE_EXPECT);
    // Frame 599 went into buffer 0, frame 598 into buffer 1; each holds only its square.
    EXPECT_EQ(off_square(0x0800, position_at(599)), 0);
    EXPECT_EQ(off_square(0x1000, position_at(598)), 0);
    EXPECT_EQ(retrace_installed(), 0);
    EXPECT_EQ(machine_display().mode, 0x03);
}

TEST_F(ToolsTest, JrbounceWithoutIrq5FlipsByPollingAndFails)
{
    boot("noirq5");
    // Polling carries all 600 flips, but a missing IRQ5 still fails the run, and the FATAL text
    // takes the place of the Expect lines.
    EXPECT_EQ(run(jrbounce_run), 1);
    const std::string out = console_take();
    EXPECT_EQ(out.rfind(std::string(JRBOUNCE_HEAD) + JRBOUNCE_PASS + "Drew 600 frames in ", 0), 0u)
        << out;
    EXPECT_NE(out.find(std::string("from 0 IRQ5 retraces).\n"
                                   "Page flips: 0 in IRQ5, 600 polled.\n"
                                   "WARNING: IRQ5 didn't flip within 3 timer ticks, so flips\n"
                                   "switched to polling.\n") +
                       NO_IRQ5),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Expect:"), std::string::npos);
}

TEST_F(ToolsTest, JrbounceWithAStaleBiosCopyPollsEveryFlipAndSaysWhy)
{
    boot("badcopy");
    // Only the flips are taken away from the interrupt here, so the run passes, unlike the one
    // without IRQ5.
    EXPECT_EQ(run(jrbounce_run), 0);
    const std::string out = console_take();
    EXPECT_NE(out.find(std::string("Page flips: 0 in IRQ5, 600 polled.\n"
                                   "(IRQ5 flips were off: the BIOS page register copy at 40:8A\n"
                                   "read F6, expected D2.)\n") +
                       JRBOUNCE_EXPECT),
              std::string::npos)
        << out;
    EXPECT_EQ(off_square(0x0800, position_at(599)), 0);
    EXPECT_EQ(off_square(0x1000, position_at(598)), 0);
}

TEST_F(ToolsTest, JrbounceKeyBeforeTheFirstFrameEndsARunOfNoFrames)
{
    machine_key(SCAN_SPACE, 0);
    EXPECT_EQ(run(jrbounce_run), 0);
    // Without frames there is no rate to give: the fps and refresh figures are left out and the
    // time is put in words. The self-test still runs before the key is looked at.
    EXPECT_EQ(console_take(), std::string(JRBOUNCE_HEAD) + JRBOUNCE_PASS +
                                  "Drew 0 frames in under one timer tick.\n"
                                  "Page flips: 0 in IRQ5, 0 polled.\n" +
                                  JRBOUNCE_EXPECT);
    EXPECT_EQ(dos_key_waiting(), 0);
}

TEST_F(ToolsTest, JrbounceRefusesAMachineWithoutTheWindow)
{
    boot("nojrconfig");
    EXPECT_EQ(run(jrbounce_run), 1);
    // The driver check comes before the self-test, so no PASS line is printed.
    EXPECT_EQ(console_take(), std::string(JRBOUNCE_HEAD) +
                                  "FATAL: double-buffered mode 09h needs a 64KB video window\n"
                                  "reserved by PC Enterprises' jrConfig driver (JRCONSYS).\n"
                                  "No JRCONSYS driver found in the device chain or memory.\n"
                                  "Load DEVICE=JRCONFIG.SYS /V64 in CONFIG.SYS and reboot.\n");
    EXPECT_EQ(machine_display().mode, 0x03);
}

}  // namespace
