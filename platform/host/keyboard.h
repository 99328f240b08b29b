// The host's keyboard, for the window and the page alike: key events as the host reports
// them, made into the PC key presses the machine takes at a retrace start, with the
// characters of the user's layout, the PCjr's typematic repeat and the host's own hotkeys
// kept away from the program. No SDL here: each front end writes its events as KeyEvent.
#pragma once

#include <cstdint>

// Typematic repeat as the PCjr's BIOS makes it: the first repeat half a second after the
// press, then ten a second (counted in retraces, so a recording replays the same).
constexpr int KEYBOARD_TYPEMATIC_DELAY = 30;
constexpr int KEYBOARD_TYPEMATIC_PERIOD = 6;

// Physical keys are named by their USB HID usage (the numbers SDL's scancodes and the
// page's table use); codes from 1 to KEYBOARD_CODES - 1.
constexpr int KEYBOARD_CODES = 512;

// The modifiers held with a key down.
constexpr uint8_t KEYBOARD_SHIFT = 1;
constexpr uint8_t KEYBOARD_CTRL = 2;
constexpr uint8_t KEYBOARD_LALT = 4;
constexpr uint8_t KEYBOARD_RALT = 8;  // AltGr on most layouts

enum class KeyEventKind : uint8_t { down, up, text };

// One event of the host's keyboard.
struct KeyEvent {
    KeyEventKind kind = KeyEventKind::down;
    uint16_t code = 0;    // down, up: the physical key's USB HID usage
    char letter = 0;      // down: the lower-case letter the layout puts on the key, or 0
    uint8_t mods = 0;     // down: KEYBOARD_ flags
    bool repeat = false;  // down: the host's own auto-repeat
    char text[8] = {};    // text: what the layout typed with the last key down, UTF-8
};

// What a retrace applies: a key press for the machine, or a hotkey for the front end.
enum class HostKeyKind : uint8_t { key, fullscreen, screenshot, video, replay };

struct HostKey {
    HostKeyKind kind = HostKeyKind::key;
    uint8_t scan = 0;  // key: the PC scan code
    uint8_t mods = 0;  // key: KEYMOD_SHIFT, KEYMOD_CTRL, KEYMOD_ALT held with it
};

// The most presses one retrace hands over.
constexpr int KEYBOARD_KEYS_PER_RETRACE = 64;

// The PC scan code of a physical key, or 0 when the PC keyboard has none.
uint8_t keyboard_pc_scan(int code);
// Forget every pending press and the repeating key (a fresh run, or a test).
void keyboard_reset();
// Take one event.
void keyboard_event(const KeyEvent& event);
// Stop the typematic repeat, as when the front end loses the keyboard.
void keyboard_release_all();
// The presses of one retrace start, in the order typed, then a typematic repeat if one is
// due. `locks` holds KEYMOD_CAPS_LOCK / KEYMOD_NUM_LOCK as the machine has them, so the
// character each press makes is the one the layout gave. Returns the number written.
int keyboard_retrace(unsigned locks, HostKey* out, int max);
// The presses typed since the last take, without the repeat (input taken inside a
// retrace; the repeat is counted at retrace starts). Returns the number written.
int keyboard_take(unsigned locks, HostKey* out, int max);
// Alt+Enter (full screen), F12 (screenshot), Shift+F12 (save the replay) and F11 (start or
// stop a video): keys the PCjr's keyboard does not have, so the program never sees them.
bool keyboard_is_hotkey(int code, uint8_t mods);
// Which hotkey a key is (key for none).
HostKeyKind keyboard_hotkey_kind(int code, uint8_t mods);
