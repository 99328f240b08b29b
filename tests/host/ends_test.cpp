// How runs end: on a signal, with no display, with standard output closed, and the exit
// codes the host gives for what it refuses.
#include "launch.h"

// SIGINT, SIGTERM and SIGHUP end a run as --until does: the program's clean-ups run, the
// WAV is finished whole, no temporary is left, then exit code 128 + the signal.
TEST(HostEnds, ASignalEndsTheRunCleanlyWithItsConventionalCode)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        RunPlace place;
        Launch how{{"--headless", "--realtime", "--wav=v.wav", "scene"}};
        how.meanwhile = [&](pid_t pid) {
            // Once a tenth of a second of sound is written, however slowly a loaded
            // machine gets there.
            ASSERT_TRUE(grows_past(place.at("v.wav.tmp"), 44u + 2 * 44100 / 10));
            kill(pid, sig);
        };
        const Outcome o = launch(place, how);
        EXPECT_EQ(o.signal, 0) << "not killed by it";
        EXPECT_EQ(o.code, 128 + sig) << o.err;
        EXPECT_TRUE(has(o.err, "nethop: stopped by signal " + std::to_string(sig) + " (")) << o.err;
        EXPECT_TRUE(whole_wav(place.at("v.wav")));
        EXPECT_GT(file_text(place.at("v.wav")).size(), 44u + 2 * 44100 / 10);
        EXPECT_EQ(place.listing(), std::set<std::string>{"v.wav"});
    }
}

// With no display SDL would draw off the screen, where nobody sees the run and nothing ends
// it: that is no window, said, with the host's refusal code.
TEST(HostEnds, WithoutADisplayTheWindowIsRefusedNotRunInvisibly)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
    } cases[] = {
        {"no display at all", {}},
        {"the offscreen driver", {{"SDL_VIDEODRIVER", "offscreen"}}},
        {"the dummy driver", {{"SDL_VIDEODRIVER", "dummy"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlace place;
        Launch how{{"colorbars"}};
        how.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        how.set_env = c.env;
        how.limit = std::chrono::seconds(20);
        const Outcome o = launch(place, how);
        if (has(o.err, "no window front end"))
            GTEST_SKIP() << "built without the window";
        EXPECT_EQ(o.code, 2) << o.err;
        EXPECT_TRUE(has(o.err, "nethop: cannot open a window (")) << o.err;
        EXPECT_TRUE(has(o.err, "); --headless runs without one\n")) << o.err;
    }
}

// Standard output closed: the first file the host opens must not take its place.
TEST(HostEnds, AClosedStandardOutputIsNotTakenByTheWav)
{
    RunPlace place;
    Launch how{{"--headless", "--wav=y.wav", "sprites"}};
    how.out = Launch::Out::closed;
    const Outcome o = launch(place, how);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(whole_wav(place.at("y.wav")));
    EXPECT_FALSE(has(file_text(place.at("y.wav")), "Sprite demo")) << "no console text in the WAV";
}

// The host's refusals before a run give 2 in both front ends.
TEST(HostEnds, WhatTheHostRefusesBeforeTheRunEndsWithCode2InBothFrontEnds)
{
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--bogus", "scene"}, "nethop: unknown host option --bogus\n"},
        {{"--headless", "--machine=vic20", "scene"}, "nethop: unknown machine vic20"},
        {{"--headless", "--script=bad.txt", "scene"}, "nethop: bad.txt: line 1: "},
        {{"--headless", "--wav=adir", "scene"}, "nethop: cannot write adir: Is a directory\n"},
        {{"--wav=adir", "scene"}, "nethop: cannot write adir: Is a directory\n"},
        {{"--record=adir", "scene"}, "nethop: cannot write adir: Is a directory\n"},
        {{"--script=bad.txt", "scene"}, "nethop: bad.txt: line 1: "},
    };
    for (const auto& c : cases) {
        // Without --headless a build without the window runs headless, which has its own
        // cases above.
        if (!NETHOP_WINDOW_BUILT && c.args[0] != "--headless" && c.args[0] != "--bogus")
            continue;
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        RunPlace place;
        std::filesystem::create_directory(place.at("adir"));
        file_put(place.at("bad.txt"), "@5 jump\n");
        Launch how{c.args};
        how.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
        const Outcome o = launch(place, how);
        EXPECT_EQ(o.code, 2) << o.err;
        EXPECT_EQ(o.err.find(c.said), 0u) << o.err;
        EXPECT_EQ(o.out, "");
    }
}

// An hour of machine time (215,723 retraces) ends only a headless run given no end of its
// own: one given --until runs to it, here ten hours in (a shot at the retrace before shows
// it got there).
TEST(HostEnds, AHeadlessRunGivenUntilRunsToItPastTheHour)
{
    struct Case {
        std::vector<std::string> until;
        int code;
        const char* said;
        bool shot;
    } cases[] = {
        {{"--until=2200000"}, 0, "nethop: stopped at the retrace given with --until\n", true},
        {{}, 2, "nethop: stopped after an hour of machine time\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        RunPlace place;
        std::vector<std::string> args = {"--headless", "--script=session.txt"};
        args.insert(args.end(), c.until.begin(), c.until.end());
        args.push_back("scene");
        const Outcome o = launch(place, {args, "@2199999 shot last.png\n"});
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_TRUE(has(o.err, c.said)) << o.err;
        EXPECT_EQ(place.listing().count("last.png"), c.shot ? 1u : 0u);
    }
}
