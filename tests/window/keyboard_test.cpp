// The keyboard translation, fed with SDL events as a user's layout makes them (through
// the window's reading of them).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/host/window.h"
#include <SDL.h>

#include "platform/host/keyboard.h"
#include "platform/machine/keymap.h"

namespace {

// The event starts zeroed, so fields not set here read as 0. The repeat flag is what tells the
// host's auto-repeat from a real press.
SDL_Event key_event(Uint32 type, SDL_Scancode code, SDL_Keycode sym, Uint16 mod,
                    bool repeat = false)
{
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event text_event(const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Copying one byte less than the array holds leaves the last zero of the cleared event in
    // place, so the text stays terminated even when it is cut.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    return e;
}

// Press a key as SDL reports it: the key down, then the text the layout made (if any).
void press(SDL_Scancode code, SDL_Keycode sym, Uint16 mod, const char* text = nullptr)
{
    // The order matters: the key down must come first, because text is accepted only as belonging
    // to the press just before it.
    keyboard_event(window_key_event(key_event(SDL_KEYDOWN, code, sym, mod)));
    if (text)
        keyboard_event(window_key_event(text_event(text)));
}

void release(SDL_Scancode code, SDL_Keycode sym)
{
    keyboard_event(window_key_event(key_event(SDL_KEYUP, code, sym, 0)));
}

// Each call stands for one retrace and also moves the repeat timing on by one, so tests measure
// time by counting calls. At most 16 keys are collected per call.
std::vector<HostKey> retrace(unsigned locks = 0)
{
    HostKey out[16];
    const int n = keyboard_retrace(locks, out, 16);
    return std::vector<HostKey>(out, out + n);
}

// The key word the machine's BIOS makes of a delivered press.
uint16_t word_of(const HostKey& key, unsigned locks = 0)
{
    // The lock state is added here as the machine would hold it. With Caps Lock on, the delivered
    // modifiers must therefore already allow for it: a typed "a" has to arrive with Shift, which
    // cancels Caps Lock on letters, to end as 0x1E61.
    return pc_key_word(key.scan, key.mods | locks);
}

class HostKeys : public ::testing::Test {
protected:
    // The translation keeps held keys and repeat timing between calls, outside this class, so each
    // test has to begin from a reset.
    void SetUp() override { keyboard_reset(); }
};

struct LayoutCase {
    const char* what;
    SDL_Scancode code;
    SDL_Keycode sym;
    // The host's modifier and lock state as SDL reports it, separate from the machine's own locks
    // below; the two may disagree.
    Uint16 mod;
    // Null when the layout makes no text for the press, as with arrows, function keys and chords.
    const char* text;
    unsigned locks;
    // The scan code is in the high byte and the character in the low byte: 0x1E61 is key 1Eh with
    // "a" (61h). Keys without a character have a low byte of 0, as in 0x4B00 for the left arrow.
    uint16_t word;  // what the program must read
};

// The typed character decides the scan code when the pressed key's own place would give another
// character. The French A key sits at the US Q place, yet must give 1Eh, the PC's A key, and "&"
// from the French 1 key must give 08h, the PC's 7 key, where Shift makes "&". If the physical key
// already carries the character, its own scan code is kept, as for keypad 4 (0x4B34).
TEST_F(HostKeys, EachPressGivesTheKeyWordWithTheCharacterTheLayoutTyped)
{
    // clang-format off
    const LayoutCase cases[] = {
        {"US a", SDL_SCANCODE_A, 'a', 0, "a", 0, 0x1E61},
        {"US Shift+a", SDL_SCANCODE_A, 'a', KMOD_LSHIFT, "A", 0, 0x1E41},
        {"US 1 keeps its physical key", SDL_SCANCODE_1, '1', 0, "1", 0, 0x0231},
        {"US Shift+1 is !", SDL_SCANCODE_1, '1', KMOD_LSHIFT, "!", 0, 0x0221},
        {"French A key (US Q place) types a", SDL_SCANCODE_Q, 'a', 0, "a", 0, 0x1E61},
        {"French Shift+A types A", SDL_SCANCODE_Q, 'a', KMOD_LSHIFT, "A", 0, 0x1E41},
        {"French 1 key types &", SDL_SCANCODE_1, '&', 0, "&", 0, 0x0826},
        {"French Shift+1 key types 1 on the 1 key", SDL_SCANCODE_1, '&', KMOD_LSHIFT, "1", 0, 0x0231},
        {"German Z key (US Y place) types z", SDL_SCANCODE_Y, 'z', 0, "z", 0, 0x2C7A},
        {"German AltGr+Q types @", SDL_SCANCODE_Q, 'q', KMOD_RALT, "@", 0, 0x0340},
        {"German < key (no PC key) types <", SDL_SCANCODE_NONUSBACKSLASH, '<', 0, "<", 0, 0x333C},
        {"Caps Lock on in the machine: a stays a", SDL_SCANCODE_A, 'a', KMOD_CAPS, "a",
         KEYMOD_CAPS_LOCK, 0x1E61},
        {"Caps Lock on in the machine: A", SDL_SCANCODE_A, 'a', KMOD_CAPS, "A",
         KEYMOD_CAPS_LOCK, 0x1E41},
        {"keypad 4 with the host's Num Lock on", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM, "4", 0,
         0x4B34},
        {"keypad 4 with Num Lock off is the left arrow", SDL_SCANCODE_KP_4, SDLK_KP_4, 0,
         nullptr, 0, 0x4B00},
        {"left arrow", SDL_SCANCODE_LEFT, SDLK_LEFT, 0, nullptr, 0, 0x4B00},
        {"End", SDL_SCANCODE_END, SDLK_END, 0, nullptr, 0, 0x4F00},
        {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, nullptr, 0, 0x5100},
        {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, nullptr, 0, 0x1C0D},
        {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, nullptr, 0, 0x1C0D},
        {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, nullptr, 0, 0x011B},
        {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, nullptr, 0, 0x0E08},
        {"Space", SDL_SCANCODE_SPACE, ' ', 0, " ", 0, 0x3920},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, nullptr, 0, 0x3B00},
        {"US Ctrl+c", SDL_SCANCODE_C, 'c', KMOD_LCTRL, nullptr, 0, 0x2E03},
        {"French Ctrl+A (US Q place) is Ctrl+A", SDL_SCANCODE_Q, 'a', KMOD_LCTRL, nullptr, 0,
         0x1E01},
        {"Alt+x", SDL_SCANCODE_X, 'x', KMOD_LALT, nullptr, 0, 0x2D00},
    };
    // clang-format on
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // No case releases its key, so without this reset the previous key would still count as
        // held.
        keyboard_reset();
        press(c.code, c.sym, c.mod, c.text);
        const auto keys = retrace(c.locks);
        // A key down and its text are two events but must make one key, neither lost nor doubled.
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].kind, HostKeyKind::key);
        EXPECT_EQ(word_of(keys[0], c.locks), c.word)
            << std::hex << "scan " << int(keys[0].scan) << " mods " << int(keys[0].mods);
    }
}

TEST_F(HostKeys, ACharacterThePcjrCannotCarryAndALoneModifierDeliverNothing)
{
    // The two bytes are one UTF-8 character. The press is dropped whole instead of falling back to
    // the "2" that its key code names.
    press(SDL_SCANCODE_2, '2', 0, "\xC3\xA9");  // French é
    press(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
    press(SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT);
    press(SDL_SCANCODE_F13, SDLK_F13, 0);  // F11 and F12 are the host's hotkeys
    EXPECT_TRUE(retrace().empty());
}

TEST_F(HostKeys, TextIsTakenOnlyWithItsOwnKeyPress)
{
    // Text an input method sends on its own, and text after a Ctrl chord, are not keys.
    keyboard_event(window_key_event(text_event("x")));
    // Ctrl+S is decided by the key down alone: 1Fh is the S key and 13h is "s" (73h) with only its
    // low five bits kept. The text that follows must not add a second key.
    press(SDL_SCANCODE_S, 's', KMOD_LCTRL, "s");
    const auto keys = retrace();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(word_of(keys[0]), 0x1F13);  // Ctrl+S alone
}

TEST_F(HostKeys, KeysTypedWithinOneRetraceArriveInOrder)
{
    press(SDL_SCANCODE_H, 'h', 0, "h");
    // The key goes up before any retrace has collected it, so a quick tap must still be delivered.
    release(SDL_SCANCODE_H, 'h');
    press(SDL_SCANCODE_I, 'i', 0, "i");
    release(SDL_SCANCODE_I, 'i');
    press(SDL_SCANCODE_RETURN, SDLK_RETURN, 0);
    const auto keys = retrace();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(word_of(keys[0]), 0x2368);
    EXPECT_EQ(word_of(keys[1]), 0x1769);
    EXPECT_EQ(word_of(keys[2]), 0x1C0D);
}

TEST_F(HostKeys, CtrlPauseIsCtrlBreak)
{
    press(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL);
    const auto keys = retrace();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].scan, 0x46);  // Scroll Lock with Ctrl: the PC's Break
    // The match is exact: the left Ctrl key arrives as the plain Ctrl bit, with no other modifier
    // set.
    EXPECT_EQ(keys[0].mods, KEYMOD_CTRL);
}

TEST_F(HostKeys, TheHostHotkeysNeverReachTheProgram)
{
    press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    release(SDL_SCANCODE_RETURN, SDLK_RETURN);
    press(SDL_SCANCODE_F12, SDLK_F12, 0);
    release(SDL_SCANCODE_F12, SDLK_F12);
    const auto keys = retrace();
    ASSERT_EQ(keys.size(), 2u);
    // Hotkeys come out of the same ordered queue as other keys but with a kind of their own, so
    // the caller can tell them from keys meant for the program.
    EXPECT_EQ(keys[0].kind, HostKeyKind::fullscreen);
    EXPECT_EQ(keys[1].kind, HostKeyKind::screenshot);
    // Held, neither repeats.
    for (int i = 0; i < 60; i++)
        EXPECT_TRUE(retrace().empty());
}

TEST_F(HostKeys, AHeldKeyRepeatsAfterHalfASecondThenTenTimesASecond)
{
    press(SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0);
    ASSERT_EQ(retrace().size(), 1u);  // the press itself, at retrace 0
    std::vector<int> repeats_at;
    // If the host's repeats counted as presses, this loop would yield a key at every retrace
    // instead of four in fifty.
    for (int r = 1; r <= 50; r++) {
        // The host's own repeats (with their text) change nothing.
        keyboard_event(window_key_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, true)));
        const auto keys = retrace();
        for (const HostKey& k : keys) {
            EXPECT_EQ(word_of(k), 0x4D00);
            repeats_at.push_back(r);
        }
    }
    // At 60 retraces a second, 30 is the half-second delay and each further 6 is a tenth of a
    // second. The next repeat, at 54, falls beyond the loop.
    EXPECT_EQ(repeats_at, (std::vector<int>{30, 36, 42, 48}));
    release(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    // Forty retraces outlast both the 6-retrace interval and the 30-retrace delay, so a repeat
    // left running would show up.
    for (int r = 0; r < 40; r++)
        EXPECT_TRUE(retrace().empty());
}

TEST_F(HostKeys, TheRepeatKeepsTheLayoutsCharacterAndMovesToTheLastKeyPressed)
{
    press(SDL_SCANCODE_Q, 'a', 0, "a");  // French a
    retrace();
    // With the retraces above and below, "a" has been held for 10 retraces when the loop starts
    // counting for "z".
    for (int r = 1; r < 10; r++)
        retrace();
    press(SDL_SCANCODE_W, 'z', 0, "z");  // French z, while a is still held
    ASSERT_EQ(retrace().size(), 1u);
    int a = 0, z = 0;
    // Thirty retraces are just enough for the first repeat of "z". Had "a" kept its own timer, it
    // would have repeated at r = 20 and 26, so a count of 0 shows that the newer key took over the
    // repeat.
    for (int r = 1; r <= 30; r++) {
        for (const HostKey& k : retrace()) {
            if (word_of(k) == 0x1E61)
                a++;
            if (word_of(k) == 0x2C7A)
                z++;
        }
    }
    EXPECT_EQ(a, 0);
    EXPECT_EQ(z, 1);
    // Losing the keyboard stops the repeat: no key up will come.
    keyboard_release_all();
    for (int r = 0; r < 40; r++)
        EXPECT_TRUE(retrace().empty());
}

// A lock key toggles, so a repeat would switch the lock back and forth while the key is held. It
// stays down here for 60 retraces, twice the delay before ordinary keys repeat.
TEST_F(HostKeys, LockKeysAreDeliveredOnceAndDoNotRepeat)
{
    press(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_CAPS);
    const auto keys = retrace();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].scan, 0x3A);
    for (int r = 0; r < 60; r++)
        EXPECT_TRUE(retrace().empty());
}

TEST(HostKeyTable, EveryKeyOfThePcKeyboardHasOnePhysicalKey)
{
    // Scan codes 1..83 but Ctrl/Alt/Shift duplicates: each reached from some SDL key.
    bool reached[84] = {};
    for (int code = 0; code < SDL_NUM_SCANCODES; code++) {
        const uint8_t scan = keyboard_pc_scan(code);
        // This must stop the test before the next line, since a larger scan code would write past
        // the 84 entries.
        ASSERT_LE(scan, 83) << code;
        reached[scan] = true;
    }
    // Entry 0 collects the SDL keys that have no PC key, so the check starts at 1.
    for (int scan = 1; scan <= 83; scan++)
        EXPECT_TRUE(reached[scan]) << "scan " << scan;
    EXPECT_EQ(keyboard_pc_scan(SDL_SCANCODE_F11), 0);
    EXPECT_EQ(keyboard_pc_scan(SDL_SCANCODE_F12), 0);
}

// The window's size and the picture's width in pixels go in; the picture's expected place and size
// in the window come out.
struct RectCase {
    int w, h, picture_w;
    int x, y, rw, rh;
};

// The largest 4:3 rectangle is found first, then narrowed to a whole number of window columns per
// pixel if little is lost, and centred. A 1920x1080 window fits 1440x1080, or 4.5 columns for each
// of 320 pixels; 4 columns give 1280x960 at (320, 60), a ninth narrower. Going from 2.5 columns to
// 2 would cost a fifth, so 800x600 stays as it is.
TEST(WindowPicture, ThePictureIsTheLargest43RectangleWithEvenColumnsWhenCheap)
{
    // clang-format off
    const RectCase cases[] = {
        {960, 720, 320, 0, 0, 960, 720},      // the first window: columns 3 wide
        {1000, 750, 320, 20, 15, 960, 720},   // snapped down to whole columns
        {1000, 600, 320, 100, 0, 800, 600},   // pillarbox; 2.5 columns kept
        {800, 1000, 320, 0, 200, 800, 600},   // letterbox
        {960, 720, 640, 0, 0, 960, 720},      // 80 columns: snapping would lose a third
        {1366, 768, 640, 171, 0, 1024, 768},  // full screen on a common panel
        {1920, 1080, 320, 320, 60, 1280, 960}, // 4 columns a pixel rather than 4.5
        {320, 240, 320, 0, 0, 320, 240},
    };
    // clang-format on
    for (const RectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " picture " << c.picture_w);
        // Filled in the order left, top, width, height.
        int r[4];
        window_picture_rect(c.w, c.h, c.picture_w, r);
        EXPECT_EQ(r[0], c.x);
        EXPECT_EQ(r[1], c.y);
        EXPECT_EQ(r[2], c.rw);
        EXPECT_EQ(r[3], c.rh);
        // Multiplying across keeps the ratio test exact in integers: 1280 * 3 and 960 * 4 are both
        // 3840.
        EXPECT_EQ(r[2] * 3, r[3] * 4) << "not 4:3";
    }
}

}  // namespace
