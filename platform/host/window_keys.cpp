#include "platform/host/window_keys.h"

#include <array>
#include <utility>

#include "platform/machine/keymap.h"

namespace {

// SDL's scancodes (the USB HID usages of the physical keys) and the PC's scan codes of the
// same keys. Keys the 83-key PC keyboard lacks are left out (F11, the Windows keys, the
// 102nd key); their characters still reach the program through the layout, below.
// clang-format off
constexpr std::pair<SDL_Scancode, uint8_t> kScanPairs[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_RCTRL, 0x1D}, {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_KP_DIVIDE, 0x35}, {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_RALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_HOME, 0x47}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_UP, 0x48}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_PAGEUP, 0x49},
    {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_LEFT, 0x4B},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_RIGHT, 0x4D},
    {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_END, 0x4F},
    {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_DOWN, 0x50}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_PAGEDOWN, 0x51}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_INSERT, 0x52},
    {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_DELETE, 0x53}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_KP_ENTER, 0x1C},
};
// clang-format on

constexpr std::array<uint8_t, SDL_NUM_SCANCODES> scan_table()
{
    std::array<uint8_t, SDL_NUM_SCANCODES> table{};
    for (const auto& [sdl, pc] : kScanPairs)
        table[sdl] = pc;
    return table;
}

constexpr std::array<uint8_t, SDL_NUM_SCANCODES> kScanTable = scan_table();

constexpr uint8_t SCAN_CAPS_LOCK = 0x3A, SCAN_NUM_LOCK = 0x45, SCAN_SCROLL_LOCK = 0x46;
constexpr uint8_t SCAN_LEFT_SHIFT = 0x2A, SCAN_RIGHT_SHIFT = 0x36, SCAN_CTRL = 0x1D,
                  SCAN_ALT = 0x38;

// What the layout typed with a press: nothing (yet), one printable ASCII character, or a
// character the PCjr's font and key words cannot carry.
enum class Text : uint8_t { none, ascii, other };

// One press as SDL reported it, translated at the retrace that applies it.
struct Press {
    SDL_Scancode code = SDL_SCANCODE_UNKNOWN;
    uint8_t scan = 0;
    uint8_t mods = 0;        // Shift, Ctrl and the left Alt
    bool right_alt = false;  // AltGr on most layouts: Alt only when no text comes
    SDL_Keycode key = 0;     // the layout's key, for Ctrl+letter
    WindowKeyKind kind = WindowKeyKind::key;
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

uint8_t machine_mods(uint16_t mod)
{
    uint8_t mods = 0;
    if (mod & KMOD_SHIFT)
        mods |= KEYMOD_SHIFT;
    if (mod & KMOD_CTRL)
        mods |= KEYMOD_CTRL;
    if (mod & KMOD_LALT)
        mods |= KEYMOD_ALT;
    return mods;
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
bool press_for_char(uint8_t scan, char c, unsigned mods, unsigned locks, WindowKey* out)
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
    out->kind = WindowKeyKind::key;
    out->scan = scan;
    out->mods = uint8_t((mods & ~unsigned(KEYMOD_SHIFT)) | unsigned(shift));
    return true;
}

// What the machine gets for a press, or false when the press gives it nothing.
bool translate(const Press& press, unsigned locks, WindowKey* out)
{
    if (press.kind != WindowKeyKind::key) {
        *out = WindowKey{press.kind, 0, 0};
        return true;
    }
    if (press.mods & KEYMOD_CTRL && !(press.mods & KEYMOD_ALT) && press.key >= 'a' &&
        press.key <= 'z') {
        // Ctrl with a letter of the layout: the control character of that letter.
        const char letter = char(press.key);
        WindowKey key{};
        if (press_for_char(press.scan, letter, press.mods & ~unsigned(KEYMOD_CTRL), locks, &key)) {
            *out = WindowKey{WindowKeyKind::key, key.scan, uint8_t(key.mods | KEYMOD_CTRL)};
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
    *out = WindowKey{WindowKeyKind::key, press.scan, mods};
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

void key_down(const SDL_KeyboardEvent& event)
{
    keys.awaiting_text = -1;
    if (event.repeat)
        return;  // the host's own repeat; ours is the PCjr's, below
    const SDL_Scancode code = event.keysym.scancode;
    const uint16_t mod = event.keysym.mod;
    Press press;
    press.code = code;
    if (window_key_is_hotkey(event.keysym.sym, mod)) {
        press.kind =
            event.keysym.sym == SDLK_F12 ? WindowKeyKind::screenshot : WindowKeyKind::fullscreen;
    } else {
        press.scan = code < SDL_NUM_SCANCODES ? kScanTable[code] : 0;
        if (code == SDL_SCANCODE_PAUSE && (mod & KMOD_CTRL))
            press.scan = SCAN_SCROLL_LOCK;  // Ctrl+Pause is Ctrl-Break, as on the PC
        if (is_modifier(press.scan))
            return;  // Shift, Ctrl and Alt come with the keys they are held with
        press.mods = machine_mods(mod);
        press.right_alt = (mod & KMOD_RALT) && !(mod & KMOD_LALT);
        press.key = event.keysym.sym;
    }
    if (keys.count == QUEUE)
        return;  // a full retrace's worth; the BIOS buffer would drop them anyway
    keys.queue[keys.count] = press;
    const bool text_may_follow =
        press.kind == WindowKeyKind::key && !(press.mods & (KEYMOD_CTRL | KEYMOD_ALT));
    if (text_may_follow)
        keys.awaiting_text = keys.count;
    keys.count++;

    if (press.kind != WindowKeyKind::key)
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

void text_input(const SDL_TextInputEvent& event)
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

uint8_t window_pc_scan(SDL_Scancode code)
{
    return code >= 0 && code < SDL_NUM_SCANCODES ? kScanTable[code] : 0;
}

void window_keys_reset()
{
    keys = KeysState{};
}

void window_keys_event(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN: key_down(event.key); break;
    case SDL_KEYUP:
        keys.awaiting_text = -1;
        if (keys.repeat_active && keys.repeat.code == event.key.keysym.scancode)
            keys.repeat_active = false;
        break;
    case SDL_TEXTINPUT: text_input(event.text); break;
    default: break;
    }
}

void window_keys_release_all()
{
    keys.repeat_active = false;
}

int window_keys_retrace(unsigned locks, WindowKey* out, int max)
{
    int n = 0;
    for (int i = 0; i < keys.count && n < max; i++) {
        if (translate(keys.queue[i], locks, &out[n]))
            n++;
    }
    keys.count = 0;
    keys.awaiting_text = -1;
    if (keys.repeat_active) {
        if (keys.repeat_fresh) {
            keys.repeat_fresh = false;
        } else {
            const int held = ++keys.repeat_held;
            const bool due = held == WINDOW_TYPEMATIC_DELAY ||
                             (held > WINDOW_TYPEMATIC_DELAY &&
                              (held - WINDOW_TYPEMATIC_DELAY) % WINDOW_TYPEMATIC_PERIOD == 0);
            if (due && n < max && translate(keys.repeat, locks, &out[n]))
                n++;
        }
    }
    return n;
}

bool window_key_is_hotkey(SDL_Keycode key, uint16_t mod)
{
    if (key == SDLK_F12)
        return true;
    return (key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT);
}
