// The Debian package that `cpack -G DEB` makes of the build (the Delivery.package fixture): its control fields as dpkg-deb
// shows them, the installation it unpacks to, and its program run headless from there.
#include <regex>
#include <sstream>

#include "tests/delivery/delivery_fixture.h"
#include "tests/tools/colorbars_text.h"

namespace {

// The package the Delivery.package fixture made and unpacked into root/.
class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(dir_, missing)) {
            if (entry.path().extension() == ".deb")
                deb_ = entry.path();
        }
        if (!deb_.empty())
            info_ = command_run("dpkg-deb -I " + quoted(deb_.string()) + " 2>&1");
    }

    void SetUp() override
    {
        ASSERT_FALSE(deb_.empty()) << "Delivery.package makes it";
        ASSERT_EQ(info_.code, 0) << info_.out;
    }

    // A control field's value as dpkg-deb -I shows it (one leading blank on each line).
    static std::string field(const std::string& name)
    {
        const std::regex line("\n " + name + ": ([^\n]*)");
        std::smatch m;
        return std::regex_search(info_.out, m, line) ? m[1].str() : "";
    }

    static inline const fs::path dir_ = PACKAGE_DIR;
    static inline fs::path deb_;
    static inline Command info_{-1, ""};
};

TEST_F(DebianPackage, NamesTheGameWithTheProjectsVersionInTheGamesSection)
{
    const std::string arch = command_run("dpkg --print-architecture").out;
    EXPECT_EQ(field("Package"), "nethop");
    EXPECT_EQ(field("Version"), NETHOP_VERSION);
    EXPECT_EQ(field("Architecture") + "\n", arch);
    EXPECT_EQ(field("Section"), "games");
    EXPECT_EQ(deb_.filename().string(), "nethop_" + std::string(NETHOP_VERSION) + "_" +
                                            arch.substr(0, arch.size() - 1) + ".deb");
    EXPECT_NE(field("Maintainer").find('<'), std::string::npos) << field("Maintainer");
}

TEST_F(DebianPackage, DescribesTheGameInASummaryAndALongerText)
{
    EXPECT_EQ(field("Description"), "bounce the babies from a burning building into the ambulance");
    // The long description follows on continuation lines (two leading blanks in -I's view).
    const size_t at = info_.out.find("\n Description: ");
    ASSERT_NE(at, std::string::npos);
    const std::string rest = info_.out.substr(info_.out.find('\n', at + 1));
    EXPECT_EQ(
        rest.rfind(
            "\n  Babies jump one after another from a burning building. Move the two firemen\n"
            "  and their net so that each one bounces three times and lands in the ambulance.\n",
            0),
        0u)
        << rest;
}

TEST_F(DebianPackage, DependsOnTheLibrariesThePackageToolsFoundInTheBinary)
{
    const std::string depends = field("Depends");
    // dpkg-shlibdeps writes each library's package with the lowest version it needs.
    std::vector<std::string> needed = {"libc6 (>= ", "libpng16-16 (>= ", "libstdc++6 (>= "};
    if (NETHOP_WINDOW_BUILT)
        needed.push_back("libsdl2-2.0-0 (>= ");
    for (const std::string& package : needed)
        EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
}

// FFmpeg's libraries are loaded only for a video, out of dpkg-shlibdeps' sight: the package
// names the packages that hold them all the same, so that an installed nethop writes video.
TEST_F(DebianPackage, DependsOnThePackagesOfTheLibrariesItLoadsForVideo)
{
    std::vector<std::string> sonames;
    std::stringstream list(NETHOP_FFMPEG_SONAMES);
    for (std::string soname; std::getline(list, soname, ',');)
        sonames.push_back(soname);
    if (sonames.empty())
        GTEST_SKIP() << "built without video";
    const std::string depends = field("Depends");
    for (const std::string& soname : sonames) {
        SCOPED_TRACE(soname);
        const Command owner = command_run("dpkg-query -S '*/" + soname + "'");
        ASSERT_EQ(owner.code, 0) << owner.out;
        const std::string package = owner.out.substr(0, owner.out.find_first_of(":,"));
        EXPECT_NE(depends.find(package + " (>= "), std::string::npos) << depends;
    }
}

TEST_F(DebianPackage, UnpacksToTheInstallationUnderUsr)
{
    std::set<std::string> expected;
    for (const std::string& file : installation_files())
        expected.insert("usr/" + file);
    EXPECT_EQ(files_under(dir_ / "root"), expected);
}

TEST_F(DebianPackage, ItsProgramRunsHeadlessFromTheUnpackedTree)
{
    const fs::path run = scratch_make("package_run");
    std::ofstream(run / "session.txt") << "@30 key Esc\n";
    const std::string program = quoted((dir_ / "root/usr/bin/nethop").string());
    const Command c = command_run("cd " + quoted(run.string()) + " && " + program +
                                  " --headless --script=session.txt colorbars 2>stderr.txt");
    EXPECT_EQ(c.code, 0) << text_read(run / "stderr.txt");
    EXPECT_EQ(c.out.rfind(COLORBARS_PASS, 0), 0u) << c.out;
    const Command version = command_run(program + " --version");
    EXPECT_EQ(version.code, 0);
    EXPECT_NE(version.out.find(") " + std::string(NETHOP_VERSION) + "\n"), std::string::npos)
        << version.out;
    fs::remove_all(run);
}

}  // namespace
