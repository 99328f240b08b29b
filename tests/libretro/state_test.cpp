// The text of a save state: what it holds, how it fills the front end's buffer, and what
// is refused on the way back.
#include "libretro/state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/host/replay.h"

namespace {

const std::string STARTING = "# file NETHOP.CFG: sound on\n";
// The last key falls in retrace 40. Input has to end before the retrace a state names, so 41 is
// the lowest number that goes with this session.
const std::string SESSION = "clock 10:00:00\n@30 key Space\n@40+1200 key 1\n";

TEST(LibretroState, AStateHoldsTheRulesTheStartingFilesTheInputAndItsRetrace)
{
    EXPECT_EQ(state_compose(STARTING, SESSION, 41),
              replay_rules_line() + "\n" + STARTING + SESSION + "# nethop state at retrace 41\n");
}

TEST(LibretroState, AWrittenStateReadsBackWithZerosAfterItsText)
{
    const std::string text = state_compose(STARTING, SESSION, 41);
    // Filled with 0xAA so that the zeros found after the text must have been written by
    // state_write.
    std::vector<uint8_t> buffer(4096, 0xAA);
    ASSERT_TRUE(state_write(text, buffer.data(), buffer.size()));
    EXPECT_EQ(std::memcmp(buffer.data(), text.data(), text.size()), 0);
    for (size_t i = text.size(); i < buffer.size(); i++)
        ASSERT_EQ(buffer[i], 0) << i;
    StateRead read;
    std::string why;
    ASSERT_TRUE(state_read(buffer.data(), buffer.size(), &read, &why)) << why;
    EXPECT_EQ(read.text, text);
    EXPECT_EQ(read.retrace, 41u);
}

TEST(LibretroState, ATextThatDoesNotFitLeavesNoState)
{
    const std::string text = state_compose(STARTING, SESSION, 41);
    std::vector<uint8_t> buffer(text.size(), 0xAA);  // no room for the NUL
    EXPECT_FALSE(state_write(text, buffer.data(), buffer.size()));
}

TEST(LibretroState, StatesThatAreNotPlayableAreRefusedWithWhy)
{
    const std::string good = state_compose(STARTING, SESSION, 41);
    // The state without its first line, the rules line. It serves below with another program's
    // rules put in front, and alone as a replay that names no rules.
    const std::string body = good.substr(good.find('\n') + 1);
    struct Case {
        const char* name;
        std::string text;
        bool nul;
        // Only the start of the message, so a parser error can be matched by its line number
        // whatever follows.
        const char* why;
    };
    // Cutting three characters takes "41" and the newline, which leaves a last line without a
    // number. The typing case starts at retrace 38 but its four characters are not done before 41.
    // A shot is refused even at retrace 3, well before the end.
    const std::vector<Case> cases = {
        {"no NUL", good, false, "not a state of this core"},
        {"no retrace line", replay_rules_line() + "\n" + SESSION, true, "not a state of this core"},
        {"retrace line cut", good.substr(0, good.size() - 3), true, "not a state of this core"},
        {"retrace line not last", good + "@50 key 2\n", true, "not a state of this core"},
        {"retrace not a number", replay_rules_line() + "\n# nethop state at retrace x\n", true,
         "not a state of this core"},
        {"other rules", "# nethop 2.0.0, rules 2\n" + body, true, "recorded by nethop 2.0.0, rules 2"},
        {"malformed input", replay_rules_line() + "\n@5 jump\n# nethop state at retrace 9\n", true,
         "line 2: "},
        {"input at its retrace", state_compose("", "@41 key 1\n", 41), true,
         "its input does not end before the retrace it names"},
        {"typing past its retrace", state_compose("", "@38 text abcd\n", 41), true,
         "its input does not end before the retrace it names"},
        {"a shot", state_compose("", "@3 shot a.png\n", 41), true,
         "its input does not end before the retrace it names"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
        if (c.nul)
            bytes.push_back(0);
        StateRead read;
        std::string why;
        EXPECT_FALSE(state_read(bytes.data(), bytes.size(), &read, &why)) << c.name;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.name << ": " << why;
    }
    // A replay written before the rules line existed counts as rules 1, as this program's.
    const std::string old = body;
    StateRead read;
    std::string why;
    // The extra byte is the NUL that c_str() guarantees after the text; without it the state would
    // be refused.
    EXPECT_TRUE(state_read(old.c_str(), old.size() + 1, &read, &why)) << why;
    EXPECT_EQ(read.retrace, 41u);
}

}  // namespace
