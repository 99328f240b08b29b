// --verify as someone checking a shared score runs it: the committed replay of one game
// proves its entry, in a folder of its own, whatever the checker's own files hold. What the
// run entered is the program's own word, so a replay that claims another entry, forges a
// starting table, names other rules or cannot be read is caught, each with its exit code:
// 0 proved (or nothing claimed), 1 the run made another entry or none, 2 refused.
#include <sstream>

#include "launch.h"

namespace {

const std::string REPLAY = std::string(NETHOP_REPLAYS) + "/one_game.txt";

const std::string ANN = "start wave 1, lives 5: score 15, wave 2, name \"Ann\"";
const std::string ANN_ENTRY = "high score: " + ANN + ", place 1, retrace 3420\n";

// --verify's line for a claim its run made.
std::string proved(const std::string& entry)
{
    return "proved: the replay's claim, " + entry + ", is the entry its run made\n";
}

// The rules line this build writes first in its replays, from its --version.
std::string rules_line()
{
    RunPlace place;
    const Outcome o = launch(place, {{"--version"}});
    const size_t at = o.out.find("\nreplay rules ");
    const size_t version = o.out.rfind(' ', at);
    return "# nethop " + o.out.substr(version + 1, at - version - 1) + ", rules " +
           o.out.substr(at + 14, o.out.find('\n', at + 1) - at - 14);
}

// one_game.txt as a kept replay holds it: the rules line, the claim, then the session up to
// the name's Enter.
std::string kept_replay()
{
    std::string text = rules_line() + "\n# nethop high score: start wave 1, lives 5; score 15, " +
                       "wave 2, name \"Ann\"\n";
    std::istringstream in(file_text(REPLAY));
    for (std::string line; std::getline(in, line);)
        if (line.find(" close") == std::string::npos)
            text += line + "\n";
    return text;
}

// `text` with `from` replaced by `to` (which must be there).
std::string edited(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

}  // namespace

TEST(HostVerify, AReplayOfAGameProvesItsScoreWithoutTouchingThePlayersFiles)
{
    RunPlace place;
    // The checker's own settings (one life) and table would change the game if it read them.
    file_put(place.at("NETHOP.CFG"), "lives 1\n");
    file_put(place.at("NETHOP.HI"), "[wave 1 lives 5]\n99 3 Bob\n");
    const Outcome o = launch(place, {{"--headless", "--verify=" + REPLAY}});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, ANN_ENTRY) << "no claim: what the run entered";
    EXPECT_EQ(o.err, "") << "the run's own end is not said";
    EXPECT_EQ(file_text(place.at("NETHOP.CFG")), "lives 1\n");
    EXPECT_EQ(file_text(place.at("NETHOP.HI")), "[wave 1 lives 5]\n99 3 Bob\n");
    EXPECT_EQ(place.listing(), (std::set<std::string>{"NETHOP.CFG", "NETHOP.HI"}));
}

// --verify is a headless run: --hashes is written as by any headless run of the same
// replay, and nothing says it is ignored.
TEST(HostVerify, ItsHashesAreWrittenAsAHeadlessRunWritesThem)
{
    RunPlace place;
    const Outcome o = launch(place, {{"--verify=" + REPLAY, "--hashes=proved.txt"}});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err.find("--hashes"), std::string::npos) << o.err;
    EXPECT_EQ(place.listing(), std::set<std::string>{"proved.txt"});
    RunPlace other;
    const Outcome h = launch(other, {{"--headless", "--script=" + REPLAY, "--hashes=played.txt"}});
    EXPECT_EQ(h.code, 0) << h.err;
    const std::string played = file_text(other.at("played.txt"));
    EXPECT_GT(played.size(), 1000u) << "a game's pictures";
    EXPECT_EQ(file_text(place.at("proved.txt")), played);
}

// Each replay a hostile sender might make, beside the genuine one, and what --verify says.
TEST(HostVerify, AReplayIsProvedOnlyWhenItsRunMakesExactlyTheEntryItClaims)
{
    const std::string kept = kept_replay();
    const std::string claim_line = "# nethop high score: start wave 1, lives 5; score 15, wave 2, "
                                   "name \"Ann\"\n";
    const std::string top_claim = "# nethop high score: start wave 1, lives 5; score 900, wave "
                                  "9, name \"Top\"\n";
    // A saved replay's claim is its last game, without the table.
    const std::string saved = rules_line() +
                              "\n# nethop replay, saved 2026-12-18 10:00:00 UTC; command: "
                              "nethop; last game: score 15, wave 2, name \"Ann\"\n" +
                              file_text(REPLAY);
    std::string oversized = kept;
    while (oversized.size() <= (1u << 20))
        oversized += "# " + std::string(1000, 'x') + "\n";
    struct Case {
        const char* what;
        std::string replay;
        int code;
        std::string out;
        const char* err;  // the start of standard error
    } cases[] = {
        {"genuine", kept, 0, ANN_ENTRY + proved(ANN), ""},
        {"a saved replay's last game", saved, 0,
         ANN_ENTRY + proved("score 15, wave 2, name \"Ann\""), ""},
        {"claim edited", edited(kept, "score 15,", "score 16,"), 1,
         ANN_ENTRY +
             "not proved: the replay claims start wave 1, lives 5: score 16, wave 2, name "
             "\"Ann\"; its run made " +
             ANN + ", place 1\n",
         ""},
        // The forged table is only a starting file: it never counts as the run's entry.
        {"a forged starting entry",
         edited(kept, claim_line,
                top_claim + "# file NETHOP.HI: [wave 1 lives 5]\n# file NETHOP.HI: 900 9 Top\n"),
         1,
         "high score: " + ANN + ", place 2, retrace 3420\n" +
             "not proved: the replay claims start wave 1, lives 5: score 900, wave 9, name "
             "\"Top\"; its run made " +
             ANN + ", place 2\n",
         ""},
        {"keys typed into the name",
         edited(kept, "@3420 key Enter", "@3410 text 23\n@3420 key Enter"), 1,
         "high score: start wave 1, lives 5: score 15, wave 2, name \"Ann23\", place 1, retrace "
         "3420\nnot proved: the replay claims " +
             ANN +
             "; its run made start wave 1, lives 5: score 15, wave 2, name \"Ann23\", place 1\n",
         ""},
        {"cut before the name", kept.substr(0, kept.find("@3400 text Ann")), 1,
         "not proved: the replay claims " + ANN + "; its run made no entry\n", ""},
        {"other rules", edited(kept, ", rules ", ", rules 9"), 2, "",
         "nethop: session.txt: recorded by nethop "},
        {"truncated in a line", kept.substr(0, kept.find("@3400 text Ann") + 6), 2, "",
         "nethop: session.txt: line "},
        {"garbage",
         "\x7f"
         "ELF\x02\x01\x01 not a replay\n",
         2, "", "nethop: session.txt: line 1: "},
        {"oversized", oversized, 2, "", "nethop: session.txt: too large for a replay"},
        {"input past ten hours", kept + "@2157229 key Space\n", 2, "",
         "nethop: session.txt: its last input comes at retrace 2157229, past ten hours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlace place;
        const Outcome o = launch(place, {{"--headless", "--verify=session.txt"}, c.replay});
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err.find(c.err), 0u) << o.err;
        if (c.code != 2) {
            EXPECT_EQ(o.err, "") << "a proof ends with its own line, not the run's end";
        }
        EXPECT_EQ(o.out.find("Top\", place"), std::string::npos)
            << "a forged entry is never the run's";
        EXPECT_EQ(place.listing(), std::set<std::string>{"session.txt"}) << "nothing written here";
    }
    // The other rules are named beside this program's own.
    RunPlace place;
    const Outcome o = launch(
        place, {{"--headless", "--verify=session.txt"}, edited(kept, ", rules ", ", rules 9")});
    EXPECT_NE(o.err.find(", rules 9" + rules_line().substr(rules_line().rfind(", rules ") + 8) +
                         "; this is nethop "),
              std::string::npos)
        << o.err;
}

// Entries the save only rewrote into the file's standard form (an old "[lives N]" header,
// names with outer blanks) were never this run's: only its own game is said.
TEST(HostVerify, EntriesTheSaveRewroteAreNotTheRunsOwn)
{
    const std::string replay =
        "# file NETHOP.HI: [lives 5]\n# file NETHOP.HI: 20 3  Two \n" + file_text(REPLAY);
    RunPlace place;
    const Outcome o = launch(place, {{"--headless", "--verify=session.txt"}, replay});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "high score: " + ANN + ", place 2, retrace 3420\n");
}

// Two games, two entries: each said once, and the claim is the last game's.
TEST(HostVerify, EachGameOfAReplayIsSaidOnceAndTheClaimIsTheLastGames)
{
    // one_game.txt, then the same keys for a second game started after the first's table.
    std::string two;
    std::string keys;
    std::istringstream in(file_text(REPLAY));
    for (std::string line; std::getline(in, line);) {
        if (line.find(" close") != std::string::npos)
            continue;
        two += line + "\n";
        unsigned long at = 0;
        char key[16] = {};
        if (std::sscanf(line.c_str(), "@%lu key %15s", &at, key) == 2 &&
            std::string(key) != "Enter")
            keys += "@" + std::to_string(at + 3470) + " key " + key + "\n";
    }
    two += keys + "@8000 text Bob\n@8020 key Enter\n";
    const std::string bob = "start wave 1, lives 5: score 15, wave 2, name \"Bob\"";
    const std::string entries = ANN_ENTRY + "high score: " + bob + ", place 2, retrace 8020\n";
    const std::string claim =
        rules_line() + "\n# nethop high score: start wave 1, lives 5; " + "score 15, wave 2, name ";
    struct Case {
        const char* what;
        std::string replay;
        int code;
        std::string out;
    } cases[] = {
        {"no claim", two, 0, entries},
        {"the last game claimed", claim + "\"Bob\"\n" + two, 0, entries + proved(bob)},
        {"the first game claimed", claim + "\"Ann\"\n" + two, 1,
         entries + "not proved: the replay claims " + ANN + "; its run made " + bob +
             ", place 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlace place;
        const Outcome o = launch(place, {{"--headless", "--verify=session.txt"}, c.replay});
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_EQ(o.out, c.out);
    }
}
