// The stick diagnostic, driven by scripted stick moves and keys on a fresh machine whose
// stick reads X 3 .. 38 .. 74 and Y 2 .. 36 .. 71.
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "input/stick_diag.h"
#include "input/text.h"
#include "screen_fixture.h"

namespace {

constexpr uint8_t SCAN_ESC = 0x01;
// The read timing at the start runs for 18 ticks, about 60 retraces.
constexpr uint32_t LIVE = 100;
// The plot's middle cell on the screen.
constexpr int MID_ROW = 18, MID_COL = 40;
// The 18 leading spaces put the O under the plot frame's left edge, column 18. TextScreen::row()
// strips trailing spaces only, so they have to be part of the expected text.
const std::string LEGEND =
    std::string(18, ' ') + "O stick now   . middle of range seen   + center (C)";

// Writes a complete calibration where the diagnostic will look for it. The name is relative, so
// call this only from a ScreenTest, whose SetUp has moved into a temporary folder, and before
// play() starts the routine.
void calibrated_file()
{
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the diagnostic runs.
    std::ofstream("NETHOP.CFG") << "x 3 38 74\ny 2 36 71\ndeadzone 15\ninvert 0 0\n";
}

// A range up to 32 counts wide is plotted around the set centre, or around its own middle if no
// centre is set; a wider one always uses its middle. The half-span is the distance to the farther
// end, but at least 16. For 20 .. 53 the middle is 73 / 2 = 36 and the half-span 53 - 36 = 17,
// while 20 .. 52 keeps the centre 30 and gets 52 - 30 = 22.
TEST(StickDiagView, ThePlotCentreFollowsTheRangeOnceItIsWide)
{
    const struct {
        const char* what;
        // Lowest, highest, centre, and 1 once a centre is set. Lowest 65535 with highest 0 is the
        // empty range, which any first reading narrows from both sides.
        CountRange range;
        uint16_t center, half_span;
    } cases[] = {
        {"nothing seen, no centre", {65535, 0, 0, 0}, 0, 16},
        {"nothing seen, a centre", {65535, 0, 38, 1}, 38, 16},
        {"a narrow range: the set centre", {38, 45, 38, 1}, 38, 16},
        {"32 counts is still narrow", {20, 52, 30, 1}, 30, 22},
        {"33 counts: the middle", {20, 53, 30, 1}, 36, 17},
        {"the full travel", {3, 74, 56, 1}, 38, 36},
        {"a narrow range without a centre: its middle", {40, 50, 0, 0}, 45, 16},
        {"a centre outside a narrow range", {40, 50, 10, 1}, 10, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both outputs start at 1, a value no case expects, so a result that was never written
        // fails the test, even where the expected centre is 0.
        uint16_t center = 1, half = 1;
        stick_diag_view(&c.range, &center, &half);
        EXPECT_EQ(center, c.center);
        EXPECT_EQ(half, c.half_span);
    }
}

class StickDiag : public ScreenTest {};

// No stick event is queued, so every read runs out at 1023 and neither a range nor a centre is
// ever recorded. The empty range must then show as 0 and 0 on the screen and in the summary, not
// as its internal 65535.
TEST_F(StickDiag, BeforeAnyAnswerTheRangesShowZeroAndTheStatusIsRed)
{
    TextScreen early, none;
    look(5, &early);
    look(LIVE, &none);
    key(LIVE + 2, SCAN_ESC);
    EXPECT_EQ(play(stick_diagnostic), 0);
    EXPECT_EQ(early.row(0), "PCjr Nethop - joystick diagnostic (joystick 1, port 201h)");
    EXPECT_TRUE(early.row_attr_is(0, 0x0F));
    EXPECT_EQ(early.row(1),
              "Esc quits   C set center here   R reset lowest/highest   T time a read here");
    EXPECT_EQ(early.row(24), "Measuring read time - leave the stick centered...");

    EXPECT_EQ(none.row(3),
              "Stick: NOT DETECTED (check the cable - reads are slow without a stick)");
    EXPECT_TRUE(none.row_attr_is(3, 0x0C));
    EXPECT_EQ(none.row(5),
              "X:  now  1023   lowest     0   highest     0   center     0   from center     +0");
    EXPECT_EQ(none.row(6),
              "Y:  now  1023   lowest     0   highest     0   center     0   from center     +0");
    EXPECT_EQ(none.row(8), "Buttons:  1 [ ]   2 [ ]");
    EXPECT_EQ(none.row(9),
              "Game: not calibrated (NETHOP CALIBRATE) - the game leaves the stick off");
    EXPECT_TRUE(none.row_attr_is(9, 0x08));
    EXPECT_TRUE(none.row_attr_is(11, 0x08));
    EXPECT_EQ(none.row(24), LEGEND);
    EXPECT_EQ(none.attr(24, 18), 0x08);
    EXPECT_EQ(none.row(13), std::string(18, ' ') + "+" + std::string(43, '-') + "+");
    EXPECT_EQ(none.row(23), std::string(18, ' ') + "+" + std::string(43, '-') + "+");
    EXPECT_EQ(none.at(14, 18), '|');
    EXPECT_EQ(none.at(22, 62), '|');
    EXPECT_EQ(none.at(MID_ROW, MID_COL), '.');

    // The summary goes to the console after the screen is left, so it is collected once play() has
    // returned. The read time depends on the machine, so the pattern asks only for a number above
    // zero.
    const std::string out = console_take();
    EXPECT_TRUE(std::regex_match(out, std::regex("PCjr Nethop - joystick diagnostic results\n"
                                                 "X: lowest 0  highest 0  center 0\n"
                                                 "Y: lowest 0  highest 0  center 0\n"
                                                 "Last read time: [1-9][0-9]* us per read\n")))
        << out;
    EXPECT_EQ(text_screen_read().mode, 3);
}

TEST_F(StickDiag, RangesCentreMarkAndPlotAsTheStickMoves)
{
    // Each look comes two retraces after the move or key it checks, which gives the diagnostic
    // time to read and redraw.
    TextScreen narrow, wide, marked, reset;
    stick(2, 0, 0);         // the first answering read sets the centre
    stick(LIVE, 20, 0, 1);  // X 45: seven counts of range
    look(LIVE + 2, &narrow);
    // At this corner X has seen 3 .. 45, which is 42 counts and already wide: middle 24, half-span
    // 21, so the O lands at 21 + (3 - 24) x 21 / 21 = 0, the first inner column. The opposite
    // corner then completes the full range.
    stick(LIVE + 4, -100, -100);
    stick(LIVE + 6, 100, 100, 2);
    stick(LIVE + 8, 50, 0);  // X 56
    look(LIVE + 10, &wide);
    // C has to be handled while the stick still reads X 56; the move back to the middle waits two
    // retraces so that 56, not 38, becomes the centre.
    type(LIVE + 10, 'c');
    stick(LIVE + 12, 0, 0);
    look(LIVE + 14, &marked);
    type(LIVE + 14, 'R');
    look(LIVE + 16, &reset);
    key(LIVE + 18, SCAN_ESC);
    EXPECT_EQ(play(stick_diagnostic), 0);

    EXPECT_EQ(narrow.row(3), "Stick: connected");
    EXPECT_TRUE(narrow.row_attr_is(3, 0x0A));
    EXPECT_EQ(narrow.row(5),
              "X:  now    45   lowest    38   highest    45   center    38   from center     +7");
    EXPECT_EQ(narrow.row(6),
              "Y:  now    36   lowest    36   highest    36   center    36   from center     +0");
    EXPECT_EQ(narrow.row(8), "Buttons:  1 [X]   2 [ ]");
    // Centred on the set centre, half-span 16: 21 + 7 x 21 / 16 = 30.
    EXPECT_EQ(narrow.at(MID_ROW, 19 + 30), 'O');
    EXPECT_EQ(narrow.at(MID_ROW, MID_COL), '+') << "the centre mark over the middle dot";

    EXPECT_EQ(wide.row(5),
              "X:  now    56   lowest     3   highest    74   center    38   from center    +18");
    EXPECT_EQ(wide.row(6),
              "Y:  now    36   lowest     2   highest    71   center    36   from center     +0");
    // Centred on the middle of 3 .. 74 (38), half-span 36: 21 + 18 x 21 / 36 = 31.
    EXPECT_EQ(wide.at(MID_ROW, 19 + 31), 'O');
    EXPECT_EQ(wide.at(14, 19), ' ') << "the O of the top-left corner was erased";

    // C at X 56 moved the centre there; the dot stays at the middle of the range.
    EXPECT_EQ(marked.row(5),
              "X:  now    38   lowest     3   highest    74   center    56   from center    -18");
    EXPECT_EQ(marked.at(MID_ROW, 19 + 31), '+');
    EXPECT_EQ(marked.attr(MID_ROW, 19 + 31), 0x08);
    EXPECT_EQ(marked.at(MID_ROW, MID_COL), 'O');

    // R restarts the range from the current reading, so lowest and highest both become 38, but the
    // centre set with C stays at 56.
    EXPECT_EQ(reset.row(5),
              "X:  now    38   lowest    38   highest    38   center    56   from center    -18");

    const std::string out = console_take();
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves out
    // the varying read time.
    EXPECT_EQ(out.rfind("PCjr Nethop - joystick diagnostic results\n"
                        "X: lowest 38  highest 38  center 56\n"
                        "Y: lowest 36  highest 36  center 36\n",
                        0),
              0u)
        << out;
}

// The Os on the plot's interior (rows 14 to 22, columns 19 to 61), as (row, column).
std::vector<std::pair<int, int>> plot_os(const TextScreen& screen)
{
    std::vector<std::pair<int, int>> os;
    // Only the inner cells are searched, because the legend on row 24 contains an O of its own.
    for (int r = 14; r <= 22; ++r)
        for (int c = 19; c <= 61; ++c)
            if (screen.at(r, c) == 'O')
                os.emplace_back(r, c);
    return os;
}

// A move along one axis only (the O changes its row or its column, not both) erases the
// old O: one O on the plot after every move, never a trail.
TEST_F(StickDiag, AMoveAlongOneAxisErasesTheOldO)
{
    // Stick positions in order, each differing from the one before in one axis only. The first
    // follows the move to 100, 100 below, so it changes Y alone.
    const int moves[][2] = {{100, 0}, {100, 100}, {-100, 100}, {-100, -100}, {0, -100}, {0, 0}};
    TextScreen seen[std::size(moves)];
    stick(2, 0, 0);
    stick(LIVE, -100, -100);  // the whole travel seen: the plot is centred on it
    stick(LIVE + 2, 100, 100);
    for (size_t i = 0; i < std::size(moves); ++i) {
        stick(LIVE + 4 + 4 * uint32_t(i), moves[i][0], moves[i][1]);
        look(LIVE + 6 + 4 * uint32_t(i), &seen[i]);
    }
    key(LIVE + 40, SCAN_ESC);
    EXPECT_EQ(play(stick_diagnostic), 0);
    for (size_t i = 0; i < std::size(moves); ++i) {
        SCOPED_TRACE(testing::Message() << "at " << moves[i][0] << ", " << moves[i][1]);
        const auto os = plot_os(seen[i]);
        ASSERT_EQ(os.size(), 1u);
        if (i > 0) {
            const auto before = plot_os(seen[i - 1]);
            ASSERT_EQ(before.size(), 1u);
            // True when exactly one of row and column stayed the same. An O that did not move at
            // all fails here too, as does one that moved diagonally.
            EXPECT_TRUE((os[0].first == before[0].first) != (os[0].second == before[0].second))
                << "one axis moved";
        }
    }
}

TEST_F(StickDiag, TheGameRowCountsEachPushAndPressOnce)
{
    calibrated_file();
    TextScreen counted, unplugged;
    stick(2, 0, 0);
    // Jumps and presses count on the change, not per read. Left gives 1; the return to the middle
    // arms again; right together with button 1 gives 1 each; button 2 joining gives its 1 without
    // recounting button 1. Only the release at LIVE + 14 lets the press at LIVE + 16 take button 1
    // to 2.
    stick(LIVE, -100, 0);  // held left for six retraces: one push
    stick(LIVE + 6, 0, 0);
    stick(LIVE + 8, 100, 0, 1);
    stick(LIVE + 10, 100, 0, 3);
    stick(LIVE + 12, 0, 0, 1);
    stick(LIVE + 14, 0, 0, 0);
    stick(LIVE + 16, 0, 0, 1);
    look(LIVE + 18, &counted);
    stick_none(LIVE + 20);
    // Four retraces instead of two, since a read without a stick runs its count right out and
    // takes longer.
    look(LIVE + 24, &unplugged);
    key(LIVE + 26, SCAN_ESC);
    EXPECT_EQ(play(stick_diagnostic), 0);
    EXPECT_EQ(counted.row(9),
              "Game: X   +0 armed    jumps left 1  right 1  button 1 2  button 2 1");
    EXPECT_TRUE(counted.row_attr_is(9, 0x0A));
    EXPECT_EQ(unplugged.row(9), "") << "calibrated, but no answer";
}

TEST_F(StickDiag, TReTimesTheReadAndPutsTheLegendBack)
{
    TextScreen timing, after;
    stick(2, 0, 0);
    type(LIVE, 't');
    // Timing lasts about 60 retraces, so LIVE + 20 falls inside it and LIVE + 100 well after it.
    look(LIVE + 20, &timing);
    look(LIVE + 100, &after);
    key(LIVE + 102, SCAN_ESC);
    EXPECT_EQ(play(stick_diagnostic), 0);
    EXPECT_EQ(timing.row(24), "Timing reads - hold the stick still...");
    EXPECT_TRUE(timing.row_attr_is(24, 0x07));
    EXPECT_EQ(after.row(24), LEGEND);
    // The time shown on the screen is the one the summary reports.
    std::smatch shown;
    // The match results point into the string they were made from, so the row needs a named copy
    // that outlives the use of shown below.
    const std::string row10 = after.row(10);
    ASSERT_TRUE(std::regex_match(row10, shown,
                                 std::regex("Read time: ([1-9][0-9]*) us per read, interrupts off "
                                            "during it \\(press T to re-time\\)")))
        << row10;
    const std::string out = console_take();
    EXPECT_NE(out.find("Last read time: " + shown[1].str() + " us per read\n"), std::string::npos)
        << out;
}

}  // namespace
