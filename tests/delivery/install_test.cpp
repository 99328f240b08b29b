// `cmake --install` into a scratch prefix (the Delivery.install fixture), and what the installed tree holds: a program that
// answers --version and --help as GNU programs do, a valid desktop entry, sharp icons of the
// baby at every size, a manual page that renders cleanly, and the README with its pictures.
#include <regex>

#include "tests/delivery/delivery_fixture.h"

namespace {

// The installation the Delivery.install fixture made.
class InstallTree : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::is_directory(prefix_)) << "Delivery.install makes it"; }

    const fs::path prefix_ = INSTALL_DIR;
};

TEST_F(InstallTree, HoldsTheProgramItsEntryIconsManualAndDocumentsAndNothingElse)
{
    EXPECT_EQ(files_under(prefix_), installation_files());
    const fs::perms perms = fs::status(prefix_ / "bin/nethop").permissions();
    EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);
    // nhtest is installed only when the build asks for it.
    EXPECT_FALSE(fs::exists(prefix_ / "bin/nhtest"));
}

TEST_F(InstallTree, TheInstalledProgramPrintsItsVersionLineAndReplayRulesAndExits0)
{
    const Command c = command_run(quoted((prefix_ / "bin/nethop").string()) + " --version");
    EXPECT_EQ(c.code, 0);
    // Name, build date, then the version after the last blank, where GNU tools look for it;
    // then the rules its replays are made under.
    const std::regex line(
        R"(nethop \(built [A-Z][a-z]{2} \d{1,2} \d{4} \d\d:\d\d:\d\d\) )" +
        std::regex_replace(std::string(NETHOP_VERSION), std::regex(R"(\.)"), R"(\.)") +
        "\nreplay rules [1-9][0-9]*\n");
    EXPECT_TRUE(std::regex_match(c.out, line)) << c.out;
}

// The host's informational options and its refusals: exit code, standard output, and the
// start of standard error.
struct CliCase {
    const char* args;
    int code;
    const char* out_has;    // "" when standard output must be empty
    const char* err_start;  // "" when standard error must be empty
};

constexpr CliCase CLI_CASES[] = {
    {"--help", 0, "Usage: nethop [HOST OPTION]... [COMMAND [ARGUMENT]...]\n", ""},
    {"--headless --help", 0, "  --data-dir[=DIR]", ""},
    {"--help --bogus", 0, "NETHOP.CFG", ""},
    {"--version --help", 0, "nethop (built ", ""},
    {"--bogus", 2, "", "nethop: unknown host option --bogus\n"},
    {"--bogus --help", 2, "", "nethop: unknown host option --bogus\n"},
    {"--data-dir= --version", 2, "", "nethop: empty value in --data-dir=\n"},
    {"--scale=integer --help", 0, "  --scale=HOW", ""},
    {"--scale=blurry", 2, "", "nethop: --scale needs sharp, integer or stretch, not \"blurry\"\n"},
    {"--scale", 2, "", "nethop: --scale needs a value: --scale=...\n"},
};

TEST_F(InstallTree, HelpAndVersionExit0AndAnUnknownOptionStillExits2)
{
    const fs::path err = scratch_make("cli") / "stderr.txt";
    for (const CliCase& k : CLI_CASES) {
        SCOPED_TRACE(k.args);
        const Command c = command_run(quoted((prefix_ / "bin/nethop").string()) + " " + k.args +
                                      " 2>" + quoted(err.string()));
        const std::string error = text_read(err);
        fs::remove(err);
        EXPECT_EQ(c.code, k.code);
        if (k.out_has[0] == '\0')
            EXPECT_EQ(c.out, "");
        else
            EXPECT_NE(c.out.find(k.out_has), std::string::npos) << c.out;
        if (k.err_start[0] == '\0')
            EXPECT_EQ(error, "");
        else
            EXPECT_EQ(error.rfind(k.err_start, 0), 0u) << error;
    }
    fs::remove_all(err.parent_path());
}

TEST_F(InstallTree, HelpNamesEveryCommandAndWhereTheFilesGo)
{
    const Command c = command_run(quoted((prefix_ / "bin/nethop").string()) + " --help");
    for (const char* word : {"play", "keys", "calibrate", "stick", "colorbars", "bounce", "sprites",
                             "jrbounce", "scene", "blittest", "bench", "NETHOP.CFG", "NETHOP.HI",
                             "$XDG_DATA_HOME/nethop", "~/.local/share/nethop", "--headless"})
        EXPECT_NE(c.out.find(word), std::string::npos) << word;
    for (size_t start = 0, end; (end = c.out.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 79u) << c.out.substr(start, end - start);
}

TEST_F(InstallTree, TheDesktopEntryIsValidAndStartsTheGameInItsDataFolder)
{
    const fs::path entry = prefix_ / "share/applications/nethop.desktop";
    const Command c = command_run("desktop-file-validate " + quoted(entry.string()) + " 2>&1");
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.out, "");
    const std::string text = text_read(entry);
    EXPECT_NE(text.find("\nExec=nethop --data-dir\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=nethop\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCategories=Game;ArcadeGame;\n"), std::string::npos) << text;
}

// The baby, as its art has it: 65 white pixels and 16 light magenta ones (the nappy).
constexpr uint8_t BLACK[3] = {0x00, 0x00, 0x00};
constexpr uint8_t WHITE[3] = {0xFF, 0xFF, 0xFF};
constexpr uint8_t MAGENTA[3] = {0xFF, 0x55, 0xFF};

bool colour_is(const uint8_t* p, const uint8_t* colour)
{
    return p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2];
}

TEST_F(InstallTree, TheIconsAreTheBabyAtEverySizeWithWholeSquarePixels)
{
    std::vector<uint8_t> first_art;
    for (const int size : ICON_SIZES) {
        SCOPED_TRACE(size);
        const std::string n = std::to_string(size);
        const Picture icon = png_read(
            (prefix_ / ("share/icons/hicolor/" + n + "x" + n + "/apps/nethop.png")).string());
        ASSERT_EQ(icon.width, size);
        ASSERT_EQ(icon.height, size);
        // Scaled by whole pixels: every square of scale x scale is one colour.
        const int scale = size / 16;
        std::vector<uint8_t> art;
        long unsharp = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const uint8_t* p = &icon.rgb[(y * size + x) * 3];
                const uint8_t* corner =
                    &icon.rgb[((y / scale * scale) * size + x / scale * scale) * 3];
                unsharp += p[0] != corner[0] || p[1] != corner[1] || p[2] != corner[2];
            }
        EXPECT_EQ(unsharp, 0);
        int white = 0, magenta = 0, other = 0, top = 16, bottom = -1, left = 16, right = -1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t* p = &icon.rgb[(y * scale * size + x * scale) * 3];
                art.insert(art.end(), p, p + 3);
                white += colour_is(p, WHITE);
                magenta += colour_is(p, MAGENTA);
                other += !colour_is(p, WHITE) && !colour_is(p, MAGENTA) && !colour_is(p, BLACK);
                if (!colour_is(p, BLACK)) {
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    left = std::min(left, x), right = std::max(right, x);
                }
            }
        EXPECT_EQ(white, 65);
        EXPECT_EQ(magenta, 16);
        EXPECT_EQ(other, 0);
        // In the middle of the icon, within a pixel of the art.
        EXPECT_LE(std::abs(top - (15 - bottom)), 1);
        EXPECT_LE(std::abs(left - (15 - right)), 1);
        if (first_art.empty())
            first_art = art;
        EXPECT_EQ(art, first_art) << "every size shows the same picture";
    }
}

TEST_F(InstallTree, TheManualPageRendersWithoutWarnings)
{
    const std::string page = quoted((prefix_ / "share/man/man6/nethop.6.gz").string());
    // A locale every Debian has, and man-db without its seccomp sandbox, which some
    // containers refuse: only the page's own warnings may show.
    const std::string man = "LC_ALL=C.UTF-8 MAN_DISABLE_SECCOMP=1 man ";
    const Command warnings = command_run(man + "--warnings -l " + page + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings.code, 0);
    EXPECT_EQ(warnings.out, "");
    const Command shown = command_run("MANWIDTH=80 " + man + "-l " + page + " 2>/dev/null");
    for (const std::string& text :
         {std::string("NETHOP(6)"), "Nethop " + std::string(NETHOP_VERSION),
          std::string("--data-dir[=DIR]"), std::string("NETHOP.CFG"), std::string("EXIT STATUS")})
        EXPECT_NE(shown.out.find(text), std::string::npos) << text;
}

TEST_F(InstallTree, EveryPictureTheInstalledReadmeShowsIsInstalledBesideIt)
{
    const fs::path docs = prefix_ / "share/doc/nethop";
    const std::string readme = text_read(docs / "README.md");
    const std::regex image(R"(!\[[^\]]*\]\(([^)]+)\))");
    int shown = 0;
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), image);
         it != std::sregex_iterator(); ++it) {
        ++shown;
        EXPECT_TRUE(fs::is_regular_file(docs / (*it)[1].str())) << (*it)[1].str();
    }
    EXPECT_EQ(shown, static_cast<int>(screenshots_committed().size()));
    EXPECT_NE(text_read(docs / "copyright").find("Permission is hereby granted"),
              std::string::npos);
}

}  // namespace
