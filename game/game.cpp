// The game's input: the stick taken into use, and keys and stick pushes turned into
// what they do to the game.
#include "game/game.h"

#include "input/keys.h"
#include "input/stick.h"
#include "video/retrace.h"

namespace {

constexpr int16_t STICK_SILENT_MAX = 3;

// Apply each flag of a push_step result, in the order left, right, button 1, button 2.
int apply_pushes(GameState* state, int pushes)
{
    int flags = 0;
    if (pushes & PUSH_LEFT)
        flags |= apply_action(state, ACTION_LEFT);
    if (pushes & PUSH_RIGHT)
        flags |= apply_action(state, ACTION_RIGHT);
    if (pushes & PUSH_BUTTON1)
        flags |= apply_action(state, ACTION_START);
    if (pushes & PUSH_BUTTON2)
        flags |= apply_action(state, ACTION_OPTIONS);
    return flags;
}

}  // namespace

void stick_begin(Game* game)
{
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t buttons = 0;
    game->stick_in_use = 0;
    if (calibration_current()->calibrated && stick_read_raw(&x, &y, &buttons))
        game->stick_in_use = 1;
    game->stick_failures = 0;
    game->stick_last_tick = retrace_count();
    push_reset(&game->push, game->stick_in_use ? buttons : 0);
}

int apply_action(GameState* state, GameAction action)
{
    if (action == ACTION_OPTIONS)
        return PLAY_OPTIONS;
    if (state->demo)
        return action == ACTION_START ? PLAY_START : 0;
    switch (action) {
    case ACTION_LEFT: position_move(state, -1); break;
    case ACTION_RIGHT: position_move(state, 1); break;
    case ACTION_POS1: position_set(state, 1); break;
    case ACTION_POS2: position_set(state, 2); break;
    case ACTION_POS3: position_set(state, 3); break;
    default: break;
    }
    return 0;
}

int poll_input(Game* game)
{
    GameState* state = &game->state;
    int flags = 0;
    // Keys after the one that asked for the options stay for the options screen.
    while (!(flags & PLAY_OPTIONS) && key_ready())
        flags |= apply_action(state, action_for_key(key_read()));
    if (game->stick_in_use && retrace_count() != game->stick_last_tick) {
        game->stick_last_tick = retrace_count();
        int16_t x = 0;
        int16_t y = 0;
        uint8_t buttons = 0;
        if (!stick_read(&x, &y, &buttons)) {
            if (++game->stick_failures >= STICK_SILENT_MAX)
                game->stick_in_use = 0;
        } else {
            game->stick_failures = 0;
            flags |= apply_pushes(state, push_step(&game->push, x, buttons));
        }
    }
    return flags;
}
