// The key set-up screen and the KEYS command: a key of the user's own for each of the
// six mappable actions, asked one after the other, saved to NETHOP.CFG on request.
#pragma once

#include "input/keys.h"

// Rows 4 to 10: each action with its key; `asking` (1 to 6) is the action being asked
// for, marked and bright, whose key and later ones are not shown yet; 0 shows them all.
void key_list_draw(const KeyMap* map, int asking);
// Run the screen: 1 when the user saved and NETHOP.CFG was written, 0 after Esc.
int keys_screen();
// The KEYS command: load the settings, run the screen, print what became of the keys;
// 0 after a save, 1 after a cancel.
int keys_command();
