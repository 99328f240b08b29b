// The retrace interrupt's steps, install and remove, the BIOS tick clock and the reports.
#include <vector>

#include "video_fixture.h"

namespace {

// What a hook saw when the handler called it.
struct HookView {
    const char* name;
    uint16_t count;
    uint8_t page_copy;
    uint8_t page_register;
    int flip_pending;
    uint8_t in_service;
};

std::vector<HookView> seen;

HookView look(const char* name)
{
    return {name,
            retrace_count(),
            peek8(0x40, 0x8A),
            machine_page_register(),
            flip_requested(),
            machine_pic_in_service()};
}

void first_hook()
{
    seen.push_back(look("first"));
}
void second_hook()
{
    seen.push_back(look("second"));
}

int breaks_seen = 0;
void count_break(int)
{
    ++breaks_seen;
}

using RetraceTest = VideoTest;

TEST_F(RetraceTest, HandlerCountsFlipsThenCallsFirstAndSecondHookBeforeAcknowledging)
{
    seen.clear();
    retrace_install();
    const uint8_t copy_before = peek8(0x40, 0x8A);
    retrace_set_first_hook(first_hook);
    retrace_set_second_hook(second_hook);
    flip_request(5);
    wait_retraces(1);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_STREQ(seen[0].name, "first");
    EXPECT_STREQ(seen[1].name, "second");
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(seen[k].name);
        EXPECT_EQ(seen[k].count, 1);
        // The flip is made before the hooks: CRT page 5, CPU page and mode bits kept.
        EXPECT_EQ(seen[k].page_copy, (copy_before & 0xF8) | 5);
        EXPECT_EQ(seen[k].page_register, (copy_before & 0xF8) | 5);
        EXPECT_EQ(seen[k].flip_pending, 0);
        // Not yet acknowledged while the hooks run.
        EXPECT_TRUE(seen[k].in_service & 0x20);
    }
    EXPECT_FALSE(machine_pic_in_service() & 0x20) << "IRQ5 was not acknowledged";
    // Acknowledged, so the next retrace interrupts again.
    wait_retraces(2);
    EXPECT_GE(seen.size(), 6u);
    retrace_remove();
}

TEST_F(RetraceTest, FlipRequestTakesPageModuloEightAndCancelWithdrawsIt)
{
    EXPECT_EQ(flip_requested(), 0);
    retrace_install();
    const uint8_t copy_before = peek8(0x40, 0x8A);
    flip_request(9);
    EXPECT_EQ(flip_requested(), 1);
    wait_retraces(1);
    EXPECT_EQ(flip_requested(), 0);
    EXPECT_EQ(machine_page_register(), (copy_before & 0xF8) | 1);
    EXPECT_EQ(peek8(0x40, 0x8A), (copy_before & 0xF8) | 1);

    flip_request(4);
    flip_cancel();
    EXPECT_EQ(flip_requested(), 0);
    wait_retraces(1);
    EXPECT_EQ(machine_page_register() & 7, 1) << "a cancelled flip was made";
    retrace_remove();
}

TEST_F(RetraceTest, RemoveRestoresTheIrq5MaskBitWhateverTheOtherBitsBecame)
{
    // Initial masks with IRQ5 masked and unmasked; the other bits are changed while
    // installed and must stay as changed, while IRQ5's returns to what it was.
    constexpr uint8_t initial_masks[] = {0xBC, 0x9C, 0xBE, 0x9E};
    for (const uint8_t initial : initial_masks) {
        SCOPED_TRACE(testing::Message() << "initial mask " << std::hex << unsigned{initial});
        boot("pcjr");
        port_out(0x21, initial);
        retrace_install();
        EXPECT_EQ(port_in(0x21) & 0x20, 0) << "IRQ5 not let through";
        // Bits 1 and 6, and IRQ5's own bit, change while installed.
        const uint8_t changed = static_cast<uint8_t>(port_in(0x21) ^ 0x62);
        port_out(0x21, changed);
        retrace_remove();
        EXPECT_EQ(port_in(0x21), (changed & 0xDF) | (initial & 0x20));
    }
}

TEST_F(RetraceTest, InstallAndRemoveAreIdempotentAndPutTheOldVectorBack)
{
    const Isr original = dos_vector_get(0x0D);
    retrace_remove();  // nothing to undo
    EXPECT_EQ(dos_vector_get(0x0D), original);
    EXPECT_EQ(retrace_installed(), 0);

    retrace_install();
    EXPECT_EQ(retrace_installed(), 1);
    EXPECT_NE(dos_vector_get(0x0D), original);
    wait_retraces(3);
    retrace_install();  // must neither restart the count nor save its own handler
    EXPECT_GE(retrace_count(), 3);
    retrace_remove();
    EXPECT_EQ(retrace_installed(), 0);
    EXPECT_EQ(dos_vector_get(0x0D), original);
    const uint8_t mask = port_in(0x21);
    retrace_remove();
    EXPECT_EQ(dos_vector_get(0x0D), original);
    EXPECT_EQ(port_in(0x21), mask);
}

TEST_F(RetraceTest, RemoveClearsHooksAndAPendingFlip)
{
    seen.clear();
    retrace_install();
    retrace_set_first_hook(first_hook);
    retrace_set_second_hook(second_hook);
    flip_request(3);
    retrace_remove();
    EXPECT_EQ(flip_requested(), 0);
    retrace_install();
    wait_retraces(2);
    EXPECT_TRUE(seen.empty()) << "a hook survived retrace_remove";
    retrace_remove();
}

TEST_F(RetraceTest, CtrlCAndCtrlBreakAreIgnoredOnlyWhileInstalled)
{
    breaks_seen = 0;
    dos_signal(DOS_SIGINT, count_break);
    dos_signal(DOS_SIGBREAK, count_break);
    retrace_install();
    EXPECT_EQ(dos_signal(DOS_SIGINT, DOS_SIG_IGN), DOS_SIG_IGN);
    EXPECT_EQ(dos_signal(DOS_SIGBREAK, DOS_SIG_IGN), DOS_SIG_IGN);
    machine_ctrl_break();
    dos_key_waiting();  // where DOS looks for a break
    EXPECT_EQ(breaks_seen, 0) << "Ctrl-Break reached the program while installed";
    retrace_remove();
    EXPECT_EQ(dos_signal(DOS_SIGINT, count_break), count_break);
    EXPECT_EQ(dos_signal(DOS_SIGBREAK, count_break), count_break);
    machine_ctrl_break();
    dos_key_waiting();
    EXPECT_EQ(breaks_seen, 1) << "Ctrl-Break handling was not put back";
}

TEST_F(RetraceTest, CountGrowsOncePerRetraceAndDifferencesSurviveTheWrap)
{
    retrace_install();
    const uint32_t machine_start = machine_retraces();
    wait_retraces(10);
    EXPECT_EQ(retrace_count(), machine_retraces() - machine_start);

    machine_advance(MACHINE_FRAME_PERIODS * (65530 - retrace_count()));
    const uint16_t before = retrace_count();
    ASSERT_GT(before, 65500);
    machine_advance(MACHINE_FRAME_PERIODS * 20);
    const uint16_t after = retrace_count();
    EXPECT_LT(after, before) << "the count did not wrap";
    EXPECT_EQ(static_cast<uint16_t>(after - before), 20);
    retrace_remove();
}

TEST_F(RetraceTest, PollWaitReturnsAtTheStartOfTheNextRetrace)
{
    // Called outside a retrace and again during one: each returns in retrace, at its
    // start, one retrace on.
    for (int k = 0; k < 2; ++k) {
        const uint32_t before = machine_retraces();
        retrace_poll_wait();
        EXPECT_TRUE(port_in(0x3DA) & 0x08);
        EXPECT_EQ(machine_retraces(), before + 1);
        // Frames are counted from the start of a retrace.
        const uint64_t into_retrace = machine_time() % MACHINE_FRAME_PERIODS;
        EXPECT_LT(into_retrace, 912u) << "returned later than the first line of the retrace";
    }
}

TEST_F(RetraceTest, TicksSinceCountsAcrossMidnight)
{
    struct Case {
        uint32_t t0, now, expected;
    };
    // clang-format off
    constexpr Case cases[] = {
        {0x1800AF, 1, 2},
        {100, 300, 200},
        {5, 5, 0},
        {0x1800AF, 0, 1},
        {0, 0x1800AF, 0x1800AF},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t0 << " to " << c.now);
        cpu_cli();
        poke16(0x40, 0x6C, static_cast<uint16_t>(c.now));
        poke16(0x40, 0x6E, static_cast<uint16_t>(c.now >> 16));
        EXPECT_EQ(ticks_now(), c.now);
        EXPECT_EQ(ticks_since(c.t0), c.expected);
        cpu_sti();
    }
}

TEST_F(RetraceTest, TicksToMillisecondsTruncatesWithoutOverflow)
{
    struct Case {
        uint32_t ticks, ms;
    };
    // clang-format off
    constexpr Case cases[] = {
        {0, 0}, {1, 54}, {18, 988}, {36, 1977}, {182, 9996}, {1000, 54925},
        // A whole day of ticks: 1573040 * 54.9254 ms.
        {0x1800B0, 86399851},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(ticks_to_ms(c.ticks), c.ms) << c.ticks;
}

TEST_F(RetraceTest, FrameRateReportPrintsTenthsOrTheShortForm)
{
    struct Case {
        uint32_t frames, retraces, ticks;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {600, 600, 182,
         "Drew 600 frames in 9.9 s: 60.0 fps\n(screen refresh 60.0 Hz from 600 IRQ5 retraces).\n"},
        {300, 600, 182,
         "Drew 300 frames in 9.9 s: 30.0 fps\n(screen refresh 60.0 Hz from 600 IRQ5 retraces).\n"},
        {0, 0, 18, "Drew 0 frames in 0.9 s: 0.0 fps\n(screen refresh 0.0 Hz from 0 IRQ5 retraces).\n"},
        {5, 1, 0, "Drew 5 frames in under one timer tick.\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        console_take();
        frame_rate_report(c.frames, c.retraces, c.ticks);
        EXPECT_EQ(console_take(), c.text);
    }
}

}  // namespace
