// Keyboard translation and the key map.
#include "input/keys.h"

#include "platform/pc.h"

#include <cstdio>

namespace {

// Process-wide keyboard state.
struct KeysState {
    KeyMap map;
    char name_buffer[12];  // "scan FFh" and its terminator
};

KeysState keys = {KEYMAP_DEFAULT, {}};

struct KeyAction {
    uint8_t code;
    GameAction action;
};

// Keys without a character, told apart by scan code: arrows, End, Down, PgDn.
constexpr KeyAction FIXED_BY_SCAN[] = {
    {75, ACTION_LEFT}, {77, ACTION_RIGHT}, {79, ACTION_POS1}, {80, ACTION_POS2}, {81, ACTION_POS3},
};

// Keys with a character, whatever their scan code. The capitals are the scan codes of
// the arrow block read as characters, as the 1984 game accepted them.
// clang-format off
constexpr KeyAction FIXED_BY_CHARACTER[] = {
    {'4', ACTION_LEFT}, {'6', ACTION_RIGHT}, {'1', ACTION_POS1}, {'2', ACTION_POS2},
    {'3', ACTION_POS3}, {' ', ACTION_START}, {'K', ACTION_LEFT}, {'M', ACTION_RIGHT},
    {'O', ACTION_POS1}, {'P', ACTION_POS2}, {'Q', ACTION_POS3},
};
// clang-format on

constexpr const char* ACTION_NAMES[] = {
    "", "Left", "Right", "Position 1", "Position 2", "Position 3", "Start", "Options",
};

constexpr int KEY_NAMES_COUNT = 84;

// clang-format off
constexpr const char* KEY_NAMES[KEY_NAMES_COUNT] = {
    nullptr, "Esc", "1", "2", "3", "4", "5", "6", "7", "8",
    "9", "0", "-", "=", "Backspace", "Tab", "Q", "W", "E", "R",
    "T", "Y", "U", "I", "O", "P", "[", "]", "Enter", "Ctrl",
    "A", "S", "D", "F", "G", "H", "J", "K", "L", ";",
    "'", "`", "Left Shift", "\\", "Z", "X", "C", "V", "B", "N",
    "M", ",", ".", "/", "Right Shift", "*", "Alt", "Space", "Caps Lock", "F1",
    "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Num Lock",
    "Scroll Lock", "Home", "Up arrow", "PgUp", "Keypad -", "Left arrow", "Keypad 5",
    "Right arrow", "Keypad +", "End", "Down arrow", "PgDn", "Ins", "Del",
};
// clang-format on

static_assert(sizeof(ACTION_NAMES) / sizeof(ACTION_NAMES[0]) == ACTION_OPTIONS + 1);
static_assert(KEY_NAMES[75][0] == 'L' && KEY_NAMES[83][0] == 'D');

// The action a fixed-key table gives for a code, or none.
GameAction table_lookup(const KeyAction* table, int size, uint8_t code)
{
    for (int i = 0; i < size; ++i) {
        if (table[i].code == code)
            return table[i].action;
    }
    return ACTION_NONE;
}

}  // namespace

// The current key map.
KeyMap* keymap_current()
{
    return &keys.map;
}

// Back to the keys of the 1984 game.
void keymap_reset()
{
    keys.map = KEYMAP_DEFAULT;
}

// Refuse a map with a missing, reserved, out-of-range or repeated key as a whole.
int keys_check()
{
    for (int i = 0; i < KEYMAP_ACTIONS; ++i) {
        uint8_t code = keys.map.scan[i];
        bool bad = code < KEY_SCAN_FIRST || code > KEY_SCAN_LAST;
        for (int j = 0; j < i && !bad; ++j)
            bad = keys.map.scan[j] == code;
        if (bad) {
            keymap_reset();
            return 0;
        }
    }
    return 1;
}

// Esc first, then the map by scan code (so Shift and Num Lock do not matter), then the
// fixed keys behind it.
GameAction action_for_key(uint16_t word)
{
    uint8_t scan = static_cast<uint8_t>(word >> 8);
    uint8_t character = static_cast<uint8_t>(word & 0xFF);
    if (scan == KEY_SCAN_ESC || (scan == 0 && character == KEY_CHAR_ESC))
        return ACTION_OPTIONS;
    if (scan != 0) {
        for (int i = 0; i < KEYMAP_ACTIONS; ++i) {
            if (keys.map.scan[i] == scan)
                return static_cast<GameAction>(ACTION_LEFT + i);
        }
    }
    return fixed_key_action(character, scan);
}

// Keys without a character go by scan code, all others by their character alone.
GameAction fixed_key_action(uint8_t character, uint8_t scan)
{
    if (character == 0 || character == 0xE0)
        return table_lookup(FIXED_BY_SCAN, sizeof(FIXED_BY_SCAN) / sizeof(FIXED_BY_SCAN[0]), scan);
    return table_lookup(FIXED_BY_CHARACTER,
                        sizeof(FIXED_BY_CHARACTER) / sizeof(FIXED_BY_CHARACTER[0]), character);
}

// Name shown for an action on the options and key set-up screens.
const char* action_name(int action)
{
    if (action < ACTION_NONE || action > ACTION_OPTIONS)
        return "?";
    return ACTION_NAMES[action];
}

// Name shown for a key; codes without one are formatted into the shared buffer.
const char* key_name(uint8_t scan)
{
    if (scan != 0 && scan < KEY_NAMES_COUNT)
        return KEY_NAMES[scan];
    std::snprintf(keys.name_buffer, sizeof keys.name_buffer, "scan %02Xh", scan);
    return keys.name_buffer;
}

// Waiting key word, or 0. A waiting key whose word is 0 would look like no key and block
// the keys behind it for ever, so it is taken out and the next one looked at.
uint16_t key_ready()
{
    uint16_t word = 0;
    while (bios_key_peek(&word)) {
        if (word != 0)
            return word;
        (void)bios_key_wait();
    }
    return 0;
}

// Next key word, waiting for one (the machine halts meanwhile).
uint16_t key_read()
{
    return bios_key_wait();
}
