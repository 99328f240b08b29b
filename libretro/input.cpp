/*
 * Turns RetroPad polls and RetroArch keyboard events into scan codes, joystick values and host
 * KeyEvents. pad_presses compares each poll with the PadState its caller keeps, and the hold
 * counters in it step once per call, so the pace of calls sets the pace of repeats. The screen
 * shown picks between the program's own keys and the arrows with Enter. The keyboard path keeps no
 * state here: retrok_events looks a key up in a table built from kUsages and writes its events in
 * the order they must be handled.
 */
#include "libretro/input.h"

#include <libretro.h>

#include <array>
#include <utility>

#include "platform/host/script.h"

namespace {

constexpr uint8_t SCAN_ESC = 0x01, SCAN_ENTER = 0x1C, SCAN_UP = 0x48, SCAN_DOWN = 0x50,
                  SCAN_LEFT = 0x4B, SCAN_RIGHT = 0x4D;
// The program's keys when it has said none: Left, Right, places 1 to 3, Start.
constexpr uint8_t DEFAULT_KEYS[6] = {0x4B, 0x4D, 0x02, 0x03, 0x04, 0x39};
// How far the stick leaves its centre before it counts as used, in percent.
constexpr int STICK_REST = 20;

// RETROK key codes and the USB HID usages of the same keys.
// clang-format off
constexpr std::pair<unsigned, uint16_t> kUsages[] = {
    {RETROK_a, 4}, {RETROK_b, 5}, {RETROK_c, 6}, {RETROK_d, 7}, {RETROK_e, 8}, {RETROK_f, 9},
    {RETROK_g, 10}, {RETROK_h, 11}, {RETROK_i, 12}, {RETROK_j, 13}, {RETROK_k, 14},
    {RETROK_l, 15}, {RETROK_m, 16}, {RETROK_n, 17}, {RETROK_o, 18}, {RETROK_p, 19},
    {RETROK_q, 20}, {RETROK_r, 21}, {RETROK_s, 22}, {RETROK_t, 23}, {RETROK_u, 24},
    {RETROK_v, 25}, {RETROK_w, 26}, {RETROK_x, 27}, {RETROK_y, 28}, {RETROK_z, 29},
    {RETROK_1, 30}, {RETROK_2, 31}, {RETROK_3, 32}, {RETROK_4, 33}, {RETROK_5, 34},
    {RETROK_6, 35}, {RETROK_7, 36}, {RETROK_8, 37}, {RETROK_9, 38}, {RETROK_0, 39},
    {RETROK_RETURN, 40}, {RETROK_ESCAPE, 41}, {RETROK_BACKSPACE, 42}, {RETROK_TAB, 43},
    {RETROK_SPACE, 44}, {RETROK_MINUS, 45}, {RETROK_EQUALS, 46}, {RETROK_LEFTBRACKET, 47},
    {RETROK_RIGHTBRACKET, 48}, {RETROK_BACKSLASH, 49}, {RETROK_SEMICOLON, 51},
    {RETROK_QUOTE, 52}, {RETROK_BACKQUOTE, 53}, {RETROK_COMMA, 54}, {RETROK_PERIOD, 55},
    {RETROK_SLASH, 56}, {RETROK_CAPSLOCK, 57},
    {RETROK_F1, 58}, {RETROK_F2, 59}, {RETROK_F3, 60}, {RETROK_F4, 61}, {RETROK_F5, 62},
    {RETROK_F6, 63}, {RETROK_F7, 64}, {RETROK_F8, 65}, {RETROK_F9, 66}, {RETROK_F10, 67},
    {RETROK_F11, 68}, {RETROK_F12, 69}, {RETROK_SCROLLOCK, 71}, {RETROK_PAUSE, 72},
    {RETROK_INSERT, 73}, {RETROK_HOME, 74}, {RETROK_PAGEUP, 75}, {RETROK_DELETE, 76},
    {RETROK_END, 77}, {RETROK_PAGEDOWN, 78}, {RETROK_RIGHT, 79}, {RETROK_LEFT, 80},
    {RETROK_DOWN, 81}, {RETROK_UP, 82}, {RETROK_NUMLOCK, 83}, {RETROK_KP_DIVIDE, 84},
    {RETROK_KP_MULTIPLY, 85}, {RETROK_KP_MINUS, 86}, {RETROK_KP_PLUS, 87},
    {RETROK_KP_ENTER, 88}, {RETROK_KP1, 89}, {RETROK_KP2, 90}, {RETROK_KP3, 91},
    {RETROK_KP4, 92}, {RETROK_KP5, 93}, {RETROK_KP6, 94}, {RETROK_KP7, 95}, {RETROK_KP8, 96},
    {RETROK_KP9, 97}, {RETROK_KP0, 98}, {RETROK_KP_PERIOD, 99}, {RETROK_OEM_102, 100},
    {RETROK_LCTRL, 224}, {RETROK_LSHIFT, 225}, {RETROK_LALT, 226}, {RETROK_RCTRL, 228},
    {RETROK_RSHIFT, 229}, {RETROK_RALT, 230},
};
// clang-format on

constexpr std::array<uint16_t, RETROK_LAST> usage_table()
{
    // Codes missing from kUsages stay 0, which retrok_usage's callers read as no such key.
    std::array<uint16_t, RETROK_LAST> table{};
    for (const auto& [key, usage] : kUsages)
        table[key] = usage;
    return table;
}
// Built at compile time, so a kUsages entry at or past RETROK_LAST fails the build instead of
// writing outside the table.
constexpr std::array<uint16_t, RETROK_LAST> kUsageTable = usage_table();

// A held direction's presses: one as it goes down, then the held key's repeat.
bool direction_fires(uint32_t* held, bool down)
{
    if (!down) {
        *held = 0;
        return false;
    }
    // The count before this poll: 0 is the first press, then presses come at the delay and at each
    // whole period after it. With a delay of 30 and a period of 5, polls 0, 30, 35 and 40 would
    // fire.
    const uint32_t t = (*held)++;
    return t == 0 || (t >= uint32_t(KEYBOARD_TYPEMATIC_DELAY) &&
                      (t - uint32_t(KEYBOARD_TYPEMATIC_DELAY)) % KEYBOARD_TYPEMATIC_PERIOD == 0);
}

}  // namespace

bool screen_takes_keyboard(const PcScreen& screen)
{
    // Screens other than these two count as typing screens, so a new PC_SCREEN value takes the
    // keyboard unless it is added here.
    return screen.screen != PC_SCREEN_TITLE && screen.screen != PC_SCREEN_GAME;
}

int pad_presses(PadState* state, const PadInput& now, const PcScreen& screen, uint8_t* out)
{
    const bool play = !screen_takes_keyboard(screen);
    uint8_t keys[6];
    // A key the program has not set is 0 and falls back by itself; the others keep their set-up
    // values. The order is that of DEFAULT_KEYS.
    for (int i = 0; i < 6; i++)
        keys[i] = screen.keys[i] != 0 ? screen.keys[i] : DEFAULT_KEYS[i];
    // A reference, not a copy: state->last must not be overwritten until the button comparisons
    // below are done.
    const PadInput& was = state->last;
    int n = 0;
    // A scan code of 0 means the input has no key on this screen and is dropped; the bound keeps
    // out within PAD_PRESSES_MAX.
    const auto press = [&](bool fires, uint8_t scan) {
        if (fires && scan != 0 && n < PAD_PRESSES_MAX)
            out[n++] = scan;
    };
    press(direction_fires(&state->held[0], now.left), play ? keys[0] : SCAN_LEFT);
    press(direction_fires(&state->held[1], now.right), play ? keys[1] : SCAN_RIGHT);
    // direction_fires runs even where the scan code is 0, so Up held from a game into a set-up
    // screen goes on repeating rather than counting as newly pressed.
    press(direction_fires(&state->held[2], now.up), play ? 0 : SCAN_UP);
    press(direction_fires(&state->held[3], now.down), play ? 0 : SCAN_DOWN);
    if (play) {
        press(now.y && !was.y, keys[2]);
        press(now.b && !was.b, keys[3]);
        press(now.a && !was.a, keys[4]);
    }
    press(now.start && !was.start, play ? keys[5] : SCAN_ENTER);
    press(now.select && !was.select, SCAN_ESC);
    state->last = now;
    return n;
}

bool pad_stick_used(const PadInput& now)
{
    // The limit is strict: 20 percent is still rest, 21 is use.
    return now.l || now.r || now.stick_x > STICK_REST || now.stick_x < -STICK_REST ||
           now.stick_y > STICK_REST || now.stick_y < -STICK_REST;
}

uint8_t pad_stick_buttons(const PadInput& now)
{
    return uint8_t((now.l ? SCRIPT_BUTTON_1 : 0) | (now.r ? SCRIPT_BUTTON_2 : 0));
}

int pad_axis_percent(int value)
{
    // Rounds to the nearest percent, each side scaled by its own extreme so that 32767 gives 100
    // and -32768 gives -100. For example 164 gives (16400 + 16383) / 32767 = 1, while 163 gives 0.
    return value >= 0 ? (value * 100 + 16383) / 32767 : -((-value * 100 + 16384) / 32768);
}

uint16_t retrok_usage(unsigned keycode)
{
    // The key code comes from the frontend, so it is checked against the table's size before
    // indexing.
    return keycode < kUsageTable.size() ? kUsageTable[keycode] : 0;
}

int retrok_events(bool down, unsigned keycode, uint32_t character, uint16_t modifiers,
                  KeyEvent* out)
{
    const uint16_t usage = retrok_usage(keycode);
    int n = 0;
    if (!down) {
        // A release makes at most one event and never text; an unmapped key's release makes none.
        if (usage != 0) {
            out[n] = KeyEvent{};
            out[n].kind = KeyEventKind::up;
            out[n++].code = usage;
        }
        return n;
    }
    if (usage != 0) {
        KeyEvent key;
        key.code = usage;
        key.mods = uint8_t((modifiers & RETROKMOD_SHIFT ? KEYBOARD_SHIFT : 0) |
                           (modifiers & RETROKMOD_CTRL ? KEYBOARD_CTRL : 0) |
                           (modifiers & RETROKMOD_ALT ? KEYBOARD_LALT : 0));
        // The letter is kept in lower case whatever Shift or Caps Lock did: Shift with A gives
        // letter 'a' and KEYBOARD_SHIFT here, then the text "A" below.
        if (character >= 'a' && character <= 'z')
            key.letter = char(character);
        else if (character >= 'A' && character <= 'Z')
            key.letter = char(character - 'A' + 'a');
        out[n++] = key;
    }
    // What the layout typed, after its key; Ctrl and Alt type nothing on the PC's own.
    if (character >= ' ' && character != 0x7F && !(modifiers & (RETROKMOD_CTRL | RETROKMOD_ALT))) {
        KeyEvent text;
        text.kind = KeyEventKind::text;
        if (character < 0x80) {
            text.text[0] = char(character);
        } else {
            text.text[0] = char(0xC2);  // past ASCII: the PCjr cannot show it
            text.text[1] = char(0x80);
        }
        out[n++] = text;
    }
    return n;
}
