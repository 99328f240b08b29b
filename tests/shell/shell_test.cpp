// The entry and command dispatch: the usage text, the build and load lines and the exit
// codes of the built program, and the arguments of SPRITES and SCENE.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "shell/shell.h"

namespace {

// The code is -1 when the shell could not be started or the run did not exit normally, a value no
// expected exit code matches.
struct Result {
    int code;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file, so callers
// that must tell them apart check the content.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A temporary file of this test's own: ctest runs tests side by side.
std::string temp_path(const std::string& name)
{
    // Works only while a test is running, since there is no current test info outside one. The
    // name is built from suite, test and name, as in
    // "Nethop.HelpPrintsTheUsageThenTheBuildAndLoadLinesAndExits1.err".
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + test->test_suite_name() + "." + test->name() + "." + name;
}

// Run the built nethop with these arguments, as a shell would.
Result nethop(const std::string& args)
{
    const std::string err_path = temp_path("err");
    // The shell parses the whole command, so args is split at spaces and its quotes are removed
    // before the program sees it. Standard error goes to a file because popen's pipe carries only
    // standard output.
    const std::string command = std::string(NETHOP_BINARY) + " " + args + " 2>" + err_path;
    FILE* pipe = popen(command.c_str(), "r");
    Result r{-1, "", ""};
    if (!pipe)
        return r;
    char buffer[4096];
    size_t n;
    // Reading to end of file before pclose keeps the child from blocking on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.out.append(buffer, n);
    const int status = pclose(pipe);
    // pclose waits for the child and returns a wait status, not an exit code. Only after it
    // returns is the error file complete enough to read.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read_file(err_path);
    std::remove(err_path.c_str());
    return r;
}

// Splits at newlines without keeping them. "a\nb\n" and "a\nb" both give two elements, so a check
// for the final newline has to look at the raw text.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line))
        out.push_back(line);
    return out;
}

// The checks below address the build line as index 9 and the load line as index 10, so adding or
// removing a line here means changing those numbers too.
const std::vector<std::string> USAGE = {
    "Usage: NETHOP            the game",
    "       NETHOP [KEYS | CALIBRATE | STICK | COLORBARS | BOUNCE | SPRITES [C] |",
    "               SCENE [TITLE] [ORIG] | BLITTEST | BENCH | JRBOUNCE]",
    "       (NHTEST adds SOUNDS, HISCORE and GAME [seed [passes]]; its KEYS is a",
    "       self-test)",
    "SCENE keys: T title/play, O original colors, S save a dump, Esc quit.",
    "KEYS and CALIBRATE write NETHOP.CFG; in the game Esc opens the options.",
    "BOUNCE and SPRITES use the single video buffer with a RAM back buffer",
    "(any 640 KB PCjr); JRBOUNCE is the jrConfig /V64 double-buffer fallback.",
};

// The day has no leading zero or padding: "Mar 7 2031 09:05:00" fits after the prefix, "Mar 07
// 2031 09:05:00" does not.
const std::regex
    BUILD_LINE("Build: [A-Z][a-z][a-z] [1-9][0-9]? [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}");
// The one capture group is the note between the colon and the final period, which differs by
// machine.
const std::regex LOAD_LINE("Loaded at code segment [0-9A-F]{4}, data segment [0-9A-F]{4}: (.*)\\.");

// The nine usage lines, the build line and the load line, and nothing else.
void expect_usage_build_load(const Result& r, const char* note)
{
    const std::vector<std::string> got = lines(r.out);
    // Fatal, because the fixed indices below need all 11 lines. It leaves only this helper, and
    // the calling test goes on.
    ASSERT_EQ(got.size(), USAGE.size() + 2) << r.out;
    for (size_t i = 0; i < USAGE.size(); i++)
        EXPECT_EQ(got[i], USAGE[i]) << "usage line " << i + 1;
    EXPECT_TRUE(std::regex_match(got[9], BUILD_LINE)) << got[9];
    std::smatch m;
    // The match results point into got[10], so that string must outlive m.
    ASSERT_TRUE(std::regex_match(got[10], m, LOAD_LINE)) << got[10];
    EXPECT_EQ(m[1].str(), note);
    EXPECT_EQ(r.out.back(), '\n');
}

TEST(Nethop, HelpPrintsTheUsageThenTheBuildAndLoadLinesAndExits1)
{
    const Result r = nethop("--headless help");
    EXPECT_EQ(r.code, 1);
    expect_usage_build_load(r, "above 128KB");
    // Segment 2011 hex starts at byte 20110 hex, or 131344, which is 272 bytes past 128 KB
    // (131072), hence "above".
    EXPECT_NE(r.out.find("Loaded at code segment 2011, data segment 2611: above 128KB.\n"),
              std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST(Nethop, OnA128kPcjrTheLoadLineSaysBelow128kb)
{
    const Result r = nethop("--headless --machine=pcjr128 help");
    EXPECT_EQ(r.code, 1);
    expect_usage_build_load(r, "below 128KB, slowed down by video (spec 6)");
}

TEST(Nethop, AWordNotInTheTablePrintsTheUsageWhateverItsCaseOrArguments)
{
    // The shell turns ""x into x. The word keysx begins with a listed word, so a lookup that
    // matched only a prefix would fail here.
    for (const char* args : {"HELP", "Help", "player", "PLAYER x y", "\"\"x", "keysx"}) {
        const Result r = nethop(std::string("--headless ") + args);
        EXPECT_EQ(r.code, 1) << args;
        expect_usage_build_load(r, "above 128KB");
    }
}

TEST(Nethop, TheBuildLineIsTheSameOnEveryRunOfOneBuild)
{
    // at() throws on short output, which fails the test instead of reading past the end. The two
    // runs differ in machine and word, so neither may affect the stamp.
    const std::string a = lines(nethop("--headless help").out).at(9);
    const std::string b = lines(nethop("--headless --machine=pc x").out).at(9);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, std::string("Build: ") + shell_build_stamp());
}

TEST(Nethop, EveryMachineProfileBootsAndRunsTheEntry)
{
    for (int i = 0; i < machine_profile_count(); i++) {
        const std::string name = machine_profile_name_at(i);
        const Result r = nethop("--headless --machine=" + name + " help");
        EXPECT_EQ(r.code, 1) << name;
        // Only the line count is checked, since the load line's note depends on the profile.
        EXPECT_EQ(lines(r.out).size(), 11u) << name;
    }
}

TEST(Nethop, AnUnknownMachineOrHostOptionIsRefusedWith2)
{
    Result r = nethop("--headless --machine=vic20 help");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("nethop: unknown machine vic20"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pcjr128"), std::string::npos);
    r = nethop("--headless --fast help");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("nethop: unknown host option --fast"), std::string::npos) << r.err;
    r = nethop("--headless --until=0 help");
    EXPECT_EQ(r.code, 2);
    r = nethop("--headless --script=/nonexistent/script help");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("nethop: /nonexistent/script"), std::string::npos) << r.err;
}

TEST(Nethop, OptionsAfterTheCommandWordBelongToTheProgram)
{
    // The same option placed before the word gives the "below 128KB" note; here the note must stay
    // that of the default machine.
    const Result r = nethop("--headless help --machine=pcjr128");
    EXPECT_EQ(r.code, 1);
    expect_usage_build_load(r, "above 128KB");
}

TEST(Nethop, ARunWithAScriptAndAWavIsTheSameEveryTime)
{
    const std::string script = temp_path("script");
    const std::string wav = temp_path("wav");
    {
        // The unnamed stream is destroyed at the end of this statement, so the script is flushed
        // and closed before the program opens it.
        std::ofstream(script) << "clock 08:30:00\n@1 key Esc\n@2 close\n";
    }
    const std::string args = "--headless --script=" + script + " --wav=" + wav + " help";
    const Result a = nethop(args);
    // Read before the second run, which writes to the same path.
    const std::string wav_a = read_file(wav);
    const Result b = nethop(args);
    const std::string wav_b = read_file(wav);
    EXPECT_EQ(a.code, 1);
    EXPECT_EQ(a.out, b.out);
    // Without this, two missing WAV files would both read as empty and compare equal.
    EXPECT_EQ(wav_a.substr(0, 4), "RIFF");
    EXPECT_EQ(wav_a, wav_b);
    std::remove(wav.c_str());
    std::remove(script.c_str());
}

struct FlagCase {
    std::vector<std::string> args;  // after the program name
    int sprites_c, scene_title, scene_orig;
};

class Flags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(Flags, TheArgumentsAfterTheWordSetTheFlags)
{
    std::vector<std::string> args = GetParam().args;
    args.insert(args.begin(), "NETHOP");
    std::vector<char*> argv;
    // The pointers refer to the strings' own buffers, so args must not change from here on. The
    // program name is inserted earlier for that reason.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The count comes from args, not argv, so it leaves out the terminating null pointer.
    const ShellFlags f = shell_flags(int(args.size()), argv.data());
    EXPECT_EQ(f.sprites_c, GetParam().sprites_c);
    EXPECT_EQ(f.scene_title, GetParam().scene_title);
    EXPECT_EQ(f.scene_orig, GetParam().scene_orig);
}

// SPRITES looks only at the argument right after the word, so "X C" leaves the flag at 0. SCENE
// accepts its words at any position, in any order and repeated, and skips unknown ones: "x Orig"
// still sets scene_orig. Words match whole and in any case, so TITLES sets nothing.
INSTANTIATE_TEST_SUITE_P(SpritesAndScene, Flags,
                         ::testing::Values(FlagCase{{"SPRITES", "C"}, 1, 0, 0},
                                           FlagCase{{"sprites", "c"}, 1, 0, 0},
                                           FlagCase{{"SPRITES"}, 0, 0, 0},
                                           FlagCase{{"SPRITES", "X"}, 0, 0, 0},
                                           FlagCase{{"SPRITES", "C", "X"}, 1, 0, 0},
                                           FlagCase{{"SPRITES", "X", "C"}, 0, 0, 0},
                                           FlagCase{{"SCENE", "ORIG", "TITLE"}, 0, 1, 1},
                                           FlagCase{{"SCENE", "FOO"}, 0, 0, 0},
                                           FlagCase{{"SCENE", "TITLE", "TITLE"}, 0, 1, 0},
                                           FlagCase{{"scene", "x", "Orig"}, 0, 0, 1},
                                           FlagCase{{"SCENE", "TITLES"}, 0, 0, 0}));

TEST(Shell, TheCriticalErrorHandlerIsInstalledFirstAndFailsEveryCall)
{
    ASSERT_TRUE(machine_boot("pcjr"));
    // Writable arrays, because argv takes char* and a string literal is const.
    char name[] = "NETHOP";
    char word[] = "nothing";
    char* argv[] = {name, word, nullptr};
    // Runs the entry inside this process, so the handler it installs can be examined afterwards.
    // The word is not a command, so the run ends with the usage exit code 1.
    EXPECT_EQ(machine_run(shell_main, 2, argv), 1);
    ASSERT_NE(machine_critical_handler(), nullptr);
    EXPECT_EQ(machine_critical_error(0x0000, 2), 3);  // drive not ready: fail
    EXPECT_EQ(machine_critical_error(0x0100, 0), 3);  // write-protected: fail
    console_take();
}

TEST(Shell, TheNhtestWordsAreNotCommandsOfNethop)
{
    // Upper and lower case are both tried, and the empty string must find nothing either.
    for (const char* word : {"sounds", "hiscore", "game", "nhtest", "SOUNDS", ""})
        EXPECT_EQ(shell_command_find(word), nullptr) << word;
}

}  // namespace
