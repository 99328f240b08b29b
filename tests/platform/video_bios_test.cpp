// BIOS video services and the gate array: modes, the page register and its copy, the
// CPU window at B800h, and console output on the text screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

// Boots the plain "pcjr" profile before each test. Tests that need another profile use TEST
// instead and boot it themselves.
struct Video : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(machine_boot("pcjr")); }

    // The characters of one row of the 80x25 text screen, as the display shows them.
    static std::string text_row(int row, int columns = 80)
    {
        const MachineDisplay d = machine_display();
        std::string s;
        // A cell is two bytes with the character first, so row 1 of 80 columns starts at byte 160.
        // The column count must match the current mode, or rows after the first are read from the
        // wrong place.
        for (int c = 0; c < columns; c++)
            s += char(d.memory[(row * columns + c) * 2]);
        return s;
    }
};

TEST_F(Video, Mode09hSetsPageRegisterF6WithTheScreenAt1800h)
{
    // F6h is 11 110 110 in binary: the low three bits are the display's page and the next three
    // the CPU's, both 6. Pages are 16 KB, so page 6 starts at 18000h.
    bios_set_mode(0x09);
    EXPECT_EQ(bios_get_mode() & 0x7F, 0x09);
    EXPECT_EQ(peek8(0x40, 0x8A), 0xF6);
    EXPECT_EQ(machine_page_register(), 0xF6);
    uint8_t crt = 0, cpu = 0;
    bios_pages_get(&crt, &cpu);
    EXPECT_EQ(crt, 6);
    EXPECT_EQ(cpu, 6);
    const MachineDisplay d = machine_display();
    EXPECT_EQ(d.mode, 0x09);
    EXPECT_EQ(d.memory, mem_ptr(0x1800));
}

TEST_F(Video, TheTextModesSetPageRegister3fWithTheScreenAt1c000h)
{
    for (uint8_t mode : {uint8_t(0x03), uint8_t(0x01)}) {
        // Mode 09h first puts F6h in the register, so 3Fh can only come from the text mode set
        // that follows.
        bios_set_mode(0x09);
        bios_set_mode(mode);
        EXPECT_EQ(bios_get_mode(), mode);
        EXPECT_EQ(peek8(0x40, 0x8A), 0x3F);
        EXPECT_EQ(machine_page_register(), 0x3F);
        EXPECT_EQ(machine_display().memory, mem_ptr(0x1C00));
    }
}

TEST_F(Video, AModeTheBiosDoesNotKnowIsRefusedAndNothingChanges)
{
    bios_set_mode(0x09);
    bios_set_mode(0x13);
    EXPECT_EQ(bios_get_mode(), 0x09);
    EXPECT_EQ(peek8(0x40, 0x8A), 0xF6);
}

TEST_F(Video, SettingMode09hClearsTheWhole32kScreen)
{
    // Filled with a non-zero byte beforehand, so that the zeros must come from the mode set.
    std::memset(mem_ptr(0x1800), 0xAB, 0x8000);
    bios_set_mode(0x09);
    const uint8_t* screen = mem_ptr(0x1800);
    for (int i = 0; i < 0x8000; i++)
        ASSERT_EQ(screen[i], 0) << i;
}

TEST_F(Video, TheB800hWindowShowsTheCpuPage)
{
    bios_set_mode(0x03);
    poke8(0xB800, 0x0000, 'X');
    EXPECT_EQ(*mem_ptr(0x1C00), 'X');
    // The window is the same memory, not a copy: both addresses give one pointer.
    EXPECT_EQ(mem_ptr(0xB800, 0x10), mem_ptr(0x1C00, 0x10));
    bios_pages_set(7, 2);  // CPU page 2: the window moves to 8000h
    poke8(0xB800, 0x0004, 'Y');
    EXPECT_EQ(*mem_ptr(0x0800, 4), 'Y');
}

TEST_F(Video, PagesSetWritesTheRegisterAndKeepsTheBiosCopyTrue)
{
    bios_set_mode(0x09);
    // Both pages become 2 while the top two bits stay as mode 09h set them: 11 010 010 is D2h.
    bios_pages_set(2, 2);
    EXPECT_EQ(machine_page_register(), 0xD2);
    EXPECT_EQ(peek8(0x40, 0x8A), 0xD2);
    EXPECT_EQ(machine_display().memory, mem_ptr(0x0800));
}

TEST(VideoProfiles, OnBadcopyPagesSetLeavesTheBiosCopyStale)
{
    ASSERT_TRUE(machine_boot("badcopy"));
    bios_set_mode(0x09);
    bios_pages_set(2, 2);
    // The register moves on, but the byte at 40:8Ah keeps the value from the mode set.
    EXPECT_EQ(machine_page_register(), 0xD2);
    EXPECT_EQ(peek8(0x40, 0x8A), 0xF6);
}

TEST(VideoProfiles, OnNomode09TheBiosStaysInTextMode)
{
    ASSERT_TRUE(machine_boot("nomode09"));
    bios_set_mode(0x09);
    EXPECT_EQ(bios_get_mode(), 0x03);
    EXPECT_EQ(peek8(0x40, 0x8A), 0x3F);
}

TEST(VideoProfiles, OnCrtpage7Mode09hReportsCrtPage7)
{
    ASSERT_TRUE(machine_boot("crtpage7"));
    bios_set_mode(0x09);
    uint8_t crt = 0, cpu = 0;
    bios_pages_get(&crt, &cpu);
    EXPECT_EQ(crt, 7);
    // A 32 KB screen ignores the page's low bit: the display still starts at 18000h.
    EXPECT_EQ(machine_display().memory, mem_ptr(0x1800));
}

TEST_F(Video, ConsoleOutputAppearsOnTheTextScreenAtTheCursor)
{
    bios_set_mode(0x03);
    dos_printf("Hello\n");
    bios_cursor_pos(0, 10, 0);
    // The tab moves from column 3 to the next multiple of 8, leaving five blanks before the X.
    dos_printf("Tab\tX");
    EXPECT_EQ(text_row(0).substr(0, 6), "Hello ");
    EXPECT_EQ(text_row(10).substr(0, 9), "Tab     X");
    // The captured text keeps the tab and newline as sent and shows nothing of the cursor move.
    EXPECT_EQ(console_take(), "Hello\nTab\tX");
}

TEST_F(Video, ConsoleOutputPastTheLastRowScrollsTheScreenUp)
{
    bios_set_mode(0x03);
    for (int i = 0; i < 26; i++)
        dos_printf("line %d\n", i);
    EXPECT_EQ(text_row(0).substr(0, 7), "line 2 ");
    EXPECT_EQ(text_row(23).substr(0, 7), "line 25");
    EXPECT_EQ(text_row(24).substr(0, 7), "       ");
}

TEST_F(Video, The40ColumnModeWrapsAt40)
{
    bios_set_mode(0x01);
    dos_printf("%s", std::string(45, 'a').c_str());
    EXPECT_EQ(text_row(0, 40), std::string(40, 'a'));
    EXPECT_EQ(text_row(1, 40).substr(0, 6), "aaaaa ");
}

TEST_F(Video, ConsoleOutputInMode09hLeavesTheScreenAlone)
{
    bios_set_mode(0x09);
    // In this mode the text reaches only the captured output, and the freshly cleared screen must
    // stay zero.
    dos_printf("text\n");
    const uint8_t* screen = mem_ptr(0x1800);
    for (int i = 0; i < 0x8000; i++)
        ASSERT_EQ(screen[i], 0);
    EXPECT_EQ(console_take(), "text\n");
}

TEST_F(Video, TheCursorShapeAndPlaceGoToTheBiosDataArea)
{
    bios_cursor_shape(0x2000);
    EXPECT_EQ(peek16(0x40, 0x60), 0x2000);
    // The arguments are page, row and column, but the data area holds the column first, at 40:50h,
    // and the row after it.
    bios_cursor_pos(0, 12, 3);
    EXPECT_EQ(peek8(0x40, 0x50), 3);
    EXPECT_EQ(peek8(0x40, 0x51), 12);
}

TEST_F(Video, TheRomFontHoldsTheArrowsAndBlankSpace)
{
    // 8 bytes a character from F000:FA6E; the space is empty, the arrows are not.
    for (int row = 0; row < 8; row++)
        EXPECT_EQ(peek8(0xF000, uint16_t(0xFA6E + 32 * 8 + row)), 0);
    // Counts the non-blank rows of characters 26 and 27. It shows that the glyphs are there, not
    // which way they point.
    int right = 0, left = 0;
    for (int row = 0; row < 8; row++) {
        right += peek8(0xF000, uint16_t(0xFA6E + 26 * 8 + row)) != 0;
        left += peek8(0xF000, uint16_t(0xFA6E + 27 * 8 + row)) != 0;
    }
    EXPECT_GT(right, 2);
    EXPECT_GT(left, 2);
}

}  // namespace
