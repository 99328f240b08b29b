// GAME: the game model played by a simple player, its invariants checked at every step.
#include "tools/game_check.h"

#include <cerrno>
#include <cstdlib>

#include "game/model.h"
#include "platform/pc.h"

namespace {

constexpr uint32_t PASSES_MAX = 1000;
// A game the player never loses would run for ever; this many steps is far beyond any
// game this player plays.
constexpr uint32_t GAME_STEPS_MAX = 50000000;

// Parse a whole unsigned decimal number up to max; 0, or -1 for anything else.
int number_parse(const char* text, uint32_t max, uint32_t* out)
{
    if (!text || *text < '0' || *text > '9')
        return -1;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > max)
        return -1;
    *out = static_cast<uint32_t>(v);
    return 0;
}

// The player: under the baby about to come down at place 3, 2 or 1, in that order.
void player_move(GameState* state)
{
    if (state->cells[22])
        position_set(state, 3);
    else if (state->cells[16])
        position_set(state, 2);
    else if (state->cells[8])
        position_set(state, 1);
}

// The first invariant a step broke, or nullptr.
const char* invariant_broken(const GameState& state, const StepResult& result,
                             uint16_t score_before)
{
    for (int k = 1; k <= game_path_cells; ++k)
        if (state.cells[k] > 1)
            return "a cell holds more than one baby";
    if (state.position < 1 || state.position > 3)
        return "the firemen's place is outside 1 to 3";
    if (result.game_over)
        return nullptr;  // the demo's path is emptied; the rest no longer applies
    const bool launched = state.launch_timer == 1;
    if ((state.cells[1] != 0) != launched)
        return "cell 1 is occupied after a step exactly when it launched";
    const bool rose = state.score != score_before;
    if (rose != (state.cells[27] != 0))
        return "the score rose exactly when cell 27 was occupied";
    if (rose && state.score != score_before + 1)
        return "the score rose by more than one";
    return nullptr;
}

}  // namespace

int game_check_args(const char* seed_text, const char* passes_text, uint32_t* seed,
                    uint32_t* passes)
{
    *seed = 1;
    *passes = 1;
    if (seed_text && number_parse(seed_text, UINT32_MAX, seed) != 0)
        return -1;
    if (passes_text && (number_parse(passes_text, PASSES_MAX, passes) != 0 || *passes == 0))
        return -1;
    return 0;
}

int game_check(uint32_t seed, uint32_t passes)
{
    GameState state{};
    StepResult result{};
    rand_seed(seed);
    state_init(&state);
    for (uint32_t game = 1; game <= passes; ++game) {
        game_start(&state, 1, 5);
        unsigned long steps = 0;
        unsigned long bounces = 0;
        for (;;) {
            player_move(&state);
            const uint16_t score_before = state.score;
            game_step(&state, nullptr, nullptr, &result);
            ++steps;
            bounces += static_cast<unsigned long>(result.bounces);
            if (const char* broken = invariant_broken(state, result, score_before)) {
                dos_printf("FATAL: game %u, step %lu: %s\n", game, steps, broken);
                return 1;
            }
            if (result.game_over)
                break;
            if (steps >= GAME_STEPS_MAX) {
                dos_printf("FATAL: game %u, step %lu: the game did not end\n", game, steps);
                return 1;
            }
        }
        dos_printf("Game %u: %lu steps, wave %d, score %u, %lu bounces, %d drops\n", game, steps,
                   state.wave, state.score, bounces, state.drops);
    }
    dos_printf("GAME PASS: %u games from seed %lu\n", passes, static_cast<unsigned long>(seed));
    return 0;
}
