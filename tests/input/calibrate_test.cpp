// The calibration screen and the CALIBRATE command, driven by scripted stick moves and
// keys on a fresh machine whose stick reads X 3 .. 38 .. 74 and Y 2 .. 36 .. 71.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "input/calibrate.h"
#include "input/text.h"
#include "screen_fixture.h"
#include "tests/support/stick_expect.h"

namespace {

constexpr uint8_t SCAN_ESC = 0x01;
constexpr uint8_t SCAN_ENTER = 0x1C;

// The plot's middle cell on the screen, and its right and bottom edges.
constexpr int MID_ROW = 17, MID_COL = 40;
// The plot has 43 by 9 cells inside its border, columns 19 to 61 and rows 13 to 21. The middle
// cell is therefore 19 + 21 = 40 across and 13 + 4 = 17 down.
constexpr int LAST_ROW = 21, LAST_COL = 61;

// What the command prints after a save with the stick's full travel and no change made in step 3;
// tests that finish that way compare with this one text.
const std::string TYPICAL_SUMMARY = "Joystick calibration saved to NETHOP.CFG\n"
                                    "X: 3 .. 38 .. 74\n"
                                    "Y: 2 .. 36 .. 71\n"
                                    "Deadzone 15%, invert X 0, invert Y 0, rest wander 0 counts\n";

// The suggestion is 100 x wander / half span, rounded down and held within 15 to 40: 600 / 36
// gives 16, 300 / 36 gives 8 and so 15, 2000 / 36 gives 55 and so 40. A half span of 0 must give
// 40 and not divide by zero.
TEST(CalibrateMath, DeadzoneSuggestionsIn32Bits)
{
    const struct {
        uint16_t wander, half_span, deadzone;
        // clang-format off
    } cases[] = {
        {6, 36, 16}, {3, 36, 15}, {20, 36, 40}, {0, 36, 15}, {5, 36, 15},
        {656, 8, 40},    // 65,600 would wrap to 64 in 16 bits and suggest 15
        {65535, 8, 40},  {1, 0, 40},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(calibration_deadzone_suggest(c.wander, c.half_span), c.deadzone)
            << c.wander << " / " << c.half_span;
}

// The half span is the larger distance from the centre to an end, and at least 8: for 3, 38, 74
// the distances are 35 and 36, so 36; for 36, 38, 40 both are 2, so 8.
TEST(CalibrateMath, HalfSpanAndPlotScale)
{
    EXPECT_EQ(half_span(3, 38, 74), 36);
    EXPECT_EQ(half_span(36, 38, 40), 8);
    EXPECT_EQ(half_span(38, 38, 38), 8);
    EXPECT_EQ(half_span(0, 38, 50), 38);
    EXPECT_EQ(half_span(50, 38, 20), 8) << "ends on the wrong side count as 0";
    // The centre maps to the middle cell and centre +- half to the edge cells; counts beyond are
    // held there. On 43 cells, 18 counts of 37 are 18 x 21 / 37 = 10 cells, so 56 lands on 21 + 10
    // = 31 and 20 on 21 - 10 = 11. A half of 0 sends a count off the centre to the edge, and the
    // last row's products need more than 16 bits.
    const struct {
        uint16_t count, center, half;
        int cells, cell;
        // clang-format off
    } cases[] = {
        {38, 38, 37, 43, 21}, {38, 38, 37, 9, 4},  {1000, 38, 37, 43, 42}, {1000, 38, 37, 9, 8},
        {0, 38, 37, 43, 0},   {0, 38, 37, 9, 0},   {75, 38, 37, 43, 42},   {1, 38, 37, 43, 0},
        {56, 38, 37, 43, 31}, {20, 38, 37, 43, 11}, {40, 38, 0, 43, 42},   {37, 38, 0, 9, 0},
        {65535, 0, 65535, 43, 42},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(plot_scale(c.count, c.center, c.half, c.cells), c.cell)
            << c.count << " around " << c.center << " +- " << c.half << " on " << c.cells;
}

// Tests queue stick moves, keys and looks by retrace number, then play() runs the command through
// them. The TextScreens handed to look() are filled during that run, so they are examined only
// after play() returns.
class CalibrateScreen : public ScreenTest {
protected:
    // Button 1 pressed at n and let go two retraces later, the stick centred.
    void press(uint32_t n)
    {
        stick(n, 0, 0, 1);
        stick(n + 2, 0, 0, 0);
    }
    // Into every corner and back to the centre, from retrace n on.
    void corners(uint32_t n)
    {
        // The moves take eight retraces, and the stick is centred again at n + 8; the key that
        // ends the travel has to come later than that. The first two moves already reach both ends
        // of both axes.
        stick(n, -100, -100);
        stick(n + 2, 100, 100);
        stick(n + 4, -100, 100);
        stick(n + 6, 100, -100);
        stick(n + 8, 0, 0);
    }
    static void typical_file()
    {
        // The values differ from anything the scripted stick would produce, so a calibration that
        // was not restored shows up. The lives line is no part of the calibration and must survive
        // a cancel too.
        std::ofstream("NETHOP.CFG")
            << "x 10 500 900\ny 20 400 800\ndeadzone 22\ninvert 1 0\nlives 2\n";
    }
};

// Step 1 is ended with the button and step 2 with Enter, so both ways on are covered. The looks
// fall between the inputs: 10 in step 1, 30 after the corners, 36 in step 3 at rest and 40 with
// the stick held right.
TEST_F(CalibrateScreen, ThreeStepsToATypicalCalibrationSaved)
{
    TextScreen centre, travel, check, right;
    stick(2, 0, 0);
    look(10, &centre);
    press(12);
    corners(20);
    look(30, &travel);
    key(32, SCAN_ENTER);
    look(36, &check);
    stick(38, 100, 0);
    look(40, &right);
    type(42, 's');
    EXPECT_EQ(play(calibrate_command), 0);
    EXPECT_EQ(console_take(), TYPICAL_SUMMARY);

    EXPECT_EQ(centre.row(0), "PCjr Nethop - joystick calibration");
    EXPECT_TRUE(centre.row_attr_is(0, 0x0F));
    EXPECT_EQ(centre.row(1), "Step 1 of 3: center");
    EXPECT_EQ(centre.row(2),
              "Let go of the stick. Use the trim knobs to bring the O onto the middle dot.");
    EXPECT_EQ(centre.row(4), "Reading now:  X    38   Y    36");
    EXPECT_EQ(centre.row(6),
              "Press button 1 (or Enter) with the stick centered and your hands off it.");
    EXPECT_EQ(centre.row(12), "                  +" + std::string(43, '-') + "+");
    EXPECT_EQ(centre.row(22), "                  +" + std::string(43, '-') + "+");
    EXPECT_EQ(centre.at(13, 18), '|');
    EXPECT_EQ(centre.at(21, 62), '|');
    EXPECT_EQ(centre.attr(12, 18), 0x08);
    EXPECT_EQ(centre.at(MID_ROW, MID_COL), 'O') << "the O covers the middle dot";
    EXPECT_EQ(centre.attr(MID_ROW, MID_COL), 0x0F);
    EXPECT_EQ(centre.row(23), "Esc cancels at any point.");
    EXPECT_TRUE(centre.row_attr_is(23, 0x08));

    EXPECT_EQ(travel.row(1), "Step 2 of 3: travel");
    EXPECT_EQ(travel.row(2), "Move the stick slowly into all four corners and along every edge.");
    EXPECT_EQ(travel.row(4), "X      3 ..    74   (center    38)");
    EXPECT_EQ(travel.row(5), "Y      2 ..    71   (center    36)");
    EXPECT_EQ(travel.row(6), "") << "step 1's lines are gone";
    EXPECT_EQ(travel.row(7), "Press button 1 (or Enter) once you have been to every corner.");
    EXPECT_EQ(travel.at(MID_ROW, MID_COL), 'O');
    EXPECT_EQ(travel.row(23), "Esc cancels at any point.");

    EXPECT_EQ(check.row(1), "Step 3 of 3: check");
    EXPECT_EQ(check.row(2) + " " + check.row(3),
              "Push the stick around. Walk should reach -100 and +100 on X, jump +Y, pick up -Y, "
              "and 0 at rest.");
    EXPECT_EQ(check.row(4), "Steering:  X    +0   Y    +0       (raw X    38  Y    36)");
    EXPECT_EQ(check.row(5), "Deadzone 15%  (+ and - change it)   rest wander was 0 counts");
    EXPECT_EQ(check.row(6), "Invert:  X no  (press X)   Y no  (press Y)");
    EXPECT_EQ(check.row(8), "Right should read +X. Stick up (jump) should read +Y.");
    EXPECT_TRUE(check.row_attr_is(8, 0x08));
    EXPECT_EQ(check.row(9), "S saves to NETHOP.CFG    R starts over    Esc cancels");
    EXPECT_TRUE(check.row_attr_is(9, 0x07));

    // X 74 is the top of the measured travel, so it steers at the full +100 and puts the O in the
    // last of the 43 columns.
    EXPECT_EQ(right.row(4), "Steering:  X  +100   Y    +0       (raw X    74  Y    36)");
    EXPECT_EQ(right.at(MID_ROW, LAST_COL), 'O');
    EXPECT_EQ(right.at(MID_ROW, MID_COL), '.') << "the dot is back where the O was";
    EXPECT_EQ(right.attr(MID_ROW, MID_COL), 0x08);

    // The same pointer is read again after the reset and the load, so it must go on showing the
    // live calibration. The reset comes first so that the figures below can only have come from
    // the saved file.
    const StickCalibration* cal = calibration_current();
    EXPECT_EQ(cal->calibrated, 1);
    calibration_reset();
    EXPECT_EQ(settings_load("NETHOP.CFG"), 1);
    EXPECT_EQ(cal->x_low, 3);
    EXPECT_EQ(cal->x_center, 38);
    EXPECT_EQ(cal->x_high, 74);
    EXPECT_EQ(cal->y_low, 2);
    EXPECT_EQ(cal->y_center, 36);
    EXPECT_EQ(cal->y_high, 71);
    EXPECT_EQ(cal->deadzone, 15);
    EXPECT_EQ(text_screen_read().mode, 3);
}

// A worn stick whose counts wander at rest: the rest wander is the larger spread of the two
// axes' own readings in step 1, and the deadzone suggested after the travel is 100 x the
// wander / the X axis's half span (the axis the game steers with), held within 15 to 40.
TEST_F(CalibrateScreen, AWanderingStickGetsTheDeadzoneItsRestWanderNeeds)
{
    // The short Y travel tells the two axes apart: a wander of 8 over X's half span of 36 gives
    // 22, while over a Y half span of about 17 it would give 47 and be held at 40.
    const struct {
        const char* what;
        int jitter_x, jitter_y;
        int travel_y;  // how far the travel goes up and down, percent
    } cases[] = {
        {"X wanders", 4, 0, 100},
        {"Y wanders", 0, 4, 100},
        {"Y wanders, on a short Y travel", 0, 5, 50},
        {"both wander far: held at 40", 12, 12, 100},
        {"a little: held at 15", 1, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case boots again, so its script can use the same retrace numbers from the start.
        boot("pcjr");
        TextScreen travel, check;
        stick(2, 0, 0);
        at(2, [&c] { machine_stick_jitter(c.jitter_x, c.jitter_y); });
        press(12);
        // The jitter stops after the press that measures the rest position and before the travel
        // begins, so it does not widen the low and high ends.
        at(16, [] { machine_stick_jitter(0, 0); });
        stick(20, -100, -c.travel_y);
        stick(22, 100, c.travel_y);
        stick(24, 0, 0);
        look(30, &travel);
        key(32, SCAN_ENTER);
        look(36, &check);
        key(38, SCAN_ESC);
        EXPECT_EQ(play(calibrate_command), 1);
        unsigned low = 0, high = 0, centre = 0, deadzone = 0, wander = 0;
        // A space in the format matches any run of blanks, so the padding of the columns does not
        // matter. The count of converted fields is asserted first, because the sums below need all
        // three.
        ASSERT_EQ(std::sscanf(travel.row(4).c_str(), "X %u .. %u (center %u)", &low, &high, &centre),
                  3)
            << travel.row(4);
        ASSERT_EQ(std::sscanf(check.row(5).c_str(),
                              "Deadzone %u%% (+ and - change it) rest wander was %u counts",
                              &deadzone, &wander),
                  2)
            << check.row(5);
        // Jitter moves a count either way, so the spread is at most twice its size: 4 gives up to
        // 8. The exact wander is not fixed, hence a range here and a deadzone worked out from the
        // wander shown.
        const int most = 2 * std::max(c.jitter_x, c.jitter_y);
        EXPECT_GE(wander, 1u) << "the wandering axis is measured";
        EXPECT_LE(int(wander), most);
        const unsigned half = std::max(high - centre, centre - low);
        EXPECT_EQ(deadzone, std::clamp(100 * wander / half, 15u, 40u))
            << "wander " << wander << ", X half span " << half;
    }
}

TEST_F(CalibrateScreen, CheckStepKeysHoldTheDeadzoneWithinItsLimitsAndTurnTheAxes)
{
    TextScreen top, bottom, inverted;
    stick(2, 0, 0);
    key(10, SCAN_ENTER);
    corners(12);
    key(24, SCAN_ENTER);
    uint32_t n = 26;
    // From the suggested 15, 25 presses reach 40 and the 26th must change nothing. Taking '=' and
    // '+' in turn shows that both raise it.
    for (int i = 0; i < 26; ++i)  // 15 to 40, then one more
        type(n++, i % 2 ? '=' : '+');
    look(n + 1, &top);
    // The first '-' falls on retrace 53, the same as the look above, which must still show 40%.
    // The 41st press finds the deadzone at 0 and must not wrap below it.
    for (int i = 0; i < 41; ++i)  // 40 to 0, then one more
        type(++n, '-');
    look(n + 2, &bottom);
    // A small x and a capital Y: the keys work in either case, as the capital S below does for
    // saving.
    type(n + 3, 'x');
    type(n + 4, 'Y');
    stick(n + 4, 100, 100);
    look(n + 6, &inverted);
    type(n + 7, 'S');
    EXPECT_EQ(play(calibrate_command), 0);
    EXPECT_EQ(top.row(5), "Deadzone 40%  (+ and - change it)   rest wander was 0 counts");
    EXPECT_EQ(bottom.row(5), "Deadzone 0%  (+ and - change it)   rest wander was 0 counts");
    EXPECT_EQ(inverted.row(6), "Invert:  X yes (press X)   Y yes (press Y)");
    // Inverting turns only the steering: the raw counts stay 74 and 71, and the O stays in the
    // bottom right corner.
    EXPECT_EQ(inverted.row(4), "Steering:  X  -100   Y  -100       (raw X    74  Y    71)");
    EXPECT_EQ(inverted.at(LAST_ROW, LAST_COL), 'O') << "the plot shows the raw counts";
    EXPECT_EQ(console_take(), "Joystick calibration saved to NETHOP.CFG\n"
                              "X: 3 .. 38 .. 74\n"
                              "Y: 2 .. 36 .. 71\n"
                              "Deadzone 0%, invert X 1, invert Y 1, rest wander 0 counts\n");
}

TEST_F(CalibrateScreen, EscAtAnyStepRestoresTheCalibrationAndTheFile)
{
    const struct {
        const char* what;
        int steps;  // Enter presses before Esc
        bool stick_in;
        // clang-format off
    } cases[] = {
        {"at once", 0, true}, {"in step 2", 1, true}, {"in step 3", 2, true}, {"without a stick", 0, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boot("pcjr");
        typical_file();
        const std::string before = file_read("NETHOP.CFG");
        // With no stick queued the machine has none, and Esc must still end the first step.
        if (c.stick_in)
            stick(2, 0, 0);
        // Each pass plays the corners and presses Enter ten retraces on, so n goes 4, 14, 24. With
        // two steps done the x comes at 26 and Esc at 28.
        uint32_t n = 4;
        for (int i = 0; i < c.steps; ++i) {
            corners(n);
            key(n += 10, SCAN_ENTER);
        }
        type(n + 2, 'x');  // in step 3 this turns X round, undone by the cancel
        key(n + 4, SCAN_ESC);
        EXPECT_EQ(play(calibrate_command), 1);
        EXPECT_EQ(console_take(), "Calibration cancelled; NETHOP.CFG was not changed.\n");
        EXPECT_EQ(file_read("NETHOP.CFG"), before);
        // The file was written after the boot and the test does not load it, so these values show
        // that the command read it and then put them back on the cancel.
        const StickCalibration* cal = calibration_current();
        EXPECT_EQ(cal->x_low, 10);
        EXPECT_EQ(cal->x_center, 500);
        EXPECT_EQ(cal->x_high, 900);
        EXPECT_EQ(cal->y_low, 20);
        EXPECT_EQ(cal->y_center, 400);
        EXPECT_EQ(cal->y_high, 800);
        EXPECT_EQ(cal->deadzone, 22);
        EXPECT_EQ(cal->invert_x, 1);
        EXPECT_EQ(cal->invert_y, 0);
        EXPECT_EQ(cal->calibrated, 1);
    }
}

// This runs calibration_screen itself, which returns 0 on a cancel, where calibrate_command
// returns 1 and prints a message.
TEST_F(CalibrateScreen, WithoutAStickTheStepWaitsAndItsLinesGoWhenOneAnswers)
{
    TextScreen none, back, gone;
    look(10, &none);
    key(12, SCAN_ENTER);  // no stick: nothing is measured
    stick(20, 0, 0);
    look(24, &back);
    // The stick goes away in the middle of the step, so what was drawn for it, the plot included,
    // has to be cleared again.
    stick_none(26);
    look(30, &gone);
    key(32, SCAN_ESC);
    EXPECT_EQ(play(calibration_screen), 0);
    EXPECT_EQ(none.row(1), "Step 1 of 3: center");
    EXPECT_EQ(none.row(2), "");
    EXPECT_EQ(none.row(4), "No joystick detected on port 201h.");
    EXPECT_TRUE(none.row_attr_is(4, 0x0C));
    EXPECT_EQ(none.row(5), "Check the cable, then press Esc and try again.");
    EXPECT_TRUE(none.row_attr_is(5, 0x07));
    EXPECT_EQ(none.row(23), "Esc cancels at any point.");

    EXPECT_EQ(back.row(1), "Step 1 of 3: center") << "Enter without a stick kept the step";
    EXPECT_EQ(back.row(4), "Reading now:  X    38   Y    36");
    EXPECT_EQ(back.row(5), "") << "the no-stick line is gone";
    EXPECT_EQ(back.at(MID_ROW, MID_COL), 'O');

    EXPECT_EQ(gone.row(4), "No joystick detected on port 201h.");
    EXPECT_EQ(gone.row(6), "") << "step 1's line is gone";
    EXPECT_EQ(gone.at(MID_ROW, MID_COL), ' ') << "so is the plot";
}

// Both axes move only to their high ends, so the low ends stay at the centre. The s must not save:
// had it ended the run, the later look could not find step 1 again. After R the whole calibration
// is done anew and gives the usual summary.
TEST_F(CalibrateScreen, ATravelShortOfASideIsRefusedUntilRedone)
{
    TextScreen short_travel, redone;
    stick(2, 0, 0);
    key(10, SCAN_ENTER);
    stick(12, 100, 100);  // never left of or above the centre
    stick(14, 0, 0);
    key(16, SCAN_ENTER);
    look(20, &short_travel);
    type(22, 's');  // ignored
    type(24, 'r');
    look(28, &redone);
    key(30, SCAN_ENTER);
    corners(32);
    key(44, SCAN_ENTER);
    type(46, 's');
    EXPECT_EQ(play(calibrate_command), 0);
    EXPECT_EQ(short_travel.row(8),
              "Travel did not reach both sides of center on each axis; press R to redo it.");
    EXPECT_TRUE(short_travel.row_attr_is(8, 0x0C));
    EXPECT_EQ(redone.row(1), "Step 1 of 3: center");
    EXPECT_EQ(redone.row(8), "");
    EXPECT_EQ(console_take(), TYPICAL_SUMMARY);
}

TEST_F(CalibrateScreen, AFailedSaveShowsItsRedLineAndCancelStillRestores)
{
    // A folder of that name cannot be opened for writing as a file, which makes the save fail.
    std::filesystem::create_directory("NETHOP.CFG");
    TextScreen failed;
    stick(2, 0, 0);
    key(10, SCAN_ENTER);
    corners(12);
    key(24, SCAN_ENTER);
    type(26, 's');
    look(30, &failed);
    // The failed save leaves the screen in step 3, so Esc still works as a cancel. No calibration
    // was loaded before, so the state to return to is the uncalibrated one.
    key(32, SCAN_ESC);
    EXPECT_EQ(play(calibrate_command), 1);
    EXPECT_EQ(failed.row(10), "Could not write NETHOP.CFG (disk full or write-protected?).");
    EXPECT_TRUE(failed.row_attr_is(10, 0x0C));
    EXPECT_EQ(failed.row(1), "Step 3 of 3: check");
    EXPECT_EQ(console_take(), "Calibration cancelled; NETHOP.CFG was not changed.\n");
    expect_stick_uncalibrated(calibration_current());
}

// Calls the sampler directly, without the screen. A held stick gives 32 equal reads, so the
// averages are its own counts and the wander is 0. When no read answers, the averages must come
// out as 0 and not divide by the count.
TEST_F(CalibrateScreen, TheSampleAveragesOnlyReadsThatAnswered)
{
    machine_stick(100, -100, 0);
    StickSample s = stick_sample(CALIBRATE_SAMPLE_READS);
    EXPECT_EQ(s.answered, 32);
    EXPECT_EQ(s.x_center, 74);
    EXPECT_EQ(s.y_center, 2);
    EXPECT_EQ(s.wander, 0);
    machine_stick_none();
    s = stick_sample(CALIBRATE_SAMPLE_READS);
    EXPECT_EQ(s.answered, 0) << "no read answered: nothing to average";
    EXPECT_EQ(s.x_center, 0);
    EXPECT_EQ(s.y_center, 0);
}

}  // namespace
