// The BIOS keyboard: key presses from the host become the PC's key words in the BIOS
// buffer, read through interrupt 16h and DOS console input.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/machine/keymap.h"
#include "platform/pc.h"

namespace {

// One key press and the word it must give. The high byte of the word is normally the scan code and
// the low byte the character: 2C7Ah is scan 2Ch with 'z'. A low byte of 0 means a key without a
// character.
struct KeyCase {
    const char* what;
    uint8_t scan;
    // KEYMOD_ bits for keys held during the press. The lock states are kept apart because the test
    // sets them by pressing the lock keys.
    unsigned held;
    bool num_lock;
    bool caps_lock;
    uint16_t word;  // as the PC BIOS makes it
};

// Every key the game and its screens use.
constexpr KeyCase KEYS[] = {
    {"left arrow", 0x4B, 0, false, false, 0x4B00},
    {"right arrow", 0x4D, 0, false, false, 0x4D00},
    {"End", 0x4F, 0, false, false, 0x4F00},
    {"Down arrow", 0x50, 0, false, false, 0x5000},
    {"PgDn", 0x51, 0, false, false, 0x5100},
    {"Up arrow", 0x48, 0, false, false, 0x4800},
    {"top-row 1", 0x02, 0, false, false, 0x0231},
    {"top-row 2", 0x03, 0, false, false, 0x0332},
    {"top-row 3", 0x04, 0, false, false, 0x0433},
    {"top-row 4", 0x05, 0, false, false, 0x0534},
    {"top-row 6", 0x07, 0, false, false, 0x0736},
    {"keypad 4 with Num Lock", 0x4B, 0, true, false, 0x4B34},
    {"keypad 6 with Num Lock", 0x4D, 0, true, false, 0x4D36},
    {"keypad 1 with Num Lock", 0x4F, 0, true, false, 0x4F31},
    {"keypad 2 with Num Lock", 0x50, 0, true, false, 0x5032},
    {"keypad 3 with Num Lock", 0x51, 0, true, false, 0x5133},
    {"Shift+keypad 4 with Num Lock is the arrow", 0x4B, KEYMOD_SHIFT, true, false, 0x4B00},
    {"small z", 0x2C, 0, false, false, 0x2C7A},
    {"capital Z with Shift", 0x2C, KEYMOD_SHIFT, false, false, 0x2C5A},
    {"capital Z with Caps Lock", 0x2C, 0, false, true, 0x2C5A},
    {"small z with Caps Lock and Shift", 0x2C, KEYMOD_SHIFT, false, true, 0x2C7A},
    {"small o", 0x18, 0, false, false, 0x186F},
    {"capital O", 0x18, KEYMOD_SHIFT, false, false, 0x184F},
    {"capital M", 0x32, KEYMOD_SHIFT, false, false, 0x324D},
    {"Space", 0x39, 0, false, false, 0x3920},
    {"Enter", 0x1C, 0, false, false, 0x1C0D},
    {"Esc", 0x01, 0, false, false, 0x011B},
    {"Backspace", 0x0E, 0, false, false, 0x0E08},
    {"Ctrl+C", 0x2E, KEYMOD_CTRL, false, false, 0x2E03},
    {"F1", 0x3B, 0, false, false, 0x3B00},
};

class KeyWords : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyWords, AKeyPressReachesInterrupt16hAsThePcsKeyWord)
{
    const KeyCase& k = GetParam();
    ASSERT_TRUE(machine_boot("pcjr"));
    // Both locks are off after a boot, so one press turns a lock on.
    if (k.num_lock)
        machine_key(69, 0);
    if (k.caps_lock)
        machine_key(58, 0);
    uint16_t word = 0;
    EXPECT_EQ(bios_key_peek(&word), 0) << "lock keys put nothing in the buffer";
    machine_key(k.scan, k.held);
    // Peeking leaves the word in the buffer and bios_key_wait removes it, so the same word must be
    // seen twice and then the buffer must be empty.
    ASSERT_EQ(bios_key_peek(&word), 1) << k.what;
    EXPECT_EQ(word, k.word) << k.what;
    EXPECT_EQ(bios_key_wait(), k.word) << k.what;
    EXPECT_EQ(bios_key_peek(&word), 0) << k.what;
}

INSTANTIATE_TEST_SUITE_P(GameKeys, KeyWords, ::testing::ValuesIn(KEYS));

// A new boot for each test gives an empty buffer and both locks off.
struct Keyboard : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(machine_boot("pcjr")); }
};

TEST_F(Keyboard, TheLockKeysToggleAndShowInTheBiosFlags)
{
    machine_key(69, 0);
    EXPECT_EQ(machine_num_lock(), 1);
    // The BIOS keeps its shift flags in the byte at 0040:0017. Bit 20h is Num Lock and bit 40h is
    // Caps Lock.
    EXPECT_EQ(peek8(0x40, 0x17) & 0x20, 0x20);
    machine_key(58, 0);
    EXPECT_EQ(machine_caps_lock(), 1);
    EXPECT_EQ(peek8(0x40, 0x17) & 0x40, 0x40);
    machine_key(69, 0);
    EXPECT_EQ(machine_num_lock(), 0);
    EXPECT_EQ(peek8(0x40, 0x17) & 0x20, 0);
}

TEST_F(Keyboard, TheBufferHolds15KeysAndDropsThe16th)
{
    // The scan codes run from 10h to 19h and then start again, so the 15th and 16th presses are
    // 14h and 15h and can be told apart.
    for (int i = 0; i < 16; i++)
        machine_key(uint8_t(0x10 + i % 10), 0);  // q w e r t y u i o p ...
    int taken = 0;
    uint16_t word = 0;
    uint16_t last = 0;
    while (bios_key_peek(&word)) {
        last = bios_key_wait();
        taken++;
    }
    EXPECT_EQ(taken, 15);
    // The last word taken is the 15th press (14h), so a full buffer drops the new key and keeps
    // the old ones.
    EXPECT_EQ(last >> 8, 0x10 + 14 % 10);
}

TEST_F(Keyboard, KeysComeOutInTheOrderTheyWerePressed)
{
    machine_key(0x1E, 0);  // a
    machine_key(0x30, 0);  // b
    machine_key(0x2E, 0);  // c
    EXPECT_EQ(bios_key_wait() & 0xFF, 'a');
    EXPECT_EQ(bios_key_wait() & 0xFF, 'b');
    EXPECT_EQ(bios_key_wait() & 0xFF, 'c');
}

TEST_F(Keyboard, DosConsoleInputGives0ThenTheScanCodeForKeysWithoutACharacter)
{
    EXPECT_EQ(dos_key_waiting(), 0);
    machine_key(0x4B, 0);  // left arrow
    machine_key(0x1E, KEYMOD_SHIFT);
    // The result is a yes or no and not a count: two keys are queued here.
    EXPECT_EQ(dos_key_waiting(), 1);
    // The left arrow's word, 4B00h, has no character, so it takes two calls: first 0, then the
    // scan code 4Bh. A caller that gets 0 must read once more, or it will take the scan code for a
    // character. Shift+A needs only one call.
    EXPECT_EQ(dos_getch(), 0);
    EXPECT_EQ(dos_key_waiting(), 1);
    EXPECT_EQ(dos_getch(), 0x4B);
    EXPECT_EQ(dos_getch(), 'A');
    EXPECT_EQ(dos_key_waiting(), 0);
    EXPECT_EQ(console_take(), "") << "console input does not echo";
}

}  // namespace
