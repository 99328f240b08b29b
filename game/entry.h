// The end of a game: rank the score, ask for a name when it enters its table, save the
// high scores and let the demo begin with that table.
#pragma once

#include <cstdint>

#include "game/model.h"

// The most recent new high score of this run.
struct EntryState {
    int16_t last_entry_table;  // 1 to 15; 0 before any
    int16_t last_entry_rank;   // 0 to 9; -1 before any
    uint8_t save_failed;       // 1 when the last entry could not be written to NETHOP.HI
};

// The characters the stick can pick, space first.
constexpr char name_alphabet[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-'";
constexpr int NAME_ALPHABET_SIZE = 40;

// The process-wide record.
EntryState* entry_current();
// No entry yet, as at program start.
void entry_reset();
// After a game: the name screen if the score enters, the save, the demo's backdrop, the
// full redraw, the stick and the step clock afresh.
void game_end(GameState* state);
// Run the name screen for a score at place (0 to 9); name gets up to 20 characters,
// empty after Esc. name needs BOOK_NAME_MAX + 1 bytes.
void name_entry(const GameState* state, int place, char* name);
// Draw the name line with the stick letter (-1: none) in the blink phase, and present it.
void name_line_draw(const char* name, int letter, int blink);
