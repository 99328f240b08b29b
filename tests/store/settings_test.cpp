/*
 * Checks how the game's settings go to and from a text file through settings_save and
 * settings_load. The settings, key map and calibration live in process-wide objects reached by
 * pointer, so the tests put values there or write a file by hand, save or load, then compare
 * memory or bytes on disk. The fixture gives each test its own current directory and resets those
 * objects around it. Loads are tried with old, damaged and out-of-range input. Saves are tried
 * under failures, where the old file and the memory must both survive.
 */
#include <cstring>
#include <string>

#include "input/keys.h"
#include "input/stick.h"
#include "store/settings.h"
#include "store_fixture.h"
#include "tests/support/stick_expect.h"

namespace {

using store_test::CHILD_CANNOT;

// A relative name, so it lands in the temporary directory that SetUp makes current. It has to be
// used while that directory is current.
constexpr const char* CFG = "NETHOP.CFG";

// The exact bytes a save writes when nothing was changed or calibrated: no x, y, deadzone or
// invert lines and no axis comment. Tests compare whole files with it, so a change of wording,
// order or default in the writer must be made here too.
const std::string DEFAULT_FILE =
    "# PCjr Nethop settings: the joystick calibration, the keys,\n"
    "# the sound switch\n"
    "# keys: BIOS scan codes (75 is the left arrow; NETHOP KEYS sets them)\n"
    "key_left 75\n"
    "key_right 77\n"
    "key_pos1 2\n"
    "key_pos2 3\n"
    "key_pos3 4\n"
    "key_start 57\n"
    "sound 1\n"
    "start_wave 1\n"
    "lives 5\n";

// Tests share the settings objects with everything else in the process, so they are reset on both
// sides of a test: before, so earlier values cannot leak in, and after, so this test's values
// cannot leak out.
class SettingsFile : public store_test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        settings_reset();
    }
    void TearDown() override
    {
        settings_reset();
        TempDirTest::TearDown();
    }

    // Settings far from every default, so a reader that skips a line shows it.
    static void make_everything_non_default()
    {
        *keymap_current() = KeyMap{{0x2C, 0x2D, 0x1E, 0x1F, 0x20, 0x1C}};
        *calibration_current() = StickCalibration{3, 38, 74, 2, 36, 71, 18, 0, 1, 0};
        // Must follow the assignment of the counts: the initializer ends with 0, and the
        // round-trip test needs calibrated to be 1 after this call. Without it a save would leave
        // out the axis, deadzone and invert lines.
        calibration_derive(calibration_current());
        *settings_current() = Settings{0, 3, 2};
    }

    // Checks calibration, keys and plain settings together. The numbers 1, 1 and 5 are spelled
    // out, so a changed default fails here instead of being followed silently.
    static void expect_defaults()
    {
        expect_stick_uncalibrated(calibration_current());
        EXPECT_EQ(std::memcmp(keymap_current(), &KEYMAP_DEFAULT, sizeof(KeyMap)), 0);
        EXPECT_EQ(settings_current()->sound, 1);
        EXPECT_EQ(settings_current()->start_wave, 1);
        EXPECT_EQ(settings_current()->lives, 5);
    }
};

TEST_F(SettingsFile, DefaultsAreWrittenAsKeysSoundWaveAndLivesWithoutCalibration)
{
    EXPECT_EQ(settings_save(CFG), 1);
    EXPECT_EQ(read_file(CFG), DEFAULT_FILE);
    // The listing holds just the one name, so a temporary file left by the save would fail the
    // test.
    EXPECT_EQ(listing(), std::set<std::string>{CFG});
}

TEST_F(SettingsFile, RoundTripGivesBackEverySetting)
{
    make_everything_non_default();
    ASSERT_EQ(calibration_current()->calibrated, 1);
    ASSERT_EQ(settings_save(CFG), 1);
    // Key codes are set in hex but written in decimal: 0x2C becomes 44 and 0x1C becomes 28.
    EXPECT_EQ(read_file(CFG),
              "# PCjr Nethop settings: the joystick calibration, the keys,\n"
              "# the sound switch\n"
              "# axis: lowest center highest (port 201h counts)\n"
              "x 3 38 74\n"
              "y 2 36 71\n"
              "deadzone 18\n"
              "invert 0 1\n"
              "# keys: BIOS scan codes (75 is the left arrow; NETHOP KEYS sets them)\n"
              "key_left 44\n"
              "key_right 45\n"
              "key_pos1 30\n"
              "key_pos2 31\n"
              "key_pos3 32\n"
              "key_start 28\n"
              "sound 0\n"
              "start_wave 3\n"
              "lives 2\n");

    // Wipes the values that were just saved, so whatever the checks below find must have come from
    // the file.
    settings_reset();
    EXPECT_EQ(settings_load(CFG), 1);
    const uint8_t keys[KEYMAP_ACTIONS] = {0x2C, 0x2D, 0x1E, 0x1F, 0x20, 0x1C};
    EXPECT_EQ(std::memcmp(keymap_current()->scan, keys, sizeof keys), 0);
    const StickCalibration* cal = calibration_current();
    EXPECT_EQ(cal->x_low, 3);
    EXPECT_EQ(cal->x_center, 38);
    EXPECT_EQ(cal->x_high, 74);
    EXPECT_EQ(cal->y_low, 2);
    EXPECT_EQ(cal->y_center, 36);
    EXPECT_EQ(cal->y_high, 71);
    EXPECT_EQ(cal->deadzone, 18);
    EXPECT_EQ(cal->invert_x, 0);
    EXPECT_EQ(cal->invert_y, 1);
    EXPECT_EQ(cal->calibrated, 1);
    EXPECT_EQ(settings_current()->sound, 0);
    EXPECT_EQ(settings_current()->start_wave, 3);
    EXPECT_EQ(settings_current()->lives, 2);
}

TEST_F(SettingsFile, MissingFileReturns0AndLeavesEveryDefault)
{
    make_everything_non_default();
    // The 0 comes with a full return to defaults: the load must clear the values set above even
    // though there is nothing to read.
    EXPECT_EQ(settings_load(CFG), 0);
    expect_defaults();
}

TEST_F(SettingsFile, OldFileWithoutKeysLeavesKeysWaveAndLivesAtDefaults)
{
    // The 15 and 1 in this file differ from the 18 and 0 put in memory below, so old values that
    // survived the load would show.
    write_file(CFG, "x 3 38 74\ny 2 36 71\ndeadzone 15\nsound 1\n");
    make_everything_non_default();
    EXPECT_EQ(settings_load(CFG), 1);
    EXPECT_EQ(keymap_current()->scan[0], 75);
    EXPECT_EQ(std::memcmp(keymap_current(), &KEYMAP_DEFAULT, sizeof(KeyMap)), 0);
    EXPECT_EQ(calibration_current()->deadzone, 15);
    EXPECT_EQ(settings_current()->sound, 1);
    EXPECT_EQ(settings_current()->start_wave, 1);
    EXPECT_EQ(settings_current()->lives, 5);
}

TEST_F(SettingsFile, BadKeysAndOutOfRangeWaveAndLivesFallBackToDefaults)
{
    write_file(CFG, "key_left 1\nkey_right 300\nkey_jump 30\nsound 0\nstart_wave 4\nlives 0\n");
    // The result reports a usable calibration, not a readable file: with no axis lines it is 0,
    // although sound 0 is taken below.
    EXPECT_EQ(settings_load(CFG), 0);
    EXPECT_EQ(keymap_current()->scan[0], 75);
    EXPECT_EQ(keymap_current()->scan[1], 77);
    EXPECT_EQ(std::memcmp(keymap_current(), &KEYMAP_DEFAULT, sizeof(KeyMap)), 0);
    EXPECT_EQ(settings_current()->sound, 0);
    EXPECT_EQ(settings_current()->start_wave, 1);
    EXPECT_EQ(settings_current()->lives, 5);
}

// Each file is read from defaults; the check names the one field the file should set.
struct LineCase {
    // Printed by SCOPED_TRACE when a check fails, to tell which row it was.
    const char* what;
    const char* file;
    // Expected values after the load. Fields the file does not set must hold their defaults: 1, 1,
    // 5, 15, 0, 0.
    int sound, start_wave, lives, deadzone, invert_x, invert_y;
};

// Rules the rows pin down: deadzone is capped at 50, a nonzero sound counts as 1, start_wave
// outside 1 to 3 becomes 1, and lives outside 1 to 5 becomes 5. Rows with two lines set another
// value first, so "lives 2" then "lives 6" giving 5 shows that the bad number selects the default
// instead of being skipped. Large numbers catch wrapping: 65538 cut to 16 bits would be a valid
// wave 2, and 4294967296 cut to 32 bits a valid deadzone 0.
TEST_F(SettingsFile, EachSettingLineIsReadWithItsRangeRule)
{
    // clang-format off
    const LineCase cases[] = {
        {"deadzone 80 reads as 50", "deadzone 80\n", 1, 1, 5, 50, 0, 0},
        {"deadzone 50 stays", "deadzone 50\n", 1, 1, 5, 50, 0, 0},
        {"deadzone 0 stays", "deadzone 0\n", 1, 1, 5, 0, 0, 0},
        {"deadzone beyond 32 bits reads as 50", "deadzone 4294967296\n", 1, 1, 5, 50, 0, 0},
        {"negative deadzone is no number", "deadzone -5\n", 1, 1, 5, 15, 0, 0},
        {"sound 0 turns it off", "sound 0\n", 0, 1, 5, 15, 0, 0},
        {"any other sound number turns it on", "sound 0\nsound -7\n", 1, 1, 5, 15, 0, 0},
        {"a huge sound number is on", "sound 0\nsound 99999999999999999999999\n", 1, 1, 5, 15, 0, 0},
        {"start_wave 2", "start_wave 2\n", 1, 2, 5, 15, 0, 0},
        {"start_wave 3", "start_wave 3\n", 1, 3, 5, 15, 0, 0},
        {"start_wave 0 becomes 1", "start_wave 3\nstart_wave 0\n", 1, 1, 5, 15, 0, 0},
        {"start_wave -2 becomes 1", "start_wave -2\n", 1, 1, 5, 15, 0, 0},
        {"start_wave that wraps 16 bits becomes 1", "start_wave 65538\n", 1, 1, 5, 15, 0, 0},
        {"lives 1", "lives 1\n", 1, 1, 1, 15, 0, 0},
        {"lives 6 becomes 5", "lives 2\nlives 6\n", 1, 1, 5, 15, 0, 0},
        {"lives beyond 64 bits becomes 5", "lives 1\nlives 99999999999999999999999999\n", 1, 1, 5, 15, 0, 0},
        {"invert as written", "invert -3 7\n", 1, 1, 5, 15, -3, 7},
        {"invert beyond 16 bits is ignored", "invert 40000 1\n", 1, 1, 5, 15, 0, 0},
        {"invert with one number is ignored", "invert 1\n", 1, 1, 5, 15, 0, 0},
        {"blanks of any length", "lives\t \t  2\nstart_wave  3\n", 1, 3, 2, 15, 0, 0},
        {"text after the number is ignored", "lives 3 please\n", 1, 1, 3, 15, 0, 0},
        {"the later line wins", "lives 2\nlives 4\n", 1, 1, 4, 15, 0, 0},
        {"the keyword must start the line", " lives 2\n#lives 3\n", 1, 1, 5, 15, 0, 0},
        {"missing number", "lives\nstart_wave x\n", 1, 1, 5, 15, 0, 0},
        {"unknown words and comments", "# lives 2\nvolume 3\n\n", 1, 1, 5, 15, 0, 0},
        {"CRLF line ends", "lives 2\r\nstart_wave 3\r\nsound 0\r\n", 0, 3, 2, 15, 0, 0},
        {"last line without a line end", "sound 0\nlives 3", 0, 1, 3, 15, 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(CFG, c.file);
        // No reset is needed between rows because each load starts from defaults. The result is
        // not checked here: none of these files has axis lines.
        settings_load(CFG);
        EXPECT_EQ(settings_current()->sound, c.sound);
        EXPECT_EQ(settings_current()->start_wave, c.start_wave);
        EXPECT_EQ(settings_current()->lives, c.lives);
        EXPECT_EQ(calibration_current()->deadzone, c.deadzone);
        EXPECT_EQ(calibration_current()->invert_x, c.invert_x);
        EXPECT_EQ(calibration_current()->invert_y, c.invert_y);
    }
}

TEST_F(SettingsFile, AxisCountsThatDoNotFitSixteenBitsLeaveTheAxisAlone)
{
    // The good lines come first, so the bad ones must leave 3 38 74 and 2 36 71 standing. One bad
    // count rejects its whole line.
    write_file(CFG, "x 3 38 74\ny 2 36 71\nx 3 70000 74\ny -1 36 71\n");
    EXPECT_EQ(settings_load(CFG), 1);
    EXPECT_EQ(calibration_current()->x_center, 38);
    EXPECT_EQ(calibration_current()->y_low, 2);

    // The previous load left x at 3 38 74, so x_low being 0 also shows that nothing is carried
    // over from one load to the next. The y line is still read, though the calibration as a whole
    // is unusable.
    write_file(CFG, "x 3 38\ny 2 36 71\n");
    EXPECT_EQ(settings_load(CFG), 0);  // x needs all three numbers
    EXPECT_EQ(calibration_current()->x_low, 0);
    EXPECT_EQ(calibration_current()->y_high, 71);
}

TEST_F(SettingsFile, KeyLinesNeedTheNameASpaceAndANumber)
{
    const struct {
        const char* what;
        const char* file;
        // Expected scan codes for the two actions; 75 and 2 are their defaults.
        uint8_t left, pos1;
    } cases[] = {
        {"blanks before the number are skipped", "key_left    44\nkey_pos1 \t30\n", 44, 30},
        {"a tab is not the space after the name", "key_left\t44\n", 75, 2},
        {"no space after the name changes nothing", "key_left44\n", 75, 2},
        {"a name that only begins like one changes nothing", "key_lefty 44\n", 75, 2},
        {"an unknown name changes nothing", "key_jump 30\n", 75, 2},
        {"a key line is never read as anything else", "key_left 44\n", 44, 2},
        {"255 is kept, then refused by the check", "key_left 255\n", 75, 2},
        {"a negative number is no number", "key_left -44\n", 75, 2},
        {"a repeated key makes the whole map default", "key_left 44\nkey_pos1 44\n", 75, 2},
        {"the later key line wins", "key_left 44\nkey_left 45\n", 45, 2},
    };
    // The map is judged as a whole after reading: two actions on code 44 bring back 75 and 2, not
    // just one of them. A later line for the same action is no duplicate, it simply replaces the
    // earlier code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(CFG, c.file);
        settings_load(CFG);
        // The scan array starts at ACTION_LEFT, so subtracting it turns an action into an index.
        EXPECT_EQ(keymap_current()->scan[ACTION_LEFT - ACTION_LEFT], c.left);
        EXPECT_EQ(keymap_current()->scan[ACTION_POS1 - ACTION_LEFT], c.pos1);
    }
}

TEST_F(SettingsFile, UncalibratedAxesAreNotWrittenBack)
{
    // The x axis has its lowest count equal to its center (10 and 10), which leaves it
    // uncalibrated. That one axis is enough to keep y, deadzone and invert out of the next save as
    // well.
    write_file(CFG, "x 10 10 20\ny 2 36 71\ndeadzone 30\ninvert 1 1\nlives 3\n");
    EXPECT_EQ(settings_load(CFG), 0);
    EXPECT_EQ(calibration_current()->calibrated, 0);
    ASSERT_EQ(settings_save(CFG), 1);
    std::string text = read_file(CFG);
    // The leading newline ties the match to the start of a line, so an "x " inside other text
    // would not count. It cannot miss a first line, since the file opens with a comment.
    EXPECT_EQ(text.find("\nx "), std::string::npos);
    EXPECT_EQ(text.find("\ny "), std::string::npos);
    EXPECT_EQ(text.find("deadzone"), std::string::npos);
    EXPECT_EQ(text.find("invert"), std::string::npos);
    EXPECT_NE(text.find("\nlives 3\n"), std::string::npos);
}

TEST_F(SettingsFile, CrlfFileReadsTheSameAsLf)
{
    const std::string lf =
        "# comment\nx 3 38 74\ny 2 36 71\ndeadzone 22\ninvert 1 0\nkey_left 44\nkey_right 45\n"
        "key_pos1 30\nkey_pos2 31\nkey_pos3 32\nkey_start 28\nsound 0\nstart_wave 2\nlives 4\n";
    std::string crlf;
    // Turns each LF into CR LF and copies the other characters as they are.
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    write_file(CFG, lf);
    ASSERT_EQ(settings_load(CFG), 1);
    // Saving after each load and comparing the two files checks all written settings at once.
    ASSERT_EQ(settings_save("LF.CFG"), 1);
    write_file(CFG, crlf);
    ASSERT_EQ(settings_load(CFG), 1);
    ASSERT_EQ(settings_save("CRLF.CFG"), 1);
    EXPECT_EQ(read_file("CRLF.CFG"), read_file("LF.CFG"));
    // Equal files alone would also result if both loads had fallen back to defaults. Code 28
    // instead of 57 and 4 lives instead of 5 rule that out.
    EXPECT_EQ(keymap_current()->scan[5], 28);
    EXPECT_EQ(settings_current()->lives, 4);
}

TEST_F(SettingsFile, AVeryLongLineIsReadOnceAndNeverAsSeveralLines)
{
    // Settings lines hidden where a reader taking 95 characters at a time would find
    // them at the start of a piece.
    std::string long_line = "# " + std::string(93, 'x');
    // The comment start is 2 + 93 = 95 characters and each added piece 8 + 87 = 95, so every
    // "lives 2 " begins at a multiple of 95.
    while (long_line.size() < 10000)
        long_line += "lives 2 " + std::string(87, 'y');
    long_line.resize(10000);
    // The second copy follows "lives 3" on purpose: if a piece of it were taken for a line, lives
    // would end as 2.
    write_file(CFG, "start_wave 2\n" + long_line + "\nlives 3\n" + long_line + "\n");
    settings_load(CFG);
    EXPECT_EQ(settings_current()->start_wave, 2);
    EXPECT_EQ(settings_current()->lives, 3);

    // A long line's own beginning still counts, its tail is dropped.
    write_file(CFG, "lives 4" + std::string(9990, ' ') + "lives 1\nsound 0\n");
    // Reading "lives 1" from the tail would give 1 here. Sound 0 shows that reading picks up again
    // at the next line.
    settings_load(CFG);
    EXPECT_EQ(settings_current()->lives, 4);
    EXPECT_EQ(settings_current()->sound, 0);
}

TEST_F(SettingsFile, BinaryJunkKeepsEveryGoodLine)
{
    std::string junk;
    // A fixed seed gives the same junk on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps at 32 bits by definition.
    uint32_t seed = 12345;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes the top byte because the low bits of this kind of generator repeat after short
        // periods.
        junk += static_cast<char>(seed >> 24);
    }
    junk += std::string("\0\xff\x1b[lives 9", 10);
    // Each good line gets its own newline in front, since a keyword counts only at the start of a
    // line.
    write_file(CFG, junk + "\nstart_wave 3\n" + junk + "\nkey_left 44\n" + junk + "\nlives 2\n");
    EXPECT_EQ(settings_load(CFG), 0);
    EXPECT_EQ(settings_current()->start_wave, 3);
    EXPECT_EQ(settings_current()->lives, 2);
    EXPECT_EQ(keymap_current()->scan[0], 44);
}

TEST_F(SettingsFile, AFolderInPlaceOfTheFileReadsAsEmpty)
{
    // Not the same case as a missing file: on Linux a folder can be opened for reading, and only
    // the read fails.
    std::filesystem::create_directory(CFG);
    make_everything_non_default();
    EXPECT_EQ(settings_load(CFG), 0);
    expect_defaults();
}

TEST_F(SettingsFile, SaveReplacesALongerOldFileWhole)
{
    // Far longer than the new text, so writing over it without truncating would leave "lives 1" at
    // the end.
    write_file(CFG, std::string(5000, '#') + "\nlives 1\n");
    ASSERT_EQ(settings_save(CFG), 1);
    EXPECT_EQ(read_file(CFG), DEFAULT_FILE);
    EXPECT_EQ(listing(), std::set<std::string>{CFG});
}

TEST_F(SettingsFile, SaveLeftoverTemporaryFileFromACrashIsReplaced)
{
    // The name has to be the one settings_save uses for its temporary file. With another name this
    // leftover would stay and fail the listing check.
    write_file(std::string(CFG) + ".tmp", "half a file");
    ASSERT_EQ(settings_save(CFG), 1);
    EXPECT_EQ(read_file(CFG), DEFAULT_FILE);
    EXPECT_EQ(listing(), std::set<std::string>{CFG});
}

TEST_F(SettingsFile, SaveOnAFullDiskReturns0AndKeepsTheOldFile)
{
    const std::string old = "lives 3\nsound 0\n";
    write_file(CFG, old);
    // The child inherits these values, so its save has text that differs from the old file.
    make_everything_non_default();
    // Room for part of the new file but not all of it.
    int result = run_with_disk_full([] { return settings_save(CFG); }, 100);
    // Tells a failed setup (77) apart from the save's own results, 0 and 1.
    ASSERT_NE(result, CHILD_CANNOT) << "cannot limit the file size here";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(CFG), old);
    EXPECT_EQ(listing(), std::set<std::string>{CFG});

    // The same save with room enough succeeds: the limit, not the save, made it fail.
    EXPECT_EQ(run_with_disk_full([] { return settings_save(CFG); }, 1 << 20), 1);
    EXPECT_NE(read_file(CFG), old);
}

TEST_F(SettingsFile, SaveIntoAReadOnlyFolderReturns0AndKeepsTheOldFile)
{
    const std::string old = "lives 3\n";
    write_file(CFG, old);
    // Only the folder is made read-only. The old file may still be writable for its owner, so the
    // expected 0 also means that the save does not fall back to writing in place. The helper
    // restores the folder's mode before the checks below.
    int result = run_with_read_only_folder([] { return settings_save(CFG); });
    // Skipped, not failed: a root process that cannot drop its rights could write here anyway and
    // would prove nothing.
    if (result == CHILD_CANNOT)
        GTEST_SKIP() << "cannot make a folder read-only for this process (root without setuid?)";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(CFG), old);
    EXPECT_EQ(listing(), std::set<std::string>{CFG});
}

TEST_F(SettingsFile, SaveWhereNoFileCanBeCreatedReturns0)
{
    // A plain file used as a folder in the path makes creating anything below it fail, even for
    // root.
    write_file("BLOCKER", "a file, not a folder");
    EXPECT_EQ(settings_save("BLOCKER/NETHOP.CFG"), 0);
    EXPECT_EQ(read_file("BLOCKER"), "a file, not a folder");

    // A folder where the file should be cannot be replaced; nothing is left behind.
    std::filesystem::create_directory(CFG);
    // With something inside, the folder cannot be removed as an empty one to make way for the
    // file.
    write_file(std::string(CFG) + "/inside", "x");
    EXPECT_EQ(settings_save(CFG), 0);
    EXPECT_TRUE(std::filesystem::is_directory(CFG));
    // The extra parentheses keep the comma between the names from splitting the macro's arguments.
    EXPECT_EQ(listing(), (std::set<std::string>{"BLOCKER", CFG}));
}

TEST_F(SettingsFile, FailedSaveLeavesTheSettingsInMemory)
{
    make_everything_non_default();
    // No BLOCKER exists in this test's fresh directory, so the save fails on a missing folder.
    EXPECT_EQ(settings_save("BLOCKER/NETHOP.CFG"), 0);
    EXPECT_EQ(settings_current()->lives, 2);
    EXPECT_EQ(keymap_current()->scan[0], 0x2C);
    EXPECT_EQ(calibration_current()->calibrated, 1);
}

}  // namespace

// One fault alone: a code that no scan code can be must not wrap to another key (300,
// 65580 and 4294967340 would wrap to 44, Z, in 8, 16 or 32 bits: a key the map would take),
// and a negative one is no key either.
TEST_F(SettingsFile, AKeyCodeAbove255AloneFallsBackToTheDefaultKeys)
{
    // The negative codes test wrapping too: -212 + 256 = 44, again a key the map would take if cut
    // to 8 bits.
    for (const char* code : {"256", "300", "1000", "65535", "65580", "4294967340", "-1", "-212"}) {
        SCOPED_TRACE(code);
        keymap_reset();
        write_file(CFG, std::string("key_left ") + code + "\n");
        settings_load(CFG);
        EXPECT_EQ(std::memcmp(keymap_current(), &KEYMAP_DEFAULT, sizeof(KeyMap)), 0);
        // Beside a good line for another action, still nothing of the file's map is taken.
        write_file(CFG, std::string("key_right 45\nkey_left ") + code + "\n");
        settings_load(CFG);
        EXPECT_EQ(keymap_current()->scan[ACTION_LEFT - ACTION_LEFT], 75);
    }
}

// NETHOP.CFG through a symlink (a dotfiles folder, say): the link stays and its target gets
// the settings; the file's mode is kept.
TEST_F(SettingsFile, SaveWritesThroughASymlinkAndKeepsTheFilesMode)
{
    std::filesystem::create_directory("dotfiles");
    write_file("dotfiles/nethop.cfg", "lives 3\n");
    // A file created anew usually gets a wider mode than 0600, so a save that forgot to carry the
    // mode over would show.
    ASSERT_EQ(chmod("dotfiles/nethop.cfg", 0600), 0);
    ASSERT_EQ(symlink("dotfiles/nethop.cfg", CFG), 0);
    // Nothing was loaded, so memory still holds the defaults and the target's "lives 3" must give
    // way to DEFAULT_FILE.
    ASSERT_EQ(settings_save(CFG), 1);
    // Renaming a new file onto the link's own name would replace the link with a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(CFG));
    EXPECT_EQ(read_file("dotfiles/nethop.cfg"), DEFAULT_FILE);
    struct stat st {};
    ASSERT_EQ(stat("dotfiles/nethop.cfg", &st), 0);
    // The mask drops the file type bits that st_mode also carries and keeps the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(listing(), (std::set<std::string>{"dotfiles", CFG}));
}
