// The play loop: the game's set-up and its passes (sound, attract, input, steps) until
// the player quits from the options screen. It owns the one Game.
#pragma once

#include "game/game.h"

// The loop's Game, for the tests that look inside it.
Game* play_current();
// Every record of the Game back at its start, as at program start.
void play_reset();

// The game: 1 when start-up fails, else 0 after the player quit and saw the credits.
int play_loop();
// Art, screen, presents, retrace, sound and a zeroed view; 0, or -1 after its message.
int game_startup();
// Undo game_startup in reverse order, back in text mode 3.
void game_shutdown();
