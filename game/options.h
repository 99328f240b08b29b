// The options screen, opened with Esc or stick button 2 from the demo or a game: keys,
// joystick, sound, starting wave and lives, ending the game or quitting.
#pragma once

#include "game/game.h"

// What the player chose on the options screen.
enum : int { OPTIONS_BACK = 0, OPTIONS_END_GAME = 1, OPTIONS_QUIT = 2 };

// Run the screen until a choice; on the way back (not after Quit) the graphics screen is
// rebuilt and the stick restarted. After OPTIONS_END_GAME the state is the demo.
int options_screen(Game* game);
// Write every row of the screen for the state (demo or game) and the settings.
void options_draw(const Game* game);
