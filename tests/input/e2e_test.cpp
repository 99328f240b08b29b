// KEYS, CALIBRATE and STICK as a user runs them: the headless nethop binary with a
// session script; exit codes, printed summaries, NETHOP.CFG and the screenshots.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/support/run_nethop.h"

namespace {

// A file that does not exist gives an empty string: the stream fails to open and the iterator is
// at its end from the start. The tests below rely on this when they compare NETHOP.CFG with "" to
// show that nothing was written. An existing but empty file would look the same.
std::string file_of(const RunResult& r, const char* name)
{
    std::ifstream in(r.dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A text-mode screenshot: 640x200, with light pixels in the 8-pixel band of text row `row`
// and none in the band of a row left empty.
void expect_text_shot(const RunResult& r, const char* name, int written_row, int empty_row)
{
    const Picture pic = png_read(r.dir + "/" + name);
    // ASSERT in a void helper leaves only this helper, so the calling test goes on with its other
    // checks. The size must hold before lit() runs, because its index arithmetic assumes 640
    // pixels to a line.
    ASSERT_EQ(pic.width, 640) << name;
    ASSERT_EQ(pic.height, 200) << name;
    auto lit = [&](int row) {
        int n = 0;
        for (int y = row * 8; y < row * 8 + 8; ++y)
            for (int x = 0; x < 640; ++x)
                n += pic.rgb[(y * 640 + x) * 3] > 64;
        return n;
    };
    EXPECT_GT(lit(written_row), 0) << name << " row " << written_row;
    // The empty row pins the text to its place: a screen drawn a row off, or one with a leftover
    // message, would light it.
    EXPECT_EQ(lit(empty_row), 0) << name << " row " << empty_row;
}

TEST(InputEndToEnd, KeysSavesANewMapAndSaysSo)
{
    // Z at 12 is the key already given to Left by z at 10, so the shot at 14 catches the refusal
    // while Right is still being asked for. The text xasd then answers the next four actions,
    // Enter becomes Start, and S saves from the choice line.
    const RunResult r = nethop_run("--headless --script=session.txt keys", "@10 key z\n"
                                                                           "@12 key Z\n"
                                                                           "@14 shot refused.png\n"
                                                                           "@16 text xasd\n"
                                                                           "@22 key Enter\n"
                                                                           "@24 shot choice.png\n"
                                                                           "@26 key S\n");
    EXPECT_EQ(r.exit_code, 0);
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
    // It stops after "Build: " because the rest of that line is not fixed here.
    EXPECT_EQ(r.out.rfind("Keys saved to NETHOP.CFG:\n"
                          "  Left         Z\n"
                          "  Right        X\n"
                          "  Position 1   A\n"
                          "  Position 2   S\n"
                          "  Position 3   D\n"
                          "  Start        Enter\n"
                          "Build: ",
                          0),
              0u)
        << r.out;
    const std::string cfg = file_of(r, "NETHOP.CFG");
    // The file holds scan codes in decimal: 44 is 2Ch, the Z key, and 28 is 1Ch, Enter. The search
    // allows other settings before and after these six lines, but they must stand together and in
    // this order.
    EXPECT_NE(
        cfg.find(
            "key_left 44\nkey_right 45\nkey_pos1 30\nkey_pos2 31\nkey_pos3 32\nkey_start 28\n"),
        std::string::npos)
        << cfg;
    // The refusal stands on row 13. Once all six keys are in, row 12 holds the line of choices,
    // with row 11 blank above it.
    expect_text_shot(r, "refused.png", 13, 14);
    expect_text_shot(r, "choice.png", 12, 11);
    run_forget(r);
}

TEST(InputEndToEnd, KeysCancelledLeavesNoFile)
{
    const RunResult r =
        nethop_run("--headless --script=session.txt keys", "@10 key x\n@12 key Esc\n");
    // Exit code 1 means cancelled, against 0 for a saved map. The x typed before Esc must not
    // reach the file.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.rfind("Key setup cancelled; NETHOP.CFG was not changed.\nBuild: ", 0), 0u)
        << r.out;
    EXPECT_EQ(file_of(r, "NETHOP.CFG"), "");
    run_forget(r);
}

TEST(InputEndToEnd, CalibrateMeasuresTheStickAndWritesIt)
{
    // The stick rests at 0 0, then its third value goes to 1 and back, then it visits two opposite
    // corners. Moving both axes together lets two lines give the lowest and highest reading of X
    // and of Y. Enter leads on to the check, + alters the deadzone, and S saves.
    const RunResult r =
        nethop_run("--headless --script=session.txt calibrate", "@2 stick 0 0\n"
                                                                "@8 shot centre.png\n"
                                                                "@10 stick 0 0 1\n"
                                                                "@12 stick 0 0\n"
                                                                "@14 stick -100 -100\n"
                                                                "@16 stick 100 100\n"
                                                                "@18 stick 0 0\n"
                                                                "@20 shot travel.png\n"
                                                                "@22 key Enter\n"
                                                                "@24 stick 100 0\n"
                                                                "@26 shot check.png\n"
                                                                "@28 key +\n"
                                                                "@30 key S\n");
    EXPECT_EQ(r.exit_code, 0);
    // The three X numbers are the readings for stick positions -100, 0 and 100, and likewise for
    // Y. The rest wander is 0 because the scripted stick stays put while it is centred. Deadzone
    // 16 is the value after the script's single +.
    EXPECT_EQ(r.out.rfind("Joystick calibration saved to NETHOP.CFG\n"
                          "X: 3 .. 38 .. 74\n"
                          "Y: 2 .. 36 .. 71\n"
                          "Deadzone 16%, invert X 0, invert Y 0, rest wander 0 counts\n"
                          "Build: ",
                          0),
              0u)
        << r.out;
    const std::string cfg = file_of(r, "NETHOP.CFG");
    EXPECT_NE(cfg.find("x 3 38 74\ny 2 36 71\ndeadzone 16\ninvert 0 0\n"), std::string::npos)
        << cfg;
    // Rows 6 and 7 swap between these two shots: the first has text on 6 and none on 7, the second
    // the reverse. This shows that the screen moved on from the centre step to the travel step.
    expect_text_shot(r, "centre.png", 6, 7);
    expect_text_shot(r, "travel.png", 7, 6);
    expect_text_shot(r, "check.png", 9, 11);
    run_forget(r);
}

TEST(InputEndToEnd, CalibrateWithoutAStickCancels)
{
    // The script has no stick line at all, so the screen can only wait, and Esc ends it with the
    // cancel exit code.
    const RunResult r = nethop_run("--headless --script=session.txt calibrate",
                                   "@10 shot nostick.png\n@12 key Esc\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.rfind("Calibration cancelled; NETHOP.CFG was not changed.\nBuild: ", 0), 0u)
        << r.out;
    expect_text_shot(r, "nostick.png", 4, 6);
    run_forget(r);
}

TEST(InputEndToEnd, StickShowsTheStickAndPrintsTheRanges)
{
    // The corners set the extremes, and the later 50 0 lies inside them, so it must not change the
    // printed ranges. The centre stays at 38, the reading at rest, although the stick is off
    // centre when Esc comes.
    const RunResult r =
        nethop_run("--headless --script=session.txt stick", "@2 stick 0 0\n"
                                                            "@100 stick -100 -100 1\n"
                                                            "@102 stick 100 100 2\n"
                                                            "@104 stick 50 0\n"
                                                            "@106 shot stick.png\n"
                                                            "@108 key Esc\n");
    // Esc is the normal way out of the diagnostic, so it gives 0 here, while in KEYS and CALIBRATE
    // it gives 1.
    EXPECT_EQ(r.exit_code, 0);
    // A regular expression is needed because the read time differs from run to run. Its first
    // digit must be 1 to 9, so a time of 0 fails.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("^PCjr Nethop - joystick diagnostic results\n"
                                                    "X: lowest 3  highest 74  center 38\n"
                                                    "Y: lowest 2  highest 71  center 36\n"
                                                    "Last read time: [1-9][0-9]* us per read\n"
                                                    "Build: ")))
        << r.out;
    EXPECT_EQ(file_of(r, "NETHOP.CFG"), "") << "the diagnostic writes no settings";
    expect_text_shot(r, "stick.png", 9, 7);
    run_forget(r);
}

TEST(InputEndToEnd, NhtestKeysIsTheSelfTestAndNethopKeysTheScreen)
{
    // The variable belongs to the whole test process, so it is set for this one run and removed
    // straight after. If it stayed set, the second run below would start nhtest again instead of
    // nethop.
    setenv("NETHOP_E2E_BINARY", NHTEST_BINARY, 1);
    const RunResult test = nethop_run("--headless keys");
    unsetenv("NETHOP_E2E_BINARY");
    EXPECT_EQ(test.exit_code, 0);
    EXPECT_EQ(test.out.rfind("KEYS PASS: default and custom key maps, fixed keys, key map checks, "
                             "names, key poll\nBuild: ",
                             0),
              0u)
        << test.out;
    EXPECT_EQ(file_of(test, "NETHOP.CFG"), "") << "the self-test writes no settings";
    run_forget(test);

    // nethop's KEYS with no keys to come waits for the first one: the screen.
    const RunResult screen = nethop_run("--headless keys");
    // Exit code 2 tells a run that was still waiting for a key from one that saved (0) or was
    // cancelled (1).
    EXPECT_EQ(screen.exit_code, 2) << screen.out;
    EXPECT_EQ(screen.out.find("KEYS PASS"), std::string::npos) << screen.out;
    run_forget(screen);
}

}  // namespace
