// The built game run as a player runs it, headless from session scripts: what it leaves
// in NETHOP.HI, what the screenshots show, how it ends.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_nethop.h"

namespace {

// A run in a fresh folder under the build tree holding the given files; removed by the
// fixture, also when a check fails.
class GameE2e : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove_all(dir_); }

    RunResult play(const std::map<std::string, std::string>& files, const std::string& args,
                   const std::string& program = binary())
    {
        dir_ =
            std::filesystem::current_path() /
            ("e2e_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        for (const auto& [name, text] : files)
            std::ofstream(dir_ / name) << text;
        RunResult r{-1, "", dir_.string()};
        r.exit_code = shell_line_run(
            "cd '" + dir_.string() + "' && " + program + " " + args + " 2>stderr.txt", &r.out);
        return r;
    }

    std::string file(const std::string& name) const
    {
        std::ifstream f(dir_ / name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    Picture shot(const std::string& name) const { return png_read((dir_ / name).string()); }

    // Pixels of the w x h box at (x, y) that differ between two pictures.
    static int differing(const Picture& a, const Picture& b, int x, int y, int w, int h)
    {
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                for (int c = 0; c < 3; ++c)
                    if (a.rgb[(j * a.width + i) * 3 + c] != b.rgb[(j * b.width + i) * 3 + c]) {
                        ++n;
                        break;
                    }
        return n;
    }

    // Pixels of the box that are not black (the sky of the play screen).
    static int coloured(const Picture& p, int x, int y, int w, int h)
    {
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) {
                const uint8_t* c = &p.rgb[(j * p.width + i) * 3];
                n += c[0] || c[1] || c[2];
            }
        return n;
    }

    static std::string session(const char* name)
    {
        std::ifstream f(std::string(GAME_SESSIONS) + "/" + name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::filesystem::path dir_;
};

TEST_F(GameE2e, APlayerSavesBabiesMissesOneAndEntersTheirName)
{
    const RunResult r =
        play({{"NETHOP.CFG", "lives 1\n"}, {"session.txt", session("saves_and_drops.txt")}},
             "--headless --script=session.txt");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "") << "the game prints nothing";
    // The fallen baby lies under the net of place 3, at (242, 181), during the drop only.
    const Picture before = shot("before_drop.png");
    const Picture drop = shot("drop.png");
    ASSERT_EQ(drop.width, 320);
    ASSERT_EQ(before.width, 320);
    EXPECT_GT(coloured(drop, 242, 185, 16, 12), 20);
    EXPECT_EQ(coloured(before, 242, 185, 16, 12), 0);
    const std::string hi = file("NETHOP.HI");
    EXPECT_NE(hi.find("[wave 1 lives 1]\n"), std::string::npos) << hi;
    EXPECT_NE(hi.find(" Zoe\n"), std::string::npos) << hi;
    // The name screen and then the table differ where the name line is.
    EXPECT_GT(differing(shot("name.png"), shot("table.png"), 0, 40, 320, 60), 100);
}

TEST_F(GameE2e, TheAttractDemoShowsTheTitleThenEachTableWithEntries)
{
    std::string script;
    for (int n : {590, 610, 1080, 1100, 1570, 1590}) {
        char line[40];
        std::snprintf(line, sizeof line, "@%d shot at%d.png\n", n, n);
        script += line;
    }
    script += "@1600 close\n";
    const RunResult r =
        play({{"NETHOP.HI", "[wave 1 lives 5]\n120 4 ANN\n[wave 3 lives 1]\n5 3 BOB\n"},
              {"session.txt", script}},
             "--headless --script=session.txt");
    EXPECT_EQ(r.exit_code, 0);
    // The title lettering (magenta, near the top) is there only at 590 and 1590; the
    // two tables' headings differ from each other.
    const auto lettering = [&](int n) {
        return coloured(shot("at" + std::to_string(n) + ".png"), 120, 16, 80, 24);
    };
    EXPECT_GT(lettering(590), 200);
    EXPECT_GT(lettering(1590), 200);
    const Picture t1 = shot("at610.png");
    const Picture t15 = shot("at1100.png");
    EXPECT_GT(differing(t1, shot("at590.png"), 120, 16, 80, 24), 100)
        << "table 1 replaced the title";
    EXPECT_EQ(differing(t1, shot("at1080.png"), 60, 24, 200, 16), 0) << "table 1 for 480 ticks";
    EXPECT_GT(differing(t1, t15, 60, 24, 200, 16), 20) << "then table 15's heading";
    EXPECT_GT(differing(t15, shot("at1570.png"), 60, 24, 200, 16), 20);
}

TEST_F(GameE2e, AGamepadStartsAGameAndMovesTheFiremen)
{
    const std::string script = "@0 stick 0 0\n"
                               "@40 stick 0 0 1\n"
                               "@44 stick 0 0\n"
                               "@60 shot start.png\n"
                               "@70 stick 100 0\n"
                               "@90 shot right.png\n"
                               "@100 stick 0 0\n"
                               "@110 stick -100 0\n"
                               "@120 stick 0 0\n"
                               "@130 stick -100 0\n"
                               "@150 shot left.png\n"
                               "@160 close\n";
    const RunResult r = play({{"NETHOP.CFG", "x 3 38 74\ny 2 36 71\n"}, {"session.txt", script}},
                             "--headless --script=session.txt");
    EXPECT_EQ(r.exit_code, 0);
    // The stick is plugged in when the game starts up, so it is taken into use.
    // The status line appears when the game starts; the firemen stand at x 30, 120, 210.
    const Picture start = shot("start.png");
    const Picture right = shot("right.png");
    const Picture left = shot("left.png");
    ASSERT_EQ(start.width, 320);
    EXPECT_GT(coloured(start, 152, 0, 168, 8), 50) << "the game's status line";
    const auto net_at = [&](const Picture& p, int place) {
        // The left fireman's legs: below every baby's cell.
        return coloured(p, 30 + 90 * (place - 1), 190, 16, 7) > 10;
    };
    int from = 0;
    for (int p = 1; p <= 3; ++p)
        if (net_at(start, p))
            from = p;
    ASSERT_NE(from, 0);
    const int after_right = from < 3 ? from + 1 : 3;
    EXPECT_TRUE(net_at(right, after_right));
    const int after_left = after_right > 2 ? after_right - 2 : 1;
    EXPECT_TRUE(net_at(left, after_left)) << "two pushes left, each re-armed at the centre";
}

}  // namespace

namespace {

// nhtest's GAME and HISCORE, run as a user runs them.
class ChecksE2e : public GameE2e {
protected:
    RunResult nhtest(const std::string& args, const std::map<std::string, std::string>& files = {})
    {
        return play(files, std::string("--headless ") + args, NHTEST_BINARY);
    }
};

TEST_F(ChecksE2e, GamePlaysTheAskedGamesFromTheSeedTheSameWayEachTime)
{
    const RunResult r = nhtest("game 1 3");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::istringstream lines(r.out);
    std::string line;
    for (unsigned game = 1; game <= 3; ++game) {
        ASSERT_TRUE(std::getline(lines, line));
        unsigned number = 0, score = 0;
        unsigned long steps = 0, bounces = 0;
        int wave = 0, drops = 0;
        char tail = 0;
        ASSERT_EQ(std::sscanf(line.c_str(),
                              "Game %u: %lu steps, wave %d, score %u, %lu bounces, %d drops%c",
                              &number, &steps, &wave, &score, &bounces, &drops, &tail),
                  6)
            << line;
        EXPECT_EQ(number, game);
        EXPECT_EQ(drops, 5) << "five lives";
        EXPECT_GE(bounces, 3ul * score) << "every saved baby bounced three times";
        EXPECT_GE(wave, 1);
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "GAME PASS: 3 games from seed 1");
    EXPECT_EQ(nhtest("game 1 3").out, r.out);
    EXPECT_NE(nhtest("game 2 3").out.substr(0, 40), r.out.substr(0, 40));
    EXPECT_EQ(nhtest("game").out.substr(0, r.out.find('\n')), r.out.substr(0, r.out.find('\n')))
        << "seed 1 and one game by default";
    const RunResult top = nhtest("game 4294967295 1");
    EXPECT_EQ(top.exit_code, 0);
    EXPECT_NE(top.out.find("GAME PASS: 1 games from seed 4294967295\n"), std::string::npos);
}

TEST_F(ChecksE2e, GameRefusesArgumentsThatAreNotNumbersInRange)
{
    for (const char* args : {"x", "-1", "+1", "1 0", "1 1001", "4294967296", "1 2x", "' 1'"}) {
        const RunResult r = nhtest(std::string("game ") + args);
        EXPECT_EQ(r.exit_code, 1) << args;
        EXPECT_EQ(r.out.rfind("Usage: NETHOP", 0), 0u) << args;
        EXPECT_EQ(r.out.find("GAME PASS"), std::string::npos) << args;
    }
    EXPECT_EQ(nhtest("game 7 1000").exit_code, 0);
}

TEST_F(ChecksE2e, HiscorePassesAndLeavesNoScratchFileOrChangedHighScores)
{
    const std::string mine = "[wave 1 lives 5]\n77 2 Mine\n";
    const RunResult r = nhtest("hiscore", {{"NETHOP.HI", mine}});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.rfind("HISCORE PASS: ", 0), 0u) << r.out;
    EXPECT_EQ(file("NETHOP.HI"), mine);
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_))
        ++files;
    EXPECT_EQ(files, 2) << "NETHOP.HI and the captured stderr only";
}

}  // namespace

namespace {

TEST_F(GameE2e, QuitFromTheOptionsShowsTheCreditsAndEndsWithZero)
{
    const RunResult r =
        play({{"session.txt",
               "@60 key Esc\n@70 key q\n@80 key Enter\n@90 shot credits.png\n@100 key Esc\n"}},
             "--headless --script=session.txt");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file("stderr.txt"), "") << "the program ended by itself";
    const Picture credits = shot("credits.png");
    EXPECT_EQ(credits.width, 320) << "40-column text";
    EXPECT_EQ(credits.height, 200);
}

TEST_F(GameE2e, AGameEndedFromTheOptionsStillAsksForTheName)
{
    std::istringstream full(session("saves_and_drops.txt"));
    std::string script;
    for (std::string line; std::getline(full, line);) {
        unsigned n = 0;
        if (std::sscanf(line.c_str(), "@%u", &n) == 1 && n < 1000)
            script += line + "\n";
    }
    script += "@1000 key Esc\n@1010 key e\n@1030 text Eve\n@1040 key Enter\n@1100 close\n";
    const RunResult r = play({{"NETHOP.CFG", "lives 1\n"}, {"session.txt", script}},
                             "--headless --script=session.txt");
    EXPECT_EQ(r.exit_code, 0);
    const std::string hi = file("NETHOP.HI");
    EXPECT_NE(hi.find("[wave 1 lives 1]\n"), std::string::npos) << hi;
    EXPECT_NE(hi.find(" Eve\n"), std::string::npos) << hi;
}

}  // namespace

namespace {

TEST_F(GameE2e, TheOptionsScreenChangesAndSavesTheSettings)
{
    const RunResult r = play(
        {{"session.txt", "@60 key Esc\n@70 shot options.png\n@80 key w\n@90 key l\n@100 key s\n"
                         "@110 shot changed.png\n@120 key Esc\n@130 key Space\n@200 shot game.png\n"
                         "@210 close\n"}},
        "--headless --script=session.txt");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(shot("options.png").width, 640) << "80-column text";
    EXPECT_GT(differing(shot("options.png"), shot("changed.png"), 0, 15 * 8, 640, 3 * 8), 50)
        << "the sound, wave and lives rows changed";
    const std::string cfg = file("NETHOP.CFG");
    EXPECT_NE(cfg.find("sound 0\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("start_wave 2\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("lives 1\n"), std::string::npos) << cfg;
    // The next game starts at wave 2 with one life icon.
    const Picture game = shot("game.png");
    ASSERT_EQ(game.width, 320);
    EXPECT_GT(coloured(game, 30, 0, 16, 16), 20);
    EXPECT_EQ(coloured(game, 48, 0, 16, 16), 0);
}

}  // namespace
