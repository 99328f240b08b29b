// The game model: babies on their path of 27 cells, the firemen's place, launches,
// waves, score and drops, and the attract demo that runs on the same rules. No drawing,
// input or time: the play loop decides when a step happens.
#pragma once

#include <cstdint>

// Cells 1 to 27 of the path; index 0 of `cells` is never used.
constexpr int game_path_cells = 27;
// Flames on the building, 0 to 9.
constexpr int game_flame_count = 10;
// The net cell of each place 1 to 3 (index 0 unused).
constexpr int16_t net_cell[4] = {0, 9, 17, 23};

// The whole state of the simulation; the play loop owns the one instance and the view
// reads its fields directly.
struct GameState {
    int16_t demo;            // 1 in the attract demo, 0 in a player's game
    int16_t launch_timer;    // steps since the last launch; 1 right after one
    int16_t launch_gap;      // launch when launch_timer reaches this
    int16_t position;        // firemen's place, 1 to 3
    int16_t wave;            // 1 upward; 0 before the first game
    int16_t group_launched;  // babies launched so far in this group
    int16_t group;           // group within the wave, 1 to 14
    int16_t drops;           // babies dropped in this game
    int16_t lives;           // drops that end the game, 1 to 5
    int16_t start_wave;      // wave this game started at, 1 to 3
    uint16_t score;          // babies saved in this game
    uint8_t cells[game_path_cells + 1];
    uint8_t flames[game_flame_count];
    uint8_t bounced;  // 1 once any game of this run had a bounce
    uint32_t steps;   // steps since state_init
};

// What one game_step did.
struct StepResult {
    int16_t bounces;    // babies that landed on the net where the firemen stood
    int16_t dropped;    // babies dropped
    int16_t saved;      // 1 when cell 27 of a player's game is occupied (score went up)
    int16_t new_wave;   // 1 when this step's launch ended a wave
    int16_t game_over;  // 1 when a drop made drops reach lives
    int16_t flame;      // flame toggled, 0 to 9, or -1 when the step ended the game
};

// Called for each dropped baby, with the place 1 to 3 where it fell, right after it left
// its cell and before `drops` counts it. The context is whatever the caller passed.
using DropCallback = void (*)(GameState* state, int place, void* context);

// Clears every field and puts the state into the demo; once, when the play loop starts.
void state_init(GameState* state);
// A fresh player's game at wave 1 with 5 lives; flames, bounced and steps are kept.
void game_reset(GameState* state);
// game_reset, then the starting wave (1 to 3) and lives (1 to 5); other values keep
// the defaults.
void game_start(GameState* state, int start_wave, int lives);
// Back to the demo with an empty path; the last game's wave, score and drops stay
// readable.
void demo_start(GameState* state);
// Moves the firemen to place 1 to 3; any other place is ignored.
void position_set(GameState* state, int place);
// Moves the firemen by delta places, held within 1 to 3.
void position_move(GameState* state, int delta);
// One step of the game. on_drop may be null. result is filled in full; the play loop
// passes the same record as context so that its callback sees the bounces so far.
// Allocates nothing.
void game_step(GameState* state, void* context, DropCallback on_drop, StepResult* result);
// Occupied cells 1 to 27; the play loop's step period grows with it.
int occupied_cells(const GameState* state);
// How long the view dwells on a dropped baby, in ms: 941 once any bounce happened since
// state_init, else 2000.
int drop_cue_ms(const GameState* state);

// A linear congruential generator's state: the model keeps one for the game; a tool that
// must not disturb the game's sequence keeps its own.
struct RandState {
    uint32_t state;
};

// Sets the process-wide generator state; also the reset a test calls.
void rand_seed(uint32_t seed);
// Next number of gen from 0 to 32767.
uint16_t rand_next(RandState* gen);
// Next number from 0 to n - 1, n from 1 to 32768 (0 gives 0, still drawing a number).
uint16_t rand_below(uint16_t n);
// A launch gap inside a group: 2 to 24 but never 7, 9, 15, 17 or 23.
int16_t random_gap();
