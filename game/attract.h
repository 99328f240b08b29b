// Between games: which backdrop the attract demo shows behind the babies (the title or a
// high-score table), and the credits that close the program.
#pragma once

#include "game/game.h"

// Change the backdrop when its time is up (10 s the title, 8 s a table); only in the demo.
void attract_cycle(Game* game);
// The next table of the book after t (0 to 15) that holds an entry; 0 when none up to 15.
int next_attract_table(const HighScoreBook* book, int t);
// The credits in 40x25 text until Esc; back in 80x25 text afterwards.
void credits_screen();
// Forget that the credits registered their exit handler, as at program start.
void credits_reset();
