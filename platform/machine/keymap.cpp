// The PC BIOS's translation of scan codes into key words, US layout.
#include "platform/machine/keymap.h"

#include <cstring>
#include <strings.h>

namespace {

// What one key gives: its character without and with Shift, and the key words it makes
// with Ctrl and with Alt (0: nothing). A character of 0 makes a word of the scan code
// alone; NONE means the key makes no word in that state.
struct KeyRow {
    int16_t plain;
    int16_t shifted;
    uint16_t ctrl;
    uint16_t alt;
};

constexpr int16_t NONE = -1;

// clang-format off
constexpr KeyRow kKeys[KEY_SCAN_MAX + 1] = {
    {NONE, NONE, 0, 0},               // 0
    {0x1B, 0x1B, 0x011B, 0},          // 1 Esc
    {'1', '!', 0, 0x7800},            // 2
    {'2', '@', 0x0300, 0x7900},       // 3: Ctrl+2 is the NUL character
    {'3', '#', 0, 0x7A00},            // 4
    {'4', '$', 0, 0x7B00},            // 5
    {'5', '%', 0, 0x7C00},            // 6
    {'6', '^', 0x071E, 0x7D00},       // 7
    {'7', '&', 0, 0x7E00},            // 8
    {'8', '*', 0, 0x7F00},            // 9
    {'9', '(', 0, 0x8000},            // 10
    {'0', ')', 0, 0x8100},            // 11
    {'-', '_', 0x0C1F, 0x8200},       // 12
    {'=', '+', 0, 0x8300},            // 13
    {0x08, 0x08, 0x0E7F, 0},          // 14 Backspace
    {0x09, 0, 0, 0},                  // 15 Tab: Shift+Tab is the back-tab word 0F00h
    {'q', 'Q', 0x1011, 0x1000},       // 16
    {'w', 'W', 0x1117, 0x1100},       // 17
    {'e', 'E', 0x1205, 0x1200},       // 18
    {'r', 'R', 0x1312, 0x1300},       // 19
    {'t', 'T', 0x1414, 0x1400},       // 20
    {'y', 'Y', 0x1519, 0x1500},       // 21
    {'u', 'U', 0x1615, 0x1600},       // 22
    {'i', 'I', 0x1709, 0x1700},       // 23
    {'o', 'O', 0x180F, 0x1800},       // 24
    {'p', 'P', 0x1910, 0x1900},       // 25
    {'[', '{', 0x1A1B, 0},            // 26
    {']', '}', 0x1B1D, 0},            // 27
    {0x0D, 0x0D, 0x1C0A, 0},          // 28 Enter
    {NONE, NONE, 0, 0},               // 29 Ctrl
    {'a', 'A', 0x1E01, 0x1E00},       // 30
    {'s', 'S', 0x1F13, 0x1F00},       // 31
    {'d', 'D', 0x2004, 0x2000},       // 32
    {'f', 'F', 0x2106, 0x2100},       // 33
    {'g', 'G', 0x2207, 0x2200},       // 34
    {'h', 'H', 0x2308, 0x2300},       // 35
    {'j', 'J', 0x240A, 0x2400},       // 36
    {'k', 'K', 0x250B, 0x2500},       // 37
    {'l', 'L', 0x260C, 0x2600},       // 38
    {';', ':', 0, 0},                 // 39
    {'\'', '"', 0, 0},                // 40
    {'`', '~', 0, 0},                 // 41
    {NONE, NONE, 0, 0},               // 42 Left Shift
    {'\\', '|', 0x2B1C, 0},           // 43
    {'z', 'Z', 0x2C1A, 0x2C00},       // 44
    {'x', 'X', 0x2D18, 0x2D00},       // 45
    {'c', 'C', 0x2E03, 0x2E00},       // 46
    {'v', 'V', 0x2F16, 0x2F00},       // 47
    {'b', 'B', 0x3002, 0x3000},       // 48
    {'n', 'N', 0x310E, 0x3100},       // 49
    {'m', 'M', 0x320D, 0x3200},       // 50
    {',', '<', 0, 0},                 // 51
    {'.', '>', 0, 0},                 // 52
    {'/', '?', 0, 0},                 // 53
    {NONE, NONE, 0, 0},               // 54 Right Shift
    {'*', NONE, 0x7200, 0},           // 55 PrtSc: Shift prints the screen instead
    {NONE, NONE, 0, 0},               // 56 Alt
    {' ', ' ', 0x3920, 0x3920},       // 57 Space
    {NONE, NONE, 0, 0},               // 58 Caps Lock
    {0, NONE, 0x5E00, 0x6800},        // 59 F1; Shift gives 54h.., see key_word_function
    {0, NONE, 0x5F00, 0x6900},        // 60 F2
    {0, NONE, 0x6000, 0x6A00},        // 61 F3
    {0, NONE, 0x6100, 0x6B00},        // 62 F4
    {0, NONE, 0x6200, 0x6C00},        // 63 F5
    {0, NONE, 0x6300, 0x6D00},        // 64 F6
    {0, NONE, 0x6400, 0x6E00},        // 65 F7
    {0, NONE, 0x6500, 0x6F00},        // 66 F8
    {0, NONE, 0x6600, 0x7000},        // 67 F9
    {0, NONE, 0x6700, 0x7100},        // 68 F10
    {NONE, NONE, 0, 0},               // 69 Num Lock
    {NONE, NONE, 0, 0},               // 70 Scroll Lock (Ctrl: Break, handled apart)
    {0, '7', 0x7700, 0},              // 71 Home / keypad 7
    {0, '8', 0, 0},                   // 72 Up arrow / 8
    {0, '9', 0x8400, 0},              // 73 PgUp / 9
    {'-', '-', 0, 0},                 // 74 Keypad -
    {0, '4', 0x7300, 0},              // 75 Left arrow / 4
    {NONE, '5', 0, 0},                // 76 Keypad 5: nothing without Num Lock
    {0, '6', 0x7400, 0},              // 77 Right arrow / 6
    {'+', '+', 0, 0},                 // 78 Keypad +
    {0, '1', 0x7500, 0},              // 79 End / 1
    {0, '2', 0, 0},                   // 80 Down arrow / 2
    {0, '3', 0x7600, 0},              // 81 PgDn / 3
    {0, '0', 0, 0},                   // 82 Ins / 0
    {0, '.', 0, 0},                   // 83 Del / .
};
// clang-format on

// clang-format off
constexpr const char* kNames[KEY_SCAN_MAX + 1] = {
    nullptr, "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=",
    "Backspace", "Tab", "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]",
    "Enter", "Ctrl", "A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'", "`",
    "Left Shift", "\\", "Z", "X", "C", "V", "B", "N", "M", ",", ".", "/",
    "Right Shift", "*", "Alt", "Space", "Caps Lock", "F1", "F2", "F3", "F4", "F5", "F6",
    "F7", "F8", "F9", "F10", "Num Lock", "Scroll Lock", "Home", "Up arrow", "PgUp",
    "Keypad -", "Left arrow", "Keypad 5", "Right arrow", "Keypad +", "End", "Down arrow",
    "PgDn", "Ins", "Del",
};
// clang-format on

// Other names people use for keys whose table name says something else.
struct Alias {
    const char* name;
    uint8_t scan;
};

constexpr Alias kAliases[] = {
    {"Keypad 7", 71}, {"Keypad 8", 72}, {"Keypad 9", 73}, {"Keypad 4", 75},
    {"Keypad 6", 77}, {"Keypad 1", 79}, {"Keypad 2", 80}, {"Keypad 3", 81},
    {"Keypad 0", 82}, {"Keypad .", 83}, {"Keypad *", 55}, {"PrtSc", 55},
};

// The keypad's digit keys, whose meaning Num Lock turns over ('-' and '+' stay).
constexpr bool is_keypad(uint8_t scan)
{
    return scan >= 71 && scan <= 83 && scan != 74 && scan != 78;
}

// A key word from a scan code and a character.
constexpr uint16_t word_of(uint8_t scan, int16_t ch)
{
    return static_cast<uint16_t>(scan << 8 | (ch & 0xFF));
}

}  // namespace

// Alt first, then Ctrl, then Shift with the locks: the order the BIOS tests them in.
uint16_t pc_key_word(uint8_t scan, unsigned mods)
{
    if (scan == 0 || scan > KEY_SCAN_MAX)
        return 0;
    const KeyRow& row = kKeys[scan];
    if (row.plain == NONE && row.shifted == NONE)
        return 0;
    if (mods & KEYMOD_ALT)
        return row.alt;
    if (mods & KEYMOD_CTRL)
        return row.ctrl;

    bool shift = (mods & KEYMOD_SHIFT) != 0;
    if (scan >= 59 && scan <= 68)
        return shift ? static_cast<uint16_t>((scan - 59 + 0x54) << 8) : word_of(scan, 0);
    if (scan == 15 && shift)
        return 0x0F00;
    if (is_keypad(scan) && (mods & KEYMOD_NUM_LOCK))
        shift = !shift;
    int16_t ch = shift ? row.shifted : row.plain;
    if (ch >= 'a' && ch <= 'z' && (mods & KEYMOD_CAPS_LOCK))
        ch = static_cast<int16_t>(ch - 'a' + 'A');
    else if (ch >= 'A' && ch <= 'Z' && (mods & KEYMOD_CAPS_LOCK))
        ch = static_cast<int16_t>(ch - 'A' + 'a');
    if (ch == NONE)
        return 0;
    return word_of(scan, ch);
}

// Searches the plain and shifted characters of the main keys; the keypad only doubles them.
bool us_char_key(char c, uint8_t* scan, bool* shift)
{
    if (c == 0)
        return false;  // the function keys' "character", not one that can be typed
    for (uint8_t s = 1; s < 71; ++s) {
        if (s == 55)
            continue;  // '*' is typed as Shift+8 on the main block
        if (kKeys[s].plain == static_cast<unsigned char>(c)) {
            *scan = s;
            *shift = false;
            return true;
        }
    }
    for (uint8_t s = 1; s < 71; ++s) {
        if (kKeys[s].shifted == static_cast<unsigned char>(c) &&
            kKeys[s].plain != kKeys[s].shifted) {
            *scan = s;
            *shift = true;
            return true;
        }
    }
    if (c == '\n') {
        *scan = 28;
        *shift = false;
        return true;
    }
    return false;
}

// The table's names win over the aliases, so "Keypad 4" never hides "Left arrow".
int key_scan_by_name(const char* name)
{
    for (int s = 1; s <= KEY_SCAN_MAX; ++s)
        if (strcasecmp(name, kNames[s]) == 0)
            return s;
    for (const Alias& a : kAliases)
        if (strcasecmp(name, a.name) == 0)
            return a.scan;
    return -1;
}

// Names for the key set-up screen's list and for scripts.
const char* key_name_by_scan(uint8_t scan)
{
    return scan <= KEY_SCAN_MAX ? kNames[scan] : nullptr;
}
