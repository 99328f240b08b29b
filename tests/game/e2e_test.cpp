// The built game run as a player runs it, headless from session scripts: what it leaves
// in NETHOP.HI and NETHOP.CFG and how it ends. What it shows is compared exactly, picture
// by picture, by the replayed sessions of tests/replay/.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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

    // Writes the files into the emptied folder, then runs one shell line there: standard output
    // lands in r.out, standard error in stderr.txt. The program goes into that line unquoted, so a
    // caller may put another shell command in front of it. Each call wipes the folder, so file()
    // sees only what the latest run left.
    RunResult play(const std::map<std::string, std::string>& files, const std::string& args,
                   const std::string& program = binary())
    {
        // Named after the running test, so tests with different names do not share a folder.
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

    // A file that does not exist reads as "", the same as an empty one; call play() first, since
    // it sets dir_.
    std::string file(const std::string& name) const
    {
        std::ifstream f(dir_ / name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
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
    // With one life the first baby missed ends the game, and the entry goes under the heading for
    // wave 1 and lives 1.
    const RunResult r =
        play({{"NETHOP.CFG", "lives 1\n"}, {"session.txt", session("saves_and_drops.txt")}},
             "--headless --script=session.txt");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "") << "the game prints nothing";
    const std::string hi = file("NETHOP.HI");
    EXPECT_NE(hi.find("[wave 1 lives 1]\n"), std::string::npos) << hi;
    EXPECT_NE(hi.find(" Zoe\n"), std::string::npos) << hi;
}

}  // namespace

namespace {

// nhtest's GAME and HISCORE, run as a user runs them.
class ChecksE2e : public GameE2e {
protected:
    // Goes through play(), so every call starts in an emptied folder that holds just the given
    // files.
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
        // The trailing %c catches anything after "drops": exactly 6 conversions means the line
        // stops there, while one extra character would make it 7.
        ASSERT_EQ(std::sscanf(line.c_str(),
                              "Game %u: %lu steps, wave %d, score %u, %lu bounces, %d drops%c",
                              &number, &steps, &wave, &score, &bounces, &drops, &tail),
                  6)
            << line;
        EXPECT_EQ(number, game);
        EXPECT_EQ(drops, 5) << "five lives";
        // A lower bound only, as babies that were dropped may have bounced too: a score of 10
        // needs at least 30 bounces.
        EXPECT_GE(bounces, 3ul * score) << "every saved baby bounced three times";
        EXPECT_GE(wave, 1);
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "GAME PASS: 3 games from seed 1");
    EXPECT_EQ(nhtest("game 1 3").out, r.out);
    // The first 40 characters lie within the first game's line. Comparing whole outputs would
    // prove nothing, because the closing line names the seed and so differs anyway.
    EXPECT_NE(nhtest("game 2 3").out.substr(0, 40), r.out.substr(0, 40));
    // Only the first line is compared, since the default run plays one game and its later lines
    // differ from those of three.
    EXPECT_EQ(nhtest("game").out.substr(0, r.out.find('\n')), r.out.substr(0, r.out.find('\n')))
        << "seed 1 and one game by default";
    // The largest 32-bit seed is accepted; one more, 4294967296, is among the refused arguments in
    // the next test.
    const RunResult top = nhtest("game 4294967295 1");
    EXPECT_EQ(top.exit_code, 0);
    EXPECT_NE(top.out.find("GAME PASS: 1 games from seed 4294967295\n"), std::string::npos);
}

TEST_F(ChecksE2e, GameRefusesArgumentsThatAreNotNumbersInRange)
{
    // The inner quotes in "' 1'" are for the shell, which passes the leading blank on as part of
    // the argument. The counts 0 and 1001 lie just outside the range whose upper end, 1000, is
    // accepted below.
    for (const char* args :
         {"x", "-1", "+1", "1 0", "1 1001", "4294967296", "1 2x", "' 1'", "1 1 extra"}) {
        const RunResult r = nhtest(std::string("game ") + args);
        EXPECT_EQ(r.exit_code, 1) << args;
        EXPECT_EQ(r.out.rfind("Usage: NETHOP", 0), 0u) << args;
        EXPECT_EQ(r.out.find("GAME PASS"), std::string::npos) << args;
    }
    EXPECT_EQ(nhtest("game 7 1000").exit_code, 0);
}

// The scratch file is a new name of its own: a user's file of the old fixed name, or a
// symlink planted under it, stays as it was.
TEST_F(ChecksE2e, HiscorePassesAndLeavesNoScratchFileOrChangedFiles)
{
    const std::string mine = "[wave 1 lives 5]\n77 2 Mine\n";
    RunResult r = nhtest("hiscore", {{"NETHOP.HI", mine}, {"HISCORE.TMP", "my own notes\n"}});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.rfind("HISCORE PASS: ", 0), 0u) << r.out;
    EXPECT_EQ(file("NETHOP.HI"), mine);
    EXPECT_EQ(file("HISCORE.TMP"), "my own notes\n");
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        names.insert(e.path().filename().string());
    // An exact set, so a leftover under any name fails; stderr.txt comes from the redirection in
    // play().
    EXPECT_EQ(names, (std::set<std::string>{"NETHOP.HI", "HISCORE.TMP", "stderr.txt"}))
        << "no scratch file left";
    // The target lies outside dir_, which play() empties, and is removed first so that a file from
    // an earlier run cannot fail the check. The link therefore dangles, and writing through it
    // would create the target.
    const std::string target = (std::filesystem::current_path() / "hiscore-link-target").string();
    std::filesystem::remove(target);
    // The link has to be made after play() has emptied the folder, so its command rides in front
    // of the program, and the arguments still follow nhtest.
    r = play({}, "--headless hiscore",
             "ln -s '" + target + "' HISCORE.TMP && " + std::string(NHTEST_BINARY));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_FALSE(std::filesystem::exists(target)) << "written through a symlink";
    // Looks at the link itself, so deleting it or replacing it with a plain file would fail here.
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "HISCORE.TMP"));
}

}  // namespace

namespace {

TEST_F(GameE2e, QuitFromTheOptionsShowsTheCreditsAndEndsWithZero)
{
    // The script has no close line: the exit has to come from the keys, the last Esc being the one
    // that leaves the credits.
    const RunResult r =
        play({{"session.txt",
               "@60 key Esc\n@70 key q\n@80 key Enter\n@100 key Esc\n"}},
             "--headless --script=session.txt");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file("stderr.txt"), "") << "the program ended by itself";
}

TEST_F(GameE2e, AGameEndedFromTheOptionsStillAsksForTheName)
{
    // Keeps the session's lines before retrace 1000 and drops the rest, along with lines that do
    // not begin with @ and a number: "@999 ..." stays, "@1000 ..." goes.
    std::istringstream full(session("saves_and_drops.txt"));
    std::string script;
    for (std::string line; std::getline(full, line);) {
        unsigned n = 0;
        if (std::sscanf(line.c_str(), "@%u", &n) == 1 && n < 1000)
            script += line + "\n";
    }
    // Starts at 1000, later than every line kept, so the added steps follow the replayed ones.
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
    // No NETHOP.CFG is given, so the keys w, l and s act on the default settings, and each has its
    // own line checked in the saved file.
    const RunResult r = play(
        {{"session.txt", "@60 key Esc\n@80 key w\n@90 key l\n@100 key s\n"
                         "@120 key Esc\n@130 key Space\n"
                         "@210 close\n"}},
        "--headless --script=session.txt");
    EXPECT_EQ(r.exit_code, 0);
    const std::string cfg = file("NETHOP.CFG");
    EXPECT_NE(cfg.find("sound 0\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("start_wave 2\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("lives 1\n"), std::string::npos) << cfg;
}

}  // namespace
