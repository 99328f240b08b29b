// The PC keyboard as the BIOS sees it: scan codes, the key words it makes of them, the
// US layout's characters and the keys' names.
#pragma once

#include <cstdint>

// Shift and lock states held while a key is pressed.
constexpr unsigned KEYMOD_SHIFT = 1;
constexpr unsigned KEYMOD_CTRL = 2;
constexpr unsigned KEYMOD_ALT = 4;
constexpr unsigned KEYMOD_CAPS_LOCK = 8;
constexpr unsigned KEYMOD_NUM_LOCK = 16;

// Highest scan code of the PC keyboard (Del).
constexpr uint8_t KEY_SCAN_MAX = 83;

// The key word the BIOS puts into its buffer for a key pressed with the given states
// (scan code high, character or 0 low), or 0 when the BIOS stores nothing for it (shift
// and lock keys, Alt with keys it ignores, Ctrl+Break, Shift+PrtSc, Alt+keypad digits).
uint16_t pc_key_word(uint8_t scan, unsigned mods);
// The key and Shift state that type character c on a US keyboard; false when none does.
bool us_char_key(char c, uint8_t* scan, bool* shift);
// The scan code of a key's name ("Esc", "Left arrow", "F1", "Keypad 4", ...), compared
// without regard to case; -1 for an unknown name.
int key_scan_by_name(const char* name);
// The key's name for scan codes 1 to 83, or nullptr.
const char* key_name_by_scan(uint8_t scan);
