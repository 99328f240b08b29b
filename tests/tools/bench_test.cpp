// BENCH: the printed table, step and memory lines of a whole run, the row-by-row copy
// against rect_copy, and the blocks or sprites it cannot get.
#include <cstring>
#include <regex>

#include "tools_fixture.h"

namespace {

// The order matters: the test below uses a name's index to pick the timings that it adds up for
// the step and the firemen's move.
const char* const CASE_NAMES[18] = {
    "16x12 draw+erase, asm, RAM",     "16x12 draw+erase, C, RAM",
    "16x16 baby draw, runs, RAM",     "16x16 baby draw, runs, odd x",
    "16x16 baby draw, nibble, RAM",   "16x16 baby draw, C, RAM",
    "16x16 baby restore, RAM",        "16x16 baby restore+draw, RAM",
    "16x16 baby restore+draw, video", "16x16 flame restore+draw, RAM",
    "72x22 firemen draw, RAM",        "72x22 firemen restore+draw, RAM",
    "copy 16x16 RAM->video, asm",     "copy 16x16 RAM->video, C",
    "copy 72x22 RAM->video, asm",     "copy a step (9 rects, 1 KB)",
    "frame_restore 16x16 (bg->RAM)",  "plot, per pixel, RAM",
};

// DirtyRect of the pixel rectangle, from the layout: row y at (y & 3) * 0x2000 + (y >> 2) * 160.
DirtyRect rect(int x, int y, int w, int h)
{
    // The last field counts bytes from the one holding the first pixel to the one holding the
    // last. A width of 16 takes 8 bytes at x 100 (50 to 57) but 9 at an odd x, where both end
    // bytes are half used. Callers must stay within the 320 by 200 screen.
    return DirtyRect{static_cast<uint16_t>((y & 3) * 0x2000 + (y >> 2) * 160 + x / 2),
                     static_cast<uint16_t>(y & 3), static_cast<uint16_t>(h),
                     static_cast<uint16_t>((x + w - 1) / 2 - x / 2 + 1)};
}

}  // namespace

TEST_F(ToolsArtTest, BenchPrintsEighteenTimingsTheStepAndTheMemory)
{
    EXPECT_EQ(run(drawing_benchmark), 0);
    const std::string out = console_take();
    std::vector<std::string> lines;
    size_t at = 0;
    // Text after the last newline would be dropped, so only complete lines are kept.
    for (size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at, nl - at));
    // One heading, 18 timings and three closing lines. This has to stop the test, as the lines are
    // indexed up to 21 below.
    ASSERT_GE(lines.size(), 22u) << out;
    EXPECT_EQ(lines[0], "PCjr Nethop - drawing benchmark (microseconds)");
    unsigned long tenths[18];
    for (int i = 0; i < 18; ++i) {
        const std::string& line = lines[1 + i];
        char name[40];
        // The name is padded to 34 columns; with the six characters of "BENCH " the value starts
        // at column 40.
        std::snprintf(name, sizeof name, "%-34s", CASE_NAMES[i]);
        EXPECT_EQ(line.substr(0, 6 + 34), std::string("BENCH ") + name) << line;
        std::smatch m;
        const std::string value = line.substr(40);
        ASSERT_TRUE(std::regex_match(value, m, std::regex(" ( *[0-9]+)\\.([0-9]) us"))) << line;
        // The group takes in the leading blanks, so its length checks the column width. stoul
        // skips those blanks below.
        EXPECT_EQ(m[1].length(), 7) << "seven characters before the point: " << line;
        // Kept in tenths of a microsecond, as whole numbers: 12.3 becomes 123.
        tenths[i] = std::stoul(m[1]) * 10 + std::stoul(m[2]);
    }
    // Four baby redraws, one flame redraw and the copy of a step. The sum is cut to whole
    // microseconds only once: 4 * 1234 + 1300 + 2000 = 8236 tenths gives 823, while cutting each
    // term first would give 822.
    const unsigned long step = (4 * tenths[7] + tenths[9] + tenths[15]) / 10;
    EXPECT_EQ(lines[19], "BENCH step: 4 babies + a flame redrawn and copied = " +
                             std::to_string(step) + " us of the");
    // The percentage is worked out from the step already cut to whole microseconds, and is itself
    // cut: 45000 gives 50.
    EXPECT_EQ(lines[20], "original's 90000 us pass (" + std::to_string(step * 100 / 90000) +
                             "%); the firemen's move adds " +
                             std::to_string((tenths[11] + tenths[14]) / 10) + " us.");
    EXPECT_EQ(lines[21],
              "BENCH memory: baby 656 bytes, flame 781, firemen 2700 (both variants each)");
    EXPECT_TRUE(in_text_mode());
}

TEST_F(ToolsArtTest, BenchReportsBlocksAndSpritesItCannotGet)
{
    const std::string fatal = "PCjr Nethop - drawing benchmark (microseconds)\n"
                              "FATAL: out of memory building the test sprites.\n";
    for (int n = 0; n < 2; ++n) {
        // The test sprites stay built once made, so each failure needs a fresh boot; otherwise the
        // build could be skipped and the failure not met.
        boot("pcjr");
        tools_memory_fail_after(n);
        EXPECT_EQ(run(drawing_benchmark), 1);
        EXPECT_EQ(console_take(), fatal) << "block " << n;
    }
    boot("pcjr");
    art_memory_fail_after(0);
    EXPECT_EQ(run(drawing_benchmark), 1);
    EXPECT_EQ(console_take(), fatal);
}

TEST_F(ToolsArtTest, RowByRowCopyMovesWhatRectCopyMoves)
{
    const FrameBuffer src = buffer_alloc();
    const FrameBuffer a = buffer_alloc();
    const FrameBuffer b = buffer_alloc();
    ASSERT_NE(src, 0);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    // Since 7 is odd, 256 bytes in a row all differ, and bytes one row apart in a bank differ by
    // 160 * 7 mod 256 = 96. A copy shifted by a byte or a row therefore shows.
    for (uint32_t i = 0; i < 32768; ++i)
        mem_ptr(src)[i] = static_cast<uint8_t>(i * 7 + 3);
    // The first four are single shapes: a small block, the firemen's size, the whole screen, and
    // one from an odd x to the bottom right corner. The nine added below start at index 4, which
    // the list copy relies on.
    std::vector<DirtyRect> list = {rect(100, 50, 16, 16), rect(120, 176, 72, 22),
                                   rect(0, 0, 320, 200), rect(301, 3, 19, 197)};
    for (int i = 0; i < 8; ++i)
        list.push_back(rect(20 + 30 * i, 40 + 10 * i, 16, 16));
    list.push_back(rect(12, 40, 16, 16));
    for (const DirtyRect& r : list) {
        // Both targets are cleared for each rectangle, and all 32 KB are compared, so a byte that
        // just one routine writes outside the rectangle also counts as a difference.
        std::memset(mem_ptr(a), 0, 32768);
        std::memset(mem_ptr(b), 0, 32768);
        rect_copy(a, src, &r, 1);
        rect_list_copy_rowwise(b, src, &r, 1);
        EXPECT_EQ(std::memcmp(mem_ptr(a), mem_ptr(b), 32768), 0) << r.offset << " " << r.rows;
    }
    // The step's nine rectangles as one list.
    std::memset(mem_ptr(a), 0, 32768);
    std::memset(mem_ptr(b), 0, 32768);
    rect_copy(a, src, list.data() + 4, 9);
    rect_list_copy_rowwise(b, src, list.data() + 4, 9);
    EXPECT_EQ(std::memcmp(mem_ptr(a), mem_ptr(b), 32768), 0);
    // Two untouched buffers would also compare equal, so one byte is checked against the source.
    // It is at x 12, y 40: bank 0, offset 1606, value (1606 * 7 + 3) mod 256 = 237, not the
    // cleared 0.
    EXPECT_EQ(mem_ptr(b)[(40 & 3) * 0x2000 + (40 >> 2) * 160 + 6],
              mem_ptr(src)[0x0000 + 10 * 160 + 6]);
}

TEST_F(ToolsArtTest, ACaseSlowerThanThe36TicksStillGivesItsTime)
{
    // One call that lasts 40 ticks of 65,536 timer clocks (12 crystal periods each).
    bench_routine_replace(10, [] { machine_advance(40ull * 65536 * 12); });
    const uint32_t result = bench_time(10);
    // Results are in tenths of a microsecond, and a tick lasts about 54,925 us. With a single call
    // there is no division by a count, so the result is a whole number of ticks; 41 allows for one
    // more tick boundary.
    EXPECT_EQ(result % 549250, 0u) << "one call: its elapsed ticks x 549,250";
    EXPECT_GE(result, 40u * 549250);
    EXPECT_LE(result, 41u * 549250);

    // A quick case (a thousandth of a tick, 54.9 us) runs many calls; its time per call
    // is that and the little the clock reads between calls cost.
    bench_routine_replace(10, [] { machine_advance(65536 * 12 / 1000); });
    const uint32_t quick = bench_time(10);
    EXPECT_GE(quick, 549u);
    // The upper bound leaves about 45 us a call for what the measuring itself costs.
    EXPECT_LT(quick, 1000u);
    bench_routine_replace(10, nullptr);
}
