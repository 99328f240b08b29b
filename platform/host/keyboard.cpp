#include "platform/host/keyboard.h"

#include <array>
#include <cstddef>
#include <utility>

#include "platform/machine/keymap.h"

namespace {

// The physical keys (USB HID usages) and the PC's scan codes of the same keys. Keys the
// 83-key PC keyboard lacks are left out (F11, F12, the Windows keys, the 102nd key); their
// characters still reach the program through the layout, below.
// clang-format off
constexpr std::pair<uint16_t, uint8_t> kScanPairs[] = {
    {41, 0x01}, // escape
    {30, 0x02}, // 1
    {31, 0x03}, // 2
    {32, 0x04}, // 3
    {33, 0x05}, // 4
    {34, 0x06}, // 5
    {35, 0x07}, // 6
    {36, 0x08}, // 7
    {37, 0x09}, // 8
    {38, 0x0A}, // 9
    {39, 0x0B}, // 0
    {45, 0x0C}, // minus
    {46, 0x0D}, // equals
    {42, 0x0E}, // backspace
    {43, 0x0F}, // tab
    {20, 0x10}, // q
    {26, 0x11}, // w
    {8, 0x12}, // e
    {21, 0x13}, // r
    {23, 0x14}, // t
    {28, 0x15}, // y
    {24, 0x16}, // u
    {12, 0x17}, // i
    {18, 0x18}, // o
    {19, 0x19}, // p
    {47, 0x1A}, // leftbracket
    {48, 0x1B}, // rightbracket
    {40, 0x1C}, // return
    {224, 0x1D}, // lctrl
    {228, 0x1D}, // rctrl
    {4, 0x1E}, // a
    {22, 0x1F}, // s
    {7, 0x20}, // d
    {9, 0x21}, // f
    {10, 0x22}, // g
    {11, 0x23}, // h
    {13, 0x24}, // j
    {14, 0x25}, // k
    {15, 0x26}, // l
    {51, 0x27}, // semicolon
    {52, 0x28}, // apostrophe
    {53, 0x29}, // grave
    {225, 0x2A}, // lshift
    {49, 0x2B}, // backslash
    {50, 0x2B}, // nonushash
    {29, 0x2C}, // z
    {27, 0x2D}, // x
    {6, 0x2E}, // c
    {25, 0x2F}, // v
    {5, 0x30}, // b
    {17, 0x31}, // n
    {16, 0x32}, // m
    {54, 0x33}, // comma
    {55, 0x34}, // period
    {56, 0x35}, // slash
    {84, 0x35}, // kp_divide
    {229, 0x36}, // rshift
    {85, 0x37}, // kp_multiply
    {226, 0x38}, // lalt
    {230, 0x38}, // ralt
    {44, 0x39}, // space
    {57, 0x3A}, // capslock
    {58, 0x3B}, // f1
    {59, 0x3C}, // f2
    {60, 0x3D}, // f3
    {61, 0x3E}, // f4
    {62, 0x3F}, // f5
    {63, 0x40}, // f6
    {64, 0x41}, // f7
    {65, 0x42}, // f8
    {66, 0x43}, // f9
    {67, 0x44}, // f10
    {83, 0x45}, // numlock
    {71, 0x46}, // scrolllock
    {74, 0x47}, // home
    {95, 0x47}, // kp_7
    {82, 0x48}, // up
    {96, 0x48}, // kp_8
    {75, 0x49}, // pageup
    {97, 0x49}, // kp_9
    {86, 0x4A}, // kp_minus
    {80, 0x4B}, // left
    {92, 0x4B}, // kp_4
    {93, 0x4C}, // kp_5
    {79, 0x4D}, // right
    {94, 0x4D}, // kp_6
    {87, 0x4E}, // kp_plus
    {77, 0x4F}, // end
    {89, 0x4F}, // kp_1
    {81, 0x50}, // down
    {90, 0x50}, // kp_2
    {78, 0x51}, // pagedown
    {91, 0x51}, // kp_3
    {73, 0x52}, // insert
    {98, 0x52}, // kp_0
    {76, 0x53}, // delete
    {99, 0x53}, // kp_period
    {88, 0x1C}, // kp_enter
};
// clang-format on

constexpr std::array<uint8_t, KEYBOARD_CODES> scan_table()
{
    std::array<uint8_t, KEYBOARD_CODES> table{};
    for (const auto& [usage, pc] : kScanPairs)
        table[usage] = pc;
    return table;
}

constexpr std::array<uint8_t, KEYBOARD_CODES> kScanTable = scan_table();

// The usages the translation itself looks for.
constexpr uint16_t CODE_RETURN = 40, CODE_F11 = 68, CODE_F12 = 69, CODE_PAUSE = 72, CODE_KP_ENTER = 88;

constexpr uint8_t SCAN_CAPS_LOCK = 0x3A, SCAN_NUM_LOCK = 0x45, SCAN_SCROLL_LOCK = 0x46;
constexpr uint8_t SCAN_LEFT_SHIFT = 0x2A, SCAN_RIGHT_SHIFT = 0x36, SCAN_CTRL = 0x1D,
                  SCAN_ALT = 0x38;

// What the layout typed with a press: nothing (yet), one printable ASCII character, or a
// character the PCjr's font and key words cannot carry.
enum class Text : uint8_t { none, ascii, other };

// One press as the host reported it, translated at the retrace that applies it.
struct Press {
    uint16_t code = 0;
    uint8_t scan = 0;
    uint8_t mods = 0;        // Shift, Ctrl and the left Alt
    bool right_alt = false;  // AltGr on most layouts: Alt only when no text comes
    char letter = 0;         // the layout's letter, for Ctrl+letter
    HostKeyKind kind = HostKeyKind::key;
    Text text = Text::none;
    char character = 0;
};

constexpr int QUEUE = 64;

struct KeysState {
    Press queue[QUEUE];
    int count = 0;
    int awaiting_text = -1;  // queue index of the press a text event still belongs to
    bool repeat_active = false;
    bool repeat_fresh = false;  // pressed since the last retrace: counting starts next
    int repeat_held = 0;        // retraces the repeating key has been held
    Press repeat;
};

KeysState keys;

uint8_t machine_mods(uint8_t mods)
{
    uint8_t out = 0;
    if (mods & KEYBOARD_SHIFT)
        out |= KEYMOD_SHIFT;
    if (mods & KEYBOARD_CTRL)
        out |= KEYMOD_CTRL;
    if (mods & KEYBOARD_LALT)
        out |= KEYMOD_ALT;
    return out;
}

// The Shift state with which `scan` makes character c under the machine's locks; -1 if
// neither does.
int shift_for(uint8_t scan, char c, unsigned mods, unsigned locks)
{
    if (scan == 0)
        return -1;
    const unsigned base = mods & ~unsigned(KEYMOD_SHIFT);
    for (const unsigned shift : {mods & KEYMOD_SHIFT, (mods & KEYMOD_SHIFT) ^ KEYMOD_SHIFT}) {
        const uint16_t word = pc_key_word(scan, base | shift | locks);
        if (word != 0 && (word & 0xFF) == uint8_t(c))
            return int(shift);
    }
    return -1;
}

// The press the machine gets for character c: the physical key when the US key words of
// that key carry c (with or without Shift), else the US key that types c. Replaying a
// recording then gives the same key words, since a script's key is a scan code and Shift.
bool press_for_char(uint8_t scan, char c, unsigned mods, unsigned locks, HostKey* out)
{
    int shift = shift_for(scan, c, mods, locks);
    if (shift < 0) {
        bool us_shift = false;
        if (!us_char_key(c, &scan, &us_shift))
            return false;
        shift = shift_for(scan, c, mods, locks);
        if (shift < 0)
            return false;
    }
    out->kind = HostKeyKind::key;
    out->scan = scan;
    out->mods = uint8_t((mods & ~unsigned(KEYMOD_SHIFT)) | unsigned(shift));
    return true;
}

// What the machine gets for a press, or false when the press gives it nothing.
bool translate(const Press& press, unsigned locks, HostKey* out)
{
    if (press.kind != HostKeyKind::key) {
        *out = HostKey{press.kind, 0, 0};
        return true;
    }
    if (press.mods & KEYMOD_CTRL && !(press.mods & KEYMOD_ALT) && press.letter != 0) {
        // Ctrl with a letter of the layout: the control character of that letter.
        HostKey key{};
        if (press_for_char(press.scan, press.letter, press.mods & ~unsigned(KEYMOD_CTRL), locks, &key)) {
            *out = HostKey{HostKeyKind::key, key.scan, uint8_t(key.mods | KEYMOD_CTRL)};
            return true;
        }
    }
    if (press.text == Text::ascii)
        return press_for_char(press.scan, press.character, press.mods, locks, out);
    if (press.text == Text::other)
        return false;
    if (press.scan == 0)
        return false;
    uint8_t mods = press.mods;
    if (press.right_alt)
        mods |= KEYMOD_ALT;
    *out = HostKey{HostKeyKind::key, press.scan, mods};
    return true;
}

bool is_modifier(uint8_t scan)
{
    return scan == SCAN_LEFT_SHIFT || scan == SCAN_RIGHT_SHIFT || scan == SCAN_CTRL ||
           scan == SCAN_ALT;
}

bool is_lock(uint8_t scan)
{
    return scan == SCAN_CAPS_LOCK || scan == SCAN_NUM_LOCK || scan == SCAN_SCROLL_LOCK;
}

void key_down(const KeyEvent& event)
{
    keys.awaiting_text = -1;
    if (event.repeat)
        return;  // the host's own repeat; ours is the PCjr's, below
    Press press;
    press.code = event.code;
    if (keyboard_is_hotkey(event.code, event.mods)) {
        press.kind = keyboard_hotkey_kind(event.code, event.mods);
    } else {
        press.scan = keyboard_pc_scan(event.code);
        if (event.code == CODE_PAUSE && (event.mods & KEYBOARD_CTRL))
            press.scan = SCAN_SCROLL_LOCK;  // Ctrl+Pause is Ctrl-Break, as on the PC
        if (is_modifier(press.scan))
            return;  // Shift, Ctrl and Alt come with the keys they are held with
        press.mods = machine_mods(event.mods);
        press.right_alt = (event.mods & KEYBOARD_RALT) && !(event.mods & KEYBOARD_LALT);
        press.letter = event.letter >= 'a' && event.letter <= 'z' ? event.letter : 0;
    }
    if (keys.count == QUEUE)
        return;  // a full retrace's worth; the BIOS buffer would drop them anyway
    keys.queue[keys.count] = press;
    const bool text_may_follow =
        press.kind == HostKeyKind::key && !(press.mods & (KEYMOD_CTRL | KEYMOD_ALT));
    if (text_may_follow)
        keys.awaiting_text = keys.count;
    keys.count++;

    if (press.kind != HostKeyKind::key)
        return;
    if (is_lock(press.scan)) {
        keys.repeat_active = false;
        return;
    }
    keys.repeat = press;
    keys.repeat_active = true;
    keys.repeat_fresh = true;
    keys.repeat_held = 0;
}

void text_input(const KeyEvent& event)
{
    if (keys.awaiting_text < 0)
        return;  // text without its key (an input method): the PCjr has no way to type it
    Press& press = keys.queue[keys.awaiting_text];
    keys.awaiting_text = -1;
    const unsigned char first = static_cast<unsigned char>(event.text[0]);
    if (first >= 0x20 && first < 0x7F && event.text[1] == '\0') {
        press.text = Text::ascii;
        press.character = char(first);
    } else {
        press.text = Text::other;
    }
    if (keys.repeat_active && keys.repeat.code == press.code) {
        keys.repeat.text = press.text;
        keys.repeat.character = press.character;
    }
}

}  // namespace

uint8_t keyboard_pc_scan(int code)
{
    return code > 0 && code < KEYBOARD_CODES ? kScanTable[std::size_t(code)] : 0;
}

void keyboard_reset()
{
    keys = KeysState{};
}

void keyboard_event(const KeyEvent& event)
{
    switch (event.kind) {
    case KeyEventKind::down: key_down(event); break;
    case KeyEventKind::up:
        keys.awaiting_text = -1;
        if (keys.repeat_active && keys.repeat.code == event.code)
            keys.repeat_active = false;
        break;
    case KeyEventKind::text: text_input(event); break;
    }
}

void keyboard_release_all()
{
    keys.repeat_active = false;
}

int keyboard_take(unsigned locks, HostKey* out, int max)
{
    int n = 0;
    for (int i = 0; i < keys.count && n < max; i++) {
        if (translate(keys.queue[i], locks, &out[n]))
            n++;
    }
    keys.count = 0;
    keys.awaiting_text = -1;
    return n;
}

int keyboard_retrace(unsigned locks, HostKey* out, int max)
{
    int n = keyboard_take(locks, out, max);
    if (keys.repeat_active) {
        if (keys.repeat_fresh) {
            keys.repeat_fresh = false;
        } else {
            const int held = ++keys.repeat_held;
            const bool due = held == KEYBOARD_TYPEMATIC_DELAY ||
                             (held > KEYBOARD_TYPEMATIC_DELAY &&
                              (held - KEYBOARD_TYPEMATIC_DELAY) % KEYBOARD_TYPEMATIC_PERIOD == 0);
            if (due && n < max && translate(keys.repeat, locks, &out[n]))
                n++;
        }
    }
    return n;
}

bool keyboard_is_hotkey(int code, uint8_t mods)
{
    return keyboard_hotkey_kind(code, mods) != HostKeyKind::key;
}

HostKeyKind keyboard_hotkey_kind(int code, uint8_t mods)
{
    if (code == CODE_F12)
        return mods & KEYBOARD_SHIFT ? HostKeyKind::replay : HostKeyKind::screenshot;
    if (code == CODE_F11)
        return HostKeyKind::video;
    if ((code == CODE_RETURN || code == CODE_KP_ENTER) && (mods & (KEYBOARD_LALT | KEYBOARD_RALT)))
        return HostKeyKind::fullscreen;
    return HostKeyKind::key;
}
