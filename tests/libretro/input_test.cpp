// The RetroPad and RetroArch's keyboard as the PC's keys.
#include "libretro/input.h"

#include <libretro.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/host/script.h"

namespace {

PcScreen screen_of(uint8_t which)
{
    PcScreen s;
    s.screen = which;
    return s;
}

// A custom key map the program says it uses: Left Z, Right X, places A S D, Start Enter.
PcScreen custom_game()
{
    PcScreen s = screen_of(PC_SCREEN_GAME);
    // The index picks the control, in the order the cases below rely on: 0 left, 1 right, 2 to 4
    // the three places, 5 Start. A is place 3, so in a custom game it must give keys[4], 0x20.
    const uint8_t keys[6] = {0x2C, 0x2D, 0x1E, 0x1F, 0x20, 0x1C};
    for (int i = 0; i < 6; i++)
        s.keys[i] = keys[i];
    return s;
}

// Runs one call of pad_presses and returns just the keys it wrote. The state belongs to the
// caller: pass the same one again to see what a held control does on the next retrace, or a new
// one to see a first press.
std::vector<uint8_t> presses(PadState* state, const PadInput& pad, const PcScreen& screen)
{
    uint8_t out[PAD_PRESSES_MAX];
    const int n = pad_presses(state, pad, screen, out);
    return std::vector<uint8_t>(out, out + n);
}

TEST(LibretroInput, EachButtonIsTheProgramsKeyOnTheScreenShown)
{
    struct Case {
        const char* name;
        PadInput pad;
        PcScreen screen;
        std::vector<uint8_t> keys;
    };
    // One pad per control, each with a single field set, so that a wrong key in a case can come
    // from one button only.
    PadInput left, right, up, y, b, a, x, start, select, l;
    left.left = true;
    right.right = true;
    up.up = true;
    y.y = true;
    b.b = true;
    a.a = true;
    x.x = true;
    start.start = true;
    select.select = true;
    l.l = true;
    const PcScreen title = screen_of(PC_SCREEN_TITLE), name = screen_of(PC_SCREEN_NAME),
                   options = screen_of(PC_SCREEN_OPTIONS);
    // The screen counts as much as the button. Start gives 0x39 on the title but 0x1C in the
    // custom game and on the name screen, and A gives place 3 in a game but nothing while a name
    // is typed. An empty list means that the press must produce no key.
    const std::vector<Case> cases = {
        {"left on the title, no map said", left, title, {0x4B}},
        {"right in a custom game", right, custom_game(), {0x2D}},
        {"Y: place 1", y, custom_game(), {0x1E}},
        {"B: place 2", b, title, {0x03}},
        {"A: place 3", a, custom_game(), {0x20}},
        {"Start on the title", start, title, {0x39}},
        {"Start with Enter as Start", start, custom_game(), {0x1C}},
        {"Select in a game", select, custom_game(), {0x01}},
        {"up in a game: nothing", up, title, {}},
        {"X: nothing", x, custom_game(), {}},
        {"L: the stick's, not a key", l, title, {}},
        {"Start on the name screen: Enter", start, name, {0x1C}},
        {"Select on the options: Esc", select, options, {0x01}},
        {"left on the options: the arrow", left, options, {0x4B}},
        {"up on the options: the arrow", up, options, {0x48}},
        {"A on the name screen: nothing", a, name, {}},
    };
    for (const Case& c : cases) {
        // A new state for each case makes every button newly pressed. With a shared one, a button
        // held over from the case before would count as already reported.
        PadState state;
        EXPECT_EQ(presses(&state, c.pad, c.screen), c.keys) << c.name;
    }
}

TEST(LibretroInput, AButtonCountsOnceAndAHeldDirectionRepeatsAsAHeldKey)
{
    PadState state;
    PadInput held;
    held.right = true;
    held.a = true;
    const PcScreen title = screen_of(PC_SCREEN_TITLE);
    std::vector<int> fired;
    // The log is compared whole, so the 50 retraces have to reach the delay plus three periods and
    // end before a fourth.
    for (int retrace = 0; retrace < 50; retrace++) {
        // Both keys go into one list: Right (0x4D) as its retrace, any other key as minus the
        // retrace minus one. A at retrace 0 becomes -1, which cannot be mistaken for Right's 0,
        // and the order within a retrace is checked too.
        for (uint8_t key : presses(&state, held, title))
            fired.push_back(key == 0x4D ? retrace : -retrace - 1);
    }
    // A once at the start; Right at once, then after the delay, then every period.
    const std::vector<int> want = {0, -1, KEYBOARD_TYPEMATIC_DELAY,
                                   KEYBOARD_TYPEMATIC_DELAY + KEYBOARD_TYPEMATIC_PERIOD,
                                   KEYBOARD_TYPEMATIC_DELAY + 2 * KEYBOARD_TYPEMATIC_PERIOD,
                                   KEYBOARD_TYPEMATIC_DELAY + 3 * KEYBOARD_TYPEMATIC_PERIOD};
    EXPECT_EQ(fired, want);
    // Let go and press again: at once.
    EXPECT_TRUE(presses(&state, PadInput{}, title).empty());
    // The empty pad in between ended both holds, so the direction starts over without its delay
    // and the button counts again, the direction first.
    EXPECT_EQ(presses(&state, held, title), (std::vector<uint8_t>{0x4D, 0x04}));
}

TEST(LibretroInput, TheStickIsJoystickOneOnceItLeavesItsRest)
{
    PadInput p;
    EXPECT_FALSE(pad_stick_used(p));
    // The stick rests somewhere off exact zero: 15 still counts as rest, and -40 is out of it on
    // the negative side.
    p.stick_x = 15;
    EXPECT_FALSE(pad_stick_used(p));
    p.stick_x = -40;
    EXPECT_TRUE(pad_stick_used(p));
    // R alone makes the stick used, with both axes at rest, because it is one of the joystick's
    // buttons.
    PadInput button;
    button.r = true;
    EXPECT_TRUE(pad_stick_used(button));
    EXPECT_EQ(pad_stick_buttons(button), SCRIPT_BUTTON_2);
    // The range has one more step below zero than above, yet both ends must give exactly 100
    // percent. Taken over 32767, 16384 is 50.0015 percent, which comes out as 50.
    EXPECT_EQ(pad_axis_percent(32767), 100);
    EXPECT_EQ(pad_axis_percent(-32768), -100);
    EXPECT_EQ(pad_axis_percent(0), 0);
    EXPECT_EQ(pad_axis_percent(16384), 50);
}

TEST(LibretroInput, KeyboardEventsBecomeTheHostKeyboardsWithWhatTheyTyped)
{
    KeyEvent e[2];
    // One press can give two events: the key itself, with its usage code and unshifted letter, and
    // then the text it typed. The count returned says how many entries of e are valid, so after a
    // count of 1 only e[0] is read.
    ASSERT_EQ(retrok_events(true, RETROK_a, 'A', RETROKMOD_SHIFT, e), 2);
    EXPECT_EQ(e[0].kind, KeyEventKind::down);
    EXPECT_EQ(e[0].code, 4);
    EXPECT_EQ(e[0].letter, 'a');
    EXPECT_EQ(e[0].mods, KEYBOARD_SHIFT);
    EXPECT_EQ(e[1].kind, KeyEventKind::text);
    EXPECT_STREQ(e[1].text, "A");
    ASSERT_EQ(retrok_events(true, RETROK_LEFT, 0, 0, e), 1);
    EXPECT_EQ(e[0].code, 80);
    ASSERT_EQ(retrok_events(false, RETROK_RETURN, 0, 0, e), 1);
    EXPECT_EQ(e[0].kind, KeyEventKind::up);
    EXPECT_EQ(e[0].code, 40);
    // A character alone (an input method's), and one the PCjr cannot show.
    ASSERT_EQ(retrok_events(true, RETROK_UNKNOWN, 'z', 0, e), 1);
    EXPECT_STREQ(e[0].text, "z");
    ASSERT_EQ(retrok_events(true, RETROK_UNKNOWN, 0xE9, 0, e), 1);
    // These two bytes are U+0080 in UTF-8, one substitute for a character outside the PCjr's set,
    // so the typing still arrives as a text event.
    EXPECT_STREQ(e[0].text, "\xC2\x80");
    // Ctrl types nothing; a key the PC lacks is nothing at all.
    EXPECT_EQ(retrok_events(true, RETROK_c, 'c', RETROKMOD_CTRL, e), 1);
    EXPECT_EQ(retrok_events(true, RETROK_LSUPER, 0, 0, e), 0);
    // Each usage the table gives is one the host keyboard has a PC key for.
    for (unsigned k = 0; k < RETROK_LAST; k++) {
        const uint16_t usage = retrok_usage(k);
        // These four may have a usage without a PC scan code, so they are left out of the check,
        // as is every key whose usage is 0.
        const bool pc_lacks = k == RETROK_F11 || k == RETROK_F12 || k == RETROK_PAUSE || k == RETROK_OEM_102;
        if (usage != 0 && !pc_lacks) {
            EXPECT_NE(keyboard_pc_scan(usage), 0) << "RETROK " << k;
        }
    }
}

TEST(LibretroInput, OnlyTheTitleAndTheGameLeaveTheKeyboardUnheard)
{
    for (uint8_t s = PC_SCREEN_OTHER; s <= PC_SCREEN_KEYS_DONE; s++)
        EXPECT_EQ(screen_takes_keyboard(screen_of(s)), s != PC_SCREEN_TITLE && s != PC_SCREEN_GAME) << int(s);
}

}  // namespace
