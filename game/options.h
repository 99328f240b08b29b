// The options screen, opened with Esc or stick button 2 from the demo or a game.
#pragma once

#include "game/model.h"

// What the player chose on the options screen.
enum : int { OPTIONS_BACK = 0, OPTIONS_END_GAME = 1, OPTIONS_QUIT = 2 };

// Run the screen; the graphics screen is rebuilt on the way back (not after Quit).
int options_screen(GameState* state);
