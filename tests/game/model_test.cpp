/*
 * Checks the game model step by step: its random draws, the set-up calls, the firemen and nets,
 * scoring, launches and waves, the demo and the drop cue. A typical test seeds the generator,
 * prepares a GameState, puts babies into cells by hand or waits for launches, calls game_step,
 * then compares the state, the StepResult and what the drop callback recorded. The generator and
 * g_calls are shared by the whole program, so a test that relies on either must seed or clear it
 * first. Expected draws are worked out by RefRand, which must take exactly as many numbers as the
 * model does.
 */
#include "game/model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "tests/support/alloc_count.h"

namespace {

// The generator as the game describes it, kept apart from the code under test so that
// expected draws do not come from the model itself.
struct RefRand {
    // Holds the full 32-bit state, of which next() hands out only 15 bits; starting it with the
    // seed given to rand_seed keeps both sequences in line.
    uint32_t state;
    // Next 15-bit number.
    uint32_t next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator depends on. From seed 0 the
        // state becomes 12345, whose upper half is 0, so the first draw is 0; from seed 1 it
        // becomes 1103527590 and the draw is 16838.
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    }
    // A launch gap inside a group, redrawn past the excluded values.
    int gap()
    {
        // Each rejected value costs one more draw, so the count of numbers used varies with the
        // seed. With seed 1 the first draw gives 16838 % 23 + 2 = 4, which is accepted at once.
        for (;;) {
            const int r = static_cast<int>(next() % 23) + 2;
            if (r != 7 && r != 9 && r != 15 && r != 17 && r != 23)
                return r;
        }
    }
};

// What a drop callback saw at the moment it was called.
struct DropCall {
    // The values are copied at the time of the call, because the step goes on changing the state
    // and the result after the callback returns.
    GameState* state;
    int place;
    int16_t bounces_so_far;
    int16_t dropped_so_far;
    int16_t drops;
    int cue_ms;
    uint8_t cells[28];
};

// Calls are collected here because the callback's context is already taken by the StepResult.
// GameFixture empties it in SetUp; tests outside the fixture that read it must clear it
// themselves.
std::vector<DropCall> g_calls;

// Drop callback that records each call; its context is the step's own StepResult.
void record_drop(GameState* state, int place, void* context)
{
    // This cast holds only if the caller passes the same StepResult as result and as context, as
    // step() does; a null or different context would break it.
    const auto* so_far = static_cast<const StepResult*>(context);
    DropCall call{};
    call.state = state;
    call.place = place;
    call.bounces_so_far = so_far->bounces;
    call.dropped_so_far = so_far->dropped;
    call.drops = state->drops;
    call.cue_ms = drop_cue_ms(state);
    std::memcpy(call.cells, state->cells, sizeof call.cells);
    g_calls.push_back(call);
}

// Takes one step the way the play loop does: its result is also the callback's context.
StepResult step(GameState* state)
{
    StepResult result;
    std::memset(&result, 0x55, sizeof result);  // the step must fill every field
    game_step(state, &result, record_drop, &result);
    return result;
}

// Puts the firemen under the net that a baby reaches in the next step.
void steer(GameState* state)
{
    // The loop runs downwards and the last match wins, so with babies in front of several nets the
    // firemen go to the lowest place. With none in front of a net they stay where they are, ready
    // for a baby already standing on it.
    for (int p = 3; p >= 1; --p) {
        if (state->cells[net_cell[p] - 1])
            position_set(state, p);
    }
}

// Both ends are included. Cells hold 0 or 1, so their sum is the number of babies; the tests use
// this rather than the model's occupied_cells, which has a test of its own.
int occupied(const GameState& state, int first, int last)
{
    int count = 0;
    for (int n = first; n <= last; ++n)
        count += state.cells[n];
    return count;
}

// A player's game at wave 1, 5 lives, seeded, with nothing launched for 28 steps: cells
// can be filled by hand without a launch getting in the way.
class GameFixture : public ::testing::Test {
protected:
    // Table-driven tests call this again for each case, so that cells, drops, the bounced flag and
    // the recorded calls of one case do not leak into the next.
    void SetUp() override
    {
        g_calls.clear();
        rand_seed(1);
        state_init(&state);
        game_start(&state, 1, 5);
    }

    // Adds to what is on the path and clears nothing, so babies left from earlier steps stay.
    void place_babies(std::initializer_list<int> cells)
    {
        for (int n : cells)
            state.cells[n] = 1;
    }

    GameState state{};
};

// ---- Random numbers -----------------------------------------------------------------

struct SeedDraws {
    // One seed and the first five numbers that must follow it.
    uint32_t seed;
    uint16_t draws[5];
};

TEST(Rand, FiveDrawsOfTheFullRangeFollowTheSeed)
{
    // These numbers are written out by hand, which ties the model to fixed values and not just to
    // RefRand. A range of 32768 leaves a 15-bit number unchanged, so the draws show as they are.
    const SeedDraws cases[] = {
        {1, {16838, 5758, 10113, 17515, 31051}},
        {0, {0, 21468, 9988, 22117, 3498}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        rand_seed(c.seed);
        for (uint16_t want : c.draws)
            EXPECT_EQ(rand_below(32768), want);
    }
}

TEST(Rand, ASmallerRangeTakesTheSameDrawModuloN)
{
    // For example 16838 % 23 is 2, so with n = 23 the first answer after seed 1 must be 2. A range
    // of 1 must answer 0 every time and still move the sequence on.
    const uint16_t seed1[5] = {16838, 5758, 10113, 17515, 31051};
    for (uint16_t n : {1, 2, 3, 10, 15, 23, 1000, 32767}) {
        SCOPED_TRACE(n);
        rand_seed(1);
        for (uint16_t draw : seed1)
            EXPECT_EQ(rand_below(n), draw % n);
    }
}

TEST(Rand, ReseedingRestartsTheSequence)
{
    // Two draws are compared, since a single match could also come from a generator that restarts
    // only its first number.
    rand_seed(12345);
    const uint16_t a = rand_below(32768), b = rand_below(32768);
    rand_seed(12345);
    EXPECT_EQ(rand_below(32768), a);
    EXPECT_EQ(rand_below(32768), b);
}

TEST(Rand, RangeZeroAnswersZeroAndStillDraws)
{
    // Modulo zero is undefined in C++, so range 0 needs a case of its own, and that case may not
    // skip the draw or every later number would shift.
    rand_seed(1);
    EXPECT_EQ(rand_below(0), 0);
    EXPECT_EQ(rand_below(32768), 5758);  // the second number of seed 1
}

TEST(RandomGap, NeverGivesAnExcludedValueAndGivesEveryOther)
{
    // These are the 18 values left of 2 to 24 once 7, 9, 15, 17 and 23 are taken out.
    const std::set<int> allowed = {2,  3,  4,  5,  6,  8,  10, 11, 12,
                                   13, 14, 16, 18, 19, 20, 21, 22, 24};
    std::set<int> seen;
    rand_seed(1);
    for (int i = 0; i < 20000; ++i) {
        const int g = random_gap();
        ASSERT_TRUE(allowed.count(g)) << "gap " << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen, allowed);
}

TEST(RandomGap, RedrawsTakeANewNumberEachTime)
{
    // Counts the seeds whose very first number is an excluded gap; without at least one of them
    // the comparison below would never reach a second draw.
    int seeds_with_redraw = 0;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        RefRand ref{seed};
        const uint32_t first = ref.next() % 23 + 2;
        seeds_with_redraw += first == 7 || first == 9 || first == 15 || first == 17 || first == 23;
        // A second copy starts from the seed again, because ref has already used up one number for
        // the check above.
        RefRand again{seed};
        const int want = again.gap();
        const uint32_t after = again.next();

        rand_seed(seed);
        EXPECT_EQ(random_gap(), want);
        EXPECT_EQ(rand_below(32768), after);  // no more and no fewer draws than needed
    }
    EXPECT_GT(seeds_with_redraw, 0);  // the table really exercised a redraw
}

// ---- Set-up operations --------------------------------------------------------------

TEST(StateInit, StartsTheDemoWithEverythingElseCleared)
{
    // The state is filled with 0xA5 bytes first, so a field that state_init left alone would not
    // pass for a zero or a proper default.
    GameState state;
    std::memset(&state, 0xA5, sizeof state);
    state_init(&state);
    EXPECT_EQ(state.demo, 1);
    EXPECT_EQ(state.launch_timer, 1);
    EXPECT_EQ(state.launch_gap, 3);
    EXPECT_EQ(state.position, 1);
    EXPECT_EQ(state.lives, 5);
    EXPECT_EQ(state.wave, 0);
    EXPECT_EQ(state.group, 0);
    EXPECT_EQ(state.group_launched, 0);
    EXPECT_EQ(state.start_wave, 0);
    EXPECT_EQ(state.drops, 0);
    EXPECT_EQ(state.score, 0);
    EXPECT_EQ(state.bounced, 0);
    EXPECT_EQ(state.steps, 0u);
    EXPECT_EQ(occupied(state, 0, 27), 0);
    for (uint8_t f : state.flames)
        EXPECT_EQ(f, 0);
}

TEST(GameReset, StartsAFreshGameButKeepsFlamesBouncedAndSteps)
{
    // Every field gets a value different from the one expected after the reset, or, for the flame,
    // bounced and steps, a value that must survive it.
    GameState state;
    state_init(&state);
    state.cells[5] = state.cells[27] = 1;
    state.flames[3] = 1;
    state.bounced = 1;
    state.steps = 777;
    state.score = 12;
    state.drops = 4;
    state.wave = 6;
    state.group = 9;
    state.group_launched = 2;
    state.position = 3;
    state.lives = 2;
    state.start_wave = 3;
    game_reset(&state);
    EXPECT_EQ(state.demo, 0);
    EXPECT_EQ(state.wave, 1);
    EXPECT_EQ(state.group, 1);
    EXPECT_EQ(state.group_launched, 0);
    EXPECT_EQ(state.drops, 0);
    EXPECT_EQ(state.score, 0);
    EXPECT_EQ(state.launch_timer, 1);
    EXPECT_EQ(state.launch_gap, 30);
    EXPECT_EQ(state.position, 1);
    EXPECT_EQ(state.lives, 5);
    EXPECT_EQ(state.start_wave, 1);
    EXPECT_EQ(occupied(state, 1, 27), 0);
    EXPECT_EQ(state.flames[3], 1);
    EXPECT_EQ(state.bounced, 1);
    EXPECT_EQ(state.steps, 777u);
}

// The arguments are plain ints while the wanted values are 16 bits wide, which lets the table hold
// arguments that do not fit the fields.
struct StartCase {
    int start_wave, lives;
    int16_t want_wave, want_start_wave, want_lives;
};

// Wave and lives fall back separately: 3 with 6 lives keeps wave 3 but gets 5 lives. 65538 and
// 65537 would become 2 and 1 if cut to 16 bits, so the range must be checked on the full int
// before it is stored.
TEST(GameStart, TakesWaveAndLivesInRangeAndFallsBackOutside)
{
    // clang-format off
    const StartCase cases[] = {
        {2, 3, 2, 2, 3}, {0, 9, 1, 1, 5}, {4, 0, 1, 1, 5},  {1, 1, 1, 1, 1},
        {3, 5, 3, 3, 5}, {-1, -1, 1, 1, 5}, {3, 6, 3, 3, 5}, {65538, 65537, 1, 1, 5},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "wave " << c.start_wave << " lives " << c.lives);
        GameState state;
        state_init(&state);
        state.lives = 2;  // a value left from before must not survive the fallback
        game_start(&state, c.start_wave, c.lives);
        EXPECT_EQ(state.demo, 0);
        EXPECT_EQ(state.wave, c.want_wave);
        EXPECT_EQ(state.start_wave, c.want_start_wave);
        EXPECT_EQ(state.lives, c.want_lives);
        EXPECT_EQ(state.group, 1);
        EXPECT_EQ(state.launch_gap, 30);
    }
}

TEST(DemoStart, EmptiesThePathAndKeepsTheLastGamesResults)
{
    // Only the path, the launch timing, the firemen and the demo flag may change here. The
    // game-over test further down expects the same split, with score, wave and lives still
    // readable after the last drop.
    GameState state;
    state_init(&state);
    game_start(&state, 3, 4);
    state.cells[4] = state.cells[20] = 1;
    state.score = 31;
    state.drops = 2;
    state.group = 7;
    state.group_launched = 1;
    state.position = 2;
    state.launch_timer = 9;
    state.launch_gap = 21;
    state.flames[9] = 1;
    state.bounced = 1;
    state.steps = 4242;
    demo_start(&state);
    EXPECT_EQ(state.demo, 1);
    EXPECT_EQ(state.launch_timer, 1);
    EXPECT_EQ(state.launch_gap, 3);
    EXPECT_EQ(state.position, 1);
    EXPECT_EQ(occupied(state, 1, 27), 0);
    EXPECT_EQ(state.wave, 3);
    EXPECT_EQ(state.start_wave, 3);
    EXPECT_EQ(state.lives, 4);
    EXPECT_EQ(state.score, 31);
    EXPECT_EQ(state.drops, 2);
    EXPECT_EQ(state.group, 7);
    EXPECT_EQ(state.group_launched, 1);
    EXPECT_EQ(state.flames[9], 1);
    EXPECT_EQ(state.bounced, 1);
    EXPECT_EQ(state.steps, 4242u);
}

// ---- Firemen ------------------------------------------------------------------------

struct MoveCase {
    // PositionSet uses this type too; there delta holds the place asked for, not a distance.
    int16_t from;
    int delta;
    int16_t want;
};

// The large deltas check the order of work. 65536 would turn into 0 in 16 bits and move nobody,
// and 2 + 2147483647 overflows an int, so the delta has to be limited before it is added. The
// smallest int is written as a subtraction because 2147483648 itself does not fit an int.
TEST(PositionMove, AddsTheDeltaHeldWithinOneToThree)
{
    // clang-format off
    const MoveCase cases[] = {
        {1, -1, 1}, {3, 1, 3},  {1, 5, 3},          {2, -1, 1},         {2, 1, 3},
        {3, -2, 1}, {2, 0, 2},  {1, 2, 3},          {3, -5, 1},         {2, 65536, 3},
        {2, -65536, 1}, {2, 65535, 3}, {2, 2147483647, 3}, {2, -2147483647 - 1, 1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " by " << c.delta);
        GameState state;
        state_init(&state);
        state.position = c.from;
        position_move(&state, c.delta);
        EXPECT_EQ(state.position, c.want);
    }
}

TEST(PositionSet, GoesToPlacesOneToThreeAndIgnoresOthers)
{
    // 65537 cut to 16 bits would be 1, a valid place, and would move the firemen from 2 to 1; it
    // must be refused as a whole.
    const MoveCase cases[] = {
        {2, 0, 2}, {2, 4, 2}, {2, -1, 2}, {2, 65537, 2}, {1, 3, 3}, {3, 1, 1}, {1, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " to " << c.delta);
        GameState state;
        state_init(&state);
        state.position = c.from;
        position_set(&state, c.delta);
        EXPECT_EQ(state.position, c.want);
    }
}

// ---- Nets ---------------------------------------------------------------------------

struct NetCase {
    // A baby's fate is settled in the step that takes it off a net cell, 8, 16 or 22, not in the
    // step that brings it there.
    int cell;      // where the baby stands before the step
    int position;  // where the firemen stand
    int drop;      // place the baby falls at, 0 for a bounce
};

TEST_F(GameFixture, ABabyBouncesWhereTheFiremenStandAndFallsElsewhere)
{
    // clang-format off
    const NetCase cases[] = {
        {8, 1, 0}, {8, 2, 1}, {8, 3, 1}, {16, 2, 0}, {16, 1, 2},
        {16, 3, 2}, {22, 3, 0}, {22, 1, 3}, {22, 2, 3},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cell " << c.cell << " position " << c.position);
        // A fresh state for each case matters here, because the bounced flag stays set once a baby
        // has bounced and a later drop case expects it to be 0.
        SetUp();
        place_babies({c.cell});
        position_set(&state, c.position);
        const StepResult r = step(&state);
        EXPECT_EQ(state.cells[c.cell], 0);
        if (c.drop == 0) {
            EXPECT_EQ(state.cells[c.cell + 1], 1);
            EXPECT_EQ(r.bounces, 1);
            EXPECT_EQ(r.dropped, 0);
            EXPECT_EQ(state.bounced, 1);
            EXPECT_EQ(state.drops, 0);
            EXPECT_TRUE(g_calls.empty());
        } else {
            EXPECT_EQ(state.cells[c.cell + 1], 0);
            EXPECT_EQ(r.bounces, 0);
            EXPECT_EQ(r.dropped, 1);
            EXPECT_EQ(state.drops, 1);
            EXPECT_EQ(state.bounced, 0);
            ASSERT_EQ(g_calls.size(), 1u);
            EXPECT_EQ(g_calls[0].place, c.drop);
            EXPECT_EQ(g_calls[0].state, &state);
            EXPECT_EQ(g_calls[0].cells[c.cell], 0);  // already out of its cell
            EXPECT_EQ(g_calls[0].drops, 0);          // counted only after the callback
        }
        EXPECT_EQ(r.game_over, 0);
        EXPECT_EQ(r.saved, 0);
        EXPECT_EQ(r.new_wave, 0);
        EXPECT_EQ(occupied(state, 1, 27), c.drop == 0 ? 1 : 0);
    }
}

TEST_F(GameFixture, DropAtPlaceThreeIsReportedBeforeTheBounceAtTwoAndTheDropAtOne)
{
    // Cells are handled from the far end back: the baby in 22 falls first, the one in 16 bounces,
    // the one in 8 falls last. The counts seen by each callback prove that order.
    place_babies({8, 16, 22});
    position_set(&state, 2);
    const StepResult r = step(&state);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].place, 3);
    EXPECT_EQ(g_calls[0].bounces_so_far, 0);
    EXPECT_EQ(g_calls[0].dropped_so_far, 0);
    EXPECT_EQ(g_calls[1].place, 1);
    EXPECT_EQ(g_calls[1].bounces_so_far, 1);  // the bounce at place 2 came in between
    EXPECT_EQ(g_calls[1].dropped_so_far, 1);
    EXPECT_EQ(r.bounces, 1);
    EXPECT_EQ(r.dropped, 2);
    EXPECT_EQ(state.drops, 2);
    EXPECT_EQ(state.cells[17], 1);
    EXPECT_EQ(occupied(state, 1, 27), 1);
}

TEST_F(GameFixture, TheDropCallbackSeesCellsAboveTheDropAdvancedAndThoseBelowNot)
{
    // At the time of the drop from cell 8, the baby from 20 is already in 21 while the one in 5
    // has not moved, so a callback that draws the path sees a half-finished step.
    place_babies({5, 8, 20});
    position_set(&state, 2);
    step(&state);
    ASSERT_EQ(g_calls.size(), 1u);
    const DropCall& call = g_calls[0];
    EXPECT_EQ(call.place, 1);
    EXPECT_EQ(call.cells[21], 1);
    EXPECT_EQ(call.cells[20], 0);
    EXPECT_EQ(call.cells[9], 0);
    EXPECT_EQ(call.cells[8], 0);
    EXPECT_EQ(call.cells[5], 1);
    EXPECT_EQ(call.cells[6], 0);
    EXPECT_EQ(state.cells[6], 1);  // and the step went on afterwards
}

TEST_F(GameFixture, ADropWithoutACallbackIsStillCounted)
{
    // Both the callback and its context may be null; the counting must not depend on them.
    place_babies({16});
    position_set(&state, 1);
    StepResult r;
    game_step(&state, nullptr, nullptr, &r);
    EXPECT_EQ(r.dropped, 1);
    EXPECT_EQ(state.drops, 1);
    EXPECT_EQ(occupied(state, 1, 27), 0);
}

TEST_F(GameFixture, ABounceEarlierInTheStepShortensTheCueOfALaterDrop)
{
    // The baby in 22 bounces at place 3 before the one in 8 falls at place 1. The flag is
    // therefore set by the time of the callback, and the cue read there is already the short one.
    place_babies({8, 22});
    position_set(&state, 3);
    step(&state);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].place, 1);
    EXPECT_EQ(g_calls[0].bounces_so_far, 1);
    EXPECT_EQ(g_calls[0].cue_ms, 941);
}

// ---- Game over ----------------------------------------------------------------------

TEST_F(GameFixture, WithOneLifeTheFirstDropEndsTheGameAtOnce)
{
    // The baby in 26 would reach the ambulance in this very step, yet the score must stay 7: a
    // step that ends the game counts no save.
    game_start(&state, 3, 1);
    state.score = 7;
    place_babies({8, 22, 26});
    position_set(&state, 1);  // drop at place 3, bounce waiting at place 1
    uint8_t flames_before[10];
    std::memcpy(flames_before, state.flames, sizeof flames_before);
    // Seeding right before the step makes the next draw show whether the step used a number: it
    // must still be the first one of seed 99.
    rand_seed(99);

    const StepResult r = step(&state);
    EXPECT_EQ(r.game_over, 1);
    // Here -1 stands for no flame toggled, since 0 is a valid flame.
    EXPECT_EQ(r.flame, -1);
    EXPECT_EQ(r.dropped, 1);
    EXPECT_EQ(r.bounces, 0);  // the net at place 1 was never reached
    EXPECT_EQ(r.saved, 0);
    EXPECT_EQ(r.new_wave, 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].place, 3);
    EXPECT_EQ(state.demo, 1);
    EXPECT_EQ(state.drops, 1);
    EXPECT_EQ(occupied(state, 1, 27), 0);
    EXPECT_EQ(state.score, 7);
    EXPECT_EQ(state.wave, 3);
    EXPECT_EQ(state.start_wave, 3);
    EXPECT_EQ(state.lives, 1);
    EXPECT_EQ(state.position, 1);
    EXPECT_EQ(state.launch_timer, 1);
    EXPECT_EQ(state.launch_gap, 3);
    EXPECT_EQ(state.bounced, 0);
    EXPECT_EQ(0, std::memcmp(flames_before, state.flames, sizeof flames_before));
    RefRand ref{99};
    EXPECT_EQ(rand_below(32768), ref.next());  // no flame was drawn
}

TEST_F(GameFixture, TheGameEndsOnTheDropThatReachesTheLives)
{
    // At most five steps are taken per game, well short of the first launch in step 29, so each
    // drop comes from the baby placed by hand.
    for (int lives = 1; lives <= 5; ++lives) {
        SCOPED_TRACE(lives);
        SetUp();
        game_start(&state, 1, lives);
        for (int drop = 1; drop <= lives; ++drop) {
            place_babies({8});
            position_set(&state, 3);
            const StepResult r = step(&state);
            EXPECT_EQ(r.dropped, 1);
            EXPECT_EQ(state.drops, drop);
            EXPECT_EQ(r.game_over, drop == lives ? 1 : 0);
            EXPECT_EQ(state.demo, drop == lives ? 1 : 0);
        }
    }
}

TEST_F(GameFixture, AStepAfterGameOverRunsTheDemo)
{
    // The ending step leaves the state in the demo, so further steps need no set-up call. The demo
    // moves the firemen to each baby, hence the drop count stays at the 1 of the finished game.
    game_start(&state, 1, 1);
    place_babies({16});
    position_set(&state, 1);
    ASSERT_EQ(step(&state).game_over, 1);
    g_calls.clear();
    for (int i = 0; i < 200; ++i) {
        const StepResult r = step(&state);
        EXPECT_EQ(r.dropped, 0);
        EXPECT_EQ(r.game_over, 0);
    }
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(state.drops, 1);
}

// ---- Ambulance ----------------------------------------------------------------------

TEST_F(GameFixture, ABabyReachingTheAmbulanceScoresOnceAndLeavesNextStep)
{
    // The point is given on arrival in cell 27, not for standing there, so the second step, which
    // only empties the cell, must leave the score at 5.
    state.score = 4;
    place_babies({26});
    StepResult r = step(&state);
    EXPECT_EQ(state.cells[27], 1);
    EXPECT_EQ(state.cells[26], 0);
    EXPECT_EQ(r.saved, 1);
    EXPECT_EQ(state.score, 5);
    r = step(&state);
    EXPECT_EQ(state.cells[27], 0);
    EXPECT_EQ(r.saved, 0);
    EXPECT_EQ(state.score, 5);
}

TEST_F(GameFixture, ABabyRightBehindTakesTheAmbulanceCellAndScores)
{
    // Cell 27 must be emptied before the baby from 26 moves in. The result counts arrivals, so it
    // is 1 although two babies were involved.
    place_babies({26, 27});
    const StepResult r = step(&state);
    EXPECT_EQ(state.cells[27], 1);
    EXPECT_EQ(state.cells[26], 0);
    EXPECT_EQ(r.saved, 1);
    EXPECT_EQ(state.score, 1);
}

TEST_F(GameFixture, ThreeBabiesInARowPastTheLastNetScoreThreePoints)
{
    // The babies arrive in steps 1, 2 and 3; step 4 only empties the ambulance and step 5 finds an
    // empty path.
    place_babies({24, 25, 26});
    const int16_t saved_per_step[] = {1, 1, 1, 0, 0};
    for (int16_t want : saved_per_step)
        EXPECT_EQ(step(&state).saved, want);
    EXPECT_EQ(state.score, 3);
    EXPECT_EQ(occupied(state, 1, 27), 0);
}

TEST_F(GameFixture, BabiesMoveOneCellAStep)
{
    // Neighbouring pairs are the hard case: moving from low cells to high would carry the baby in
    // 2 along again and run it into the one in 3.
    place_babies({2, 3, 10, 11, 24, 25});
    step(&state);
    for (int n = 1; n <= 27; ++n) {
        const bool want = n == 3 || n == 4 || n == 11 || n == 12 || n == 25 || n == 26;
        EXPECT_EQ(state.cells[n], want ? 1 : 0) << "cell " << n;
    }
}

// ---- Launches and waves -------------------------------------------------------------

TEST(Launch, AFreshGameLaunchesItsFirstBabyInStep29)
{
    // The timer starts at 1, goes up by one a step and launches on reaching the gap of 30, which
    // happens in step 29. In general a gap of g puts g - 1 steps between launches, whatever the
    // wave.
    for (int wave = 1; wave <= 3; ++wave) {
        SCOPED_TRACE(wave);
        rand_seed(7);
        GameState state;
        state_init(&state);
        game_start(&state, wave, 5);
        for (int s = 1; s <= 28; ++s) {
            StepResult r;
            game_step(&state, nullptr, nullptr, &r);
            ASSERT_EQ(state.cells[1], 0) << "step " << s;
        }
        StepResult r;
        game_step(&state, nullptr, nullptr, &r);
        EXPECT_EQ(state.cells[1], 1);
        EXPECT_EQ(state.launch_timer, 1);
    }
}

// The model's counters as they stand after the launching step, so they already point at the next
// group or wave when that launch completed one.
struct Launch {
    uint32_t step;
    int16_t new_wave, wave, group, group_launched;
};

// Plays a game of the given start wave with perfect steering and returns its launches.
std::vector<Launch> play_launches(int start_wave, uint32_t seed, size_t count)
{
    // The step limit only keeps a model that never launches from looping for ever; a short list
    // then fails the callers' size check.
    rand_seed(seed);
    GameState state;
    state_init(&state);
    game_start(&state, start_wave, 5);
    std::vector<Launch> launches;
    for (uint32_t s = 1; launches.size() < count && s < 100000; ++s) {
        steer(&state);
        StepResult r;
        game_step(&state, nullptr, nullptr, &r);
        // Babies of different groups may still meet on the nets; keep the game going.
        state.drops = 0;
        // A baby stays in cell 1 for a single step, so finding one there means that this step
        // launched it. The drops can be cleared after the step because the firemen always cover
        // one of three nets: at most two babies fall in a step, fewer than the 5 lives.
        if (state.cells[1]) {
            launches.push_back({s, r.new_wave, state.wave, state.group, state.group_launched});
        } else {
            EXPECT_EQ(r.new_wave, 0);
        }
    }
    return launches;
}

TEST(Launch, WaveOneIsFourteenSingleBabies29StepsApartThenWaveTwoPairs)
{
    // Wave 1 draws no gaps, so its launch steps must be the same for every seed; the 14th comes in
    // step 14 * 29 = 406 and already reports wave 2, group 1.
    for (uint32_t seed : {1u, 2u, 3u, 42u, 12345u, 0xDEADBEEFu, 0u}) {
        SCOPED_TRACE(seed);
        const std::vector<Launch> launches = play_launches(1, seed, 17);
        ASSERT_EQ(launches.size(), 17u);
        for (int k = 1; k <= 14; ++k) {
            const Launch& l = launches[k - 1];
            EXPECT_EQ(l.step, 29u * k) << "launch " << k;
            EXPECT_EQ(l.new_wave, k == 14 ? 1 : 0) << "launch " << k;
            EXPECT_EQ(l.wave, k == 14 ? 2 : 1) << "launch " << k;
            EXPECT_EQ(l.group, k == 14 ? 1 : k + 1) << "launch " << k;
        }
        // Every step before launch 15 drew one flame; launch 15 then draws its gap.
        RefRand ref{seed};
        // Launch 15 falls in step 15 * 29 = 435, after 434 flame draws. If its gap were 10, launch
        // 16 would come in step 444 and launch 17, the first of the next pair, in step 473.
        for (int i = 0; i < 434; ++i)
            ref.next();
        const uint32_t gap = static_cast<uint32_t>(ref.gap());
        EXPECT_EQ(launches[14].step, 435u);
        EXPECT_EQ(launches[14].group_launched, 1);
        EXPECT_EQ(launches[15].step, 435u + gap - 1);
        EXPECT_EQ(launches[15].group_launched, 0);
        EXPECT_EQ(launches[15].group, 2);
        EXPECT_EQ(launches[16].step, 435u + gap - 1 + 29);
        for (int k = 15; k <= 17; ++k)
            EXPECT_EQ(launches[k - 1].new_wave, 0);
    }
}

TEST(Launch, WaveThreeSendsGroupsOfThreeAndEndsAtThe42ndLaunch)
{
    // These are the allowed gaps less one, as a gap of 2 means launches 1 step apart and a gap of
    // 24 means 23.
    const std::set<uint32_t> in_group = {1,  2,  3,  4,  5,  7,  9,  10, 11,
                                         12, 13, 15, 17, 18, 19, 20, 21, 23};
    for (uint32_t seed : {5u, 77u, 2024u}) {
        SCOPED_TRACE(seed);
        const std::vector<Launch> launches = play_launches(3, seed, 43);
        ASSERT_EQ(launches.size(), 43u);
        EXPECT_EQ(launches[0].step, 29u);
        // The index counts from 0, so a multiple of 3 is the first baby of a new group and follows
        // after the fixed 29 steps. Fourteen groups of three make 42 launches, and the new wave is
        // reported by the 42nd itself, at index 41.
        for (size_t i = 1; i < launches.size(); ++i) {
            const uint32_t apart = launches[i].step - launches[i - 1].step;
            if (i % 3 == 0) {
                EXPECT_EQ(apart, 29u) << "launch " << i + 1;
            } else {
                EXPECT_TRUE(in_group.count(apart)) << "launch " << i + 1 << " apart " << apart;
            }
            EXPECT_EQ(launches[i - 1].new_wave, i == 42 ? 1 : 0) << "launch " << i;
        }
        EXPECT_EQ(launches[41].wave, 4);
        EXPECT_EQ(launches[40].wave, 3);
        EXPECT_EQ(launches[41].group, 1);
        EXPECT_EQ(launches[42].group_launched, 1);
    }
}

TEST(Launch, AfterEveryStepCellOneHoldsABabyExactlyWhenThatStepLaunched)
{
    for (uint32_t seed : {1u, 99u, 31337u}) {
        SCOPED_TRACE(seed);
        rand_seed(seed);
        // The player has a generator of its own, so the moves take no numbers from the model's
        // sequence.
        std::mt19937 player(seed);
        GameState state;
        state_init(&state);
        int games = 0, launches = 0;
        for (uint32_t s = 1; s <= 30000; ++s) {
            // A new game starts only from the demo, so a running game is left to end by its drops.
            // The timer is read after this, since starting a game sets it back to 1.
            if (state.demo == 1 && s % 3000 == 0) {
                game_start(&state, 1 + static_cast<int>(player() % 3), 5);
                ++games;
            }
            if (player() % 4 == 0)
                position_move(&state, static_cast<int>(player() % 3) - 1);
            const int16_t timer_before = state.launch_timer;
            StepResult r;
            game_step(&state, nullptr, nullptr, &r);
            ASSERT_EQ(state.steps, s);
            ASSERT_GE(state.position, 1);
            ASSERT_LE(state.position, 3);
            ASSERT_EQ(state.cells[0], 0);
            for (int n = 1; n <= 27; ++n)
                ASSERT_LE(state.cells[n], 1);
            // Game over also sets the timer to 1, but without a launch, so the test below would
            // take it for one; the step is checked apart and skipped.
            if (r.game_over) {
                ASSERT_EQ(state.cells[1], 0);
                continue;
            }
            // The timer either restarted at 1 (a launch) or counted on from where it was.
            const bool launched = state.launch_timer == 1;
            if (!launched) {
                ASSERT_EQ(state.launch_timer, timer_before + 1);
            }
            ASSERT_EQ(state.cells[1], launched ? 1 : 0) << "step " << s;
            launches += launched;
        }
        EXPECT_GT(games, 2);
        EXPECT_GT(launches, 1000);
    }
}

// ---- Demo ---------------------------------------------------------------------------

struct SteerCase {
    // The cells holding babies before the step, the place the firemen start from and the place
    // they must end at.
    std::vector<int> cells;
    int16_t from, want;
};

TEST(Demo, TheFiremenFollowABabyOntoItsNet)
{
    // clang-format off
    const SteerCase cases[] = {
        {{8}, 2, 1},      {{8}, 3, 1},      {{16}, 1, 2},     {{16}, 3, 2},
        {{22}, 1, 3},     {{22}, 2, 3},     {{8, 22}, 2, 1},  {{16, 22}, 1, 2},
        {{8, 16, 22}, 3, 1}, {{5}, 3, 3},
    };
    // clang-format on
    for (const auto& c : cases) {
        // With babies on several nets each one gets across, and the firemen end at the lowest
        // place because that net is handled last: 8 and 22 give place 1, 16 and 22 give place 2. A
        // baby on no net leaves them where they were.
        SCOPED_TRACE(::testing::Message() << "from " << c.from << " first cell " << c.cells[0]);
        g_calls.clear();
        rand_seed(3);
        GameState state;
        state_init(&state);
        state.launch_gap = 30;  // no launch in this step
        state.score = 9;
        for (int n : c.cells)
            state.cells[n] = 1;
        state.position = c.from;
        const StepResult r = step(&state);
        EXPECT_EQ(state.position, c.want);
        for (int n : c.cells)
            EXPECT_EQ(state.cells[n + 1], 1);
        EXPECT_EQ(occupied(state, 1, 27), static_cast<int>(c.cells.size()));
        EXPECT_EQ(r.dropped, 0);
        EXPECT_EQ(r.bounces, 0);
        EXPECT_EQ(state.score, 9);
        EXPECT_TRUE(g_calls.empty());
    }
}

TEST(Demo, RunsForeverWithoutDropsScoresOrBouncesAndLaunchesEvery3To17Steps)
{
    g_calls.clear();
    rand_seed(2024);
    GameState state;
    state_init(&state);
    std::set<uint32_t> apart_seen;
    uint32_t last_launch = 0;
    int saved_in_ambulance = 0;
    for (uint32_t s = 1; s <= 20000; ++s) {
        // The position is overwritten before each step to show that the demo's nets do not depend
        // on where the firemen were left.
        state.position = static_cast<int16_t>(1 + s % 3);  // wherever the player tries
        const StepResult r = step(&state);
        ASSERT_EQ(r.dropped, 0);
        ASSERT_EQ(r.bounces, 0);
        ASSERT_EQ(r.saved, 0);
        ASSERT_EQ(r.game_over, 0);
        saved_in_ambulance += state.cells[27];
        if (state.cells[1]) {
            // Steps count from 1, so 0 can mean that there was no launch yet; the first launch has
            // no distance to record.
            if (last_launch)
                apart_seen.insert(s - last_launch);
            last_launch = s;
        }
    }
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(state.score, 0);
    EXPECT_EQ(state.drops, 0);
    EXPECT_EQ(state.bounced, 0);
    EXPECT_GT(saved_in_ambulance, 100);  // babies did reach the ambulance
    // Launch gaps 3 to 17 put 2 to 16 steps between launches, every one of them seen.
    std::set<uint32_t> want;
    for (uint32_t d = 2; d <= 16; ++d)
        want.insert(d);
    EXPECT_EQ(apart_seen, want);
}

// ---- Drop cue -----------------------------------------------------------------------

TEST(DropCue, Is2000UntilTheFirstBounceOfTheRunAnd941FromThenOn)
{
    // The demo's nets must not count as bounces, so 500 demo steps leave the long cue in place.
    rand_seed(8);
    GameState state;
    state_init(&state);
    EXPECT_EQ(drop_cue_ms(&state), 2000);
    StepResult r;
    for (int i = 0; i < 500; ++i)
        game_step(&state, nullptr, nullptr, &r);  // demo nets
    EXPECT_EQ(drop_cue_ms(&state), 2000);

    // With the firemen at place 2 the baby in cell 8 falls, which alone does not shorten the cue;
    // the next baby, in 16, meets them there and bounces, and that does.
    game_start(&state, 1, 5);
    state.cells[8] = 1;
    position_set(&state, 2);
    game_step(&state, nullptr, nullptr, &r);
    ASSERT_EQ(r.dropped, 1);
    EXPECT_EQ(drop_cue_ms(&state), 2000);

    state.cells[16] = 1;
    game_step(&state, nullptr, nullptr, &r);
    ASSERT_EQ(r.bounces, 1);
    EXPECT_EQ(drop_cue_ms(&state), 941);

    // None of the three calls that start a demo or a game may clear the bounced flag; only
    // state_init brings the long cue back.
    demo_start(&state);
    EXPECT_EQ(drop_cue_ms(&state), 941);
    game_start(&state, 2, 3);
    EXPECT_EQ(drop_cue_ms(&state), 941);
    game_reset(&state);
    EXPECT_EQ(drop_cue_ms(&state), 941);
    state.cells[22] = 1;
    game_step(&state, nullptr, nullptr, &r);
    ASSERT_EQ(r.dropped, 1);
    EXPECT_EQ(drop_cue_ms(&state), 941);

    state_init(&state);
    EXPECT_EQ(drop_cue_ms(&state), 2000);
}

// ---- Counting and flames ------------------------------------------------------------

TEST(OccupiedCells, CountsCellsOneTo27IncludingTheAmbulance)
{
    struct Case {
        std::vector<int> cells;
        int want;
    };
    // The last case sets only cell 0, which lies outside the path and must not be counted, while
    // 27, the ambulance, is.
    const Case cases[] = {{{}, 0}, {{1}, 1}, {{27}, 1}, {{1, 9, 17, 23, 27}, 5}, {{0}, 0}};
    for (const auto& c : cases) {
        GameState state;
        state_init(&state);
        for (int n : c.cells)
            state.cells[n] = 1;
        EXPECT_EQ(occupied_cells(&state), c.want);
    }
    GameState full;
    state_init(&full);
    for (int n = 1; n <= 27; ++n)
        full.cells[n] = 1;
    EXPECT_EQ(occupied_cells(&full), 27);
}

TEST(Flames, EachStepTogglesTheFlameOfItsDraw)
{
    // Each step draws one number below 10 and flips that flame between 0 and 1, so a second hit
    // puts it out again. A draw of 16838, for instance, would flip flame 8. The other nine must
    // stay as they were.
    rand_seed(1234);
    RefRand ref{1234};
    GameState state;
    state_init(&state);
    game_start(&state, 1, 5);  // no launch, so one draw a step, for 28 steps
    for (int s = 1; s <= 28; ++s) {
        uint8_t before[10];
        std::memcpy(before, state.flames, sizeof before);
        StepResult r;
        game_step(&state, nullptr, nullptr, &r);
        const int want = static_cast<int>(ref.next() % 10);
        ASSERT_EQ(r.flame, want) << "step " << s;
        for (int f = 0; f < 10; ++f)
            EXPECT_EQ(state.flames[f], f == want ? before[f] ^ 1 : before[f]);
    }
}

// ---- Allocation ---------------------------------------------------------------------

int g_drops_seen = 0;

// Used here in place of record_drop, whose vector may allocate as it grows and would spoil the
// count.
void count_drop(GameState*, int, void*)
{
    ++g_drops_seen;
}

TEST(Allocation, StepsOfABusyGameAndTheDemoAllocateNothing)
{
    rand_seed(5);
    GameState state;
    state_init(&state);
    game_start(&state, 3, 5);
    StepResult r;
    g_drops_seen = 0;
    int games = 0;
    // The count is taken after the set-up and read again before any check, so only the model, the
    // callback and this loop run in between.
    const long before = allocations_counted();
    for (int s = 0; s < 200000; ++s) {
        if (state.demo == 1 && s % 1000 == 0) {
            game_start(&state, 3, 5);
            ++games;
        }
        // The firemen swing one place back and forth every 7 steps and so leave nets uncovered;
        // babies fall, games end, and the loop passes through play, game over and demo.
        if (s % 7 == 0)
            position_move(&state, (s / 7) % 2 ? 1 : -1);
        game_step(&state, &r, count_drop, &r);
    }
    const long after = allocations_counted();
    EXPECT_EQ(after - before, 0);
    EXPECT_GT(g_drops_seen, 0);  // the callback path ran too
    EXPECT_GT(games, 0);

    // The counter itself works: a direct call cannot be elided by the compiler.
    ::operator delete(::operator new(16));
    EXPECT_EQ(allocations_counted(), after + 1);
}

}  // namespace
