// The name screen of a new high score: what it says, typed names, the cursor and the stick.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "store/book.h"
#include "tests/game/game_fixture.h"

namespace {
class NameTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        startup();
        state_init(&state);
        game_start(&state, 2, 1);
        state.score = 123;
        state.wave = 5;
    }

    // The name line as shown: 21 cells from column 10 of row 11.
    static std::string line()
    {
        return screen_read::text(screen_handle(), 80, 88, 21, palette_pcjr.text,
                                 palette_pcjr.background);
    }

    std::string run_entry()
    {
        char name[BOOK_NAME_MAX + 1];
        std::memset(name, '#', sizeof name);
        name_entry(play_current(), 0, name);
        return name;
    }

    // A calibrated stick at rest, taken into use.
    static void stick_ready()
    {
        *calibration_current() = StickCalibration{3, 38, 74, 2, 36, 71, 15, 0, 0, 0};
        calibration_derive(calibration_current());
        machine_stick(0, 0, 0);
        retraces(1);
        stick_begin(play_current());
        ASSERT_EQ(play_current()->stick_in_use, 1);
    }

    GameState& state = play_current()->state;
};

// The stick letters of the name screen, in order: index 1 is A, 39 the apostrophe.
constexpr char kAlphabet[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-'";

TEST_F(NameTest, TheScreenSaysWhatScoreEnteredWhere)
{
    on_retrace = [](uint32_t n) {
        if (n == 20)
            machine_key(SCAN_ENTER, 0);
    };
    run_entry();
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
    const Case cases[] = {
        {"<<ab.", "ab"},
        {"abcdefghijklmnopqrstuvwxy.", "abcdefghijklmnopqrst"},
        {"abc<d.", "abd"},
        {"abc!", ""},
    };
    for (const Case& c : cases) {
        const std::string typed = c.typed;
        on_retrace = [&](uint32_t n) {
            const size_t i = n >= 5 ? n - 5 : typed.size();
            if (i >= typed.size())
                return;
            const char k = typed[i];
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
        const std::string now = line();
        if (shown.empty() || shown.back().second != now)
            shown.push_back({n, now});
        if (n == 100)
            machine_key(SCAN_ENTER, 0);
    };
    run_entry();
    ASSERT_GE(shown.size(), 4u);
    for (size_t i = 2; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].first - shown[i - 1].first, 16u);
        EXPECT_NE(shown[i].second[0], shown[i - 1].second[0]);
        EXPECT_TRUE(shown[i].second[0] == '_' || shown[i].second[0] == ' ');
    }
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
        if (n == 55)
            machine_stick(0, 0, 0);
        if (n == 60)
            machine_stick(0, 0, 1);
        if (n == 62)
            machine_stick(0, 0, 0);
        if (n == 64)
            machine_stick(-100, 0, 0);  // D -> C at once
        if (n == 66)
            machine_stick(0, 0, 0);
        if (n == 68)
            machine_stick(0, 0, 1);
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
        case 26: machine_stick(0, 0, 1); break;
        case 28: machine_stick(0, 0, 2); break;
        default: break;
        }
    };
    EXPECT_EQ(run_entry(), " a'");
}

// A held push shows a new letter at 0, 24, 32, 40, 48 ... ticks from its start, at every
// tick: each letter seen at the cursor (it shows only in the blink's on phase, so four
// starts 8 ticks apart between them see every change) is the one due at that tick, give
// or take the one to two retraces the picture takes to reach the screen.
TEST_F(NameTest, AHeldPushShowsEachLetterAtItsTick)
{
    const auto due = [](int k) {
        k = std::min(k, 63);  // let go at 64: the letter stays
        const int moves = k < 24 ? 1 : 2 + (k - 24) / 8;
        return kAlphabet[moves];
    };
    for (const uint32_t push : {10u, 18u, 26u, 34u}) {
        SCOPED_TRACE(testing::Message() << "held from retrace " << push);
        boot("pcjr");
        startup();
        stick_ready();
        std::vector<std::pair<uint32_t, char>> seen;
        on_retrace = [&](uint32_t n) {
            const char c = line()[0];
            if (n > push && n <= push + 66 && c != '_' && c != ' ')
                seen.emplace_back(n, c);
            if (n == push)
                machine_stick(100, 0, 0);
            if (n == push + 64)
                machine_stick(0, 0, 0);
            if (n == push + 70)
                machine_stick(0, 0, 2);
        };
        run_entry();
        ASSERT_GE(seen.size(), 24u) << "two on phases of the blink";
        bool fits = false;
        for (uint32_t late = 1; late <= 2 && !fits; late++) {
            fits = true;
            for (const auto& [n, c] : seen)
                fits = fits && n - late >= push && c == due(int(n - late - push));
        }
        std::string shown;
        for (const auto& [n, c] : seen)
            shown += std::to_string(n - push) + c + " ";
        EXPECT_TRUE(fits) << "ticks after the push, letter shown: " << shown;
    }
}

// The alphabet wraps both ways: left from the space is the apostrophe, right from the
// apostrophe the space; a push is one letter, whatever came before.
TEST_F(NameTest, TheStickAlphabetWrapsBothWays)
{
    struct Case {
        std::vector<int> pushes;  // -1 left, +1 right, each released before the next
        const char* name;
    } cases[] = {
        {{+1, -1, -1}, "'"},   // A, the space, the apostrophe
        {{-1, +1}, " "},       // the apostrophe, the space
        {{-1, -1}, "-"},       // the apostrophe, the hyphen
        {{+1, -1, +1}, "A"},   // A, the space, A
        {{-1, +1, +1}, "A"},   // the apostrophe, the space, A
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot("pcjr");
        startup();
        stick_ready();
        on_retrace = [&](uint32_t n) {
            const uint32_t i = (n - 10) / 4;
            if (n < 10 || (n - 10) % 4 != 0)
                return;
            if (i / 2 < c.pushes.size())
                machine_stick(i % 2 ? 0 : 100 * c.pushes[i / 2], 0, 0);
            else if (i / 2 == c.pushes.size())
                machine_stick(0, 0, i % 2 ? 0 : 1);  // button 1 takes the letter
            else
                machine_stick(0, 0, 2);
        };
        EXPECT_EQ(run_entry(), c.name);
    }
}

// Twenty characters at most, by the stick as by the keys: button 1 pressed 25 times adds
// A twenty times, and the cursor is gone.
TEST_F(NameTest, TheStickAddsNoMoreThanTwentyCharacters)
{
    stick_ready();
    std::string shown;
    on_retrace = [&](uint32_t n) {
        if (n < 10)
            return;
        const uint32_t i = (n - 10) / 4;
        if ((n - 10) % 4 == 0)
            machine_stick(0, 0, i < 52 && i % 2 == 0 ? 1 : 0);
        if (n == 230)
            shown = line();
        if (n == 240)
            machine_stick(0, 0, 2);
    };
    EXPECT_EQ(run_entry(), std::string(20, 'A'));
    EXPECT_EQ(shown, std::string(20, 'A') + " ") << "no cursor after twenty characters";
}

}  // namespace
