// The key set-up screen and the KEYS command, driven by scripted keys on a fresh machine.
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

#include "input/keys_screen.h"
#include "input/text.h"
#include "screen_fixture.h"

namespace {

constexpr uint8_t SCAN_ESC = 0x01;
constexpr uint8_t SCAN_LEFT = 0x4B;
constexpr uint8_t SCAN_F4 = 0x3E;  // with Shift: scan code 57h, no character
constexpr uint8_t SCAN_F6 = 0x40;  // with Shift: scan code 59h

// The entries are scan codes in the order Left, Right, Position 1, 2, 3, Start. In NETHOP.CFG the
// same map reads 44, 45, 30, 31, 32, 28.
const KeyMap ZXASD_ENTER = {{0x2C, 0x2D, 0x1E, 0x1F, 0x20, 0x1C}};

// This is the complete output of keys_command, compared exactly. The "Build: " line that follows
// it in a run of the whole program is not part of it.
const std::string ZXASD_SUMMARY = "Keys saved to NETHOP.CFG:\n"
                                  "  Left         Z\n"
                                  "  Right        X\n"
                                  "  Position 1   A\n"
                                  "  Position 2   S\n"
                                  "  Position 3   D\n"
                                  "  Start        Enter\n";

bool same_map(const KeyMap& a, const KeyMap& b)
{
    return std::memcmp(&a, &b, sizeof(KeyMap)) == 0;
}

// The tests first queue keys and screen captures at given retraces, then play() runs the routine
// under test while they arrive. The captured TextScreens can therefore be checked only after
// play() has returned.
class KeysScreen : public ScreenTest {
protected:
    // Z X A S D Enter for the six actions, one every other retrace from `from`.
    void six_keys(uint32_t from)
    {
        // The step is added before each key is queued, so six_keys(10) types at 12, 14, 16, 18 and
        // 20, with Enter at 22. Anything that must come after the round needs a later time than
        // that; the tests use 30.
        for (char c : std::string("zxasd"))
            type(from += 2, c);
        key(from + 2, 0x1C);
    }

    // The screen run as a routine, then what the buffer still held after it.
    static int screen_then_buffer()
    {
        // The buffer is read within the same run, right after the screen returns, so it shows what
        // the screen itself left there. The function is static so that play() can take it like the
        // other routines, and hence its result goes into a static member.
        const int saved = keys_screen();
        left_behind = key_ready();
        return saved;
    }
    static inline uint16_t left_behind = 0;
};

TEST_F(KeysScreen, ARepeatedKeyIsRefusedEvenWithShiftThenTheKeysAreSaved)
{
    TextScreen asking, refused, accepted, choosing;
    look(5, &asking);
    // Both letters come from the same key, scan code 2Ch. The first becomes Left and the second,
    // offered for Right, must be refused, although its character differs.
    type(10, 'z');
    type(12, 'Z');
    look(14, &refused);
    type(16, 'x');
    look(18, &accepted);
    type(20, 'a');
    type(22, 's');
    type(24, 'd');
    key(26, 0x1C);
    look(28, &choosing);
    type(30, 's');
    EXPECT_EQ(play(keys_command), 0);
    EXPECT_EQ(console_take(), ZXASD_SUMMARY);

    EXPECT_EQ(asking.row(0), "PCjr Nethop - keys");
    EXPECT_TRUE(asking.row_attr_is(0, 0x0F));
    EXPECT_EQ(asking.row(1), "Press the key you want for each action in turn. Esc cancels.");
    EXPECT_TRUE(asking.row_attr_is(1, 0x07));
    // The sentence runs over two rows. Joining them with a space checks the words without fixing
    // where the line is broken.
    EXPECT_EQ(asking.row(2) + " " + asking.row(3),
              "The original's keys (1 2 3, the arrows, End/Down/PgDn, Space) keep working unless "
              "you give one of them to another action.");
    EXPECT_TRUE(asking.row_attr_is(2, 0x08));
    EXPECT_TRUE(asking.row_attr_is(3, 0x08));
    // Rows 4 to 9 hold the six actions, row 10 the fixed Options key, row 12 the prompt and row 13
    // the message. The action being asked for has the > mark and attribute 0Fh, the others 07h.
    EXPECT_EQ(asking.row(4), "  > Left");
    EXPECT_TRUE(asking.row_attr_is(4, 0x0F));
    EXPECT_EQ(asking.row(5), "    Right");
    EXPECT_TRUE(asking.row_attr_is(5, 0x07));
    EXPECT_EQ(asking.row(9), "    Start");
    EXPECT_EQ(asking.row(10), "    Options      Esc (always)");
    EXPECT_TRUE(asking.row_attr_is(10, 0x08));
    EXPECT_EQ(asking.row(12), "Press the key for Left.");
    EXPECT_TRUE(asking.row_attr_is(12, 0x0F));
    EXPECT_EQ(asking.row(13), "");

    EXPECT_EQ(refused.row(4), "    Left         Z");
    EXPECT_TRUE(refused.row_attr_is(4, 0x07));
    EXPECT_EQ(refused.row(5), "  > Right");
    EXPECT_TRUE(refused.row_attr_is(5, 0x0F));
    EXPECT_EQ(refused.row(12), "Press the key for Right.");
    EXPECT_EQ(refused.row(13), "Z is already Left; press another.");
    EXPECT_TRUE(refused.row_attr_is(13, 0x0C));

    EXPECT_EQ(accepted.row(5), "    Right        X");
    EXPECT_EQ(accepted.row(6), "  > Position 1");
    EXPECT_EQ(accepted.row(13), "") << "the refusal is blanked";
    EXPECT_TRUE(accepted.row_attr_is(13, 0x07));

    const char* shown[] = {"    Left         Z", "    Right        X", "    Position 1   A",
                           "    Position 2   S", "    Position 3   D", "    Start        Enter"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(choosing.row(4 + i), shown[i]);
        EXPECT_TRUE(choosing.row_attr_is(4 + i, 0x07));
    }
    EXPECT_EQ(choosing.row(12),
              "S saves to NETHOP.CFG    R starts over    D the original's keys    Esc cancels");
    EXPECT_TRUE(choosing.row_attr_is(12, 0x0F));

    EXPECT_TRUE(same_map(*keymap_current(), ZXASD_ENTER));
    // Memory already holds the new map at this point. Resetting it first means the comparison
    // after settings_load can pass only if the file really contains the keys.
    keymap_reset();
    EXPECT_EQ(settings_load("NETHOP.CFG"), 0);
    EXPECT_TRUE(same_map(*keymap_current(), ZXASD_ENTER)) << file_read("NETHOP.CFG");
    // Mode 3 is the 80-column colour text mode, so the command must not leave the display in
    // another mode. The cancel test checks the same on its way out.
    EXPECT_EQ(text_screen_read().mode, 3);
}

TEST_F(KeysScreen, RefusalsOfArrowsRepeatedAndKeysThatCannotBeToldApart)
{
    // 57h is 87, inside the range a map accepts, so Shift+F4 can become Left and is refused only
    // as a repeat, under its hexadecimal name. 59h is 89, one past the highest code allowed, so it
    // is refused even though no action has it.
    const struct {
        const char* what;
        uint8_t first_scan;
        uint8_t second_scan;
        unsigned second_mods;
        const char* message;
        const char* first_row;  // row 4 after the first key
        // clang-format off
    } cases[] = {
        {"the left arrow twice", SCAN_LEFT, SCAN_LEFT, 0, "Left arrow is already Left; press another.",
         "    Left         Left arrow"},
        {"scan code 59h", 0x1E, SCAN_F6, KEYMOD_SHIFT,
         "That key can't be told apart from others; try another.", "    Left         A"},
        {"scan code 57h twice", SCAN_F4, SCAN_F4, KEYMOD_SHIFT, "scan 57h is already Left; press another.",
         "    Left         scan 57h"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boot("pcjr");
        TextScreen after;
        // Only F4 needs Shift as a first key: with it the key gives 57h, without it 3Eh. The table
        // has no modifier column for the first key, so the modifier is derived from the scan code.
        key(10, c.first_scan, c.first_scan == SCAN_F4 ? KEYMOD_SHIFT : 0);
        key(12, c.second_scan, c.second_mods);
        look(14, &after);
        // The screen keeps asking until it is saved or cancelled, so without this Esc play() would
        // have nothing to end it. A cancelled screen returns 0, a saved one 1.
        key(16, SCAN_ESC);
        EXPECT_EQ(play(keys_screen), 0);
        EXPECT_EQ(after.row(4), c.first_row);
        EXPECT_EQ(after.row(5), "  > Right");
        EXPECT_EQ(after.row(12), "Press the key for Right.");
        EXPECT_EQ(after.row(13), c.message);
        EXPECT_TRUE(after.row_attr_is(13, 0x0C));
    }
}

// Every action refuses the key of each action before it in the round, naming that action,
// and asks again for itself.
TEST_F(KeysScreen, EachActionRefusesTheKeyOfEveryEarlierAction)
{
    const char* actions[] = {"Left", "Right", "Position 1", "Position 2", "Position 3", "Start"};
    // Five letters are enough for six actions: Start comes last, so its own key is never the
    // earlier one.
    const std::string keys = "zxasd";
    // The two loops cover every pair of an action and one before it, 1 + 2 + 3 + 4 + 5 = 15 runs
    // in all.
    for (size_t asking = 1; asking < 6; ++asking) {
        for (size_t earlier = 0; earlier < asking; ++earlier) {
            SCOPED_TRACE(testing::Message() << actions[asking] << " given " << actions[earlier]
                                            << "'s key");
            boot("pcjr");
            TextScreen after;
            for (size_t i = 0; i < asking; ++i)
                type(10 + 2 * uint32_t(i), keys[i]);
            // With asking 3 and earlier 1, the keys z, x and a fill Left, Right and Position 1.
            // The x typed here is then refused with "X is already Right", and the prompt still
            // asks for Position 2. The filling keys end at 18 at the latest, well before this one
            // at 30.
            type(30, keys[earlier]);
            look(32, &after);
            key(34, SCAN_ESC);
            EXPECT_EQ(play(keys_screen), 0);
            EXPECT_EQ(after.row(13), std::string(1, char(std::toupper(keys[earlier]))) +
                                         " is already " + actions[earlier] + "; press another.");
            EXPECT_EQ(after.row(12), std::string("Press the key for ") + actions[asking] + ".");
        }
    }
}

TEST_F(KeysScreen, TheDefaultsComeBackWithDAndAreWrittenOnlyWithS)
{
    TextScreen after_d;
    six_keys(10);
    type(30, 'd');
    look(32, &after_d);
    // The capital letter checks that Shift makes no difference to the choice; other tests save
    // with a small s.
    type(34, 'S');
    EXPECT_EQ(play(keys_screen), 1);
    const char* shown[] = {"    Left         Left arrow", "    Right        Right arrow",
                           "    Position 1   1",          "    Position 2   2",
                           "    Position 3   3",          "    Start        Space"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(after_d.row(4 + i), shown[i]);
    EXPECT_TRUE(same_map(*keymap_current(), KEYMAP_DEFAULT));
    const std::string file = file_read("NETHOP.CFG");
    // These are the default scan codes in decimal: 75 and 77 are the arrows, 2 to 4 the digits 1
    // to 3, and 57 the space bar. Saving after D writes them out in full.
    EXPECT_NE(
        file.find("key_left 75\nkey_right 77\nkey_pos1 2\nkey_pos2 3\nkey_pos3 4\nkey_start 57\n"),
        std::string::npos)
        << file;
}

TEST_F(KeysScreen, EscLeavesTheFileAndTheMapUntouchedAtEveryPoint)
{
    // The six codes are ZXASD_ENTER, so the loaded map can be recognised below. The lives line has
    // nothing to do with keys and shows that the file as a whole stays as it was.
    const std::string custom =
        "key_left 44\nkey_right 45\nkey_pos1 30\nkey_pos2 31\nkey_pos3 32\nkey_start 28\nlives 3\n";
    const struct {
        const char* what;
        int keys_before_esc;
        bool d_first;
    } cases[] = {
        {"at once", 0, false},
        {"after three keys", 3, false},
        {"at the choice", 6, false},
        {"after D", 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boot("pcjr");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the command loads it.
        std::ofstream("NETHOP.CFG") << custom;
        // None of these letters is in the custom map. If even one key of the abandoned round were
        // kept, the comparison with ZXASD_ENTER would fail.
        const char keys[] = "qwerty";
        uint32_t n = 10;
        for (int i = 0; i < c.keys_before_esc; ++i)
            type(n += 2, keys[i]);
        if (c.d_first)
            type(n += 2, 'd');
        // In the longest case the six keys arrive at 12 to 22, D at 24 and this Esc at 26.
        key(n + 2, SCAN_ESC);
        EXPECT_EQ(play(keys_command), 1);
        EXPECT_EQ(console_take(), "Key setup cancelled; NETHOP.CFG was not changed.\n");
        EXPECT_EQ(file_read("NETHOP.CFG"), custom);
        EXPECT_TRUE(same_map(*keymap_current(), ZXASD_ENTER)) << "the map loaded from the file";
        EXPECT_EQ(text_screen_read().mode, 3);
    }
}

TEST_F(KeysScreen, AFailedSaveKeepsTheScreenOpenWithItsRedLine)
{
    std::filesystem::create_directory("NETHOP.CFG");  // cannot be replaced by a file
    TextScreen failed;
    six_keys(10);
    type(30, 's');
    look(32, &failed);
    // The screen must still be reading keys after the failed save, or this Esc would not be what
    // ends it.
    key(34, SCAN_ESC);
    EXPECT_EQ(play(keys_command), 1);
    EXPECT_EQ(failed.row(13), "Could not write NETHOP.CFG (disk full or write-protected?).");
    EXPECT_TRUE(failed.row_attr_is(13, 0x0C));
    EXPECT_EQ(failed.row(12),
              "S saves to NETHOP.CFG    R starts over    D the original's keys    Esc cancels");
    EXPECT_EQ(console_take(), "Key setup cancelled; NETHOP.CFG was not changed.\n");
    EXPECT_TRUE(std::filesystem::is_directory("NETHOP.CFG"));
    // Elsewhere Esc leaves the map that was loaded. Here S had already taken the new keys into
    // memory before the write failed, and the later cancel does not undo that.
    EXPECT_TRUE(same_map(*keymap_current(), ZXASD_ENTER)) << "the map in memory is the new one";
}

TEST_F(KeysScreen, RStartsOverFromTheCurrentMap)
{
    TextScreen restarted;
    six_keys(10);
    type(30, 'r');
    look(32, &restarted);
    // The second round gives the very same keys. They would be refused as already taken if R had
    // kept anything from the first round.
    six_keys(40);
    type(60, 's');
    EXPECT_EQ(play(keys_screen), 1);
    EXPECT_EQ(restarted.row(4), "  > Left");
    EXPECT_EQ(restarted.row(12), "Press the key for Left.");
    EXPECT_EQ(restarted.row(13), "");
    EXPECT_TRUE(same_map(*keymap_current(), ZXASD_ENTER));
}

TEST_F(KeysScreen, KeysTypedAfterTheSaveStayInTheBuffer)
{
    six_keys(10);
    type(30, 's');
    // Queued for the same retrace as the s, so it is already waiting when the save ends the
    // screen. A screen that emptied the buffer on its way out would lose it.
    type(30, 'q');
    EXPECT_EQ(play(screen_then_buffer), 1);
    // The high byte 10h is the scan code of the Q key and the low byte 71h is the character q.
    EXPECT_EQ(left_behind, 0x1071) << "q is still waiting";
}

}  // namespace
