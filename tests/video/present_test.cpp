// The back buffer and presents: dirty rectangles, the sort, the overflow box, the
// hand-over to the retrace interrupt and its fall-back, the copy and the statistics.
#include <cstdio>
#include <cstring>
#include <vector>

#include "video_fixture.h"

// Compared and printed field by field in the expectations below.
static bool operator==(const DirtyRect& a, const DirtyRect& b)
{
    // DirtyRect is a global type, so this operator and the printer below stand outside the unnamed
    // namespace, where gtest finds them by argument-dependent lookup.
    return a.offset == b.offset && a.bank == b.bank && a.rows == b.rows && a.bytes == b.bytes;
}

static std::ostream& operator<<(std::ostream& os, const DirtyRect& r)
{
    // std::dec goes back in after the offset because std::hex stays in force on the stream; the
    // counts would otherwise print in hex.
    return os << "{offset " << std::hex << r.offset << std::dec << ", bank " << r.bank << ", rows "
              << r.rows << ", bytes " << r.bytes << "}";
}

namespace {

// Offset of byte b of row y, from the layout's description.
uint16_t byte_offset(int y, int b)
{
    // b counts bytes, not pixels, so it is x / 2. Row 50, byte 0 gives 2 * 2000h + 12 * 160 =
    // 4780h.
    return static_cast<uint16_t>((y & 3) * 0x2000 + (y >> 2) * 160 + b);
}

// A pixel rectangle as bytes: rows y0..y1, bytes b0..b1.
struct ByteBox {
    // Both ends are inclusive, so rows 5..9 are five rows and bytes 1..10 are ten bytes.
    int y0, y1, b0, b1;
};

// The 32768 offsets a set of byte boxes covers.
std::vector<bool> covered(std::initializer_list<ByteBox> boxes)
{
    // Boxes may overlap, since a byte is only marked, not counted. An empty list marks nothing,
    // which the tests use to demand an untouched buffer.
    std::vector<bool> in(0x8000, false);
    for (const ByteBox& box : boxes)
        for (int y = box.y0; y <= box.y1; ++y)
            for (int b = box.b0; b <= box.b1; ++b)
                in[byte_offset(y, b)] = true;
    return in;
}

// Fill a buffer with bytes that differ from their neighbours and from 0.
void fill_distinct(FrameBuffer handle, uint8_t salt)
{
    uint8_t* p = mem_ptr(handle);
    // The remainder plus 1 lies in 1..255, so a filled byte can't be taken for a cleared one.
    // Neighbours differ by 13 before the remainder, and the salt shifts the whole pattern.
    for (uint32_t o = 0; o < 0x8000; ++o)
        p[o] = static_cast<uint8_t>((o * 13 + salt) % 255 + 1);
}

// Offsets where dst holds src's byte exactly for the covered bytes and 0 elsewhere; the
// count of those that do not.
int mismatches(FrameBuffer dst, FrameBuffer src, const std::vector<bool>& in)
{
    const uint8_t* d = mem_ptr(dst);
    const uint8_t* s = mem_ptr(src);
    int bad = 0;
    // The 0 outside the boxes holds only if the destination was clear before the copy. As
    // fill_distinct writes no zeros, one byte too many counts as a mismatch just like one too few.
    for (uint32_t o = 0; o < 0x8000; ++o)
        if (d[o] != (in[o] ? s[o] : 0))
            ++bad;
    return bad;
}

using DirtyTest = VideoTest;

TEST_F(DirtyTest, RectanglesAreClippedWidenedToBytesOrDropped)
{
    struct Case {
        int16_t x0, y0, x1, y1;
        bool added;
        DirtyRect rect;
    };
    // Corners are inclusive pixels: -5..3 clips to 0..3, which is 4 rows and 2 bytes. Pixels 3..4
    // lie in bytes 1 and 2, so a two pixel rectangle becomes 2 bytes wide, while 2..3 needs one.
    constexpr Case cases[] = {
        {-5, -5, 3, 3, true, {0x0000, 0, 4, 2}},
        {319, 199, 400, 300, true, {0x7F3F, 3, 1, 1}},
        {10, 10, 5, 20, false, {}},
        {320, 0, 400, 10, false, {}},
        {0, -10, 10, -1, false, {}},
        {3, 0, 4, 0, true, {0x0001, 0, 1, 2}},
        {2, 0, 3, 0, true, {0x0001, 0, 1, 1}},
        {0, 0, 319, 199, true, {0x0000, 0, 200, 160}},
        {100, 50, 115, 65, true, {0x47B2, 2, 16, 8}},
        {7, 7, 7, 7, true, {0x6000 + 160 + 3, 3, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1);
        present_reset();
        dirty_add(c.x0, c.y0, c.x1, c.y1);
        // This has to be an ASSERT: the entry at index 0 is read next and means nothing if the
        // list is empty.
        ASSERT_EQ(dirty_count(), c.added ? 1 : 0);
        if (c.added) {
            EXPECT_EQ(dirty_list()[0], c.rect);
        }
    }
}

TEST_F(DirtyTest, SizedRectanglesMeanTheSameCornersWithoutWrappingSixteenBits)
{
    struct Case {
        int16_t x, y, w, h;
        bool added;
        DirtyRect rect;
    };
    // 300 + 32767 - 1 is 33066, which would be negative in 16 bits and make the rectangle look
    // empty. Clipped to 319 it covers bytes 150..159. For x = -20 and w = 24 the last pixel is 3,
    // so 2 bytes remain.
    constexpr Case cases[] = {
        {100, 50, 16, 16, true, {0x47B2, 2, 16, 8}},
        {10, 10, 0, 5, false, {}},
        {10, 10, 5, 0, false, {}},
        // x + w - 1 is beyond 16 bits; it must clip to the right edge, not wrap.
        {300, 0, 32767, 1, true, {150, 0, 1, 10}},
        {-20, 196, 24, 30, true, {0x0000 + 49 * 160, 0, 4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        present_reset();
        dirty_add_size(c.x, c.y, c.w, c.h);
        ASSERT_EQ(dirty_count(), c.added ? 1 : 0);
        if (c.added) {
            EXPECT_EQ(dirty_list()[0], c.rect);
        }
    }
}

// Screen, buffers and the retrace path as the game sets them up.
class PresentTest : public VideoTest {
protected:
    void SetUp() override
    {
        VideoTest::SetUp();
        // The screen is set up before the frame buffers. The console is emptied last, so a note
        // printed during set-up can't mix with the text a test compares.
        ASSERT_EQ(screen_init(), 0);
        ASSERT_EQ(present_init(), 0);
        console_take();
    }

    void TearDown() override
    {
        // The shutdown comes before the hook is removed, because it waits for a queued copy that
        // the interrupt still has to make. Some tests have already shut down by then, so a second
        // call must do no harm.
        present_shutdown();
        retrace_remove();
    }

    static void retrace_mode()
    {
        // Both calls are needed for presents to be queued. Tests that don't call retrace_mode()
        // get the polled copy inside present().
        retrace_install();
        retrace_copy_enable();
    }
};

TEST_F(PresentTest, FrameRestoreCopiesTheClippedBackgroundRectangleAndMarksIt)
{
    struct Case {
        int16_t x, y, w, h;
        bool added;
        DirtyRect rect;
        ByteBox bytes;
    };
    // The last field gives the same area as rows and bytes for the mask. x = 315 with w = 16 would
    // end at pixel 330 and clips to bytes 157..159; y = 196 with h = 10 clips to rows 196..199.
    constexpr Case cases[] = {
        {100, 50, 16, 16, true, {0x47B2, 2, 16, 8}, {50, 65, 50, 57}},
        {-4, 196, 8, 10, true, {49 * 160, 0, 4, 2}, {196, 199, 0, 1}},
        {315, 0, 16, 3, true, {157, 0, 3, 3}, {0, 2, 157, 159}},
        {320, 10, 8, 8, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        // Buffers left from the case before still hold its copied bytes. Shutting down, resetting
        // and starting again gives a cleared back buffer and an empty list, which the mismatch
        // count needs.
        present_shutdown();
        present_reset();
        ASSERT_EQ(present_init(), 0);
        fill_distinct(background_handle(), 5);
        frame_restore(c.x, c.y, c.w, c.h);
        ASSERT_EQ(dirty_count(), c.added ? 1 : 0);
        if (!c.added) {
            // A rectangle wholly off the screen must copy nothing, so the back buffer is expected
            // to be all zero.
            EXPECT_EQ(mismatches(back_buffer_handle(), background_handle(), covered({})), 0);
            continue;
        }
        EXPECT_EQ(dirty_list()[0], c.rect);
        EXPECT_EQ(mismatches(back_buffer_handle(), background_handle(), covered({c.bytes})), 0);
    }
}

TEST_F(PresentTest, FrameRestoreAllCopiesEveryByteAndMarksNothing)
{
    fill_distinct(background_handle(), 9);
    frame_restore_all();
    // All 32768 bytes are compared, the hidden tails of the banks included.
    EXPECT_EQ(std::memcmp(mem_ptr(back_buffer_handle()), mem_ptr(background_handle()), 0x8000), 0);
    // The full restore adds no rectangle, so a present() right after it would have nothing to
    // show.
    EXPECT_EQ(dirty_count(), 0);
}

TEST_F(PresentTest, ListIsCopiedTopRowFirstKeepingTheOrderOfEqualRows)
{
    retrace_mode();
    // The rectangles go in out of order, and two of them share row 10, to test both the sort and
    // its stability.
    dirty_add(0, 50, 7, 57);    // row 50
    dirty_add(40, 10, 47, 17);  // row 10, first
    dirty_add(80, 10, 87, 11);  // row 10, second
    dirty_add(8, 3, 9, 3);      // row 3
    present();
    ASSERT_EQ(present_copy_queue_count(), 4);
    const DirtyRect* q = present_copy_queue();
    // The order is by row, not by offset. Row 3 is in bank 3 at 6004h, above row 10 at 4154h and
    // row 50 at 4780h, so sorting by offset would put it last.
    EXPECT_EQ(q[0], (DirtyRect{byte_offset(3, 4), 3, 1, 1}));
    EXPECT_EQ(q[1], (DirtyRect{byte_offset(10, 20), 2, 8, 4}));
    EXPECT_EQ(q[2], (DirtyRect{byte_offset(10, 40), 2, 2, 4}));
    EXPECT_EQ(q[3], (DirtyRect{byte_offset(50, 0), 2, 8, 4}));
    present_wait();
    EXPECT_EQ(present_copy_queue_count(), 0);
    EXPECT_EQ(present_stats().irq_copies, 1);
}

TEST_F(PresentTest, FortyNinthRectangleTurnsTheListIntoOneBoundingBox)
{
    retrace_mode();
    fill_distinct(back_buffer_handle(), 3);
    // These fill the list exactly: 48 rectangles, the last one at pixels 245..247 and rows 67..70.
    // A full list is not yet an overflow.
    for (int i = 0; i < DIRTY_MAX; ++i)
        dirty_add(static_cast<int16_t>(10 + i * 5), static_cast<int16_t>(20 + i),
                  static_cast<int16_t>(12 + i * 5), static_cast<int16_t>(23 + i));
    EXPECT_EQ(present_dirty_overflowed(), 0);
    EXPECT_EQ(present_stats().merges, 0);
    // The rectangle that no longer fits causes the merge, and it sets the left edge of the box
    // with its pixel 5.
    dirty_add(5, 150, 6, 151);
    EXPECT_EQ(present_dirty_overflowed(), 1);
    EXPECT_EQ(present_stats().merges, 1);
    dirty_add(300, 190, 305, 205);  // a 50th only widens the box
    // merges counts lists turned into a box, not the rectangles added to a box afterwards.
    EXPECT_EQ(present_stats().merges, 1);
    present();
    // Pixels 5..305 (bytes 2..152), rows 20..199.
    ASSERT_EQ(present_copy_queue_count(), 1);
    // Rows 20..199 are 180 rows and bytes 2..152 are 151 bytes. Row 20 is in bank 0, and row 205
    // has been clipped to 199.
    EXPECT_EQ(present_copy_queue()[0], (DirtyRect{byte_offset(20, 2), 0, 180, 151}));
    EXPECT_EQ(present_dirty_overflowed(), 0);
    present_wait();
    EXPECT_EQ(mismatches(screen_handle(), back_buffer_handle(), covered({{20, 199, 2, 152}})), 0);
    // The peak is taken from the list as copied, so 49 or more added rectangles count as one, with
    // 180 * 151 = 27180 bytes.
    EXPECT_EQ(present_stats().peak_rects, 1);
    EXPECT_EQ(present_stats().peak_bytes, 180 * 151);
    EXPECT_EQ(present_stats().presents, 1);
}

// One fault alone: the box that replaces a full list takes in every listed rectangle, the
// last one too, with no later rectangle to widen it over one left out.
TEST_F(PresentTest, TheOverflowBoxCoversTheLastListedRectangle)
{
    retrace_mode();
    fill_distinct(back_buffer_handle(), 5);
    for (int i = 0; i < DIRTY_MAX - 1; ++i)
        dirty_add(static_cast<int16_t>(10 + i * 5), static_cast<int16_t>(20 + i),
                  static_cast<int16_t>(12 + i * 5), static_cast<int16_t>(23 + i));
    dirty_add(300, 190, 305, 199);  // the 48th, alone at the bottom right
    EXPECT_EQ(present_dirty_overflowed(), 0);
    dirty_add(5, 150, 6, 151);  // the 49th, inside what the others span
    EXPECT_EQ(present_dirty_overflowed(), 1);
    present();
    // Pixels 5..305 (bytes 2..152), rows 20..199.
    ASSERT_EQ(present_copy_queue_count(), 1);
    // Row 199 and pixel 305 come from the 48th rectangle alone. Were it left out, the box would
    // end at row 151 and pixel 242.
    EXPECT_EQ(present_copy_queue()[0], (DirtyRect{byte_offset(20, 2), 0, 180, 151}));
    present_wait();
    EXPECT_EQ(mismatches(screen_handle(), back_buffer_handle(), covered({{20, 199, 2, 152}})), 0);
}

TEST_F(PresentTest, PresentWithNothingAddedChangesNoCounter)
{
    // The figures are copied by value, so the comparison at the end is with the state before both
    // calls, one polled and one in interrupt mode.
    const PresentStats before = present_stats();
    EXPECT_EQ(present(), 0);
    retrace_mode();
    EXPECT_EQ(present(), 0);
    EXPECT_EQ(present_copy_queue_count(), 0);
    EXPECT_EQ(std::memcmp(&before, &present_stats(), sizeof before), 0);
}

TEST_F(PresentTest, PolledPresentCopiesExactlyTheRectanglesAtARetrace)
{
    fill_distinct(back_buffer_handle(), 1);
    dirty_add(3, 5, 20, 9);         // bytes 1..10, rows 5..9
    dirty_add(300, 190, 319, 199);  // bytes 150..159, rows 190..199
    const uint32_t retraces = machine_retraces();
    present();
    // Exactly one more retrace: the polled copy waits for one and both rectangles go over in it.
    EXPECT_EQ(machine_retraces(), retraces + 1) << "the copy was not made at a retrace";
    EXPECT_EQ(mismatches(screen_handle(), back_buffer_handle(),
                         covered({{5, 9, 1, 10}, {190, 199, 150, 159}})),
              0);
    const PresentStats& st = present_stats();
    EXPECT_EQ(st.polled_copies, 1);
    EXPECT_EQ(st.irq_copies, 0);
    EXPECT_EQ(st.presents, 1);
    // 5 rows of 10 bytes and 10 rows of 10 bytes make 150. With a single present the total and the
    // peak are the same.
    EXPECT_EQ(st.bytes_total, 5u * 10 + 10 * 10);
    EXPECT_EQ(st.peak_bytes, 150);
    EXPECT_EQ(st.peak_rects, 2);
    EXPECT_EQ(dirty_count(), 0);
}

TEST_F(PresentTest, PresentWhileTheLastListIsQueuedWaitsForTheInterrupt)
{
    retrace_mode();
    fill_distinct(back_buffer_handle(), 2);
    dirty_add(0, 0, 15, 15);
    present();
    EXPECT_EQ(present_copy_queue_count(), 1);
    dirty_add(100, 100, 101, 101);
    // The first list is still queued here, so this call has to let the interrupt finish it before
    // it queues its own. Overwriting the queue would lose the first rectangle.
    present();
    EXPECT_EQ(present_stats().waits, 1);
    EXPECT_EQ(present_stats().irq_copies, 1) << "the first list was not copied before the second";
    ASSERT_EQ(present_copy_queue_count(), 1);
    EXPECT_EQ(present_copy_queue()[0], (DirtyRect{byte_offset(100, 50), 0, 2, 1}));
    present_wait();
    EXPECT_EQ(present_stats().irq_copies, 2);
    // Waiting for a working interrupt must not set off the fall-back to polling.
    EXPECT_EQ(present_stats().polled_copies, 0);
    EXPECT_EQ(mismatches(screen_handle(), back_buffer_handle(),
                         covered({{0, 15, 0, 7}, {100, 101, 50, 50}})),
              0);
}

TEST_F(PresentTest, PresentAllShowsTheWholeBufferButLeavesThePeaks)
{
    retrace_mode();
    fill_distinct(back_buffer_handle(), 4);
    dirty_add(0, 0, 9, 9);
    present();
    present_wait();
    // before is a copy while after refers to the live record. With two references the comparisons
    // would set the record against itself.
    const PresentStats before = present_stats();
    present_all();
    const PresentStats& after = present_stats();
    EXPECT_EQ(after.peak_bytes, before.peak_bytes);
    EXPECT_EQ(after.peak_rects, before.peak_rects);
    // 200 rows of 160 bytes are 32000, not 32768. The hidden bank tails are neither counted nor
    // copied, as the mask below also demands.
    EXPECT_EQ(after.bytes_total, before.bytes_total + 32000);
    EXPECT_EQ(after.presents, before.presents + 1);
    EXPECT_EQ(present_copy_queue_count(), 0) << "present_all returned before the copy";
    EXPECT_EQ(mismatches(screen_handle(), back_buffer_handle(), covered({{0, 199, 0, 159}})), 0);
}

TEST_F(PresentTest, ShutdownWaitsForAQueuedCopyAndKeepsTheFigures)
{
    retrace_mode();
    fill_distinct(back_buffer_handle(), 6);
    // The shutdown gives the back buffer up, so its contents are saved first for the comparison
    // with the screen.
    std::vector<uint8_t> drawn(mem_ptr(back_buffer_handle()),
                               mem_ptr(back_buffer_handle()) + 0x8000);
    dirty_add(16, 16, 47, 31);
    present();
    ASSERT_EQ(present_copy_queue_count(), 1);
    // If the buffers were freed with the copy still queued, the interrupt would read memory that
    // no longer belongs to the program.
    present_shutdown();
    EXPECT_EQ(present_copy_queue_count(), 0);
    EXPECT_EQ(present_stats().irq_copies, 1);
    EXPECT_EQ(back_buffer_handle(), 0);
    EXPECT_EQ(background_handle(), 0);
    const std::vector<bool> in = covered({{16, 31, 8, 23}});
    const uint8_t* screen = mem_ptr(screen_handle());
    int bad = 0;
    // The comparison is spelled out here because mismatches() needs a source handle, and the back
    // buffer's is 0 by now.
    for (uint32_t o = 0; o < 0x8000; ++o)
        bad += screen[o] != (in[o] ? drawn[o] : 0);
    EXPECT_EQ(bad, 0);
    wait_retraces(2);  // the hook is gone: retraces go on without touching freed buffers
    EXPECT_EQ(present_stats().irq_copies, 1);
}

TEST_F(PresentTest, SecondInitChangesNothingAndTheReportSurvivesShutdown)
{
    const FrameBuffer back = back_buffer_handle();
    const FrameBuffer background = background_handle();
    EXPECT_NE(back, 0);
    EXPECT_NE(background, 0);
    EXPECT_GE(back, 0x2000) << "last fit should place the buffers above 128 KB";
    dirty_add(0, 0, 3, 3);  // 4 rows of 2 bytes
    present();
    // A repeated init reports success but must neither allocate again, which would lose the first
    // two buffers, nor zero the figures.
    EXPECT_EQ(present_init(), 0);
    EXPECT_EQ(back_buffer_handle(), back);
    EXPECT_EQ(background_handle(), background);
    EXPECT_EQ(present_stats().presents, 1) << "a second init zeroed the figures";
    dirty_add(0, 10, 9, 19);  // 10 rows of 5 bytes
    present();
    present_shutdown();
    console_take();
    present_report();
    // 4 * 2 + 10 * 5 = 58 bytes over 2 presents give the mean of 29. The peak of 50 bytes at 4.5
    // us each makes 225 us.
    EXPECT_EQ(console_take(), "Frame copies: 0 in IRQ5, 2 polled; 58 bytes in 2 presents\n"
                              "(mean 29 bytes, peak 50 bytes in 1 rectangles, 0 lists merged,\n"
                              "0 presents waited for the previous copy).\n"
                              "At 4.5 us a byte the peak copy is about 225 us.\n");
}

TEST_F(PresentTest, ReportWithNoPresentsPrintsAMeanOfZero)
{
    // With no presents the mean would be a division by zero, so the report has to print 0 instead.
    present_report();
    EXPECT_EQ(console_take(), "Frame copies: 0 in IRQ5, 0 polled; 0 bytes in 0 presents\n"
                              "(mean 0 bytes, peak 0 bytes in 0 rectangles, 0 lists merged,\n"
                              "0 presents waited for the previous copy).\n"
                              "At 4.5 us a byte the peak copy is about 0 us.\n");
}

TEST_F(PresentTest, StrategyIsPutBackAfterInit)
{
    // The fixture has already run present_init(), and a second init changes nothing. The shutdown
    // and reset make the next call allocate again.
    present_shutdown();
    present_reset();
    // Strategy 1 is best fit, which differs from the last fit used to place the buffers, so a
    // strategy left behind would show.
    dos_strategy_set(1);
    ASSERT_EQ(present_init(), 0);
    EXPECT_EQ(dos_strategy_get(), 1);
}

TEST_F(VideoTest, InitWorksOnADosWithoutAllocationStrategies)
{
    // This test uses the plain fixture because the machine has to be chosen before screen_init()
    // and present_init() run. It therefore shuts down itself.
    boot("dos21");
    ASSERT_EQ(screen_init(), 0);
    EXPECT_EQ(present_init(), 0);
    EXPECT_EQ(console_take(), "");
    EXPECT_NE(back_buffer_handle(), 0);
    EXPECT_NE(background_handle(), 0);
    EXPECT_NE(back_buffer_handle(), background_handle());
    present_shutdown();
}

TEST_F(VideoTest, WithoutIrq5AQueuedCopyIsPolledAfterThreeTicksAndEveryLaterOne)
{
    boot("noirq5");
    ASSERT_EQ(screen_init(), 0);
    ASSERT_EQ(present_init(), 0);
    retrace_install();
    retrace_copy_enable();
    fill_distinct(back_buffer_handle(), 8);
    dirty_add(0, 0, 31, 7);
    present();
    // The hook is installed, so the first present is queued in good faith; only the wait shows
    // that no interrupt comes.
    EXPECT_EQ(present_copy_queue_count(), 1);
    const uint32_t t0 = ticks_now();
    present_wait();
    EXPECT_GT(ticks_since(t0), 3u);
    EXPECT_EQ(present_copy_queue_count(), 0);
    EXPECT_EQ(present_stats().polled_copies, 1);
    EXPECT_EQ(mismatches(screen_handle(), back_buffer_handle(), covered({{0, 7, 0, 15}})), 0);

    dirty_add(100, 100, 107, 103);
    const uint32_t t1 = ticks_now();
    present();
    // After one timeout the copy is made inside present(). Otherwise each later frame would lose
    // three ticks again.
    EXPECT_EQ(present_copy_queue_count(), 0) << "a later present was queued again";
    EXPECT_LE(ticks_since(t1), 1u);
    EXPECT_EQ(present_stats().polled_copies, 2);
    EXPECT_EQ(present_stats().irq_copies, 0);
    EXPECT_EQ(mismatches(screen_handle(), back_buffer_handle(),
                         covered({{0, 7, 0, 15}, {100, 103, 50, 53}})),
              0);
    present_shutdown();
    retrace_remove();
}

// The largest block DOS could hand out now, in paragraphs.
uint16_t dos_largest()
{
    uint16_t largest = 0;
    // A request for FFFFh paragraphs is more than DOS can meet, so it fails and hands back the
    // size of the largest free block. Nothing is allocated by asking.
    EXPECT_EQ(dos_alloc(0xFFFF, &largest), DOS_ERR_NO_MEMORY);
    return largest;
}

TEST_F(VideoTest, InitWithRoomForOneBufferFailsAndLeavesNothingAllocated)
{
    // Hold everything but 40 KB: the first buffer fits, the second does not.
    const uint16_t largest = dos_largest();
    uint16_t hog = 0;
    // A00h paragraphs are 40 KB. DOS also needs a paragraph for a block header, so the rest is
    // measured again and checked to hold one buffer of 800h but not two.
    ASSERT_EQ(dos_alloc(static_cast<uint16_t>(largest - 0xA00), &hog), DOS_OK);
    const uint16_t free_before = dos_largest();
    ASSERT_GE(free_before, 0x800);
    ASSERT_LT(free_before, 0x1000);
    EXPECT_EQ(present_init(), -1);
    EXPECT_EQ(console_take(), "FATAL: DOS has no room for the two 32 KB frame buffers.\n");
    EXPECT_EQ(back_buffer_handle(), 0);
    EXPECT_EQ(background_handle(), 0);
    // When the second allocation fails, the first buffer has to go back to DOS, which the
    // unchanged largest block confirms.
    EXPECT_EQ(dos_largest(), free_before) << "a buffer was left allocated";
    dos_free(hog);
}

TEST_F(VideoTest, BackBufferBelow128KBIsNotedAndStillUsed)
{
    // Make the memory below 128 KB the only free memory: the first block (DOS's own,
    // below the program) is given back and everything above 128 KB is taken.
    uint16_t lol_seg = 0;
    uint16_t lol_off = 0;
    dos_list_of_lists(&lol_seg, &lol_off);
    // The word just before the list of lists holds the segment of the first memory control block.
    // The size of that block, in paragraphs, is at offset 3.
    const uint16_t first_mcb = peek16(lol_seg, static_cast<uint16_t>(lol_off - 2));
    ASSERT_GE(peek16(first_mcb, 3), 0x1002) << "no room for two buffers below the program";
    ASSERT_LT(first_mcb, 0x2000);
    // DOS frees a block by its data segment, which is one paragraph after its control block.
    ASSERT_EQ(dos_free(static_cast<uint16_t>(first_mcb + 1)), DOS_OK);
    std::vector<uint16_t> hogs;
    for (;;) {
        const uint16_t largest = dos_largest();
        uint16_t seg = 0;
        if (largest == 0 || dos_alloc(largest, &seg) != DOS_OK)
            break;
        // Only blocks from 128 KB up stay in hogs. The first one that DOS hands out below that is
        // the low block, so it goes back and the loop ends.
        if (seg < 0x2000) {
            dos_free(seg);  // the low block: leave it for the buffers
            break;
        }
        hogs.push_back(seg);
    }
    // The screen's 32 KB at the top of the low block stay taken.
    dos_strategy_set(2);
    uint16_t screen_guard = 0;
    // Strategy 2 is last fit, which cuts the 32 KB from the top of the low block: 1800h to 1FFFh,
    // where the screen lies.
    ASSERT_EQ(dos_alloc(0x800, &screen_guard), DOS_OK);
    ASSERT_EQ(screen_guard, 0x1800);
    dos_strategy_set(0);
    ASSERT_EQ(screen_init(), 0);
    console_take();
    ASSERT_EQ(present_init(), 0);
    const FrameBuffer back = back_buffer_handle();
    EXPECT_LT(back, 0x2000);
    // A buffer is 800h paragraphs long, and 17FFh is the control block of the guard at 1800h, so
    // the buffer has to end at or below it.
    EXPECT_LE(back + 0x800, 0x17FF) << "the back buffer overlaps the screen";
    std::memset(mem_ptr(back), 0x5A, 8);
    char note[80];
    std::snprintf(note, sizeof note,
                  "Note: the back buffer is below 128 KB (segment %04X): slower drawing.\n", back);
    EXPECT_EQ(console_take(), note);
    dirty_add(0, 0, 7, 7);
    present();
    // Pixels 0..7 are bytes 0..3, so index 3 is the last byte the rectangle covers. Finding 5Ah
    // there shows that the low buffer is really used for drawing.
    EXPECT_EQ(mem_ptr(screen_handle())[3], 0x5A);
    present_shutdown();
    dos_free(screen_guard);
    for (const uint16_t seg : hogs)
        dos_free(seg);
}

TEST_F(VideoTest, RectCopyWalksBanksAndMovesOddAndEvenRowWidths)
{
    const FrameBuffer src = buffer_alloc();
    const FrameBuffer dst = buffer_alloc();
    ASSERT_NE(src, 0);
    ASSERT_NE(dst, 0);
    fill_distinct(src, 7);
    // clang-format off
    const DirtyRect list[] = {
        {byte_offset(0, 0), 0, 9, 1},      // one byte wide, from bank 0
        {byte_offset(1, 10), 1, 7, 3},     // odd width, from bank 1
        {byte_offset(2, 20), 2, 13, 6},    // even width, from bank 2
        {byte_offset(3, 40), 3, 197, 17},  // from bank 3 down to row 199
        {byte_offset(150, 159), 2, 50, 1}, // last column to the bottom
    };
    // clang-format on
    rect_copy(dst, src, list, 0);
    // buffer_alloc() gives cleared blocks, so an untouched destination is all zero.
    EXPECT_EQ(mismatches(dst, src, covered({})), 0) << "n = 0 copied something";
    // After bank 3 the walk has to return to bank 0, one 160 byte line further on. Starting in
    // bank 0, rows 0..8 do so twice, after rows 3 and 7; starting in bank 3, it happens after the
    // very first row.
    rect_copy(dst, src, list, 5);
    EXPECT_EQ(mismatches(dst, src,
                         covered({{0, 8, 0, 0},
                                  {1, 7, 10, 12},
                                  {2, 14, 20, 25},
                                  {3, 199, 40, 56},
                                  {150, 199, 159, 159}})),
              0);
    buffer_free(dst);
    buffer_free(src);
}

}  // namespace
