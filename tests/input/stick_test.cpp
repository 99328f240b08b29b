/*
 * Tests stick input in layers: whether a calibration record is usable, how raw counts become
 * values from -100 to 100, how successive values become single push and press events, and what a
 * port read returns. The first layers are fed tables of plain numbers; only the port tests boot a
 * simulated machine. The calibration record is shared by the whole program, so the tests that
 * write to it also reset it, and the port tests do so before and after each case to keep one
 * calibration from reaching the next.
 */
#include <gtest/gtest.h>

#include "input/stick.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/stick_expect.h"

namespace {

TEST(StickCalibration, ResetLeavesAnUncalibratedStickWithDeadzone15)
{
    StickCalibration* cal = calibration_current();
    *cal = StickCalibration{3, 38, 74, 2, 36, 71, 40, 1, -1, 1};
    // Every field was filled with a nonzero value first, so a field the reset missed would still
    // show its old contents.
    calibration_reset();
    expect_stick_uncalibrated(cal);
    EXPECT_EQ(calibration_derive(cal), 0);
}

// Both axes must satisfy lowest < centre < highest, strictly, because each half of the travel
// needs at least one count. The narrowest valid axis is therefore three consecutive counts, tried
// at both ends of the 16-bit range.
TEST(StickCalibration, CalibratedOnlyWhenBothCentresLieStrictlyBetweenTheirEnds)
{
    const struct {
        const char* what;
        uint16_t xl, xc, xh, yl, yc, yh;
        uint8_t calibrated;
    } cases[] = {
        {"a typical PCjr stick", 3, 38, 74, 2, 36, 71, 1},
        {"the narrowest axes", 0, 1, 2, 65533, 65534, 65535, 1},
        {"x centre equal to lowest", 10, 10, 20, 2, 36, 71, 0},
        {"x centre equal to highest", 3, 74, 74, 2, 36, 71, 0},
        {"y centre equal to lowest", 3, 38, 74, 36, 36, 71, 0},
        {"y centre equal to highest", 3, 38, 74, 2, 71, 71, 0},
        {"x reversed", 74, 38, 3, 2, 36, 71, 0},
        {"y reversed", 3, 38, 74, 71, 36, 2, 0},
        {"x centre outside the ends", 3, 80, 74, 2, 36, 71, 0},
        {"all zero", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The calibrated flag starts as the opposite of the expected one, so the test passes only
        // if calibration_derive writes the field as well as returning it.
        StickCalibration cal{c.xl, c.xc, c.xh, c.yl, c.yc,
                             c.yh, 15,   0,    0,    static_cast<uint8_t>(!c.calibrated)};
        EXPECT_EQ(calibration_derive(&cal), c.calibrated);
        EXPECT_EQ(cal.calibrated, c.calibrated);
    }
}

}  // namespace

namespace {

// Flags of push_step for a reading, named as the table reads.
constexpr int NONE = 0;
constexpr uint8_t B1 = STICK_BUTTON1;
constexpr uint8_t B2 = STICK_BUTTON2;

// The rows are successive readings of one PushState, so their order matters. A value nearer to 0
// than 15 arms, and an armed stick reaching 40 either way gives one push and disarms: 45 pushes,
// 100 and 20 do nothing, 14 arms again, -39 is too little and -40 pushes left. Buttons ignore
// arming and report only those newly down, so going from B1 to B1 | B2 gives button 2 alone.
TEST(StickPush, OneEventPerExcursionAndPerButtonPress)
{
    const struct {
        const char* what;
        int16_t x;
        uint8_t buttons;
        int flags;
    } readings[] = {
        {"a stick held over at the start does nothing", 60, 0, NONE},
        {"centred: arms", 0, 0, NONE},
        {"inside the push", 10, 0, NONE},
        {"push right", 45, 0, PUSH_RIGHT},
        {"held right: one jump only", 100, 0, NONE},
        {"not back under the re-arm yet", 20, 0, NONE},
        {"back under it: arms", 14, 0, NONE},
        {"short of a push left", -39, 0, NONE},
        {"push left", -40, 0, PUSH_LEFT},
        {"re-arms", -5, 0, NONE},
        {"push left with button 1", -100, B1, PUSH_LEFT | PUSH_BUTTON1},
        {"button 1 held", 0, B1, NONE},
        {"button 2 down", 0, B1 | B2, PUSH_BUTTON2},
        {"both up", 0, 0, NONE},
        {"button 1 again", 0, B1, PUSH_BUTTON1},
    };
    // Created once outside the loop, since each reading is judged against the armed state and
    // buttons left by the one before.
    PushState push;
    push_reset(&push, 0);
    int n = 1;
    for (const auto& r : readings) {
        SCOPED_TRACE(testing::Message() << "reading " << n++ << ": " << r.what);
        EXPECT_EQ(push_step(&push, r.x, r.buttons), r.flags);
    }
}

// Each case takes a fresh state through two readings with the same buttons held. The reset leaves
// the stick unarmed, so a stick already held over cannot push until it has been near the middle,
// and it remembers the buttons given to it, so those already down are not reported as presses.
TEST(StickPush, ArmingEdgesAndHeldButtons)
{
    const struct {
        const char* what;
        uint8_t reset_buttons;
        int16_t first_x, second_x;
        uint8_t buttons;
        int first_flags, second_flags;
    } cases[] = {
        {"a button held at the reset is no press", B1, 0, 0, B1, NONE, NONE},
        {"both held at the reset, neither is a press", B1 | B2, 0, 0, B1 | B2, NONE, NONE},
        {"a reading that arms never pushes", 0, -100, -100, 0, NONE, NONE},
        {"-15 does not arm", 0, -15, 100, 0, NONE, NONE},
        {"15 does not arm", 0, 15, -100, 0, NONE, NONE},
        {"-14 arms, then 40 pushes right", 0, -14, 40, 0, NONE, PUSH_RIGHT},
        {"39 after arming is short of a push", 0, 0, 39, 0, NONE, NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PushState push;
        push_reset(&push, c.reset_buttons);
        EXPECT_EQ(push.armed, 0);
        EXPECT_EQ(push.buttons_before, c.reset_buttons);
        EXPECT_EQ(push_step(&push, c.first_x, c.buttons), c.first_flags);
        EXPECT_EQ(push_step(&push, c.second_x, c.buttons), c.second_flags);
    }
}

// Each half is scaled by itself, with its dead part taken off first. Above the centre, 74 - 38 =
// 36 counts with 15 percent dead gives 5, leaving 31: count 44 is 6 out, 1 past the dead part, so
// 100 / 31 = 3. Below it, 35 counts leave 30, and count 32 gives -3.
TEST(StickMap, CountsToSteeringValues)
{
    const struct {
        const char* what;
        uint16_t count, low, center, high, deadzone;
        // Any nonzero value flips the sign; the rows use both 1 and -1.
        int16_t invert;
        int16_t value;
    } cases[] = {
        {"centre", 38, 3, 38, 74, 15, 0, 0},
        {"top of the dead part", 43, 3, 38, 74, 15, 0, 0},
        {"first count past it: 1 x 100 / 31", 44, 3, 38, 74, 15, 0, 3},
        {"highest", 74, 3, 38, 74, 15, 0, 100},
        {"beyond the highest is held", 200, 3, 38, 74, 15, 0, 100},
        {"lowest", 3, 3, 38, 74, 15, 0, -100},
        {"below the lowest is held", 0, 3, 38, 74, 15, 0, -100},
        {"lower half, dead part 5 of 35", 32, 3, 38, 74, 15, 0, -3},
        {"inverted highest", 74, 3, 38, 74, 15, 1, -100},
        {"inverted lowest", 3, 3, 38, 74, 15, -1, 100},
        {"no deadzone, one count", 39, 3, 38, 74, 0, 0, 2},
        {"high equal to centre: nothing above", 60, 3, 38, 38, 15, 0, 0},
        {"high below centre: nothing above", 60, 3, 38, 20, 15, 0, 0},
        {"low equal to centre: nothing below", 10, 38, 38, 74, 15, 0, 0},
        {"an uncalibrated record", 500, 0, 0, 0, 15, 0, 0},
        {"deadzone 50 at the highest", 74, 3, 38, 74, 50, 0, 100},
        {"deadzone 100 leaves nothing to scale", 200, 3, 38, 74, 100, 0, 0},
        {"wide counts stay in 32 bits", 65535, 0, 1000, 65535, 0, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stick_map_axis(c.count, c.low, c.center, c.high, c.deadzone, c.invert), c.value);
    }
}

// The centres 0 and 65535 leave one half with no counts at all, and the result must still be 0,
// with or without inversion.
TEST(StickMap, CentreIsZeroWhateverTheCalibration)
{
    const uint16_t centres[] = {0, 1, 38, 500, 1023, 65535};
    for (uint16_t centre : centres) {
        EXPECT_EQ(stick_map_axis(centre, 0, centre, 65535, 0, 0), 0) << centre;
        EXPECT_EQ(stick_map_axis(centre, 0, centre, 65535, 0, 1), 0) << centre;
    }
}

// One axis between 1 and 1007 is enough for an answer. A count of 0, or of 1008 and up, says
// nothing on that axis, so 0 with 1023 is no stick while 38 with 1023 is one.
TEST(StickAnswer, CountsThatMeanAStick)
{
    const struct {
        uint16_t x, y;
        int answered;
        // clang-format off
    } cases[] = {
        {0, 0, 0},       {1008, 1008, 0}, {1023, 1023, 0}, {0, 1023, 0},
        {1, 0, 1},       {0, 1, 1},       {1007, 1008, 1}, {1008, 1007, 1},
        {38, 36, 1},     {38, 1023, 1},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(stick_answered(c.x, c.y), c.answered) << c.x << ", " << c.y;
}

// The port read on the simulated PCjr, whose stick reads X 3 .. 38 .. 74, Y 2 .. 36 .. 71.
class StickPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The assertion ends the setup at once if the machine does not boot, and the test body is
        // then skipped.
        ASSERT_TRUE(machine_boot("pcjr"));
        calibration_reset();
    }
    void TearDown() override { calibration_reset(); }
};

TEST_F(StickPort, RawCountsAndButtonsFollowTheStick)
{
    const struct {
        const char* what;
        bool plugged;
        int x, y;
        uint8_t held;
        uint16_t count_x, count_y;
        uint8_t buttons;
        int answered;
    } cases[] = {
        {"centred", true, 0, 0, 0, 38, 36, 0, 1},
        {"top left with button 1", true, -100, -100, 1, 3, 2, B1, 1},
        {"bottom right with button 2", true, 100, 100, 2, 74, 71, B2, 1},
        {"both buttons", true, 100, -100, 3, 74, 2, B1 | B2, 1},
        {"unplugged: the loop runs out", false, 0, 0, 0, 1023, 1023, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plugged)
            machine_stick(c.x, c.y, c.held);
        else
            machine_stick_none();
        // Starting values that no case expects, so an output left unwritten is noticed, also when
        // the stick is unplugged.
        uint16_t x = 0xFFFF, y = 0xFFFF;
        uint8_t buttons = 0xFF;
        EXPECT_EQ(stick_read_raw(&x, &y, &buttons), c.answered);
        EXPECT_EQ(x, c.count_x);
        EXPECT_EQ(y, c.count_y);
        EXPECT_EQ(buttons, c.buttons);
        // Interrupts must be back on after every read, including the one that runs out without an
        // answer.
        EXPECT_TRUE(cpu_interrupts_enabled());
    }
}

TEST_F(StickPort, MappedValuesNeedAnAnswerAndACalibration)
{
    machine_stick(100, -100, 1);
    // Set to 99 so that the zeros expected without a calibration must have been written by the
    // read.
    int16_t x = 99, y = 99;
    uint8_t buttons = 0;
    EXPECT_EQ(stick_read(&x, &y, &buttons), 1);
    EXPECT_EQ(x, 0) << "uncalibrated";
    EXPECT_EQ(y, 0);
    EXPECT_EQ(buttons, B1) << "buttons are given even without a calibration";

    *calibration_current() = StickCalibration{3, 38, 74, 2, 36, 71, 15, 0, 1, 1};
    const struct {
        int x, y;
        int16_t mapped_x, mapped_y;
    } moves[] = {{100, -100, 100, 100}, {-100, 100, -100, -100}, {0, 0, 0, 0}};
    // Only Y is inverted in this record: stick Y -100 reads count 2, the lowest, which maps to
    // -100 and comes out as 100. X keeps its sign.
    for (const auto& m : moves) {
        machine_stick(m.x, m.y, 0);
        EXPECT_EQ(stick_read(&x, &y, &buttons), 1);
        EXPECT_EQ(x, m.mapped_x) << m.x;
        EXPECT_EQ(y, m.mapped_y) << m.y << " (Y inverted)";
        EXPECT_EQ(buttons, 0);
    }

    machine_stick_none();
    // The last move left both at 0, so they are set to 99 again; otherwise the zeros below would
    // prove nothing about a read without an answer.
    x = y = 99;
    EXPECT_EQ(stick_read(&x, &y, &buttons), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

}  // namespace
