// --verify as someone checking a shared score runs it: the committed replay of one game
// prints its entry, in a folder of its own, whatever the checker's own files hold; a replay
// that stops before the score is entered, or a damaged one, says so.
#include "launch.h"

namespace {

const std::string REPLAY = std::string(NETHOP_REPLAYS) + "/one_game.txt";

}  // namespace

TEST(HostVerify, AReplayOfAGameProvesItsScoreWithoutTouchingThePlayersFiles)
{
    RunPlace place;
    // The checker's own settings (one life) and table would change the game if it read them.
    file_put(place.at("NETHOP.CFG"), "lives 1\n");
    file_put(place.at("NETHOP.HI"), "[wave 1 lives 5]\n99 3 Bob\n");
    const Outcome o = launch(place, {{"--headless", "--verify=" + REPLAY}});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "high score: start wave 1, lives 5: score 15, wave 2, name \"Ann\", place 1, "
                     "retrace 3420\n");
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

TEST(HostVerify, AReplayThatEndsBeforeAScoreIsEnteredOrIsDamagedSaysSo)
{
    const std::string whole = file_text(REPLAY);
    // Cut before the name is typed; a line made wrong.
    const std::string cut = whole.substr(0, whole.find("@3400 text Ann"));
    std::string damaged = whole;
    damaged.replace(damaged.find("@336 key 1"), 10, "@336 kye 1");
    struct Case {
        const char* what;
        std::string replay;
        int code;
        const char* out;
        const char* err;
    } cases[] = {
        {"cut", cut, 1, "no high score: the replay ended before a game's score went into its table\n",
         ""},
        {"damaged", damaged, 2, "", "nethop: session.txt: line 7: unknown event \"kye\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlace place;
        const Outcome o = launch(place, {{"--headless", "--verify=session.txt"}, c.replay});
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err.find(c.err), 0u) << o.err;
        EXPECT_EQ(place.listing(), std::set<std::string>{"session.txt"}) << "nothing written here";
    }
}
