// The Game: every record of the running game in one place. The play loop owns the one
// instance and hands it by pointer to the view and the screens it runs; no game file
// keeps state of its own besides the model's generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "game/cues.h"
#include "game/model.h"
#include "game/view.h"
#include "input/keys.h"
#include "input/stick.h"
#include "store/book.h"

// Between games: which backdrop the attract demo shows and since when.
struct AttractState {
    uint16_t table;          // 0: the title; else the high-score table 1 to 15 shown
    uint16_t attract_timer;  // retrace count when the current backdrop began
};

// The most recent new high score of this run.
struct EntryState {
    int16_t last_entry_table = 0;   // 1 to 15; 0 before any
    int16_t last_entry_rank = -1;   // 0 to 9; -1 before any
    uint8_t save_failed = 0;        // 1 when the last entry could not be written to NETHOP.HI
};

struct Game {
    GameState state;    // first: the drop callback reaches the Game from the state it is given
    StepResult result;  // the running step's result and its drop callback's context
    HighScoreBook book;
    GameView view;
    CueState cues;
    AttractState attract;
    EntryState entry;
    PushState push;
    uint32_t step_acc;        // time not yet used for steps, thousandths of a tick
    uint16_t step_last_tick;  // retrace count at the last accumulation
    uint8_t drop_pause;       // 1 while stepping is held after a drop
    uint16_t drop_pause_start;
    uint16_t book_try;        // retrace count when waiting high scores were last tried
    uint8_t stick_in_use;
    uint16_t stick_last_tick;
    int16_t stick_failures;  // samples in a row without an answer
};

static_assert(std::is_standard_layout_v<Game> && offsetof(Game, state) == 0,
              "game_of relies on the state opening the Game");

// The Game whose state this is; only for a state that lives in a Game.
inline Game* game_of(GameState* state)
{
    return reinterpret_cast<Game*>(state);
}

// What apply_action and poll_input ask of the loop.
enum : int { PLAY_START = 1, PLAY_OPTIONS = 2 };

// Take the stick into use when it is calibrated and answers; a held button is not a press.
void stick_begin(Game* game);
// What an action does to the state: 0, PLAY_START (from the demo) or PLAY_OPTIONS.
int apply_action(GameState* state, GameAction action);
// Keys waiting (up to one asking for the options) and one stick sample a retrace,
// applied; the OR of their results.
int poll_input(Game* game);
