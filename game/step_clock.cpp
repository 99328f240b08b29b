// The step clock that paces the game.
#include "game/step_clock.h"

#include "game/cues.h"
#include "game/game.h"
#include "video/retrace.h"

namespace {

constexpr uint32_t STEP_BASE_MS = 84;
constexpr uint32_t STEP_PER_BABY_MS = 6;

}  // namespace

void step_clock_reset(Game* game)
{
    game->step_acc = 0;
    game->step_last_tick = retrace_count();
}

void step_clock_accumulate(Game* game)
{
    const uint16_t now = retrace_count();
    // The subtraction is cut to 16 bits, so a tick counter that wrapped since the last call still
    // gives the true distance: from 65530 to 4 is 10 ticks, which adds 10000.
    game->step_acc +=
        static_cast<uint32_t>(static_cast<uint16_t>(now - game->step_last_tick)) * 1000;
    game->step_last_tick = now;
}

uint32_t step_period(const GameState* state)
{
    return ms_to_units(STEP_BASE_MS +
                       STEP_PER_BABY_MS * static_cast<uint32_t>(occupied_cells(state)));
}

int step_clock_take(Game* game)
{
    const uint32_t period = step_period(&game->state);
    if (period > game->step_acc)
        return 0;
    game->step_acc -= period;
    // With a period of 5000 and 17000 held, 12000 would remain; cutting it to 5000 leaves one step
    // due at once and drops the rest.
    if (game->step_acc > period)
        game->step_acc = period;
    return 1;
}
