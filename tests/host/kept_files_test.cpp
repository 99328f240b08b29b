// A kept replay's own lines: its first line names its entry whatever the name holds, its
// names are DOS 8.3 names, and the files it started with come back byte for byte.
#include "platform/host/kept.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tests/support/scratch.h"

namespace {

std::string bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(KeptReplay, TheFirstLineNamesItsEntryWhateverTheNameHolds)
{
    for (const char* name : {"Ann", "", "a \"quoted\" one", "ends in a quote\"", "\"", "; score 9",
                             "ABCDEFGHIJKLMNOPQRST", "back\\slash"}) {
        SCOPED_TRACE(name);
        const KeptEntry entry{3, 1, ReplayScore{65535, 999, name}};
        const std::string line = kept_header(entry);
        EXPECT_EQ(line.back(), '\n');
        KeptEntry read;
        ASSERT_TRUE(kept_header_read(line + "clock 00:00:00\n", &read)) << line;
        EXPECT_EQ(read, entry);
    }
    KeptEntry read;
    for (const char* other : {"", "clock 00:00:00\n", "# nethop replay, saved ...\n",
                              "# nethop high score: start wave 1, lives 5; score 15\n",
                              "# nethop high score: start wave 1, lives 5; score 15, wave 2, "
                              "name \"Ann\n"})
        EXPECT_FALSE(kept_header_read(other, &read)) << other;
}

TEST(KeptReplay, NamesAreDosNamesByTableAndPlace)
{
    EXPECT_EQ(kept_name(1, 1), "HI01-01.RPL");
    EXPECT_EQ(kept_name(15, 10), "HI15-10.RPL");
    const struct {
        int table, wave, lives;
    } tables[] = {{1, 1, 5}, {5, 1, 1}, {6, 2, 5}, {10, 2, 1}, {11, 3, 5}, {15, 3, 1}};
    for (const auto& t : tables) {
        int wave = 0, lives = 0;
        kept_table_setting(t.table, &wave, &lives);
        EXPECT_EQ(wave, t.wave) << t.table;
        EXPECT_EQ(lives, t.lives) << t.table;
    }
}

TEST(KeptReplay, TheStartingFilesComeBackByteForByte)
{
    ScratchDir dir{"kept-files"};
    char* was = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    // As the writer puts them: \xNN for what a line cannot hold, "ends:" for a last line
    // without a line end; other comments and events are not files.
    const std::string replay =
        "# nethop high score: start wave 1, lives 5; score 1, wave 1, name \"\"\n"
        "# file NETHOP.CFG: lives 1\\x0D\n"
        "# file NETHOP.CFG: sound 0\n"
        "# file NETHOP.HI: \\x01\\x5C\\xFFx\\x4\n"
        "# file NETHOP.HI ends: 9 1 Top\n"
        "# file OTHER.TXT: not ours\n"
        "clock 00:00:00\n"
        "@5 key 1\n";
    EXPECT_TRUE(kept_files_place(replay));
    EXPECT_EQ(bytes_of("NETHOP.CFG"), "lives 1\r\nsound 0\n");
    EXPECT_EQ(bytes_of("NETHOP.HI"), std::string("\x01\\\xFFx\\x4\n9 1 Top"));
    EXPECT_FALSE(std::filesystem::exists("OTHER.TXT"));
    // An empty file is an empty file, not a missing one.
    std::filesystem::remove("NETHOP.HI");
    EXPECT_TRUE(kept_files_place("# file NETHOP.HI ends: \n"));
    EXPECT_TRUE(std::filesystem::exists("NETHOP.HI"));
    EXPECT_EQ(bytes_of("NETHOP.HI"), "");
    EXPECT_EQ(chdir(was), 0);
    std::free(was);
}
