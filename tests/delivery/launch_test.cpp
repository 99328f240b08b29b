// Started the desktop entry's way, the game keeps its files in the XDG data folder and
// nowhere else; a data folder that cannot be made stops the start with a message and
// exit code 2; the README's screenshots made again by scripts/screenshots.sh are the
// committed ones.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "tests/delivery/delivery_fixture.h"

namespace {

// A game that saves a few babies, turns the sound off on the options screen (which saves
// NETHOP.CFG at once), lets the rest fall and enters the table as "Ann" (NETHOP.HI).
constexpr const char* GAME_SESSION =
    "@30 key Space\n"
    "@228 key 2\n@270 key 3\n@336 key 1\n@384 key 2\n@426 key 3\n@492 key 1\n"
    "@600 key Esc\n@620 key s\n@640 key Esc\n"
    "@3000 text Ann\n"
    "@3010 key Enter\n"
    "@3100 close\n";

// The desktop entry's command line, with the program under test in place of "nethop".
std::string entry_command()
{
    const std::string entry = text_read(fs::path(SOURCE_DIR) / "dist/nethop.desktop");
    const size_t at = entry.find("\nExec=nethop");
    EXPECT_NE(at, std::string::npos) << entry;
    if (at == std::string::npos)
        return "false";
    const size_t args = at + std::strlen("\nExec=nethop");
    return quoted(binary()) + entry.substr(args, entry.find('\n', args) - args);
}

// Every file whose name starts with NETHOP. under root.
std::set<std::string> game_files(const fs::path& root)
{
    std::set<std::string> found;
    for (const std::string& file : files_under(root)) {
        if (fs::path(file).filename().string().rfind("NETHOP.", 0) == 0)
            found.insert(file);
    }
    return found;
}

// XDG_DATA_HOME as the start sees it (nullopt: unset), and the data folder it must use,
// relative to the scratch folder.
struct XdgCase {
    const char* name;
    std::optional<std::string> xdg_data_home;
    const char* folder;
};

class DataFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = scratch_make(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "cwd");
        std::ofstream(dir_ / "session.txt") << GAME_SESSION;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Start as the desktop entry does, in cwd, with HOME in the scratch folder and
    // XDG_DATA_HOME as given; the exit code, and standard error in stderr_.
    int start(const std::optional<std::string>& xdg, const std::string& more = "")
    {
        std::string env = xdg ? "XDG_DATA_HOME=" + quoted(*xdg) + " " : "-u XDG_DATA_HOME ";
        env += "HOME=" + quoted((dir_ / "home").string()) + " ";
        const Command c = command_run(
            "cd " + quoted((dir_ / "cwd").string()) + " && env " + env + entry_command() +
            " --headless --script=" + quoted((dir_ / "session.txt").string()) + more + " 2>" +
            quoted((dir_ / "stderr.txt").string()));
        stderr_ = text_read(dir_ / "stderr.txt");
        fs::remove(dir_ / "stderr.txt");
        return c.code;
    }

    fs::path dir_;
    std::string stderr_;
};

TEST_F(DataFolder, TheDesktopEntrysStartKeepsTheGameFilesInTheXdgDataFolderOnly)
{
    const XdgCase cases[] = {
        {"unset", std::nullopt, "home/.local/share/nethop"},
        {"empty", "", "home/.local/share/nethop"},
        {"relative, so ignored", "cwd/data", "home/.local/share/nethop"},
        {"absolute", (dir_ / "xdg").string(), "xdg/nethop"},
    };
    for (const XdgCase& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(dir_ / "home");
        fs::remove_all(dir_ / "xdg");
        fs::create_directories(dir_ / "home");
        EXPECT_EQ(start(k.xdg_data_home), 0) << stderr_;
        const fs::path folder = dir_ / k.folder;
        ASSERT_TRUE(fs::is_directory(folder));
        // Made private to its user, as the XDG rules ask.
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(game_files(dir_), (std::set<std::string>{std::string(k.folder) + "/NETHOP.CFG",
                                                           std::string(k.folder) + "/NETHOP.HI"}));
        EXPECT_NE(text_read(folder / "NETHOP.HI").find(" Ann"), std::string::npos);
        EXPECT_NE(text_read(folder / "NETHOP.CFG").find("sound"), std::string::npos);
        EXPECT_TRUE(fs::is_empty(dir_ / "cwd"));
    }
}

TEST_F(DataFolder, ASecondStartUsesTheSameFolderAndItsFiles)
{
    ASSERT_EQ(start(std::nullopt), 0) << stderr_;
    const fs::path folder = dir_ / "home/.local/share/nethop";
    const std::string first = text_read(folder / "NETHOP.HI");
    // The same game again ranks against the first one's table: both entries are kept.
    ASSERT_EQ(start(std::nullopt), 0) << stderr_;
    const std::string second = text_read(folder / "NETHOP.HI");
    EXPECT_GT(second.size(), first.size()) << second;
    EXPECT_EQ(game_files(dir_), (std::set<std::string>{"home/.local/share/nethop/NETHOP.CFG",
                                                       "home/.local/share/nethop/NETHOP.HI"}));
}

TEST_F(DataFolder, AFolderThatCannotBeMadeStopsTheStartWithAMessageAndCode2)
{
    std::ofstream(dir_ / "afile") << "in the way\n";
    struct Refusal {
        const char* name;
        std::string xdg;
        std::string more;
        std::string message;
    };
    // clang-format off
    const Refusal cases[] = {
        {"a file on the way", (dir_ / "afile").string(), "",
         "nethop: cannot make the data folder " + (dir_ / "afile/nethop").string() + ": Not a directory\n"},
        {"a file where the folder goes", (dir_ / "x").string(), " --data-dir=" + quoted((dir_ / "afile").string()),
         "nethop: cannot enter the data folder " + (dir_ / "afile").string() + ": Not a directory\n"},
    };
    // clang-format on
    for (const Refusal& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(start(k.xdg, k.more), 2);
        EXPECT_EQ(stderr_, k.message);
        EXPECT_TRUE(game_files(dir_).empty());
    }
}

TEST_F(DataFolder, ANamedFolderIsMadeAndRelativeOptionFilesStillNameTheCallers)
{
    // The script is named relative to where nethop was started, the folder too.
    fs::copy_file(dir_ / "session.txt", dir_ / "cwd/game.txt");
    std::ofstream(dir_ / "cwd/shot.txt") << "@60 shot title.png\n@61 close\n";
    const Command c =
        command_run("cd " + quoted((dir_ / "cwd").string()) + " && " + quoted(binary()) +
                    " --data-dir=saves/nethop --headless --script=game.txt --wav=game.wav"
                    " 2>/dev/null");
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(game_files(dir_),
              (std::set<std::string>{"cwd/saves/nethop/NETHOP.CFG", "cwd/saves/nethop/NETHOP.HI"}));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "cwd/game.wav"));
    const Command shot =
        command_run("cd " + quoted((dir_ / "cwd").string()) + " && " + quoted(binary()) +
                    " --data-dir=saves/nethop --headless --script=shot.txt 2>/dev/null");
    EXPECT_EQ(shot.code, 0);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "cwd/saves/nethop/title.png"));
}

TEST(Screenshots, MadeAgainByTheScriptTheyAreTheCommittedOnes)
{
    const fs::path out = scratch_make("screenshots");
    const Command c = command_run("NETHOP=" + quoted(binary()) + " " +
                                  quoted(std::string(SOURCE_DIR) + "/scripts/screenshots.sh") +
                                  " " + quoted(out.string()) + " 2>&1");
    ASSERT_EQ(c.code, 0) << c.out;
    const std::set<std::string> committed = screenshots_committed();
    EXPECT_EQ(files_under(out), committed);
    EXPECT_FALSE(committed.empty());
    for (const std::string& shot : committed) {
        SCOPED_TRACE(shot);
        const Picture made = png_read((out / shot).string());
        const Picture kept = png_read(std::string(SOURCE_DIR) + "/docs/screenshots/" + shot);
        ASSERT_GT(kept.width, 0);
        EXPECT_EQ(pictures_differ(made, kept), 0);
    }
    fs::remove_all(out);
}

}  // namespace
