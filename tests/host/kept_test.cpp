// The replays kept beside NETHOP.HI, as a player meets them: a game that enters a table
// leaves HITT-PP.RPL for its place, the files follow the table as later games push entries
// down and off, each kept replay proves its own score with --verify from an empty folder,
// and --watch plays one or says clearly why it cannot.
#include <sys/file.h>

#include <sstream>

#include "launch.h"

namespace {

const std::string ONE_GAME = std::string(NETHOP_REPLAYS) + "/one_game.txt";

// One game from the start of one_game.txt, the firemen standing still after retrace 1206:
// it scores less than the whole game (7 against 15), and its name is Bea.
std::string shorter_game()
{
    std::istringstream in(file_text(ONE_GAME));
    std::string text;
    for (std::string line; std::getline(in, line);) {
        text += line + "\n";
        if (line == "@1206 key 3")
            break;
    }
    return text + "@4000 text Bea\n@4020 key Enter\n@4100 close\n";
}

// The lines of a text.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Line i of a text, or "" when it has fewer lines.
std::string line_at(const std::string& text, size_t i)
{
    const std::vector<std::string> lines = lines_of(text);
    return i < lines.size() ? lines[i] : "";
}

// The input lines of a session script ("@..."), with every "text" line typed out a key a
// retrace, as a recording holds it.
std::vector<std::string> input_lines(const std::string& text)
{
    std::vector<std::string> input;
    for (const std::string& line : lines_of(text)) {
        if (line.empty() || line[0] != '@' || has(line, " close"))
            continue;
        unsigned long n = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "@%lu text %n", &n, &used) == 1 && used > 0) {
            for (size_t i = size_t(used); i < line.size(); i++) {
                std::string typed = "@";
                typed += std::to_string(n + i - size_t(used));
                typed += " key ";
                typed.push_back(line[i]);
                input.push_back(typed);
            }
        } else {
            input.push_back(line);
        }
    }
    return input;
}

// --verify of a kept file, run from a folder of its own: what it printed, and its code.
Outcome verified(const std::string& kept_text)
{
    RunPlace checker;
    file_put(checker.at("r.RPL"), kept_text);
    return launch(checker, {{"--headless", "--verify=r.RPL"}});
}

// The entry line of a kept replay, after the rules line it starts with ("" when it does not).
std::string entry_line(const std::string& kept)
{
    const std::string first = line_at(kept, 0);
    if (first.rfind("# nethop ", 0) != 0 || first.find(", rules ") == std::string::npos)
        return "";
    return line_at(kept, 1);
}

// --verify's last line for a kept replay whose run made its claim.
std::string proved(const std::string& entry)
{
    return "proved: the replay's claim, " + entry + ", is the entry its run made\n";
}

// Header of a kept replay for the table of wave 1 with 5 lives.
std::string header(const char* score_wave_name)
{
    return std::string("# nethop high score: start wave 1, lives 5; ") + score_wave_name + "\n";
}

}  // namespace

TEST(HostKept, AGameThatEntersItsTableKeepsItsReplayWhichProvesTheSameScore)
{
    RunPlace place;
    const Outcome o = launch(place, {{"--headless", "--script=" + ONE_GAME}});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "nethop: the window was closed\n") << "a kept replay is written quietly";
    EXPECT_EQ(place.listing(), (std::set<std::string>{"NETHOP.HI", "HI01-01.RPL"}));
    // NETHOP.HI is as the program has always written it.
    EXPECT_EQ(file_text(place.at("NETHOP.HI")), "[wave 1 lives 5]\n15 2 Ann\n");

    const std::string kept = file_text(place.at("HI01-01.RPL"));
    const std::vector<std::string> lines = lines_of(kept);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(entry_line(kept) + "\n", header("score 15, wave 2, name \"Ann\""));
    EXPECT_EQ(lines[2], "clock 10:00:00") << "no starting files: the folder was empty";
    EXPECT_EQ(lines[3], "@30 key Space");
    EXPECT_EQ(lines[4], "# game start at retrace 30") << "the game begins after its Space";
    // Every input up to the name's Enter, and nothing after it (not the close).
    std::vector<std::string> expected = input_lines(file_text(ONE_GAME));
    EXPECT_EQ(input_lines(kept), expected);
    EXPECT_EQ(lines.back(), "@3420 key Enter");

    const Outcome v = verified(kept);
    EXPECT_EQ(v.code, 0) << v.err;
    EXPECT_EQ(v.out, "high score: start wave 1, lives 5: score 15, wave 2, name \"Ann\", place 1, "
                     "retrace 3420\n" +
                         proved("start wave 1, lives 5: score 15, wave 2, name \"Ann\""));
}

TEST(HostKept, AReplayCarriesTheFilesItsRunStartedWithSoItPlaysTheSameFromAnEmptyFolder)
{
    RunPlace place;
    // One life (table 5), written by a DOS editor: CR LF line ends; a table with a damaged
    // line and no line end at its end, which the game keeps as NETHOP.HI.bak and says so.
    const std::string cfg = "lives 1\r\nstart_wave 1\r\n";
    const std::string hi = "[wave 1 lives 1]\r\n3 1 Old\r\n\x01junk\\x41\r\n9 1 Top";
    file_put(place.at("NETHOP.CFG"), cfg);
    file_put(place.at("NETHOP.HI"), hi);
    const Outcome o = launch(place, {{"--headless", "--script=" + ONE_GAME}});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(file_text(place.at("NETHOP.HI.bak")), hi);
    const std::string kept = file_text(place.at("HI05-01.RPL"));
    const std::vector<std::string> lines = lines_of(kept);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(
        entry_line(kept),
        "# nethop high score: start wave 1, lives 1; score 14, wave 2, name \"1231231231Ann\"");
    EXPECT_EQ(lines[2], "# file NETHOP.CFG: lives 1\\x0D");
    EXPECT_EQ(lines[6], "# file NETHOP.HI: \\x01junk\\x5Cx41\\x0D");
    EXPECT_EQ(lines[7], "# file NETHOP.HI ends: 9 1 Top");

    // From an empty folder, with those files placed first, the same game enters the same
    // place; without them it would be a five-life game of another score.
    const Outcome v = verified(kept);
    EXPECT_EQ(v.code, 0) << v.err;
    EXPECT_EQ(
        v.out,
        "high score: start wave 1, lives 1: score 14, wave 2, name \"1231231231Ann\", place 1, "
        "retrace 3420\n" +
            proved("start wave 1, lives 1: score 14, wave 2, name \"1231231231Ann\""));
    EXPECT_EQ(file_text(place.at("NETHOP.CFG")), cfg) << "the player's files stay as they were";
}

TEST(HostKept, ABetterGameTakesThePlaceAndTheEarlierReplayMovesDownWhole)
{
    RunPlace place;
    const Outcome first = launch(place, {{"--headless", "--script=session.txt"}, shorter_game()});
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(file_text(place.at("NETHOP.HI")), "[wave 1 lives 5]\n7 1 Bea\n");
    const std::string bea = file_text(place.at("HI01-01.RPL"));
    EXPECT_EQ(entry_line(bea) + "\n", header("score 7, wave 1, name \"Bea\""));

    const Outcome second = launch(place, {{"--headless", "--script=" + ONE_GAME}});
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(file_text(place.at("NETHOP.HI")), "[wave 1 lives 5]\n15 2 Ann\n7 1 Bea\n");
    EXPECT_EQ(place.listing(),
              (std::set<std::string>{"NETHOP.HI", "HI01-01.RPL", "HI01-02.RPL", "session.txt"}));
    EXPECT_EQ(file_text(place.at("HI01-02.RPL")), bea) << "moved, not written again";
    const std::string ann = file_text(place.at("HI01-01.RPL"));
    EXPECT_EQ(entry_line(ann) + "\n", header("score 15, wave 2, name \"Ann\""));
    EXPECT_EQ(line_at(ann, 2), "# file NETHOP.HI: [wave 1 lives 5]");
    EXPECT_EQ(line_at(ann, 3), "# file NETHOP.HI: 7 1 Bea");

    // Each proves its own score from an empty folder.
    const Outcome a = verified(ann);
    EXPECT_EQ(a.out, "high score: start wave 1, lives 5: score 15, wave 2, name \"Ann\", place 1, "
                     "retrace 3420\n" +
                         proved("start wave 1, lives 5: score 15, wave 2, name \"Ann\""));
    const Outcome b = verified(bea);
    EXPECT_EQ(b.out, "high score: start wave 1, lives 5: score 7, wave 1, name \"Bea\", place 1, "
                     "retrace 4020\n" +
                         proved("start wave 1, lives 5: score 7, wave 1, name \"Bea\""));
}

TEST(HostKept, AnEqualScoreGoesBelowAndTheEarlierReplayStaysInPlace)
{
    RunPlace place;
    ASSERT_EQ(launch(place, {{"--headless", "--script=" + ONE_GAME}}).code, 0);
    const std::string first = file_text(place.at("HI01-01.RPL"));
    ASSERT_EQ(launch(place, {{"--headless", "--script=" + ONE_GAME}}).code, 0);
    EXPECT_EQ(file_text(place.at("NETHOP.HI")), "[wave 1 lives 5]\n15 2 Ann\n15 2 Ann\n");
    EXPECT_EQ(file_text(place.at("HI01-01.RPL")), first) << "the older entry keeps its replay";
    const std::string second = file_text(place.at("HI01-02.RPL"));
    EXPECT_EQ(line_at(second, 2), "# file NETHOP.HI: [wave 1 lives 5]");
    EXPECT_EQ(line_at(second, 3), "# file NETHOP.HI: 15 2 Ann");
    const Outcome v = verified(second);
    EXPECT_EQ(v.out, "high score: start wave 1, lives 5: score 15, wave 2, name \"Ann\", place 2, "
                     "retrace 3420\n" +
                         proved("start wave 1, lives 5: score 15, wave 2, name \"Ann\""));
}

TEST(HostKept, AnEntryAnotherRunSavedMeanwhileKeepsTheReplayThatRunWrote)
{
    RunPlace place;
    ASSERT_EQ(launch(place, {{"--headless", "--script=session.txt"}, shorter_game()}).code, 0);
    const std::string bea = file_text(place.at("HI01-01.RPL"));
    // Cid's score is above the run's: the run's own entry is not the first new one.
    const std::string cid = header("score 20, wave 1, name \"Cid\"") + "clock 00:00:00\n";
    // Another run's entry and replay arrive between this run's start and its save.
    Launch how{{"--headless", "--script=" + ONE_GAME}};
    file_put(place.at("NETHOP.HI"), "[wave 1 lives 5]\n20 1 Cid\n7 1 Bea\n");
    std::filesystem::rename(place.at("HI01-01.RPL"), place.at("HI01-02.RPL"));
    file_put(place.at("HI01-01.RPL"), cid);
    const Outcome o = launch(place, how);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(file_text(place.at("NETHOP.HI")), "[wave 1 lives 5]\n20 1 Cid\n15 2 Ann\n7 1 Bea\n");
    EXPECT_EQ(file_text(place.at("HI01-01.RPL")), cid);
    EXPECT_EQ(entry_line(file_text(place.at("HI01-02.RPL"))) + "\n",
              header("score 15, wave 2, name \"Ann\""));
    EXPECT_EQ(file_text(place.at("HI01-03.RPL")), bea);
}

// Another run holds the folder's lock for the whole of this one (stopped in its save, say):
// this run never writes NETHOP.HI without the lock, and its entry is not lost: at the end it
// is set aside as a book of its own beside NETHOP.HI, and standard error says where.
TEST(HostKept, AnEntryWhoseFolderStaysLockedIsSetAsideNotLostNorWrittenOverTheHolders)
{
    RunPlace place;
    file_put(place.at("NETHOP.HI"), "[wave 1 lives 5]\n20 1 Cid\n");
    const int lock = open(place.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const Outcome o = launch(place, {{"--headless", "--script=" + ONE_GAME}});
    close(lock);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(file_text(place.at("NETHOP.HI")), "[wave 1 lives 5]\n20 1 Cid\n");
    EXPECT_EQ(file_text(place.at("NETHOP01.HI")), "[wave 1 lives 5]\n15 2 Ann\n");
    EXPECT_NE(o.err.find("NETHOP.HI could not be saved to the end: the new high scores are in "
                         "NETHOP01.HI."),
              std::string::npos)
        << o.err;
}

TEST(HostKept, AFullTablePushesItsLastEntryOffAndItsReplayGoes)
{
    RunPlace place;
    const unsigned scores[10] = {100, 90, 80, 70, 60, 50, 40, 30, 14, 10};
    std::string hi = "[wave 1 lives 5]\n";
    std::string kept[10];
    for (int i = 0; i < 10; i++) {
        const std::string name = "P" + std::to_string(i + 1);
        hi += std::to_string(scores[i]) + " 3 " + name + "\n";
        kept[i] = header(("score " + std::to_string(scores[i]) + ", wave 3, name \"" + name + "\"")
                             .c_str()) +
                  "clock 00:00:00\n# the game of " + name + "\n";
        char file[16];
        std::snprintf(file, sizeof file, "HI01-%02d.RPL", i + 1);
        file_put(place.at(file), kept[i]);
    }
    // Another table's replay stays with its entry; one whose entry is gone goes.
    const std::string four = "# nethop high score: start wave 1, lives 4; score 1, wave 1, name "
                             "\"Four\"\nclock 00:00:00\n";
    file_put(place.at("HI02-01.RPL"), four);
    file_put(place.at("HI03-01.RPL"),
             "# nethop high score: start wave 1, lives 3; score 1, wave 1, "
             "name \"Gone\"\nclock 00:00:00\n");
    hi += "[wave 1 lives 4]\n1 1 Four\n";
    file_put(place.at("NETHOP.HI"), hi);
    const Outcome o = launch(place, {{"--headless", "--script=" + ONE_GAME}});
    ASSERT_EQ(o.code, 0) << o.err;

    // 15 goes in at place 9: 14 moves to 10, 10 drops off, and so does its replay.
    std::string now = "[wave 1 lives 5]\n";
    for (int i = 0; i < 8; i++)
        now += std::to_string(scores[i]) + " 3 P" + std::to_string(i + 1) + "\n";
    now += "15 2 Ann\n14 3 P9\n[wave 1 lives 4]\n1 1 Four\n";
    EXPECT_EQ(file_text(place.at("NETHOP.HI")), now);
    for (int i = 0; i < 8; i++) {
        char file[16];
        std::snprintf(file, sizeof file, "HI01-%02d.RPL", i + 1);
        EXPECT_EQ(file_text(place.at(file)), kept[i]) << file;
    }
    EXPECT_EQ(file_text(place.at("HI01-10.RPL")), kept[8]) << "P9's replay moved down";
    const std::string ann = file_text(place.at("HI01-09.RPL"));
    EXPECT_EQ(entry_line(ann) + "\n", header("score 15, wave 2, name \"Ann\""));
    for (const std::string& file : place.listing())
        EXPECT_FALSE(file_text(place.at(file)) == kept[9]) << "P10's replay is gone: " << file;
    EXPECT_EQ(file_text(place.at("HI02-01.RPL")), four);
    EXPECT_EQ(place.listing().size(), 12u) << "ten replays, NETHOP.HI and HI02-01.RPL";

    const Outcome v = verified(ann);
    EXPECT_EQ(v.out, "high score: start wave 1, lives 5: score 15, wave 2, name \"Ann\", place 9, "
                     "retrace 3420\n" +
                         proved("start wave 1, lives 5: score 15, wave 2, name \"Ann\""));
}

TEST(HostWatch, AKeptReplayPlaysHeadlessAsItsScriptDoesWithoutTouchingThePlayersFiles)
{
    RunPlace place;
    ASSERT_EQ(launch(place, {{"--headless", "--script=" + ONE_GAME}}).code, 0);
    const std::string hi = file_text(place.at("NETHOP.HI"));
    const std::string kept = file_text(place.at("HI01-01.RPL"));
    const Outcome w = launch(place, {{"--headless", "--watch=1", "--hashes=watched"}});
    EXPECT_EQ(w.code, 0) << w.err;
    EXPECT_EQ(w.err, "nethop: watching table 1 (start wave 1, 5 lives), place 1: score 15, wave 2, "
                     "name \"Ann\"\nnethop: stopped at the retrace given with --until\n");
    // The same pictures as the replay played as a script in an empty folder, to five seconds
    // after its last input (the name's Enter at 3420).
    RunPlace other;
    file_put(other.at("r.txt"), kept);
    const Outcome s =
        launch(other, {{"--headless", "--script=r.txt", "--until=3720", "--hashes=played"}});
    EXPECT_EQ(s.code, 0) << s.err;
    EXPECT_EQ(file_text(place.at("watched")), file_text(other.at("played")));
    EXPECT_EQ(file_text(place.at("NETHOP.HI")), hi);
    EXPECT_EQ(file_text(place.at("HI01-01.RPL")), kept);
    EXPECT_EQ(place.listing(), (std::set<std::string>{"NETHOP.HI", "HI01-01.RPL", "watched"}));
}

TEST(HostWatch, AMissingOrDamagedReplayIsSaidClearlyAndNothingRuns)
{
    const std::string good = header("score 15, wave 2, name \"Ann\"") + "clock 10:00:00\n" +
                             "@30 key Space\n# game start at retrace 30\n@228 key 2\n";
    std::string bad_line = good;
    bad_line.replace(bad_line.find("@228 key 2"), 10, "@228 kye 2");
    struct Case {
        const char* what;
        std::string option;
        std::string file, text;  // the replay placed first, when file is not empty
        const char* err;         // what standard error starts with
    } cases[] = {
        {"no such place kept", "--watch=1.2", "HI01-01.RPL", good,
         "nethop: no replay is kept for table 1 (start wave 1, 5 lives), place 2: there is no "
         "HI01-02.RPL here\n"},
        {"nothing kept at all", "--watch=15", "", "",
         "nethop: no replay is kept for table 15 (start wave 3, 1 life), place 1: there is no "
         "HI15-01.RPL here\n"},
        {"a damaged line", "--watch=1", "HI01-01.RPL", bad_line,
         "nethop: HI01-01.RPL: line 5: unknown event \"kye\""},
        {"a damaged first line", "--watch=1", "HI01-01.RPL", "# nethop hi score" + good.substr(19),
         "nethop: HI01-01.RPL: line 1: not the replay of a high score (damaged?)\n"},
        {"another table's replay", "--watch=2", "HI02-01.RPL", good,
         "nethop: HI02-01.RPL: line 1: the replay of a game of start wave 1, 5 lives, not of "
         "table 2 (start wave 1, 4 lives), place 1\n"},
        {"a folder in its place", "--watch=1", "HI01-01.RPL/x", "",
         "nethop: HI01-01.RPL (the replay of table 1 (start wave 1, 5 lives), place 1) cannot be "
         "read: Is a directory\n"},
        {"no such table", "--watch=16", "", "",
         "nethop: --watch needs a table from 1 to 15 (wave 1 with 5 lives is 1, wave 3 with 1 "
         "life 15), then optionally a dot and a place from 1 to 10, not \"16\"\n"},
        {"no such place", "--watch=3.11", "", "",
         "nethop: --watch=3.PLACE: a table has places 1 to 10, not \"11\"\n"},
        {"not a number", "--watch=1.x", "", "",
         "nethop: --watch=1.PLACE: a table has places 1 to 10, not \"x\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlace place;
        if (!c.file.empty()) {
            std::filesystem::create_directories(
                std::filesystem::path(place.at(c.file)).parent_path());
            file_put(place.at(c.file), c.text);
        }
        const std::set<std::string> before = place.listing();
        const Outcome o = launch(place, {{"--headless", c.option}});
        EXPECT_EQ(o.code, 2);
        EXPECT_EQ(o.err.find(c.err), 0u) << o.err;
        EXPECT_EQ(o.out, "") << "the program never ran";
        EXPECT_EQ(place.listing(), before);
    }
}
