// The attract demo's backdrops, the name screen and the credits.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "store/book.h"
#include "tests/game/game_fixture.h"
#include "video/present.h"
#include "video/retrace.h"

namespace {

// Both attract test classes build on these helpers: fill writes straight into the current book,
// and order asks the cycle for its next backdrop without running the game loop.
class AttractTest : public GameTest {
protected:
    // One entry in each listed table.
    static void fill(std::initializer_list<int> tables)
    {
        // Table numbers start at 1 while the array starts at 0, so table 7 is tables[6]. Number 0
        // is the title and must not be passed here, as it would index before the array.
        for (int t : tables) {
            HighScoreTable* table = &play_current()->book.tables[t - 1];
            table_insert(table, 10, 2, "X");
        }
    }

    // The order of backdrops the cycle walks from the title, up to n changes.
    static std::vector<int> order(int n)
    {
        // Each answer is fed back in as the current backdrop, starting from the title (0). A 0 in
        // the result therefore means the cycle has come back to the title.
        std::vector<int> seen;
        int t = 0;
        for (int i = 0; i < n; ++i)
            seen.push_back(t = next_attract_table(&play_current()->book, t));
        return seen;
    }
};

// Tables come in ascending number whatever order they were filled in, so filling 15 and then 1
// still gives 1, 15, 0, 1. The reset between the two parts matters: a leftover entry in table 7
// would show up between 1 and 15.
TEST_F(AttractTest, TheCycleWalksTheTablesThatHoldEntries)
{
    EXPECT_EQ(order(3), (std::vector<int>{0, 0, 0})) << "empty book";
    fill({7});
    EXPECT_EQ(order(4), (std::vector<int>{7, 0, 7, 0}));
    play_reset();
    fill({15, 1});
    EXPECT_EQ(order(4), (std::vector<int>{1, 15, 0, 1}));
    // Arguments are starting wave, then lives. Each wave owns five tables, and more lives give the
    // lower number: wave 2 with 4 lives is 5 + 2 = 7, and wave 3 with 1 life is 10 + 5 = 15.
    EXPECT_EQ(book_table_number(1, 5), 1);
    EXPECT_EQ(book_table_number(1, 1), 5);
    EXPECT_EQ(book_table_number(2, 4), 7);
    EXPECT_EQ(book_table_number(3, 1), 15);
}

// The backdrop at each retrace of a run of the whole loop from a prepared NETHOP.HI.
class AttractRun : public AttractTest {
protected:
    // The book file has to exist before play_until starts the program. A null book_file writes
    // none, which gives the run without entries. Each pair holds the retrace and the table that
    // first showed there.
    std::vector<std::pair<uint32_t, int>> changes(const char* book_file, uint32_t until)
    {
        if (book_file)
            std::ofstream("NETHOP.HI") << book_file;
        std::vector<std::pair<uint32_t, int>> seen;
        // No backdrop has number -1, so the first retrace always records an entry and seen[0]
        // marks the start of the title.
        int last = -1;
        on_retrace = [&](uint32_t n) {
            const int t = play_current()->attract.table;
            if (t != last)
                seen.push_back({n, t});
            last = t;
        };
        play_until(until);
        return seen;
    }
};

TEST_F(AttractRun, TitleTenSecondsThenEachTableEightSeconds)
{
    // The two headings are tables 1 and 15. The title and both tables take 600 + 480 + 480 = 1560
    // retraces at 60 a second, so 2400 leaves room to see the title return.
    const auto seen = changes("[wave 1 lives 5]\n120 4 ANN\n[wave 3 lives 1]\n5 3 BOB\n", 2400);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[1].second, 1);
    EXPECT_EQ(seen[2].second, 15);
    EXPECT_EQ(seen[3].second, 0);
    // The title is timed from the first retrace observed, so up to two extra are allowed. The
    // tables are timed from change to change and must be exact.
    const uint32_t title = seen[1].first - seen[0].first;
    EXPECT_GE(title, 600u);
    EXPECT_LE(title, 602u);
    EXPECT_EQ(seen[2].first - seen[1].first, 480u);
    EXPECT_EQ(seen[3].first - seen[2].first, 480u);
}

TEST_F(AttractRun, WithNoEntriesTheTitleStays)
{
    // 1900 retraces cover more than three title periods of 600, so a cycle that moved on at all
    // would add a second entry.
    const auto seen = changes(nullptr, 1900);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, 0);
    EXPECT_EQ(play_current()->view.title_shown, 1);
    EXPECT_EQ(play_current()->view.status_shown, 0) << "no status line before the first game";
}

class NameTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        startup();
        state_init(&state);
        // Started at wave 2 with 1 life. The score and the wave reached are set afterwards, with a
        // different wave, so the screen test can tell the starting wave from the final one.
        game_start(&state, 2, 1);
        state.score = 123;
        state.wave = 5;
    }

    // The name line as shown: 21 cells from column 10 of row 11.
    static std::string line()
    {
        // Cells are 8 pixels square, hence 80 and 88. The 21st cell is read to show whether a
        // cursor appears after a full name of twenty characters.
        return screen_read::text(screen_handle(), 80, 88, 21, palette_pcjr.text,
                                 palette_pcjr.background);
    }

    std::string run_entry()
    {
        char name[BOOK_NAME_MAX + 1];
        // The buffer holds no terminator beforehand, so the returned string relies on name_entry
        // writing one, even when the name is empty.
        std::memset(name, '#', sizeof name);
        name_entry(play_current(), 0, name);
        return name;
    }

    // A reference, not a copy: what the tests set here is what name_entry reads through
    // play_current().
    GameState& state = play_current()->state;
};

TEST_F(NameTest, TheScreenSaysWhatScoreEnteredWhere)
{
    // Enter is sent only to make name_entry return; the texts are read from the background buffer
    // afterwards.
    on_retrace = [](uint32_t n) {
        if (n == 20)
            machine_key(SCAN_ENTER, 0);
    };
    run_entry();
    // Row and column are text cells. The headings stand centred in 40 columns: 17 characters start
    // at (40 - 17) / 2 = 11, and 28 start at 6.
    const auto row = [](int r, int col, int n) {
        return screen_read::text(background_handle(), col * 8, r * 8, n, palette_pcjr.text,
                                 palette_pcjr.background);
    };
    EXPECT_EQ(row(5, 11, 17), "A new high score!");
    EXPECT_EQ(row(7, 6, 28), "123 points, wave 5: number 1");
    EXPECT_EQ(row(8, 10, 20), "wave 2 start, 1 life");
    EXPECT_EQ(row(9, 12, 15), "Type your name:");
    EXPECT_EQ(row(14, 7, 26), "Enter accepts, Esc no name");
    EXPECT_EQ(row(16, 5, 32), std::string(32, ' ')) << "no stick in use";
}

TEST_F(NameTest, KeysTypeUpToTwentyCharactersAndEscLeavesNoName)
{
    struct Case {
        const char* typed;  // '<' is Backspace, '!' is Esc, '.' is Enter
        const char* name;
    };
    // The cases cover Backspace on an empty name, letters past the twentieth being dropped,
    // Backspace after a letter, and Esc discarding what was already typed.
    const Case cases[] = {
        {"<<ab.", "ab"},
        {"abcdefghijklmnopqrstuvwxy.", "abcdefghijklmnopqrst"},
        {"abc<d.", "abd"},
        {"abc!", ""},
    };
    for (const Case& c : cases) {
        const std::string typed = c.typed;
        on_retrace = [&](uint32_t n) {
            // One key goes in per retrace from retrace 5 on. Testing n first keeps the unsigned
            // subtraction from wrapping on earlier retraces.
            const size_t i = n >= 5 ? n - 5 : typed.size();
            if (i >= typed.size())
                return;
            const char k = typed[i];
            // Letters become scan codes by their place in a keyboard row: 'd' is third in its row,
            // so 0x1E + 2 = 0x20. Besides the three markers, a case may hold lowercase letters
            // only.
            if (k == '<')
                machine_key(SCAN_BACKSPACE, 0);
            else if (k == '!')
                machine_key(SCAN_ESC, 0);
            else if (k == '.')
                machine_key(SCAN_ENTER, 0);
            else
                machine_key(
                    static_cast<uint8_t>(std::string("qwertyuiop").find(k) != std::string::npos
                                             ? 0x10 + std::string("qwertyuiop").find(k)
                                         : std::string("asdfghjkl").find(k) != std::string::npos
                                             ? 0x1E + std::string("asdfghjkl").find(k)
                                             : 0x2C + std::string("zxcvbnm").find(k)),
                    0);
        };
        boot("pcjr");
        startup();
        EXPECT_EQ(run_entry(), c.name) << c.typed;
    }
}

TEST_F(NameTest, TheCursorBlinksEverySixteenTicksAndVanishesAtTwentyCharacters)
{
    std::vector<std::pair<uint32_t, std::string>> shown;
    on_retrace = [&](uint32_t n) {
        // Only changes are stored, so the distance between two neighbouring entries is the length
        // of one blink phase.
        const std::string now = line();
        if (shown.empty() || shown.back().second != now)
            shown.push_back({n, now});
        if (n == 100)
            machine_key(SCAN_ENTER, 0);
    };
    run_entry();
    ASSERT_GE(shown.size(), 4u);
    // Starts at 2 because the first recorded line may predate the blinking and its interval need
    // not be a full phase. With an empty name the cursor stands in the first cell.
    for (size_t i = 2; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].first - shown[i - 1].first, 16u);
        EXPECT_NE(shown[i].second[0], shown[i - 1].second[0]);
        EXPECT_TRUE(shown[i].second[0] == '_' || shown[i].second[0] == ' ');
    }
    // Drawn directly from here on: name, picked letter, blink phase. -1 means no letter, and
    // letters count from A = 1, so 5 is E. With a letter picked, the blink alternates between it
    // and the underscore.
    name_line_draw("abcdefghijklmnopqrst", -1, 1);
    present_wait();
    EXPECT_EQ(line(), "abcdefghijklmnopqrst ");
    name_line_draw("ab", 5, 1);
    present_wait();
    EXPECT_EQ(line(), "abE                  ");
    name_line_draw("ab", 5, 0);
    present_wait();
    EXPECT_EQ(line(), "ab_                  ");
}

TEST_F(NameTest, TheStickPicksLettersWithItsRepeatTiming)
{
    *calibration_current() = StickCalibration{3, 38, 74, 2, 36, 71, 15, 0, 0, 0};
    // Derived after the new calibration is stored and before stick_begin, which runs with the
    // stick centred and no button down.
    calibration_derive(calibration_current());
    machine_stick(0, 0, 0);
    retraces(1);
    stick_begin(play_current());
    ASSERT_EQ(play_current()->stick_in_use, 1);
    // Held right from retrace 10: moves at 10, 34, 42, 50 (A, B, C, D); released at 55;
    // button 1 takes D; left once from the apostrophe side is tested below.
    std::vector<std::pair<uint32_t, std::string>> shown;
    on_retrace = [&](uint32_t n) {
        if (n == 10)
            machine_stick(100, 0, 0);
        // The next repeat would come at 58, so letting go at 55 leaves the letter at D.
        if (n == 55)
            machine_stick(0, 0, 0);
        if (n == 60)
            machine_stick(0, 0, 1);
        // Releasing the button before retrace 68 makes that a new press. The picked letter stays
        // after being taken, which is why the push left starts from D.
        if (n == 62)
            machine_stick(0, 0, 0);
        if (n == 64)
            machine_stick(-100, 0, 0);  // D -> C at once
        if (n == 66)
            machine_stick(0, 0, 0);
        if (n == 68)
            machine_stick(0, 0, 1);
        // Button 2 accepts the name, as Enter does.
        if (n == 70)
            machine_stick(0, 0, 2);
    };
    EXPECT_EQ(run_entry(), "DC");
}

TEST_F(NameTest, FirstPushesAndButtonOneWithNoLetter)
{
    *calibration_current() = StickCalibration{3, 38, 74, 2, 36, 71, 15, 0, 0, 0};
    calibration_derive(calibration_current());
    machine_stick(0, 0, 0);
    retraces(1);
    stick_begin(play_current());
    on_retrace = [&](uint32_t n) {
        switch (n) {
        case 10: machine_stick(0, 0, 1); break;  // no letter: shows A, adds nothing
        case 12: machine_stick(0, 0, 0); break;
        case 14: machine_stick(-100, 0, 0); break;  // A -> space
        case 16: machine_stick(0, 0, 1); break;     // adds the space
        case 18: machine_stick(0, 0, 0); break;
        case 20: machine_key(0x1E, 0); break;       // typed a: drops the letter
        case 22: machine_stick(-100, 0, 0); break;  // no letter: left gives the apostrophe
        case 24: machine_stick(100, 0, 0); break;   // held: no move before 24 ticks
        // The stick went from left to right without passing the centre, which counts as still
        // held, so the apostrophe is what gets added.
        case 26: machine_stick(0, 0, 1); break;
        case 28: machine_stick(0, 0, 2); break;
        default: break;
        }
    };
    EXPECT_EQ(run_entry(), " a'");
}

// No startup() call here: credits_screen runs without the game's own set-up.
class CreditsTest : public GameTest {};

TEST_F(CreditsTest, OnlyEscLeavesTheCreditsInEightyColumns)
{
    std::string rows[25];
    uint8_t mode_seen = 0;
    on_retrace = [&](uint32_t n) {
        if (n == 5) {
            // Mode and text are captured while the credits are up, since leaving them changes the
            // mode.
            mode_seen = machine_display().mode;
            const uint8_t* text = machine_display().memory;
            // Text memory holds two bytes per cell, the character first, so row 1 column 0 is at
            // (1 * 40 + 0) * 2 = 80.
            for (int r = 0; r < 25; ++r)
                for (int c = 0; c < 40; ++c)
                    rows[r] += static_cast<char>(text[(r * 40 + c) * 2]);
        }
        if (n == 6)
            machine_key(SCAN_ENTER, 0);
        if (n == 7)
            machine_key(SCAN_A, 0);
        if (n == 8)
            machine_key(SCAN_LEFT, 0);
        if (n == 9)
            machine_key(0x4B, 0);
    };
    host_on();
    // None of these keys should end the credits, so this limit is what stops the run.
    machine_set_until(200);
    run([]() {
        credits_screen();
        return 0;
    });
    // Ending by the limit proves that no key did. The 80-column mode checked below must come back
    // even when the run is cut off like this.
    EXPECT_EQ(machine_end_reason(), MachineEnd::until)
        << "Enter, a letter and arrows do not end it";
    EXPECT_EQ(mode_seen, 0x01);
    EXPECT_EQ(rows[0].substr(0, 27), "If you enjoyed this program");
    EXPECT_EQ(rows[5].substr(0, 15), "by Lorn Quaffer");
    EXPECT_EQ(rows[24].substr(0, 11), "press 'Esc'");
    EXPECT_EQ(machine_display().mode, 0x03) << "the clean-up puts 80 columns back";

    boot("pcjr");
    on_retrace = [](uint32_t n) {
        if (n == 10)
            machine_key(SCAN_ESC, 0);
    };
    host_on();
    machine_set_until(200);
    // With Esc the function returns by itself: exit code 0, and no end imposed by the machine.
    EXPECT_EQ(run([]() {
                  credits_screen();
                  return 0;
              }),
              0);
    EXPECT_EQ(machine_end_reason(), MachineEnd::none);
    EXPECT_EQ(machine_display().mode, 0x03);

    // Ctrl-C there ends the program as DOS does; the display still goes back to 80 columns.
    boot("pcjr");
    on_retrace = [](uint32_t n) {
        if (n == 10)
            machine_key(0x2E, KEYMOD_CTRL);
    };
    host_on();
    machine_set_until(200);
    // Ctrl-C gives a nonzero exit code, but still counts as the program's own end and not the
    // limit's.
    EXPECT_NE(run([]() {
                  credits_screen();
                  return 0;
              }),
              0);
    EXPECT_EQ(machine_end_reason(), MachineEnd::none);
    EXPECT_EQ(machine_display().mode, 0x03);
}

}  // namespace
