// Between games: which backdrop the attract demo shows behind the babies (the title or a
// high-score table), and the credits that close the program.
#pragma once

#include <cstdint>

#include "game/model.h"

// The attract demo's record.
struct AttractState {
    uint16_t table;  // 0: the title; else the high-score table 1 to 15 shown
};

// The process-wide attract record.
AttractState* attract_current();
// Back to the title, as at program start.
void attract_reset();
// The table number of a starting wave (1 to 3) and lives (1 to 5), 1 to 15.
int table_number(int start_wave, int lives);
// Change the backdrop when its time is up (10 s the title, 8 s a table); only in the demo.
void attract_cycle(const GameState* state);
// The next table after t (0 to 15) that holds an entry; 0 when none up to 15.
int next_attract_table(int t);
// The credits in 40x25 text until Esc; back in 80x25 text afterwards.
void credits_screen();
