// Time on the simulated PCjr: retraces, BIOS ticks and midnight, the 8259 and IRQ5,
// the status port over a frame, halts and the real-time clock.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

constexpr uint64_t SECOND = MACHINE_CRYSTAL_HZ;
constexpr uint64_t FRAME = MACHINE_FRAME_PERIODS;
constexpr uint64_t LINE = 912;

int irq5_count = 0;

// A retrace handler as the program writes one: count, acknowledge.
void counting_isr()
{
    irq5_count++;
    port_out(0x20, 0x20);
}

// A faulty handler that never acknowledges.
void forgetful_isr()
{
    irq5_count++;
}

uint32_t bios_ticks()
{
    return uint32_t(peek16(0x40, 0x6C)) | uint32_t(peek16(0x40, 0x6E)) << 16;
}

void irq5_unmask()
{
    port_out(0x21, port_in(0x21) & ~0x20);
}

struct Clock : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(machine_boot("pcjr"));
        irq5_count = 0;
    }
};

TEST_F(Clock, AVirtualMinuteHas3595RetracesAnd1092BiosTicks)
{
    dos_vector_set(0x0D, counting_isr);
    irq5_unmask();
    const uint32_t retraces_before = machine_retraces();
    machine_advance(60 * SECOND);
    const uint32_t retraces = machine_retraces() - retraces_before;
    // 59.923 retraces a second, 18.2065 ticks a second.
    EXPECT_GE(retraces, 3595u);
    EXPECT_LE(retraces, 3596u);
    EXPECT_EQ(uint32_t(irq5_count), retraces);
    EXPECT_EQ(bios_ticks(), 1092u);
}

TEST_F(Clock, TheTickCountWrapsAtMidnightAndSetsTheFlag)
{
    poke16(0x40, 0x6C, 0x00AF);
    poke16(0x40, 0x6E, 0x0018);  // 1800AFh: the last tick of the day
    EXPECT_EQ(peek8(0x40, 0x70), 0);
    machine_advance(786432);  // one tick: 12 * 65536 crystal periods
    EXPECT_EQ(bios_ticks(), 0u);
    EXPECT_EQ(peek8(0x40, 0x70), 1);
    machine_advance(786432);
    EXPECT_EQ(bios_ticks(), 1u);
}

TEST_F(Clock, AClockSetToASecondBeforeMidnightPassesMidnight)
{
    machine_set_clock(23 * 3600 + 59 * 60 + 59);
    EXPECT_GT(bios_ticks(), 0x1800B0u - 20);
    machine_advance(2 * SECOND);
    EXPECT_LT(bios_ticks(), 40u);
    EXPECT_EQ(peek8(0x40, 0x70), 1);
}

TEST_F(Clock, AnIrq5HandlerThatNeverAcknowledgesStopsFurtherIrq5s)
{
    dos_vector_set(0x0D, forgetful_isr);
    irq5_unmask();
    machine_advance(10 * FRAME);
    EXPECT_EQ(irq5_count, 1);
    EXPECT_EQ(machine_pic_in_service() & 0x20, 0x20);
    // The timer has the higher priority: the BIOS clock goes on.
    EXPECT_GT(bios_ticks(), 0u);
    port_out(0x20, 0x20);  // the late acknowledgement lets the latched request through
    EXPECT_EQ(irq5_count, 2);
}

TEST_F(Clock, TheMaskBitHoldsIrq5BackAndUnmaskingDeliversTheLatchedOne)
{
    dos_vector_set(0x0D, counting_isr);
    irq5_unmask();
    machine_advance(3 * FRAME);
    EXPECT_EQ(irq5_count, 3);
    port_out(0x21, port_in(0x21) | 0x20);
    machine_advance(5 * FRAME);
    EXPECT_EQ(irq5_count, 3);
    irq5_unmask();
    EXPECT_EQ(irq5_count, 4);
    machine_advance(FRAME);
    EXPECT_EQ(irq5_count, 5);
}

TEST_F(Clock, Irq5StartsMaskedAndTheBiosHandlerMasksItAgain)
{
    EXPECT_EQ(port_in(0x21) & 0x20, 0x20);
    EXPECT_EQ(port_in(0x21) & 0x01, 0x00);  // the timer runs
    irq5_unmask();
    machine_advance(2 * FRAME);
    EXPECT_EQ(port_in(0x21) & 0x20, 0x20);
    EXPECT_EQ(machine_pic_in_service(), 0);
}

TEST_F(Clock, InterruptsWaitWhileTheFlagIsClearAndComeAtSti)
{
    dos_vector_set(0x0D, counting_isr);
    irq5_unmask();
    cpu_cli();
    EXPECT_EQ(cpu_interrupts_enabled(), 0);
    machine_advance(2 * FRAME);
    EXPECT_EQ(irq5_count, 0);
    cpu_sti();
    EXPECT_EQ(irq5_count, 1);  // one latched request, not two
}

TEST(ClockProfiles, NoRetraceInterruptArrivesOnNoirq5)
{
    ASSERT_TRUE(machine_boot("noirq5"));
    irq5_count = 0;
    dos_vector_set(0x0D, counting_isr);
    irq5_unmask();
    machine_advance(SECOND);
    EXPECT_EQ(irq5_count, 0);
    EXPECT_GT(bios_ticks(), 17u);
}

// Times (machine periods since boot) at which a bit of 3DAh changed during one frame.
struct Edges {
    std::vector<uint64_t> rise, fall;
};

TEST_F(Clock, TheStatusPortShows16LinesOfRetraceAnd200ActiveLinesAFrame)
{
    // Boot is the start of retrace 0: read the port through one whole frame.
    Edges retrace, active;
    uint8_t last = port_in(0x3DA);
    EXPECT_EQ(last & 0x08, 0x08);
    EXPECT_EQ(last & 0x01, 0x00);
    while (machine_time() < FRAME + 2 * LINE) {
        const uint8_t now = port_in(0x3DA);
        const uint64_t t = machine_time();
        EXPECT_FALSE((now & 0x09) == 0x09) << "retrace during active display at " << t;
        if ((now ^ last) & 0x08)
            ((now & 0x08) ? retrace.rise : retrace.fall).push_back(t);
        if ((now ^ last) & 0x01)
            ((now & 0x01) ? active.rise : active.fall).push_back(t);
        last = now;
    }
    ASSERT_EQ(retrace.fall.size(), 1u);
    EXPECT_NEAR(double(retrace.fall[0]), double(16 * LINE), 40.0);
    ASSERT_EQ(retrace.rise.size(), 1u);
    EXPECT_NEAR(double(retrace.rise[0]), double(FRAME), 40.0);
    // Active display begins 38 lines after the retrace (262 - 224), one rise per line.
    ASSERT_EQ(active.rise.size(), 200u);
    EXPECT_NEAR(double(active.rise[0]), double(38 * LINE), 40.0);
    EXPECT_NEAR(double(active.rise[1] - active.rise[0]), double(LINE), 40.0);
    EXPECT_NEAR(double(active.fall[0] - active.rise[0]), 640.0, 40.0);
}

TEST_F(Clock, AHaltJumpsToTheNextEvent)
{
    cpu_halt();
    EXPECT_EQ(machine_time(), FRAME);  // the first retrace comes before the first tick
    EXPECT_EQ(machine_retraces(), 1u);
    cpu_halt();
    EXPECT_EQ(machine_time(), 2 * FRAME);
    cpu_halt();
    cpu_halt();
    // The first timer tick, and the BIOS's tick handler ran a few calls' time after it.
    EXPECT_GE(machine_time(), 786432u);
    EXPECT_LT(machine_time(), 786432u + 200);
    EXPECT_EQ(peek16(0x40, 0x6C), 1);
}

TEST_F(Clock, EveryPlatformCallCostsTheSameSmallTime)
{
    const uint64_t t0 = machine_time();
    (void)port_in(0x3DA);
    const uint64_t cost = machine_time() - t0;
    EXPECT_GT(cost, 0u);
    EXPECT_LT(cost, 100u);
    (void)peek8(0x40, 0x6C);
    EXPECT_EQ(machine_time() - t0, 2 * cost);
    (void)mem_ptr(0x1800);  // drawing memory costs nothing
    EXPECT_EQ(machine_time() - t0, 2 * cost);
}

TEST_F(Clock, RealTimeResumesAfterAHostStallWithoutABurstOfRetraces)
{
    dos_vector_set(0x0D, counting_isr);
    irq5_unmask();
    machine_set_realtime(true);
    (void)port_in(0x3DA);
    const int before = irq5_count;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // 15 retraces' worth
    (void)port_in(0x3DA);
    EXPECT_LE(irq5_count - before, 3);
    machine_set_realtime(false);
}

// A front end that takes a key at machine time `at` (inside a retrace): the halt that waits
// past that time gets it there, as the window's wait gets a key when it arrives.
struct KeyAt {
    uint64_t at;
    bool given = false;
    int waits = 0;
};

int key_at_wait(void* context, uint64_t due)
{
    KeyAt* host = static_cast<KeyAt*>(context);
    host->waits++;
    if (host->given || host->at >= due)
        return 0;
    host->given = true;
    machine_input_at(host->at);
    machine_key(0x1E, 0);
    return 1;
}

int always_more(void*)
{
    return 1;
}

// A key that arrives inside retrace 3 is read by a program blocked on interrupt 16h before
// retrace 4 starts: before and after the retrace's timer tick, and half-way through.
TEST_F(Clock, AKeyArrivingInsideARetraceIsReadBeforeTheNextRetrace)
{
    constexpr uint64_t TICK = 786432;  // the first timer tick, in retrace 3
    static_assert(TICK > 3 * FRAME && TICK < 4 * FRAME);
    for (const uint64_t part : {uint64_t(10000), FRAME / 2, uint64_t(200000)}) {
        SCOPED_TRACE(part);
        ASSERT_TRUE(machine_boot("pcjr"));
        KeyAt host{3 * FRAME + part};
        machine_set_host(MachineHost{&host, nullptr, always_more, key_at_wait});
        while (machine_retraces() < 3)
            cpu_halt();
        const uint16_t word = bios_key_wait();
        const uint64_t read_at = machine_time();
        const uint32_t retrace = machine_retraces();
        machine_set_host(MachineHost{});
        EXPECT_EQ(word, 0x1E61);
        EXPECT_EQ(retrace, 3u);
        EXPECT_GE(read_at, host.at);
        EXPECT_LT(read_at, host.at + 200) << "read a few calls after it came";
        EXPECT_LT(read_at, 4 * FRAME);
        EXPECT_EQ(peek16(0x40, 0x6C), host.at > TICK ? 1 : 0) << "the tick came in its order";
    }
}

// The front end's time of arrival moves the machine's clock on, never back and never onto
// the event the halt waits for.
TEST_F(Clock, InputTimeIsKeptBetweenNowAndTheNextEvent)
{
    machine_advance(FRAME + 1000);
    const uint64_t now = machine_time();
    EXPECT_EQ(machine_input_at(now - 500), now);
    EXPECT_EQ(machine_input_at(now + 500), now + 500);
    EXPECT_EQ(machine_input_at(5 * FRAME), 2 * FRAME - 1);
    EXPECT_EQ(machine_retraces(), 1u);
    (void)port_in(0x3DA);  // the next call's time reaches the retrace
    EXPECT_EQ(machine_retraces(), 2u);
}

// CPU time this thread has used.
std::chrono::nanoseconds thread_cpu_time()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

TEST_F(Clock, ARealTimeHaltWaitsForTheNextRetrace)
{
    const uint64_t start = machine_time();
    const auto wall0 = std::chrono::steady_clock::now();
    const auto cpu0 = thread_cpu_time();
    machine_set_realtime(true);
    const uint32_t r0 = machine_retraces();
    while (machine_retraces() < r0 + 3)
        cpu_halt();
    machine_set_realtime(false);
    const auto wall = std::chrono::steady_clock::now() - wall0;
    const auto cpu = thread_cpu_time() - cpu0;
    // The host's time passed as the machine's did, up to the third retrace...
    const uint64_t machine_ns = (3 * FRAME - start) * 1000000000u / SECOND;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count(),
              static_cast<int64_t>(machine_ns) - 1000);
    // ...and the halts slept through it rather than spinning.
    EXPECT_LT(cpu.count(), std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count() / 2);
}

}  // namespace
