// The window's keyboard: SDL's key and text events made into the PC key presses the
// machine takes at a retrace start, with the characters of the user's layout, the
// PCjr's typematic repeat and the host's own hotkeys kept away from the program.
#pragma once

#include <SDL.h>

#include <cstdint>

// Typematic repeat as the PCjr's BIOS makes it: the first repeat half a second after the
// press, then ten a second (counted in retraces, so a recording replays the same).
constexpr int WINDOW_TYPEMATIC_DELAY = 30;
constexpr int WINDOW_TYPEMATIC_PERIOD = 6;

// What a retrace applies: a key press for the machine, or a hotkey for the window.
enum class WindowKeyKind : uint8_t { key, fullscreen, screenshot };

struct WindowKey {
    WindowKeyKind kind = WindowKeyKind::key;
    uint8_t scan = 0;  // key: the PC scan code
    uint8_t mods = 0;  // key: KEYMOD_SHIFT, KEYMOD_CTRL, KEYMOD_ALT held with it
};

// The PC scan code of the physical key SDL names, or 0 when the PC keyboard has none.
uint8_t window_pc_scan(SDL_Scancode code);
// Forget every pending press and the repeating key (a fresh window, or a test).
void window_keys_reset();
// Take one SDL event; key downs, key ups and text input matter, the rest is ignored.
void window_keys_event(const SDL_Event& event);
// Stop the typematic repeat, as when the window loses the keyboard.
void window_keys_release_all();
// The presses of one retrace start, in the order typed, then a typematic repeat if one is
// due. `locks` holds KEYMOD_CAPS_LOCK / KEYMOD_NUM_LOCK as the machine has them, so the
// character each press makes is the one the layout gave. Returns the number written.
int window_keys_retrace(unsigned locks, WindowKey* out, int max);
// Alt+Enter (full screen) and F12 (screenshot): the keys the program never sees.
bool window_key_is_hotkey(SDL_Keycode key, uint16_t mod);
