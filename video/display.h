// The display path of the routines that draw through the back buffer (the game, BOUNCE,
// SPRITES, SCENE, BENCH): set up in one order and torn down in the reverse on every way
// out, so that the display always ends in text mode 3.
#pragma once

// screen_init, present_init and, when with_retrace is 1, retrace_install and
// retrace_copy_enable; 0, or -1 after a FATAL message with nothing left set up and the
// display in text mode 3. The art a routine needs is built before this.
int display_open(int with_retrace);
// present_shutdown, retrace_remove and text_mode_restore: whatever display_open set up
// is undone; each step does nothing when there is nothing to undo.
void display_close();
