#include "game/model.h"

#include <cstring>

#include "store/settings.h"

namespace {

// The generator shared by every draw in the model: launches, gaps and flames.
RandState rng;

// Empties cells 1 to 27.
void cells_clear(GameState* state)
{
    std::memset(state->cells, 0, sizeof state->cells);
}

// Place 1 to 3 whose net is cell n, or 0 when n is no net cell.
constexpr auto net_place = [] {
    struct Table {
        uint8_t place[game_path_cells + 1];
    } table{};
    for (int p = 1; p <= 3; ++p)
        table.place[net_cell[p]] = static_cast<uint8_t>(p);
    return table;
}();

// Picks the gap to the next launch and moves the group and wave counters on.
void launch_gap_next(GameState* state, StepResult* result)
{
    if (state->demo == 1) {
        state->launch_gap = static_cast<int16_t>(rand_below(15) + 3);
    } else if (state->group_launched < state->wave - 1) {
        state->launch_gap = random_gap();
        ++state->group_launched;
    } else {
        state->group_launched = 0;
        state->launch_gap = 30;
        ++state->group;
        if (state->group >= 15) {
            state->group = 1;
            ++state->wave;
            result->new_wave = 1;
        }
    }
}

}  // namespace

// Clears every field and puts the state into the demo.
void state_init(GameState* state)
{
    std::memset(state, 0, sizeof *state);
    state->demo = 1;
    state->launch_timer = 1;
    state->launch_gap = 3;
    state->position = 1;
    state->lives = LIVES_DEFAULT;
}

// A fresh player's game at wave 1 with 5 lives; the first baby jumps in step 29.
void game_reset(GameState* state)
{
    cells_clear(state);
    state->demo = 0;
    state->wave = START_WAVE_DEFAULT;
    state->group_launched = 0;
    state->group = 1;
    state->drops = 0;
    state->score = 0;
    state->launch_timer = 1;
    state->launch_gap = 30;
    state->position = 1;
    state->lives = LIVES_DEFAULT;
    state->start_wave = START_WAVE_DEFAULT;
}

// game_reset with the settings' starting wave and lives, out-of-range values ignored.
void game_start(GameState* state, int start_wave, int lives)
{
    game_reset(state);
    if (start_wave_valid(start_wave)) {
        state->wave = static_cast<int16_t>(start_wave);
        state->start_wave = static_cast<int16_t>(start_wave);
    }
    if (lives_valid(lives))
        state->lives = static_cast<int16_t>(lives);
}

// Back to the demo; results of the last game are left for the screens to read.
void demo_start(GameState* state)
{
    cells_clear(state);
    state->demo = 1;
    state->launch_timer = 1;
    state->launch_gap = 3;
    state->position = 1;
}

// Moves the firemen to a place; anything but 1 to 3 is ignored.
void position_set(GameState* state, int place)
{
    if (place >= 1 && place <= 3)
        state->position = static_cast<int16_t>(place);
}

// Moves the firemen by delta places, stopping at the ends.
void position_move(GameState* state, int delta)
{
    // Widened to 64 bits so that no delta can wrap before it is held (long is 32 bits on
    // some hosts, the browser's among them).
    int64_t place = int64_t{state->position} + delta;
    if (place < 1)
        place = 1;
    if (place > 3)
        place = 3;
    state->position = static_cast<int16_t>(place);
}

// One step: nets, advance, launch, score, flames.
void game_step(GameState* state, void* context, DropCallback on_drop, StepResult* result)
{
    *result = StepResult{};
    result->flame = -1;
    ++state->steps;

    uint8_t* cell = state->cells;
    // From the top down, so that each baby moves exactly once.
    for (int n = game_path_cells; n >= 2; --n) {
        if (state->demo == 0 && cell[n - 1]) {
            const int p = net_place.place[n];
            if (p != 0) {
                if (state->position == p) {
                    ++result->bounces;
                    state->bounced = 1;
                } else {
                    cell[n - 1] = 0;
                    if (on_drop)
                        on_drop(state, p, context);
                    ++state->drops;
                    ++result->dropped;
                    if (state->drops >= state->lives) {
                        demo_start(state);
                        result->game_over = 1;
                        return;
                    }
                }
            }
        }

        if (cell[n - 1]) {
            // A baby arriving on an occupied cell merges into the one there.
            cell[n] = 1;
            cell[n - 1] = 0;
        } else if (cell[n]) {
            cell[n] = 0;
        }

        if (state->demo == 1) {
            // Visited last, the lowest place wins when several nets are reached at once.
            const int p = net_place.place[n];
            if (p != 0 && cell[n])
                state->position = static_cast<int16_t>(p);
        }
    }

    ++state->launch_timer;
    if (state->launch_timer >= state->launch_gap) {
        launch_gap_next(state, result);
        state->launch_timer = 1;
        cell[1] = 1;
    }

    if (state->demo == 0 && cell[game_path_cells]) {
        ++state->score;
        result->saved = 1;
    }

    const int f = rand_below(game_flame_count);
    result->flame = static_cast<int16_t>(f);
    state->flames[f] ^= 1;
}

// Occupied cells 1 to 27.
int occupied_cells(const GameState* state)
{
    int count = 0;
    for (int n = 1; n <= game_path_cells; ++n)
        count += state->cells[n] != 0;
    return count;
}

// Length of the pause on a dropped baby: shorter once the player has seen a bounce.
int drop_cue_ms(const GameState* state)
{
    return state->bounced == 1 ? 941 : 2000;
}

// Sets the generator state.
void rand_seed(uint32_t seed)
{
    rng.state = seed;
}

// Bits 16 to 30 of the new state: the low bits of such a generator repeat too soon.
uint16_t rand_next(RandState* gen)
{
    gen->state = gen->state * 1103515245u + 12345u;
    return static_cast<uint16_t>((gen->state >> 16) & 0x7FFF);
}

// Reduced modulo n.
uint16_t rand_below(uint16_t n)
{
    const uint16_t r = rand_next(&rng);
    // n 0 is outside the contract; answer 0 rather than divide by zero.
    if (n == 0)
        return 0;
    return static_cast<uint16_t>(r % n);
}

// Gap between babies of one group: redrawn until it is none of the five excluded values.
int16_t random_gap()
{
    for (;;) {
        const int r = rand_below(23) + 2;
        if (r != 7 && r != 9 && r != 15 && r != 17 && r != 23)
            return static_cast<int16_t>(r);
    }
}
