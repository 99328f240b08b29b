// The end of a game: rank the score, ask for a name when it enters its table, save the
// high scores and let the demo begin with that table.
#pragma once

#include "game/game.h"

// The characters the stick can pick, space first.
constexpr char name_alphabet[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-'";
constexpr int NAME_ALPHABET_SIZE = 40;

// After a game: the name screen if the score enters, the save, the demo's backdrop, the
// full redraw, the stick and the step clock afresh.
void game_end(Game* game);
// Run the name screen for a score at place (0 to 9); name gets up to 20 characters,
// empty after Esc. name needs BOOK_NAME_MAX + 1 bytes.
void name_entry(const Game* game, int place, char* name);
// Draw the name line with the stick letter (-1: none) in the blink phase, and present it.
void name_line_draw(const char* name, int letter, int blink);
