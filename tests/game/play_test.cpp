// The play loop: the step clock, actions, input polling, and whole runs of the loop with
// a player at the keys.
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include "store/book.h"
#include "tests/game/game_fixture.h"
#include "video/present.h"
#include "video/retrace.h"

namespace {

class PlayTest : public GameTest {};

TEST_F(PlayTest, AStepLastsEightyFourMillisecondsAndSixMoreForEveryBaby)
{
    GameState& state = play_current()->state;
    state_init(&state);
    std::memset(state.cells, 0, sizeof state.cells);
    EXPECT_EQ(ms_to_units(1), 60u);
    EXPECT_EQ(step_period(&state), 5040u);
    for (int k = 1; k <= 10; ++k)
        state.cells[k] = 1;
    EXPECT_EQ(step_period(&state), 8640u);
    for (int k = 1; k <= game_path_cells; ++k)
        state.cells[k] = 1;
    EXPECT_EQ(step_period(&state), ms_to_units(246));
}

TEST_F(PlayTest, AStallOfOneSecondOwesTwoStepsNotEleven)
{
    startup();
    GameState& state = play_current()->state;
    state_init(&state);
    std::memset(state.cells, 0, sizeof state.cells);
    step_clock_reset(play_current());
    retraces(60);
    step_clock_accumulate(play_current());
    int steps = 0;
    while (step_clock_take(play_current()))
        ++steps;
    EXPECT_EQ(steps, 2);
    // Then the normal pace: the next step after 84 ms more (5.04 ticks, so 6 retraces).
    int waited = 0;
    for (; waited < 20; ++waited) {
        retraces(1);
        step_clock_accumulate(play_current());
        if (step_clock_take(play_current()))
            break;
    }
    EXPECT_EQ(waited + 1, 6) << "nothing more is owed: a full period, 5.04 ticks";
}

// The step clock takes the 16-bit difference of retrace counts, so the wrap of the count
// (every 18 minutes of a game) changes nothing: the steps come at the same retraces after
// a reset as anywhere else, none extra and none missed.
TEST_F(PlayTest, TheStepClockKeepsItsPaceAcrossTheWrapOfTheRetraceCount)
{
    startup();
    GameState& state = play_current()->state;
    state_init(&state);
    std::memset(state.cells, 0, sizeof state.cells);
    const auto steps_from = [&](uint16_t start) {
        retraces(static_cast<uint16_t>(start - retrace_count()));
        EXPECT_EQ(retrace_count(), start);
        step_clock_reset(play_current());
        std::vector<int> at;
        for (int i = 1; i <= 140; ++i) {
            retraces(1);
            step_clock_accumulate(play_current());
            while (step_clock_take(play_current()))
                at.push_back(i);
        }
        return at;
    };
    const std::vector<int> before = steps_from(1000);
    EXPECT_EQ(before.size(), 27u) << "140 ticks of 5.04";
    for (const uint16_t start : {uint16_t(65536 - 70), uint16_t(65535), uint16_t(65536 - 139)}) {
        SCOPED_TRACE(start);
        EXPECT_EQ(steps_from(start), before);
    }
}

TEST_F(PlayTest, ActionsAreTheGamesInAGameAndOnlyStartAndOptionsInTheDemo)
{
    struct Case {
        int demo;
        GameAction action;
        int result;
        int position;  // after, from place 2
    };
    // clang-format off
    const Case cases[] = {
        {1, ACTION_OPTIONS, PLAY_OPTIONS, 2}, {0, ACTION_OPTIONS, PLAY_OPTIONS, 2},
        {1, ACTION_START, PLAY_START, 2},     {0, ACTION_START, 0, 2},
        {1, ACTION_LEFT, 0, 2},               {0, ACTION_LEFT, 0, 1},
        {1, ACTION_POS3, 0, 2},               {0, ACTION_RIGHT, 0, 3},
        {0, ACTION_POS1, 0, 1},               {0, ACTION_POS3, 0, 3},
        {0, ACTION_NONE, 0, 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        GameState& state = play_current()->state;
        state_init(&state);
        if (!c.demo)
            game_start(&state, 1, 5);
        position_set(&state, 2);
        EXPECT_EQ(apply_action(&state, c.action), c.result) << c.demo << " " << int(c.action);
        EXPECT_EQ(state.position, c.position) << c.demo << " " << int(c.action);
    }
}

TEST_F(PlayTest, KeysAfterTheOneThatOpensTheOptionsStayInTheBuffer)
{
    startup();
    GameState& state = play_current()->state;
    state_init(&state);
    game_start(&state, 1, 5);
    position_set(&state, 1);
    machine_key(SCAN_ESC, 0);
    machine_key(SCAN_2, 0);
    retraces(1);
    EXPECT_EQ(poll_input(play_current()), PLAY_OPTIONS);
    EXPECT_EQ(state.position, 1);
    ASSERT_NE(key_ready(), 0);
    EXPECT_EQ(key_read() >> 8, SCAN_2);
}

TEST_F(PlayTest, AStickThatStopsAnsweringIsDroppedAfterThreeSilentSamples)
{
    startup();
    *calibration_current() = StickCalibration{3, 38, 74, 2, 36, 71, 15, 0, 0, 0};
    calibration_derive(calibration_current());
    machine_stick(0, 0, 0);
    retraces(1);
    stick_begin(play_current());
    EXPECT_EQ(play_current()->stick_in_use, 1);
    GameState& state = play_current()->state;
    state_init(&state);
    game_start(&state, 1, 5);
    position_set(&state, 2);
    // Centre (arms), then a push right moves one place however long it is held.
    for (int x : {0, 90, 90, 90}) {
        machine_stick(x, 0, 0);
        retraces(1);
        poll_input(play_current());
        poll_input(play_current());  // a second pass in the same retrace takes no sample
    }
    EXPECT_EQ(state.position, 3);
    machine_stick_none();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(play_current()->stick_in_use, 1) << i;
        retraces(1);
        poll_input(play_current());
    }
    EXPECT_EQ(play_current()->stick_in_use, 0);
}

TEST_F(PlayTest, StickButtonOneStartsAGameAndAButtonHeldAtTheStartDoesNot)
{
    startup();
    *calibration_current() = StickCalibration{3, 38, 74, 2, 36, 71, 15, 0, 0, 0};
    calibration_derive(calibration_current());
    machine_stick(0, 0, 1);
    retraces(1);
    stick_begin(play_current());
    GameState& state = play_current()->state;
    state_init(&state);
    retraces(1);
    EXPECT_EQ(poll_input(play_current()), 0) << "held since stick_begin";
    machine_stick(0, 0, 0);
    retraces(1);
    EXPECT_EQ(poll_input(play_current()), 0);
    machine_stick(0, 0, 1);
    retraces(1);
    EXPECT_EQ(poll_input(play_current()), PLAY_START);
    machine_stick(0, 0, 2);
    retraces(1);
    EXPECT_EQ(poll_input(play_current()), PLAY_OPTIONS);
}

// A player that watches the path and moves the firemen under the next baby to land,
// except while `careless` says so; records every step and what the screen showed.
class PlayerRun : public PlayTest {
protected:
    struct Drop {
        uint32_t shown_from = 0;  // retrace at which the fallen baby was first on screen
        uint32_t shown_to = 0;    // last retrace it was there
        int place = 0;
    };

    // The place whose net cell will next hold a baby, judged from the cells before it.
    static int place_wanted(const GameState& s)
    {
        for (int k = 23; k >= 1; --k) {
            if (!s.cells[k])
                continue;
            return k > 17 ? 3 : k > 9 ? 2 : 1;
        }
        return s.position;
    }

    // 1 when the fallen baby lies on screen under the net of place p.
    static bool fallen_shown(int p)
    {
        const FrameBuffer screen = screen_handle();
        const int x0 = fallen_x[p];
        int coloured = 0;
        for (int y = FALLEN_Y + 6; y < FALLEN_Y + 16 && y < 200; ++y)
            for (int x = x0; x < x0 + 16; ++x)
                coloured += screen_read::pixel(screen, x, y) != palette_pcjr.background &&
                            screen_read::pixel(screen, x, y) != palette_pcjr.ground;
        return coloured > 8;
    }

    void player(uint32_t n)
    {
        const GameState& s = play_current()->state;
        if (n == start_at)
            machine_key(SCAN_SPACE, 0);
        if (n > start_at + 2 && !s.demo && machine_display().mode == 0x09) {
            const bool careless = n >= careless_from && n < careless_to;
            const int want = place_wanted(s);
            if (!careless && want != s.position && n % 3 == 0)
                machine_key(static_cast<uint8_t>(SCAN_1 + want - 1), 0);
            for (int p = 1; p <= 3; ++p) {
                if (fallen_shown(p)) {
                    if (drops.empty() || drops.back().shown_to + 1 != n || drops.back().place != p)
                        drops.push_back(Drop{n, n, p});
                    else
                        drops.back().shown_to = n;
                }
            }
        }
        if (name_at == 0 && machine_display().mode == 0x09 &&
            screen_read::text(screen_handle(), 12 * 8, 9 * 8, 15, palette_pcjr.text,
                              palette_pcjr.background) == "Type your name:")
            name_at = n;
        if (name_at && n == name_at + 5)
            machine_key(SCAN_A, KEYMOD_SHIFT);
        if (name_at && n == name_at + 6)
            machine_key(SCAN_B, 0);
        if (name_at && n == name_at + 7)
            machine_key(SCAN_ENTER, 0);
    }

    uint32_t start_at = 30;
    uint32_t careless_from = 0;
    uint32_t careless_to = 0;
    uint32_t name_at = 0;
    std::vector<Drop> drops;
};

TEST_F(PlayerRun, AGameWithSavesAndDropsEndsWithTheNameInTheHighScores)
{
    // One life: the player saves babies for a while, then looks away.
    std::ofstream("NETHOP.CFG") << "lives 1\n";
    careless_from = 1500;
    careless_to = 100000;
    on_retrace = [this](uint32_t n) { player(n); };
    play_until(4000);
    EXPECT_EQ(machine_end_reason(), MachineEnd::until) << console_take();
    ASSERT_EQ(drops.size(), 1u);
    // Babies bounced before this drop, so the fallen baby shows for 941 ms (57 ticks).
    const uint32_t shown = drops[0].shown_to - drops[0].shown_from + 1;
    EXPECT_GE(shown, 57u);
    EXPECT_LE(shown, 59u);
    HighScoreBook book{};
    ASSERT_GT(book_load(&book, "NETHOP.HI"), 0);
    const HighScoreTable* table = book_table(&book, 1, 1);
    ASSERT_EQ(table->count, 1);
    EXPECT_STREQ(table->entries[0].name, "Ab");
    EXPECT_GT(table->entries[0].score, 0);
    EXPECT_EQ(play_current()->entry.last_entry_table, 5);
    EXPECT_EQ(play_current()->attract.table, 5) << "the demo begins with the new entry's table";
}

// What a NETHOP.HI the save met does to it and what the name screen says of it.
struct SaveNoteCase {
    const char* what;
    void (*make)();
    const char* first;  // the note's two lines, centred on rows 19 and 20; "" for none
    const char* second;
    int save_failed;
    void (*check)();
};

const SaveNoteCase SAVE_NOTE_CASES[] = {
    {"a folder", [] { std::filesystem::create_directory("NETHOP.HI"); },
     "NETHOP.HI cannot be read:", "Is a directory; it is left as it was", 1,
     [] { EXPECT_TRUE(std::filesystem::is_directory("NETHOP.HI")) << "nothing replaced it"; }},
    {"a FIFO", [] { mkfifo("NETHOP.HI", 0644); },
     "NETHOP.HI cannot be read:", "not a regular file; it is left as it was", 1,
     [] { EXPECT_TRUE(std::filesystem::is_fifo("NETHOP.HI")) << "nothing replaced it"; }},
    {"a damaged file",
     [] { std::ofstream("NETHOP.HI") << "[wave 1 lives 1]\n500 3 Old\n5OO 3 Typo\n"; },
     "NETHOP.HI had damaged lines: the old", "file is kept as NETHOP.HI.bak", 0,
     [] {
         std::ifstream bak("NETHOP.HI.bak");
         EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bak), {}),
                   "[wave 1 lives 1]\n500 3 Old\n5OO 3 Typo\n");
         HighScoreBook book{};
         EXPECT_EQ(book_load(&book, "NETHOP.HI"), 2) << "the old entry and the new one";
     }},
    {"a damaged file, with an earlier one kept",
     [] {
         std::ofstream("NETHOP.HI.bak") << "first copy\n";
         std::ofstream("NETHOP.HI") << "[wave 1 lives 1]\n500 3 Old\n5OO 3 Typo\n";
     },
     "NETHOP.HI had damaged lines: the old", "file is kept as NETHOP.HI.bk1", 0,
     [] {
         std::ifstream bak("NETHOP.HI.bak"), bk1("NETHOP.HI.bk1");
         EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bak), {}), "first copy\n");
         EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bk1), {}),
                   "[wave 1 lives 1]\n500 3 Old\n5OO 3 Typo\n");
     }},
    {"a folder named NETHOP.HI.tmp", [] { std::filesystem::create_directory("NETHOP.HI.tmp"); }, "",
     "", 0,
     [] {
         HighScoreBook book{};
         EXPECT_EQ(book_load(&book, "NETHOP.HI"), 1) << "saved beside the folder";
     }},
};

class SaveNote : public PlayerRun, public ::testing::WithParamInterface<SaveNoteCase> {};

// The name screen says why a high score could not be saved, or that a damaged file was
// kept, while the entry stays in memory for the run either way.
TEST_P(SaveNote, TheNameScreenSaysWhatTheSaveMet)
{
    const SaveNoteCase& c = GetParam();
    std::ofstream("NETHOP.CFG") << "lives 1\n";
    c.make();
    careless_from = 1500;
    careless_to = 100000;
    uint32_t said_at = 0;
    std::string shown[2];
    on_retrace = [&](uint32_t n) {
        player(n);
        if (said_at != 0 || !name_at || machine_display().mode != 0x09)
            return;
        for (int i = 0; i < 2; ++i)
            shown[i] = screen_read::text(screen_handle(), 0, (19 + i) * 8, 40, palette_pcjr.text,
                                         palette_pcjr.background);
        const std::string want = std::string(c.first) + c.second;
        if (!want.empty() && shown[0].find(c.first) != std::string::npos &&
            shown[1].find(c.second) != std::string::npos)
            said_at = n;
    };
    play_until(2000);
    ASSERT_NE(name_at, 0u);
    if (c.first[0]) {
        EXPECT_GT(said_at, name_at)
            << "rows 19 and 20 showed '" << shown[0] << "' '" << shown[1] << "'";
    } else {
        EXPECT_EQ(said_at, 0u);
    }
    EXPECT_EQ(play_current()->entry.save_failed, c.save_failed);
    c.check();
    const HighScoreTable* table = book_table(&play_current()->book, 1, 1);
    ASSERT_GE(table->count, 1) << "the entry stays in memory for this run";
    EXPECT_STREQ(table->entries[table->count - 1].name, "Ab");
}

INSTANTIATE_TEST_SUITE_P(Files, SaveNote, ::testing::ValuesIn(SAVE_NOTE_CASES),
                         [](const ::testing::TestParamInfo<SaveNoteCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST_F(PlayerRun, ADropHoldsTheStepsFortyTwoTicksOnlyWhenOtherBabiesAreOnThePath)
{
    careless_from = 200;
    careless_to = 100000;
    std::vector<std::pair<uint32_t, uint32_t>> steps;  // retrace, steps so far
    std::vector<int> others;                           // babies on the path at each drop
    std::vector<uint32_t> moves;                       // retraces the firemen moved at
    std::map<uint32_t, int> on_path;                   // babies on the path at each retrace
    int16_t last_position = 0;
    on_retrace = [&](uint32_t n) {
        const size_t before = drops.size();
        player(n);
        const GameState& s = play_current()->state;
        on_path[n] = occupied_cells(&s);
        if (drops.size() > before)
            others.push_back(occupied_cells(&s));
        if (steps.empty() || steps.back().second != s.steps)
            steps.push_back({n, s.steps});
        if (!drops.empty() && n == drops.back().shown_to + 10)
            machine_key(s.position == 1 ? SCAN_3 : SCAN_1, 0);
        if (last_position && s.position != last_position)
            moves.push_back(n);
        last_position = s.position;
    };
    // Wave 3 sends its babies in threes, so most drops leave others on the path.
    std::ofstream("NETHOP.CFG") << "start_wave 3\nlives 5\n";
    play_until(6000);
    ASSERT_EQ(others.size(), drops.size());
    bool paused = false;
    bool alone = false;
    for (size_t i = 0; i < drops.size(); ++i) {
        const Drop d = drops[i];
        uint32_t next_step = 0;
        for (auto [n, count] : steps)
            if (n > d.shown_to && next_step == 0)
                next_step = n;
        if (next_step == 0 || i + 1 == drops.size())
            continue;  // the last drop ends the game
        // A step lasts 84 ms and 6 ms for each baby on the path, 60 ticks a second: the
        // step clock starts again as the fallen baby goes and steps once it has that many
        // whole ticks. To the retrace, so that a pause one retrace longer fails.
        const uint32_t step_ticks = ((84 + 6 * uint32_t(on_path[next_step - 1])) * 60 + 999) / 1000;
        if (others[i] > 0) {
            paused = true;
            EXPECT_EQ(next_step - d.shown_to, 42u + step_ticks)
                << "42 ticks (700 ms) of pause, then a step period";
            bool moved = false;
            for (uint32_t m : moves)
                moved |= m > d.shown_to && m < d.shown_to + 42;
            EXPECT_TRUE(moved) << "the firemen move during the pause";
        } else {
            alone = true;
            EXPECT_EQ(next_step - d.shown_to, step_ticks) << "no pause after the only baby fell";
        }
    }
    EXPECT_TRUE(paused);
    EXPECT_TRUE(alone);
}

}  // namespace

namespace {

TEST_F(PlayTest, AfterTheOptionsTheGameGoesOnAfterOneNormalStep)
{
    std::vector<std::pair<uint32_t, uint32_t>> steps;  // retrace, steps so far
    uint32_t back_at = 0;
    on_retrace = [&](uint32_t n) {
        if (n == 30)
            machine_key(SCAN_SPACE, 0);
        if (n == 200)
            machine_key(SCAN_ESC, 0);
        if (n == 260)
            machine_key(SCAN_ESC, 0);
        if (n > 260 && back_at == 0 && machine_display().mode == 0x09)
            back_at = n;
        const uint32_t s = play_current()->state.steps;
        if (steps.empty() || steps.back().second != s)
            steps.push_back({n, s});
    };
    play_until(400);
    ASSERT_NE(back_at, 0u);
    uint32_t before = 0, after = 0;
    for (auto [n, s] : steps) {
        if (n <= 200)
            before = s;
        if (n < back_at + 20)
            after = s;
    }
    uint32_t first = 0;
    for (auto [n, s] : steps)
        if (n >= back_at && first == 0 && s != before)
            first = n;
    EXPECT_LE(after - before, 4u) << "no burst of the 60 ticks the screen was open";
    ASSERT_NE(first, 0u);
    EXPECT_GE(first - back_at, 4u);
    EXPECT_LE(first - back_at, 10u);
    EXPECT_EQ(play_current()->state.demo, 0) << "the same game goes on";
}

}  // namespace
