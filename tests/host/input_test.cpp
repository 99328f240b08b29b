// What a user types at the host: options parsed strictly, options in the wrong place
// pointed out, scripts however large played in little memory, and Ctrl-C and Ctrl-Break
// ignored where the diagnostics make them so.
#include "launch.h"

namespace {

// Built (with the binary under test) with AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

// A number is digits only and in its range, however long (none wraps round into range);
// the option whose value is wrong is named.
TEST(HostInput, EveryNumberOfAHostOptionIsDigitsInRangeAndNamesItselfWhenWrong)
{
    const std::string size_said =
        "nethop: --video-size needs WIDTHxHEIGHT, even numbers from 2 to 4096 (such as 960x720), "
        "not ";
    struct Case {
        const char* arg;
        std::string said;
        // clang-format off
    } cases[] = {
        {"--until=+5", "nethop: --until needs a retrace number from 1 to 4294967295, not \"+5\"\n"},
        {"--until= 5", "nethop: --until needs a retrace number from 1 to 4294967295, not \" 5\"\n"},
        {"--until=-18446744073709551615",
         "nethop: --until needs a retrace number from 1 to 4294967295, not \"-18446744073709551615\"\n"},
        {"--until=4294967296", "nethop: --until needs a retrace number from 1 to 4294967295, not \"4294967296\"\n"},
        {"--until=5x", "nethop: --until needs a retrace number from 1 to 4294967295, not \"5x\"\n"},
        {"--until=18446744073709551617", "nethop: --until needs a retrace number from 1 to 4294967295, not \"18446744073709551617\"\n"},
        {"--until", "nethop: --until needs a value: --until=...\n"},
        {"--wav", "nethop: --wav needs a value: --wav=...\n"},
        {"--video-size=4294967298x720", size_said + "\"4294967298x720\"\n"},
        {"--video-size=960x4294967298", size_said + "\"960x4294967298\"\n"},
        {"--video-size=18446744073709552576x720", size_said + "\"18446744073709552576x720\"\n"},
        {"--video-size=-960x720", size_said + "\"-960x720\"\n"},
        {"--video-size=+960x720", size_said + "\"+960x720\"\n"},
        {"--video-size=960x720x2", size_said + "\"960x720x2\"\n"},
        {"--video-size=4098x720", size_said + "\"4098x720\"\n"},
        {"--watch=4294967297", "nethop: --watch needs a table from 1 to 15"},
        {"--watch=1.4294967297", "nethop: --watch=1.PLACE: a table has places 1 to 10, not \"4294967297\"\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        RunPlace place;
        const Outcome o = launch(place, {{"--headless", "--video=v.mkv", c.arg, "scene"}});
        EXPECT_EQ(o.code, 2);
        EXPECT_EQ(o.err.find(c.said), 0u) << o.err;
        EXPECT_EQ(place.listing(), std::set<std::string>{});
    }
    // The largest size is taken: the run goes on to its end.
    RunPlace place;
    const Outcome o = launch(place, {{"--headless", "--until=1", "--video-size=4096X2",
                                      "--video=v.mkv", "scene"}});
    EXPECT_EQ(o.code, 0) << o.err;
}

// After the command word everything is the program's: a host option there is ignored by
// it, and the host says so.
TEST(HostInput, AHostOptionAfterTheCommandWordIsPointedOut)
{
    RunPlace place;
    const Outcome o = launch(
        place, {{"--headless", "--script=session.txt", "scene", "--until=5"}, "@20 key Esc\n"});
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(has(o.err, "nethop: --until=5 comes after the command word, so it goes to the "
                           "program, which ignores it (host options go before the word)\n"))
        << o.err;
    EXPECT_TRUE(has(o.out, "Scene: ")) << o.out;
}

// Scripts are played as their lines come due: a long text line or millions of key lines
// take memory near the file's size, not tens of times more.
TEST(HostInput, AHugeScriptIsPlayedInMemoryNearItsSize)
{
    struct Case {
        const char* what;
        std::function<std::string()> make;
    } cases[] = {
        {"one 8 MB text line",
         [] {
             std::string s = "@1 text ";
             s.append(8u << 20, 'x');
             s += "\n@2 key Esc\n";
             return s;
         }},
        {"a million key lines",
         [] {
             std::string s;
             s.reserve(1000000 * 16);
             for (int i = 0; i < 1000000; ++i) {
                 s += '@';
                 s += std::to_string(1 + i / 4);
                 s += " key x\n";
             }
             return s;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlace place;
        const std::string script = c.make();
        Launch how{{"--headless", "--until=200", "--script=session.txt", "blittest"}, script};
        const Outcome o = launch(place, how);
        EXPECT_EQ(o.code, 0) << o.err;
        const long file_kb = long(script.size() / 1024);
        // AddressSanitizer's own bookkeeping would be measured too: there only the run counts.
        if (!kSanitized) {
            EXPECT_LT(o.peak_kb, 2 * file_kb + 64 * 1024)
                << "peak " << o.peak_kb << " KB for a " << file_kb << " KB script";
        }
    }
}

// Ctrl-C and Ctrl-Break are ignored while the retrace interrupt is installed: BOUNCE,
// SPRITES and JRBOUNCE read keys through DOS, which takes both, and run their 600 frames.
TEST(HostInput, CtrlCAndCtrlBreakAreIgnoredByTheDemos)
{
    for (const char* demo : {"bounce", "sprites", "jrbounce"}) {
        for (const char* key : {"Ctrl+Scroll Lock", "Ctrl+c"}) {
            SCOPED_TRACE(std::string(demo) + " " + key);
            RunPlace place;
            const Outcome o = launch(place, {{"--headless", "--script=session.txt", demo},
                                             std::string("@100 key ") + key + "\n"});
            EXPECT_EQ(o.code, 0) << o.err;
            EXPECT_FALSE(has(o.out, "^C")) << o.out;
            EXPECT_TRUE(has(o.out, "600 frames")) << o.out;
            EXPECT_TRUE(has(o.out, "Build: ")) << o.out;
            EXPECT_EQ(o.err, "");
        }
    }
}

// Ctrl-Break in SCENE takes no key with it: the next key still counts.
TEST(HostInput, CtrlBreakInTheSceneViewerDoesNotEatTheNextKey)
{
    RunPlace place;
    const Outcome o = launch(place, {{"--headless", "--script=session.txt", "scene"},
                                     "@100 key Ctrl+Scroll Lock\n@120 key t\n@150 key Esc\n"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(has(o.out, "title screen, PCjr palette.\n")) << o.out;
    EXPECT_EQ(o.err, "");
}
