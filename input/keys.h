// Keyboard: key words into the player's actions, the process-wide key map, and the
// display names of actions and keys.
#pragma once

#include <cstdint>

// What a key, a stick push or a button asks of the game.
enum GameAction : uint8_t {
    ACTION_NONE = 0,
    ACTION_LEFT = 1,
    ACTION_RIGHT = 2,
    ACTION_POS1 = 3,
    ACTION_POS2 = 4,
    ACTION_POS3 = 5,
    ACTION_START = 6,
    ACTION_OPTIONS = 7,  // always Esc; not in the key map
};

// The six mappable actions, Left to Start, in key map order.
constexpr int KEYMAP_ACTIONS = 6;
// Scan code of Esc, kept for Options, and the character it gives.
constexpr uint8_t KEY_SCAN_ESC = 1;
constexpr uint8_t KEY_CHAR_ESC = 27;
// The characters of Enter and Backspace.
constexpr uint8_t KEY_CHAR_ENTER = 13;
constexpr uint8_t KEY_CHAR_BACKSPACE = 8;
// Lowest and highest scan codes a key map entry may hold.
constexpr uint8_t KEY_SCAN_FIRST = 2;
constexpr uint8_t KEY_SCAN_LAST = 88;

// One scan code for each mappable action; scan[i] belongs to action ACTION_LEFT + i.
struct KeyMap {
    uint8_t scan[KEYMAP_ACTIONS];
};

// The keys of the 1984 game: arrows, 1, 2, 3 of the top row, space.
constexpr KeyMap KEYMAP_DEFAULT = {{75, 77, 2, 3, 4, 57}};

// The process-wide key map that action_for_key reads; the settings reader and the key
// set-up screen write it.
KeyMap* keymap_current();
// Put the default key map into the current one.
void keymap_reset();
// Validate the current key map: 1 when every entry is a usable, distinct key; otherwise
// the default map is put back and the result is 0.
int keys_check();

// The action of a BIOS key word (scan code high, character low) under the current map.
GameAction action_for_key(uint16_t word);
// The action of the 1984 game's fixed keys, whatever the key map says (never Options).
GameAction fixed_key_action(uint8_t character, uint8_t scan);

// Display name of an action; "?" outside 0..7.
const char* action_name(int action);
// Display name of a scan code. Codes without a name give "scan NNh" in one shared
// buffer, valid until the next call.
const char* key_name(uint8_t scan);

// The key word waiting in the BIOS buffer, left there; 0 when none waits.
uint16_t key_ready();
// Wait for a key, take it out of the BIOS buffer and return its key word.
uint16_t key_read();
