// The options screen: its rows in the demo and in a game, what each key changes and
// saves, the stick buttons, and the way back to the game.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/options.h"
#include "tests/game/game_fixture.h"
#include "video/present.h"

namespace {

// Runs options_screen against a scripted keyboard or stick and checks what it draws, what it saves
// and what it returns. run_screen hooks the retrace and then calls options_screen, which holds
// control until a key closes it, so what the screen shows is captured inside the hook and mostly
// compared after the return. The hook reads the display memory through row and attribute, and the
// settings file through file. SetUp leaves the state in the demo; a test that needs a game calls
// game_start before run_screen. A script has to end with a key that closes the screen, such as
// Esc, Enter or Q.
class OptionsTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        startup();
        state_init(&loop()->state);
    }

    static Game* loop() { return play_current(); }

    // Row r of the 80x25 text screen, and its attribute at column c.
    static std::string row(int r)
    {
        const uint8_t* text = machine_display().memory;
        std::string s;
        for (int c = 0; c < 80; ++c)
            s += static_cast<char>(text[(r * 80 + c) * 2]);
        // Trailing spaces are cut so that tests compare plain strings. On a blank row
        // find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is "".
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    static uint8_t attribute(int r, int c = 0)
    {
        // Character and attribute bytes alternate, so the attribute is the odd byte of the pair:
        // row 5, column 8 is (5 * 80 + 8) * 2 + 1 = 817.
        return machine_display().memory[(r * 80 + c) * 2 + 1];
    }

    // Press keys (scan, shift) one a retrace, from 5 retraces on; `after` sees the screen
    // once each key has been handled, before the next arrives.
    int run_screen(std::vector<std::pair<uint8_t, unsigned>> keys,
                   std::function<void(size_t)> after = nullptr)
    {
        const uint32_t base = machine_retraces();
        // Captured by value because on_retrace still holds this lambda after run_screen has
        // returned and its parameters are gone.
        on_retrace = [keys, after, base](uint32_t n) {
            // With base 100 and two keys, retrace 105 gives i = 0 and presses key 0; 106 calls
            // after(0) and then presses key 1; 107 only calls after(1). Before 105 the index is
            // keys.size() + 1, which fails both tests below; without that the unsigned subtraction
            // would wrap.
            const size_t i = n >= base + 5 ? n - base - 5 : keys.size() + 1;
            // This has to come before the key press, or `after` could no longer be sure to see the
            // screen with only the earlier keys handled. For the last key it runs only if another
            // retrace comes after that key.
            if (after && i >= 1 && i <= keys.size())
                after(i - 1);
            if (i < keys.size())
                machine_key(keys[i].first, keys[i].second);
        };
        return options_screen(loop());
    }

    static std::string file(const char* name)
    {
        std::ifstream f(name);
        std::stringstream s;
        // A file that cannot be opened gives "", so a search for a saved line then fails in the
        // test instead of stopping it.
        s << f.rdbuf();
        return s.str();
    }
};

constexpr uint8_t SCAN_W = 0x11, SCAN_L = 0x26, SCAN_S = 0x1F, SCAN_E = 0x12, SCAN_Q = 0x10,
                  SCAN_X = 0x2D;

TEST_F(OptionsTest, TheRowsInTheDemoAndInAGame)
{
    std::string demo[25];
    std::string game[25];
    uint8_t title_attr = 0, key_attr = 0, line_attr = 0;
    constexpr uint8_t SCAN_F1 = 0x3B;  // does nothing here
    // F1 is there to give the callback a moment with the screen open and unchanged. Only i == 0 is
    // recorded: by i == 1 Esc has been handled and the text screen may be gone.
    run_screen({{SCAN_F1, 0}, {SCAN_ESC, 0}}, [&](size_t i) {
        for (int r = 0; r < 25 && i == 0; ++r)
            demo[r] = row(r);
        if (i == 0) {
            title_attr = attribute(0);
            // Column 8 of row 5 is the first letter of a key's name, and column 2 of row 4 is the
            // K of a menu line: the key list is drawn darker than the menu.
            key_attr = attribute(5, 8);
            line_attr = attribute(4, 2);
        }
    });
    EXPECT_EQ(demo[0], "PCjr Nethop - options");
    EXPECT_EQ(title_attr, 0x0F);
    EXPECT_EQ(key_attr, 0x08);
    EXPECT_EQ(line_attr, 0x07);
    EXPECT_EQ(demo[1], "");
    EXPECT_EQ(demo[4], "  K   Set up the keys");
    EXPECT_EQ(demo[5], "        Left         Left arrow");
    EXPECT_EQ(demo[9], "        Position 3   3");
    EXPECT_EQ(demo[10], "        Start        Space");
    EXPECT_EQ(demo[12], "  C   Calibrate the joystick   (not calibrated: the stick is off)");
    EXPECT_EQ(demo[13], "");
    EXPECT_EQ(demo[15], "  S   Sound: on");
    EXPECT_EQ(demo[16], "  W   Starting wave: 1   (1, 2 or 3; 1 is the original's)");
    EXPECT_EQ(demo[17], "  L   Lives: 5   (drops before the game is over; the original's)");
    EXPECT_EQ(demo[18],
              "        Each starting wave and number of lives keeps its own high scores.");
    EXPECT_EQ(demo[20], "");
    EXPECT_EQ(demo[21], "  Q   Quit to DOS");
    EXPECT_EQ(demo[23], "  Esc Back to the title");

    // The second run differs only in the state, so the rows that change below depend on a game
    // being in progress.
    game_start(&loop()->state, 1, 5);
    run_screen({{SCAN_F1, 0}, {SCAN_ESC, 0}}, [&](size_t i) {
        for (int r = 0; r < 25 && i == 0; ++r)
            game[r] = row(r);
    });
    EXPECT_EQ(game[1], "The game is paused.");
    EXPECT_EQ(game[18], "        W and L take effect from the next game.");
    EXPECT_EQ(game[20], "  E   End this game");
    EXPECT_EQ(game[23], "  Esc Back to the game");
    EXPECT_EQ(machine_display().mode, 0x09) << "back in the graphics mode";
}

TEST_F(OptionsTest, WaveLivesAndSoundCycleAndAreSavedEachTime)
{
    std::vector<std::string> wave, lives, sound, files;
    // Lives start at the top value, so the single L shows the step around from 5 to 1.
    settings_current()->lives = 5;
    run_screen({{SCAN_W, 0},
                {SCAN_W, 0},
                {SCAN_W, KEYMOD_SHIFT},
                {SCAN_L, 0},
                {SCAN_S, 0},
                {SCAN_S, KEYMOD_SHIFT},
                {SCAN_ENTER, 0}},
               [&](size_t) {
                   // One entry is added to each list per key, so index n is the screen and the
                   // file just after key n.
                   wave.push_back(row(16));
                   lives.push_back(row(17));
                   sound.push_back(row(15));
                   files.push_back(file("NETHOP.CFG"));
               });
    EXPECT_EQ(wave[0], "  W   Starting wave: 2   (1, 2 or 3)");
    EXPECT_EQ(wave[1], "  W   Starting wave: 3   (1, 2 or 3)");
    // This key was pressed with Shift and still went forward, from 3 around to 1; a step back
    // would show 2.
    EXPECT_EQ(wave[2], "  W   Starting wave: 1   (1, 2 or 3; 1 is the original's)");
    EXPECT_EQ(lives[3], "  L   Lives: 1   (drops before the game is over)");
    EXPECT_EQ(sound[4], "  S   Sound: off");
    EXPECT_EQ(sound[5], "  S   Sound: on");
    EXPECT_NE(files[0].find("start_wave 2\n"), std::string::npos);
    EXPECT_NE(files[2].find("start_wave 1\n"), std::string::npos);
    EXPECT_NE(files[3].find("lives 1\n"), std::string::npos);
    EXPECT_NE(files[4].find("sound 0\n"), std::string::npos);
    EXPECT_NE(files[5].find("sound 1\n"), std::string::npos);
    EXPECT_EQ(sound_enabled(), 1);
}

// A change that cannot be saved is said on the screen's last line in red, as the keys
// screen says it; a file that cannot be read is said at once, and a damaged one kept as
// NETHOP.CFG.bak is noted. The change holds for this run either way.
TEST_F(OptionsTest, TheLastLineSaysWhatTheSaveMet)
{
    struct Case {
        const char* what;
        void (*make)();
        const char* opened;  // row 24 when the screen opens
        const char* saved;   // row 24 after W
        // Compared only when `saved` is not empty, so the value in the last case is not checked.
        uint8_t colour;
    };
    const Case cases[] = {
        {"a folder that cannot be written into",
         [] { (void)!symlink("no such folder/NETHOP.CFG", "NETHOP.CFG"); }, "",
         "Could not write NETHOP.CFG (disk full or write-protected?).", 0x0C},
        {"a NETHOP.CFG that is a folder", [] { std::filesystem::create_directory("NETHOP.CFG"); },
         "NETHOP.CFG cannot be read: Is a directory; it is left as it was",
         "NETHOP.CFG cannot be read: Is a directory; it is left as it was", 0x0C},
        {"a damaged NETHOP.CFG", [] { std::ofstream("NETHOP.CFG") << "lives 2\nsuond 0\n"; }, "",
         "NETHOP.CFG had damaged lines: the old file is kept as NETHOP.CFG.bak", 0x08},
        {"a plain NETHOP.CFG", [] { std::ofstream("NETHOP.CFG") << "lives 2\n"; }, "", "", 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all also deletes a folder, and removes a symlink itself without following it, so
        // each case starts with no NETHOP.CFG whatever the one before made.
        std::filesystem::remove_all("NETHOP.CFG");
        std::filesystem::remove_all("NETHOP.CFG.bak");
        c.make();
        settings_load("NETHOP.CFG");
        // Set after the load, so that W goes from 1 to 2 whatever the load left here.
        settings_current()->start_wave = 1;
        std::string opened, saved;
        uint8_t colour = 0;
        // X changes nothing and comes first, so callback 0 sees row 24 as the screen opened and
        // callback 1 sees it after W has tried to save.
        run_screen({{SCAN_X, 0}, {SCAN_W, 0}, {SCAN_ENTER, 0}}, [&](size_t i) {
            if (i == 0)
                opened = row(24);
            if (i == 1) {
                saved = row(24);
                colour = attribute(24);
            }
        });
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(saved, c.saved) << "read error " << settings_report()->read_error << ", dropped "
                                  << settings_report()->dropped << ", saved "
                                  << settings_report()->saved << ", write error "
                                  << settings_report()->write_error << ", kept a copy "
                                  << settings_report()->kept_copy;
        if (c.saved[0]) {
            EXPECT_EQ(colour, c.colour);
        }
        // Checked in every case, including those where the write failed: the setting in memory
        // changes regardless of the file.
        EXPECT_EQ(settings_current()->start_wave, 2);
    }
}

// W and L step through every value and around: waves 1, 2, 3, 1 and lives 1, 2, 3, 4, 5,
// 1, each shown on its row and saved to NETHOP.CFG at once.
TEST_F(OptionsTest, WaveAndLivesStepThroughEveryValueAndAround)
{
    settings_current()->start_wave = 1;
    settings_current()->lives = 1;
    // Keys 0 to 2 are W, 3 to 7 are L and 8 is Enter; the i < 3 tests below rely on this layout.
    std::vector<std::pair<uint8_t, unsigned>> keys(3, {SCAN_W, 0});
    keys.insert(keys.end(), 5, {SCAN_L, 0});
    keys.push_back({SCAN_ENTER, 0});
    std::vector<std::string> shown, saved;
    run_screen(keys, [&](size_t i) {
        shown.push_back(row(i < 3 ? 16 : 17));
        saved.push_back(file("NETHOP.CFG"));
    });
    const char* waves[] = {"2   (1, 2 or 3)", "3   (1, 2 or 3)", "1   (1, 2 or 3; 1 is the original's)"};
    const char* lives[] = {"2   (drops before the game is over)", "3   (drops before the game is over)",
                           "4   (drops before the game is over)",
                           "5   (drops before the game is over; the original's)",
                           "1   (drops before the game is over)"};
    // At least 8, not exactly 9, as Enter closes the screen and its callback may not run. An
    // ASSERT, because the loop indexes both lists.
    ASSERT_GE(shown.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const bool wave = i < 3;
        const std::string value = wave ? waves[i] : lives[i - 3];
        EXPECT_EQ(shown[i], std::string(wave ? "  W   Starting wave: " : "  L   Lives: ") + value);
        // The first character of the expected text is the value itself: for i = 7 it is "1
        // (drops...", so the file must hold "lives 1" and a newline.
        const std::string line =
            std::string(wave ? "start_wave " : "lives ") + value.substr(0, 1) + "\n";
        EXPECT_NE(saved[i].find(line), std::string::npos) << saved[i];
    }
}

TEST_F(OptionsTest, EndsTheGameOnlyInAGameAndQuitLeavesTheTextScreen)
{
    // E in the demo does nothing; Esc then goes back.
    EXPECT_EQ(run_screen({{SCAN_E, 0}, {SCAN_ESC, 0}}), OPTIONS_BACK);
    game_start(&loop()->state, 2, 3);
    // A mark to recognise afterwards: ending the game sets demo to 1 but must leave the score
    // alone.
    loop()->state.score = 9;
    EXPECT_EQ(run_screen({{SCAN_E, KEYMOD_SHIFT}}), OPTIONS_END_GAME);
    EXPECT_EQ(loop()->state.demo, 1);
    EXPECT_EQ(loop()->state.score, 9) << "the game's results are kept";
    EXPECT_EQ(run_screen({{SCAN_Q, 0}}), OPTIONS_QUIT);
    // Quitting stays in the text mode, where going back to the title or the game restores mode
    // 0x09.
    EXPECT_EQ(machine_display().mode, 0x03);
}

TEST_F(OptionsTest, TheStickButtonThatOpenedTheScreenDoesNotCloseIt)
{
    *calibration_current() = StickCalibration{3, 38, 74, 2, 36, 71, 15, 0, 0, 0};
    calibration_derive(calibration_current());
    machine_stick(0, 0, 2);
    retraces(1);
    // Button 2 is already down when the stick is taken into use, as it is when that button has
    // just opened the screen.
    stick_begin(play_current());
    // Without a stick in use the button could not close the screen, and the run below would prove
    // nothing.
    ASSERT_EQ(loop()->stick_in_use, 1);
    const uint32_t from = machine_retraces();
    // The button is let go at 40 and pressed again at 50. A return before 50 means the held button
    // or its release closed the screen; the limit of 53 allows a few retraces for the new press to
    // be seen.
    on_retrace = [&](uint32_t n) {
        if (n == from + 40)
            machine_stick(0, 0, 0);
        if (n == from + 50)
            machine_stick(0, 0, 2);
    };
    EXPECT_EQ(options_screen(loop()), OPTIONS_BACK);
    EXPECT_GE(machine_retraces() - from, 50u) << "held button 2 did not close it";
    EXPECT_LE(machine_retraces() - from, 53u) << "pressed again, it did";
    EXPECT_EQ(machine_display().mode, 0x09) << "the graphics screen is back";
}

}  // namespace
