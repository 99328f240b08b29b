// BLITTEST, BOUNCE, SPRITES, SCENE and BENCH run as a user runs them: the headless nethop
// binary with host options and session scripts; exit codes, printed lines, the screen
// dumps and screenshots of the scene.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_nethop.h"

namespace {

bool has(const std::string& out, const std::string& part)
{
    return out.find(part) != std::string::npos;
}

std::vector<uint8_t> file_bytes(const std::string& path)
{
    // A missing file yields an empty vector and no error, so callers check the size before they
    // index into it.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Colour of pixel (x, y) in a 32 KB mode 09h dump: row y in bank y & 3 at (y >> 2) * 160.
int dump_pixel(const std::vector<uint8_t>& dump, int x, int y)
{
    // Two pixels share a byte, the even x in the high nibble. Pixel (36, 187) is in bank 3 at
    // 0x6000, row 46 of that bank: 24576 + 46 * 160 + 18 = 31954, high nibble. Nothing is
    // range-checked, so the dump must hold all 32 KB.
    const uint8_t b = dump[(y & 3) * 0x2000 + (y >> 2) * 160 + x / 2];
    return (x & 1) ? (b & 15) : (b >> 4);
}

// clang-format off
const char* const DEMO_RUNS[][2] = {
    {"bounce", "PCjr Nethop - bounce demo (RAM back buffer, dirty rectangles) on the single-buffer path\n"},
    {"sprites", "PCjr Nethop - sprite demo (assembly blitter) on the single-buffer path\n"},
    {"sprites c", "PCjr Nethop - sprite demo (C blitter) on the single-buffer path\n"},
};
// clang-format on
const std::string FRAME_PASS_21 =
    "FRAME PASS: 21 readbacks of the screen matched the back buffer, all 32 KB.\n";

}  // namespace

TEST(ArtEndToEnd, BlittestPassesAll1405Cases)
{
    const RunResult r = nethop_run("--headless blittest");
    EXPECT_EQ(r.exit_code, 0);
    // rfind with position 0 can match only at the very start, so this is a starts-with test. The
    // text after "Build: " is left open.
    EXPECT_EQ(r.out.rfind("PCjr Nethop - blitter test\n"
                          "BLITTEST PASS: 1405 cases matched exactly - even, odd, 16x72 and 26x56\n"
                          "sprites on screen in all 4 bank alignments and clipped off every\n"
                          "edge; draw (runs and nibble), erase and restore, assembly and C.\n"
                          "Build: ",
                          0),
              0u)
        << r.out;
    run_forget(r);
}

TEST(ArtEndToEnd, DemosRun600FramesAndPassTheirReadbacks)
{
    for (const auto& demo : DEMO_RUNS) {
        SCOPED_TRACE(demo[0]);
        // The demo's arguments go through the shell unquoted, so "sprites c" reaches the program
        // as two arguments.
        const RunResult r = nethop_run(std::string("--headless ") + demo[0]);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out.rfind(demo[1], 0), 0u) << r.out;
        EXPECT_TRUE(has(r.out, "Drew 600 frames in ")) << r.out;
        EXPECT_TRUE(has(r.out, "Frame copies: 601 in IRQ5, 0 polled;")) << r.out;
        // The two strings are joined so that "Expect: " must follow the pass line directly. In the
        // polled run the note about IRQ5 takes that place.
        EXPECT_TRUE(has(r.out, FRAME_PASS_21 + "Expect: ")) << r.out;
        run_forget(r);
    }
}

TEST(ArtEndToEnd, AKeyAtOnceGivesNoFramesAndOneCheck)
{
    for (const auto& demo : DEMO_RUNS) {
        SCOPED_TRACE(demo[0]);
        // program_run writes the script as session.txt and changes to that folder before it starts
        // the binary, so the relative name finds it.
        const RunResult r =
            nethop_run(std::string("--headless --script=session.txt ") + demo[0], "@0 key Space\n");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(has(r.out, "Drew 0 frames")) << r.out;
        EXPECT_TRUE(has(
            r.out, "FRAME PASS: 1 readbacks of the screen matched the back buffer, all 32 KB.\n"))
            << r.out;
        run_forget(r);
    }
}

TEST(ArtEndToEnd, WithoutIrq5TheDemosPassOnPolledCopies)
{
    for (const auto& demo : DEMO_RUNS) {
        SCOPED_TRACE(demo[0]);
        const RunResult r = nethop_run(std::string("--headless --machine=noirq5 ") + demo[0]);
        EXPECT_EQ(r.exit_code, 0);
        // The counts of the normal run are swapped: the same 601 copies, now all polled.
        EXPECT_TRUE(has(r.out, "Frame copies: 0 in IRQ5, 601 polled;")) << r.out;
        EXPECT_TRUE(has(r.out, FRAME_PASS_21 + "Note: every copy was polled - IRQ5 did not run.\n"))
            << r.out;
        run_forget(r);
    }
}

TEST(ArtEndToEnd, SceneWritesFourDumpsThatMatchWhatWasShown)
{
    // Each screen and palette in turn: a dump with S, then a screenshot of the display.
    const RunResult r = nethop_run("--headless --script=session.txt scene",
                                   "@20 key S\n@24 shot SCENE.png\n"
                                   "@30 key T\n@40 key S\n@44 shot TITLE.png\n"
                                   "@50 key O\n@60 key S\n@64 shot TITLEO.png\n"
                                   "@70 key T\n@80 key S\n@84 shot SCENEO.png\n"
                                   "@90 key Esc\n");
    EXPECT_EQ(r.exit_code, 0);
    // This is the last of the four states, so it shows that both switches ended where the key
    // sequence should leave them.
    EXPECT_TRUE(has(r.out, " flame passes, play screen, original palette.\nSaved SCENEO.SCR.\n"))
        << r.out;
    for (const char* name : {"SCENE", "TITLE", "TITLEO", "SCENEO"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> dump = file_bytes(r.dir + "/" + name + ".SCR");
        ASSERT_EQ(dump.size(), 32768u);
        // A bank holds 50 of the 200 rows, 50 * 160 = 8000 bytes. The remaining 192 of its 8192
        // bytes are not displayed and must be zero in the dump.
        for (int bank = 0; bank < 4; ++bank)
            for (int i = 8000; i < 8192; ++i)
                ASSERT_EQ(dump[bank * 0x2000 + i], 0) << "hidden byte " << i << " of bank " << bank;
        // The shown screen is the dump, but for the flames flickering on the building:
        // one colour number, one RGB, everywhere right of x = 28.
        const Picture pic = png_read(r.dir + "/" + name + ".png");
        // A picture that could not be read has size 0 by 0, so these two checks stop the test
        // before the loop indexes its pixels.
        ASSERT_EQ(pic.width, 320);
        ASSERT_EQ(pic.height, 200);
        // The two maps test for a one-to-one match without knowing either palette. The first pixel
        // of a colour number fixes its RGB, and the first pixel of an RGB fixes its number; later
        // pixels must agree with both. The first map catches one number shown in two colours, the
        // second two numbers shown in the same colour.
        std::map<int, std::array<uint8_t, 3>> rgb_of;
        std::map<std::array<uint8_t, 3>, int> colour_of;
        int wrong = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 28; x < 320; ++x) {
                // Three bytes a pixel and no padding between rows, as png_read asks for tightly
                // packed rows.
                const uint8_t* px = &pic.rgb[(y * 320 + x) * 3];
                const std::array<uint8_t, 3> rgb = {px[0], px[1], px[2]};
                const int c = dump_pixel(dump, x, y);
                // emplace leaves an existing entry alone and returns it, with the flag false. Only
                // then is there an earlier value to compare with.
                const auto [a, fresh_a] = rgb_of.emplace(c, rgb);
                const auto [b, fresh_b] = colour_of.emplace(rgb, c);
                wrong += (!fresh_a && a->second != rgb) || (!fresh_b && b->second != c);
            }
        EXPECT_EQ(wrong, 0);
        // The firemen stand at x 30 on both screens: blue coat at picture row 11.
        EXPECT_EQ(dump_pixel(dump, 36, 187), std::string(name).back() == 'O' ? 11 : 1);
        // The title screen has its lettering, the play screen its status line.
        const bool title = std::string(name).rfind("TITLE", 0) == 0;
        // Counts colour 13 in the 152 by 66 pixels where the title's lettering stands. The title
        // needs only a clear lower bound, while the play screen must have none there.
        int lettering = 0;
        for (int y = 16; y < 82; ++y)
            for (int x = 120; x < 272; ++x)
                lettering += dump_pixel(dump, x, y) == 13;
        if (title) {
            EXPECT_GT(lettering, 500);
        } else {
            EXPECT_EQ(lettering, 0);
        }
    }
    // A failed ASSERT returns before this line; the folder then goes when the test program ends.
    run_forget(r);
}

TEST(ArtEndToEnd, BenchPrintsItsTableStepAndMemory)
{
    const RunResult r = nethop_run("--headless bench");
    EXPECT_EQ(r.exit_code, 0);
    int rows = 0;
    // Counts the lines that begin with "BENCH ". The newline in the pattern leaves out the
    // output's first line, and the step's continuation line does not count because it begins with
    // "original's".
    for (size_t at = r.out.find("\nBENCH "); at != std::string::npos;
         at = r.out.find("\nBENCH ", at + 1))
        ++rows;
    EXPECT_EQ(rows, 20) << "18 cases, the step line and the memory line\n" << r.out;
    EXPECT_TRUE(has(r.out, "\nBENCH step: 4 babies + a flame redrawn and copied = ")) << r.out;
    EXPECT_TRUE(has(r.out, "\noriginal's 90000 us pass (")) << r.out;
    EXPECT_TRUE(has(
        r.out, "\nBENCH memory: baby 656 bytes, flame 781, firemen 2700 (both variants each)\n"))
        << r.out;
    run_forget(r);
}
