// Video set-up: the machine check, mode 09h, the screen's page and the way back to text.
#include <cstring>

#include "video_fixture.h"

namespace {

using ScreenTest = VideoTest;

TEST_F(ScreenTest, InitOnAPcjrResolvesPage6ClearsAllOfItAndTargetsIt)
{
    EXPECT_EQ(screen_handle(), SCREEN_UNRESOLVED);
    // Dirty all 32 KB first, so the zeros counted below can only come from screen_init and not
    // from memory that was blank after boot.
    std::memset(mem_ptr(0x1800), 0xA5, 0x8000);
    ASSERT_EQ(screen_init(), 0);
    EXPECT_EQ(console_take(), "");
    // Segment 0x1800 is linear address 0x18000, which is 6 * 16 KB, so the buffer starts on page
    // 6.
    EXPECT_EQ(screen_handle(), 0x1800);
    EXPECT_EQ(mode_get(), 0x09);
    EXPECT_EQ(machine_display().mode, 0x09);
    const uint8_t* screen = mem_ptr(0x1800);
    int nonzero = 0;
    for (uint32_t o = 0; o < 0x8000; ++o)
        nonzero += screen[o] != 0;
    EXPECT_EQ(nonzero, 0) << "the hidden tails of the banks count too";
    EXPECT_EQ(draw_target(), 0x1800);
    plot(1, 0, 0x0F);
    plot(0, 199, 0x0C);
    // Two pixels share a byte, with the even x in the high nibble, so colour 0x0F at x = 1 fills
    // the low one.
    EXPECT_EQ(screen[0x0000], 0x0F);
    EXPECT_EQ(screen[0x7EA0], 0xC0);
    EXPECT_EQ(machine_display().memory, screen) << "the display does not show the screen";
}

TEST_F(ScreenTest, RefusalsPrintTheirFatalLinesAndLeaveTheDisplayAsDescribed)
{
    struct Case {
        const char* profile;
        const char* text;
        bool mode_touched;
    };
    const Case cases[] = {
        {"pc",
         "FATAL: this doesn't look like a PCjr (BIOS model byte FFh,\n"
         "expected FDh). Mode 09h works differently on other machines.\n",
         false},
        {"nomode09", "FATAL: asked BIOS for mode 09h but it reports mode 03h.\n", true},
        {"crtpage7",
         "FATAL: BIOS reports mode 09h CRT page 7 (CPU page 7).\n"
         "A 32KB buffer must start on page 1-6 to sit entirely below\n"
         "128KB, where the video gate array can reach it (spec 7.2).\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        boot(c.profile);
        const uint8_t register_before = machine_page_register();
        EXPECT_EQ(screen_init(), -1);
        EXPECT_EQ(console_take(), c.text);
        EXPECT_EQ(screen_handle(), SCREEN_UNRESOLVED);
        EXPECT_EQ(mode_get(), 0x03);
        EXPECT_EQ(machine_display().mode, 0x03);
        // The model check comes before any mode set, so a refused machine keeps its page register.
        // The other two refusals happen after mode 09h was requested, so the register is not
        // compared for them.
        if (!c.mode_touched) {
            EXPECT_EQ(machine_page_register(), register_before) << "the mode was set";
        }
    }
}

TEST_F(ScreenTest, ModeWithBit7SetCountsAsTheModeItself)
{
    mode_set(0x09);
    // 0x89 is mode 09h with bit 7 added. Only the BIOS byte changes here, so mode_get has to drop
    // that bit itself.
    poke8(0x40, 0x49, 0x89);  // the BIOS data area's mode byte, as a BIOS might leave it
    EXPECT_EQ(mode_get(), 0x09);
}

TEST_F(ScreenTest, TextModeRestoreAlwaysEndsInMode3)
{
    ASSERT_EQ(screen_init(), 0);
    text_mode_restore();
    EXPECT_EQ(mode_get(), 0x03);
    EXPECT_EQ(machine_display().mode, 0x03);
    // A second call, made when text mode is already on, must leave mode 03h in place.
    text_mode_restore();
    EXPECT_EQ(mode_get(), 0x03);
    // A later screen_init resolves the screen again.
    ASSERT_EQ(screen_init(), 0);
    EXPECT_EQ(screen_handle(), 0x1800);
}

}  // namespace
