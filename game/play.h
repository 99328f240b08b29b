// The play loop: the game's set-up, its passes (sound, attract, input, steps) and the
// step clock that paces it, until the player quits from the options screen.
#pragma once

#include <cstdint>

#include "game/model.h"
#include "input/keys.h"
#include "input/stick.h"
#include "store/book.h"

// The loop's own state; one instance for the run, read by the screens it calls.
struct PlayLoop {
    GameState state;
    StepResult result;  // the running step's result and its drop callback's context
    HighScoreBook book;
    PushState push;
    uint32_t step_acc;        // time not yet used for steps, thousandths of a tick
    uint16_t step_last_tick;  // retrace count at the last accumulation
    uint8_t drop_pause;       // 1 while stepping is held after a drop
    uint16_t drop_pause_start;
    uint16_t attract_timer;  // retrace count when the current backdrop began
    uint8_t stick_in_use;
    uint16_t stick_last_tick;
    int16_t stick_failures;  // samples in a row without an answer
};

// What apply_action and poll_input ask of the loop.
enum : int { PLAY_START = 1, PLAY_OPTIONS = 2 };

// The process-wide loop state.
PlayLoop* play_current();
// Zero it, as at program start.
void play_reset();

// The game: 1 when start-up fails, else 0 after the player quit and saw the credits.
int play_loop();
// Art, screen, presents, retrace, sound and a zeroed view; 0, or -1 after its message.
int game_startup();
// Undo game_startup in reverse order, back in text mode 3.
void game_shutdown();
// Take the stick into use when it is calibrated and answers; a held button is not a press.
void stick_begin();
// What an action does to the state: 0, PLAY_START (from the demo) or PLAY_OPTIONS.
int apply_action(GameState* state, GameAction action);
// Keys waiting (up to one asking for the options) and one stick sample a retrace,
// applied; the OR of their results.
int poll_input(GameState* state);

// Thousandths of a retrace tick in ms milliseconds (60 a millisecond).
uint32_t ms_to_units(uint32_t ms);
// Nothing owed; count from now.
void step_clock_reset();
// Add the ticks since the last accumulation.
void step_clock_accumulate();
// How long the next step lasts: 84 ms and 6 ms for every baby on the path.
uint32_t step_period(const GameState* state);
// Take one step's time from the accumulator when it holds one: 1, else 0. At most one
// more step stays owed after a stall.
int step_clock_take(const GameState* state);
