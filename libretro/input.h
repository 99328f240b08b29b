// The player's input the RetroArch way, made into the PC's key presses: the RetroPad
// (d-pad, face buttons, Start and Select) as the program's own keys, its left stick as
// joystick 1, and RetroArch's keyboard events as the host's keyboard (platform/host/
// keyboard.h), which types names and answers the set-up screens.
#pragma once

#include <cstdint>

#include "platform/host/keyboard.h"
#include "platform/pc.h"

// One poll of the RetroPad.
struct PadInput {
    bool left = false, right = false, up = false, down = false;
    bool a = false, b = false, x = false, y = false;
    bool l = false, r = false, start = false, select = false;
    int stick_x = 0, stick_y = 0;  // the left stick, -100..100, + right and down
};

// What the pad had at the last poll and how long each direction has been held.
struct PadState {
    PadInput last;
    uint32_t held[4] = {};  // retraces left, right, up, down have been held (0: up)
};

// The most presses one poll makes.
constexpr int PAD_PRESSES_MAX = 8;

// The presses the pad makes at this poll on the screen the program shows: on the title
// and in a game the d-pad's left and right are the program's Left and Right keys, Y, B
// and A its keys for places 1, 2 and 3, Start its Start key (Space unless set up
// otherwise); elsewhere the d-pad is the arrow keys and Start is Enter. Select is Esc
// everywhere. A button counts when it goes down; a held direction repeats as a held key
// does (KEYBOARD_TYPEMATIC_DELAY, then every KEYBOARD_TYPEMATIC_PERIOD retraces).
// Writes scan codes to out; returns how many.
int pad_presses(PadState* state, const PadInput& now, const PcScreen& screen, uint8_t* out);

// Whether the stick has left its rest or L or R (its buttons 1 and 2) is held: the
// RetroPad's stick is joystick 1 from then on.
bool pad_stick_used(const PadInput& now);
// The stick's buttons (SCRIPT_BUTTON_1 for L, SCRIPT_BUTTON_2 for R).
uint8_t pad_stick_buttons(const PadInput& now);
// An axis of the RetroPad (-32768..32767) as percent of its travel.
int pad_axis_percent(int value);

// RetroArch's keyboard event as the host keyboard's: a key's USB HID usage for a RETROK
// key code (0 for one the PC has no key for), and the event(s) it makes (a key down with
// the letter the layout puts on it, then what it typed; a key up). Returns how many
// events were written to out (at most 2).
uint16_t retrok_usage(unsigned keycode);
int retrok_events(bool down, unsigned keycode, uint32_t character, uint16_t modifiers,
                  KeyEvent* out);
// Whether a screen takes the keyboard's typing (a name, the set-up screens); on the title
// and in a game the RetroPad alone is heard, so a keyboard bound to it is not heard twice.
bool screen_takes_keyboard(const PcScreen& screen);
