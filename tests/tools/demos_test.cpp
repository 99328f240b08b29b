// BOUNCE and SPRITES: whole runs on a fresh machine with their FRAME checks, a key at
// once, no retrace interrupt at all, and the art or sprites that cannot be built.
#include "tools_fixture.h"

namespace {

// Runs the bounce demo and both sprite demos inside a simulated machine and compares their exit
// code, console text and copy counters. A table gives each demo's routine and expected lines, and
// three tests walk it: a full run, a run with a key already waiting, and a run without IRQ5. Each
// pass boots, queues any key, runs the tool and then takes the console text. The other tests make
// allocations fail, call the bounce, background and compare helpers directly, or boot machines
// that the tools must refuse.
constexpr uint8_t SCAN_SPACE = 0x39;
const std::string FRAME_PASS_21 =
    "FRAME PASS: 21 readbacks of the screen matched the back buffer, all 32 KB.\n";
const std::string POLLED_NOTE = "Note: every copy was polled - IRQ5 did not run.\n";
const std::string SQUARES_EXPECT =
    "Expect: four squares bouncing, no tearing, no flicker, no trails.\n";
const std::string SPRITES_EXPECT =
    "Expect: four tumbling babies, the firemen jumping between three places,\n"
    "two flames blinking, no tearing, no flicker, no trails.\n";

// The table needs routines without arguments, so the blitter choice is fixed here: 0 gives the
// assembly blitter and 1 the C one, as the header lines in DEMOS show.
int sprites_asm()
{
    return bounce_sprite_demo(0);
}
int sprites_c()
{
    return bounce_sprite_demo(1);
}

bool has(const std::string& out, const std::string& part)
{
    return out.find(part) != std::string::npos;
}

bool ends_with(const std::string& out, const std::string& tail)
{
    return out.size() >= tail.size() &&
           out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
}

struct Demo {
    const char* name;
    int (*routine)();
    const char* head;
    const char* complete;
    const std::string* expect;
};

const Demo DEMOS[] = {
    {"bounce", bounce_demo,
     "PCjr Nethop - bounce demo (RAM back buffer, dirty rectangles) on the single-buffer path\n",
     "Bounce demo complete.\n", &SQUARES_EXPECT},
    {"sprites", sprites_asm,
     "PCjr Nethop - sprite demo (assembly blitter) on the single-buffer path\n",
     "Sprite demo complete.\n", &SPRITES_EXPECT},
    {"sprites c", sprites_c, "PCjr Nethop - sprite demo (C blitter) on the single-buffer path\n",
     "Sprite demo complete.\n", &SPRITES_EXPECT},
};

}  // namespace

TEST_F(ToolsArtTest, EachDemoRuns600FramesWith21MatchingReadbacks)
{
    for (const Demo& d : DEMOS) {
        SCOPED_TRACE(d.name);
        boot("pcjr");
        EXPECT_EQ(run(d.routine), 0);
        const std::string out = console_take();
        // rfind from position 0 can match only at the start, so 0 means that the output begins
        // with the header.
        EXPECT_EQ(out.rfind(d.head, 0), 0u) << out;
        EXPECT_TRUE(has(out, d.complete)) << out;
        EXPECT_TRUE(has(out, "in 601 presents\n")) << "present_all and one present a frame\n"
                                                   << out;
        // Joined on purpose: the Expect text must follow the readback line directly, which leaves
        // no room for the polled note between them.
        EXPECT_TRUE(has(out, FRAME_PASS_21 + *d.expect)) << out;
        EXPECT_FALSE(has(out, POLLED_NOTE));
        EXPECT_FALSE(has(out, "FATAL"));
        EXPECT_TRUE(in_text_mode());
        EXPECT_GT(present_stats().irq_copies, 500) << "the retrace interrupt made the copies";
    }
}

TEST_F(ToolsArtTest, AKeyAtOnceEndsTheDemoBeforeItsFirstFrame)
{
    for (const Demo& d : DEMOS) {
        SCOPED_TRACE(d.name);
        boot("pcjr");
        machine_key(SCAN_SPACE, 0);
        EXPECT_EQ(run(d.routine), 0);
        const std::string out = console_take();
        EXPECT_TRUE(
            has(out, "FRAME PASS: 1 readbacks of the screen matched the back buffer, all 32 KB.\n"))
            << out;
        // 32000 bytes is the whole picture, 200 rows of 160 bytes: the first full present happens
        // even when no frame follows.
        EXPECT_TRUE(has(out, "Frame copies: 1 in IRQ5, 0 polled; 32000 bytes in 1 presents\n"))
            << out;
        EXPECT_TRUE(ends_with(out, *d.expect));
        uint16_t word = 0;
        EXPECT_EQ(bios_key_peek(&word), 0) << "the key was read and discarded";
    }
}

TEST_F(ToolsArtTest, WithoutTheRetraceInterruptEveryCopyIsPolledAndTheRunStillPasses)
{
    for (const Demo& d : DEMOS) {
        SCOPED_TRACE(d.name);
        boot("noirq5");
        EXPECT_EQ(run(d.routine), 0);
        const std::string out = console_take();
        EXPECT_TRUE(has(out, FRAME_PASS_21 + POLLED_NOTE + *d.expect)) << out;
        EXPECT_EQ(present_stats().irq_copies, 0);
        EXPECT_GT(present_stats().polled_copies, 600);
    }
}

TEST_F(ToolsArtTest, SpritesReportsArtAndSpritesItCannotBuild)
{
    // With no allocation allowed the art fails before the header is printed, so the FATAL line is
    // the whole output.
    art_memory_fail_after(0);
    EXPECT_EQ(run(sprites_asm), 1);
    EXPECT_EQ(console_take(), "FATAL: out of memory building the art.\n");
    EXPECT_TRUE(in_text_mode());

    // Past the ArtSet's own allocations, the test sprites' build fails.
    bool sprites_failure_seen = false;
    // Lets n allocations succeed and raises n until the failure moves from the art to the sprites.
    // The art's own count is thus found, not written down, and 400 only bounds the search.
    for (int32_t n = 1; n < 400 && !sprites_failure_seen; ++n) {
        boot("pcjr");
        art_memory_fail_after(n);
        const int result = run(sprites_asm);
        const std::string out = console_take();
        if (out == "FATAL: out of memory building the art.\n") {
            EXPECT_EQ(result, 1);
            continue;
        }
        EXPECT_EQ(result, 1) << "allocation " << n;
        // The header comes first here, because the art was built before the failure.
        EXPECT_EQ(out, std::string(DEMOS[1].head) + "FATAL: out of memory building the sprites.\n");
        sprites_failure_seen = true;
    }
    EXPECT_TRUE(sprites_failure_seen);
}

TEST_F(ToolsArtTest, BouncersTurnBackAtEveryEdge)
{
    struct Case {
        Bouncer before;
        int16_t x, y, dx, dy;
    };
    // A 16x16 box may go as far as x 304, y 184. From 303 a step of 3 would give 306, so dx turns
    // first and x becomes 300; from 302 a step of 2 lands on 304 exactly and keeps its direction.
    const Case cases[] = {
        {{303, 10, 3, 2, 16, 16, 0}, 300, 12, -3, 2},
        {{0, 0, -3, -1, 16, 16, 0}, 3, 1, 3, 1},
        {{304, 184, 2, 2, 16, 16, 0}, 302, 182, -2, -2},
        {{100, 100, 2, -1, 16, 16, 0}, 102, 99, 2, -1},
        {{302, 182, 2, 2, 16, 16, 0}, 304, 184, 2, 2},
    };
    for (const Case& c : cases) {
        Bouncer b = c.before;
        bouncer_move(&b);
        EXPECT_EQ(b.x, c.x);
        EXPECT_EQ(b.y, c.y);
        EXPECT_EQ(b.dx, c.dx);
        EXPECT_EQ(b.dy, c.dy);
        EXPECT_EQ(b.frame, 0);
    }
}

TEST_F(ToolsArtTest, DemoBackgroundHasBandsAGridAndTwoDiagonals)
{
    const FrameBuffer fb = buffer_alloc();
    ASSERT_NE(fb, 0);
    demo_background(fb);
    EXPECT_EQ(draw_target(), fb);
    // The diagonals are x = y and x = y + 120, so (120, 0) and (319, 199) are both 15. At (0, 0)
    // the diagonal wins over the grid line that (0, 7) shows, and (318, 199) is one pixel off the
    // second diagonal.
    struct Probe {
        int x, y;
        uint8_t colour;
    };
    // clang-format off
    const Probe probes[] = {
        {3, 5, 1}, {17, 30, 2}, {17, 199, 8}, {0, 7, 8}, {33, 48, 8}, {5, 5, 15},
        {0, 0, 15}, {16, 16, 15}, {120, 0, 15}, {319, 199, 15}, {200, 100, 5}, {318, 199, 8},
    };
    // clang-format on
    for (const Probe& p : probes) {
        // Rows are spread over four banks by y & 3, two pixels to a byte with the even one in the
        // high half. (17, 30) is in bank 2 at 7 * 160 + 8, so byte 0x4000 + 1128, low half.
        const uint8_t b = mem_ptr(fb)[(p.y & 3) * 0x2000 + (p.y >> 2) * 160 + p.x / 2];
        EXPECT_EQ((p.x & 1) ? (b & 15) : (b >> 4), p.colour) << p.x << "," << p.y;
    }
}

TEST_F(ToolsArtTest, FrameCompareCountsBytesAndFindsTheLowest)
{
    const FrameBuffer a = buffer_alloc();
    const FrameBuffer b = buffer_alloc();
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    uint16_t first = 0xABCD;
    EXPECT_EQ(frame_compare(a, b, &first), 0u);
    EXPECT_EQ(first, 0xABCD) << "untouched when nothing differs";
    mem_ptr(b)[0x7FFF] = 1;  // a hidden byte of bank 3
    mem_ptr(b)[0x1F50] = 2;  // a hidden byte of bank 0
    mem_ptr(b)[0x2000] = 3;
    EXPECT_EQ(frame_compare(a, b, &first), 3u);
    // A bank shows 50 * 160 = 8000 bytes (0x1F40), so 0x1F50 is off screen and still counts: the
    // compare covers all 32 KB and reports the lowest offset, whatever order the bytes were
    // changed in.
    EXPECT_EQ(first, 0x1F50);
}

TEST_F(ToolsArtTest, EveryToolGivesUpWithExitCode1WhereTheMachineCannotRunIt)
{
    struct Case {
        const char* profile;
        // A plain function pointer, so the scene_viewer entries are lambdas without captures that
        // fix its two flags.
        int (*tool)();
        const char* fatal;
    };
    const char* const not_pcjr = "FATAL: this doesn't look like a PCjr";
    const char* const no_buffers = "FATAL: DOS has no room for the two 32 KB frame buffers.\n";
    const Case cases[] = {
        {"pc", blitter_test, not_pcjr},
        {"pc", bounce_demo, not_pcjr},
        {"pc", sprites_asm, not_pcjr},
        {"pc", [] { return scene_viewer(0, 0); }, not_pcjr},
        {"pc", drawing_benchmark, not_pcjr},
        {"pcjr128", blitter_test, "FATAL: out of memory for the blitter test.\n"},
        {"pcjr128", bounce_demo, no_buffers},
        {"pcjr128", sprites_c, no_buffers},
        {"pcjr128", [] { return scene_viewer(1, 1); }, no_buffers},
        {"pcjr128", drawing_benchmark, "FATAL: out of memory building the test sprites.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        boot(c.profile);
        EXPECT_EQ(run(c.tool), 1);
        const std::string out = console_take();
        EXPECT_TRUE(has(out, c.fatal)) << out;
        EXPECT_FALSE(has(out, "PASS")) << out;
        EXPECT_TRUE(in_text_mode());
    }
}
