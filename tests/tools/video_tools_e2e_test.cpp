// COLORBARS and JRBOUNCE run as a user runs them: the headless nethop binary with host
// options and a session script; exit codes, printed lines and the screenshot.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "colorbars_text.h"
#include "tests/support/run_nethop.h"
#include "tools/pattern.h"

namespace {

// Starts the built program for each case and checks what a user would see: exit code, printed
// lines and, for COLORBARS, the picture. The first test scripts a session that takes a screenshot
// while the pattern is up and then sends the key that ends it, and compares the pixels with
// test_pattern. The second runs a table of simulated machines and looks for fragments of text in
// the output. The string here adds the start of the build line, which follows the tool's own text.
const std::string COLORBARS_LINES = std::string(COLORBARS_PASS) + "Build: ";

TEST(EndToEnd, ColorbarsShowsThePatternUntilAKeyThenPasses)
{
    // The shot at @5 has to come before the key at @12, since the key ends the pattern.
    const RunResult r = nethop_run("--headless --script=session.txt colorbars",
                                   "# the pattern is shown, then a key ends the look\n"
                                   "@5 shot bars.png\n"
                                   "@12 key Space\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind(COLORBARS_LINES, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nLoaded at code segment "), std::string::npos) << r.out;

    // Every pixel shows the colour the pattern asks for: the same colour number always
    // gives the same RGB, different numbers differ, 0 is black and 15 white.
    const Picture pic = png_read(r.dir + "/bars.png");
    ASSERT_EQ(pic.width, 320);
    ASSERT_EQ(pic.height, 200);
    std::map<int, std::array<uint8_t, 3>> colour_rgb;
    int wrong = 0;
    for (int16_t y = 0; y < 200; ++y)
        for (int16_t x = 0; x < 320; ++x) {
            // Three bytes to a pixel, row by row: (2, 1) starts at byte (320 + 2) * 3 = 966.
            const uint8_t* px = &pic.rgb[(y * 320 + x) * 3];
            const std::array<uint8_t, 3> rgb = {px[0], px[1], px[2]};
            // emplace leaves an existing entry alone, so the map keeps the first RGB seen for a
            // colour number, and later pixels of that number are compared with it.
            const auto [it, fresh] = colour_rgb.emplace(test_pattern(x, y), rgb);
            wrong += !fresh && it->second != rgb;
        }
    EXPECT_EQ(wrong, 0);
    // An ASSERT, since the lookups of 0 and 15 below would insert a missing colour as black.
    ASSERT_EQ(colour_rgb.size(), 16u);
    std::map<std::array<uint8_t, 3>, int> distinct;
    // With the map turned round, two numbers of the same RGB share one key and the size drops
    // below 16.
    for (const auto& [colour, rgb] : colour_rgb)
        distinct[rgb] = colour;
    EXPECT_EQ(distinct.size(), 16u) << "two colour numbers look the same";
    EXPECT_EQ(colour_rgb[0], (std::array<uint8_t, 3>{0, 0, 0}));
    const auto white = colour_rgb[15];
    // The three parts add up to 765 at most, so more than 600 means white without fixing the exact
    // shade.
    EXPECT_GT(white[0] + white[1] + white[2], 3 * 200);
    run_forget(r);
}

TEST(EndToEnd, JrbounceAndColorbarsOnEachMachine)
{
    struct Case {
        const char* args;
        int exit_code;
        // Each fragment is searched for on its own, which leaves the times and rates printed
        // between them open.
        std::vector<std::string> lines;
    };
    // Without IRQ5 all 600 frames are still drawn, yet the exit code is 1. In the jrodd case
    // segment 0x0C00 is byte 0xC000, or 48 KB: a multiple of 16 KB but not of 32 KB.
    const Case cases[] = {
        {"--headless jrbounce",
         0,
         {"SELFTEST PASS: both buffers read back as expected\n"
          "(segments 0x0800 and 0x1000).\n"
          "Milestone 2 bounce demo complete (pixel-by-pixel drawing).\n"
          "Drew 600 frames in ",
          " Hz from 600 IRQ5 retraces).\n"
          "Page flips: 600 in IRQ5, 0 polled.\n"
          "Expect: a solid square bouncing smoothly with no tearing and no\n"
          "ghost trail (a faint stale square lagging one flip behind).\n"
          "Build: "}},
        {"--headless --machine=noirq5 jrbounce",
         1,
         {"SELFTEST PASS: both buffers read back as expected\n",
          "(screen refresh 0.0 Hz from 0 IRQ5 retraces).\n"
          "Page flips: 0 in IRQ5, 600 polled.\n"
          "WARNING: IRQ5 didn't flip within 3 timer ticks, so flips\n"
          "switched to polling.\n"
          "FATAL: no vertical retrace interrupts arrived on IRQ5\n"
          "(vector 0Dh). Palette, joystick and sound timing depend on it.\n"
          "Build: "}},
        {"--headless --machine=nojrconfig jrbounce",
         1,
         {"PCjr Nethop - jrConfig double buffer + IRQ5 flips (fallback path)\n"
          "Requiring jrConfig (JRCONSYS) for a 64KB video window...\n"
          "FATAL: double-buffered mode 09h needs a 64KB video window\n"
          "reserved by PC Enterprises' jrConfig driver (JRCONSYS).\n"
          "No JRCONSYS driver found in the device chain or memory.\n"
          "Load DEVICE=JRCONFIG.SYS /V64 in CONFIG.SYS and reboot.\n"
          "Build: "}},
        {"--headless --machine=jrodd jrbounce",
         1,
         {"FATAL: jrConfig's video window starts at segment 0x0C00\n"
          "(16KB page 3). Mode 09h buffers must start on an even page\n"
          "(32KB aligned). Try a different JRCONFIG.SYS /V setting.\n"
          "Build: "}},
        {"--headless --machine=pc colorbars",
         1,
         {"Switching to mode 09h...\n"
          "FATAL: this doesn't look like a PCjr (BIOS model byte FFh,\n"
          "expected FDh). Mode 09h works differently on other machines.\n"
          "Build: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = nethop_run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        for (const std::string& line : c.lines)
            EXPECT_NE(r.out.find(line), std::string::npos) << "missing:\n"
                                                           << line << "\nin:\n"
                                                           << r.out;
        run_forget(r);
    }
}

}  // namespace
