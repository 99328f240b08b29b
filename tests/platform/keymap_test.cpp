/*
 * Checks the keymap functions directly, without booting a machine. pc_key_word turns a scan code
 * and modifiers into a BIOS key word, us_char_key finds the key that types a character, and two
 * more functions translate between scan codes and key names. Some expected values are written out
 * in tables. Other tests send one function's result through another and expect to get back what
 * they started with, so a change to one mapping can fail the test of its partner.
 */
#include "platform/machine/keymap.h"

#include <gtest/gtest.h>

namespace {

// One call of pc_key_word and its expected result. A word of 0 means that the key puts nothing in
// the buffer. Unlike a key press on the machine, the lock states are passed in mods as bits.
struct WordCase {
    const char* what;
    uint8_t scan;
    unsigned mods;
    uint16_t word;
};

// Key words as the PC BIOS documents them.
constexpr WordCase kWords[] = {
    {"left arrow", 0x4B, 0, 0x4B00},
    {"right arrow", 0x4D, 0, 0x4D00},
    {"up arrow", 0x48, 0, 0x4800},
    {"down arrow", 0x50, 0, 0x5000},
    {"End", 0x4F, 0, 0x4F00},
    {"PgDn", 0x51, 0, 0x5100},
    {"Home", 0x47, 0, 0x4700},
    {"PgUp", 0x49, 0, 0x4900},
    {"Ins", 0x52, 0, 0x5200},
    {"Del", 0x53, 0, 0x5300},
    {"keypad 4 with Num Lock", 0x4B, KEYMOD_NUM_LOCK, 0x4B34},
    {"keypad 6 with Num Lock", 0x4D, KEYMOD_NUM_LOCK, 0x4D36},
    {"keypad 1 with Num Lock", 0x4F, KEYMOD_NUM_LOCK, 0x4F31},
    {"keypad 2 with Num Lock", 0x50, KEYMOD_NUM_LOCK, 0x5032},
    {"keypad 3 with Num Lock", 0x51, KEYMOD_NUM_LOCK, 0x5133},
    {"keypad 5 with Num Lock", 0x4C, KEYMOD_NUM_LOCK, 0x4C35},
    {"keypad . with Num Lock", 0x53, KEYMOD_NUM_LOCK, 0x532E},
    {"keypad 4 with Num Lock and Shift", 0x4B, KEYMOD_NUM_LOCK | KEYMOD_SHIFT, 0x4B00},
    {"keypad 4 with Shift", 0x4B, KEYMOD_SHIFT, 0x4B34},
    {"keypad 5 alone makes nothing", 0x4C, 0, 0},
    {"keypad minus", 0x4A, 0, 0x4A2D},
    {"keypad plus", 0x4E, KEYMOD_NUM_LOCK, 0x4E2B},
    {"top-row 1", 0x02, 0, 0x0231},
    {"top-row 2", 0x03, 0, 0x0332},
    {"top-row 3", 0x04, 0, 0x0433},
    {"top-row 4", 0x05, 0, 0x0534},
    {"top-row 6", 0x07, 0, 0x0736},
    {"top-row 1 with Num Lock is still 1", 0x02, KEYMOD_NUM_LOCK, 0x0231},
    {"Shift+1", 0x02, KEYMOD_SHIFT, 0x0221},
    {"Shift+2", 0x03, KEYMOD_SHIFT, 0x0340},
    {"small o", 0x18, 0, 0x186F},
    {"capital O", 0x18, KEYMOD_SHIFT, 0x184F},
    {"O with Caps Lock", 0x18, KEYMOD_CAPS_LOCK, 0x184F},
    {"Shift+O with Caps Lock", 0x18, KEYMOD_CAPS_LOCK | KEYMOD_SHIFT, 0x186F},
    {"capital M", 0x32, KEYMOD_SHIFT, 0x324D},
    {"small z", 0x2C, 0, 0x2C7A},
    {"Caps Lock leaves digits alone", 0x02, KEYMOD_CAPS_LOCK, 0x0231},
    {"Caps Lock leaves ; alone", 0x27, KEYMOD_CAPS_LOCK, 0x273B},
    {"Space", 0x39, 0, 0x3920},
    {"Shift+Space", 0x39, KEYMOD_SHIFT, 0x3920},
    {"Enter", 0x1C, 0, 0x1C0D},
    {"Ctrl+Enter", 0x1C, KEYMOD_CTRL, 0x1C0A},
    {"Esc", 0x01, 0, 0x011B},
    {"Backspace", 0x0E, 0, 0x0E08},
    {"Ctrl+Backspace", 0x0E, KEYMOD_CTRL, 0x0E7F},
    {"Tab", 0x0F, 0, 0x0F09},
    {"Shift+Tab", 0x0F, KEYMOD_SHIFT, 0x0F00},
    {"F1", 0x3B, 0, 0x3B00},
    {"F10", 0x44, 0, 0x4400},
    {"Shift+F1", 0x3B, KEYMOD_SHIFT, 0x5400},
    {"Ctrl+F1", 0x3B, KEYMOD_CTRL, 0x5E00},
    {"Alt+F1", 0x3B, KEYMOD_ALT, 0x6800},
    {"Alt+F10", 0x44, KEYMOD_ALT, 0x7100},
    {"Ctrl+A", 0x1E, KEYMOD_CTRL, 0x1E01},
    {"Ctrl+Shift+A is still Ctrl+A", 0x1E, KEYMOD_CTRL | KEYMOD_SHIFT, 0x1E01},
    {"Ctrl+C", 0x2E, KEYMOD_CTRL, 0x2E03},
    {"Ctrl+Z", 0x2C, KEYMOD_CTRL, 0x2C1A},
    {"Ctrl+2 is NUL", 0x03, KEYMOD_CTRL, 0x0300},
    {"Ctrl+1 makes nothing", 0x02, KEYMOD_CTRL, 0},
    {"Alt+A", 0x1E, KEYMOD_ALT, 0x1E00},
    {"Alt+Ctrl+A is Alt+A", 0x1E, KEYMOD_ALT | KEYMOD_CTRL, 0x1E00},
    {"Alt+1", 0x02, KEYMOD_ALT, 0x7800},
    {"Alt+=", 0x0D, KEYMOD_ALT, 0x8300},
    {"Ctrl+left arrow", 0x4B, KEYMOD_CTRL, 0x7300},
    {"Ctrl+End", 0x4F, KEYMOD_CTRL, 0x7500},
    {"Ctrl+PgDn", 0x51, KEYMOD_CTRL, 0x7600},
    {"Alt+keypad digit is entry, no word", 0x4B, KEYMOD_ALT, 0},
    {"Shift+PrtSc prints, no word", 0x37, KEYMOD_SHIFT, 0},
    {"left Shift alone", 0x2A, 0, 0},
    {"Caps Lock key alone", 0x3A, 0, 0},
    {"scan 0", 0, 0, 0},
    {"scan 84", 84, 0, 0},
};

}  // namespace

TEST(PcKeyWord, MakesTheBiosKeyWordsOfEveryKeyTheGameUses)
{
    for (const WordCase& c : kWords)
        EXPECT_EQ(pc_key_word(c.scan, c.mods), c.word) << c.what;
}

TEST(PcKeyWord, EveryLetterGivesSmallAndCapitalWithItsScanCode)
{
    const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    // The scan codes of q, a and z. Codes rise by one along a letter row, so 's' is 30 + 1 = 31.
    const uint8_t first[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i) {
            uint8_t scan = static_cast<uint8_t>(first[r] + i);
            char small = rows[r][i];
            // The shift binds tighter than the OR, so 'q' with scan 16 gives 1071h.
            EXPECT_EQ(pc_key_word(scan, 0), scan << 8 | small);
            EXPECT_EQ(pc_key_word(scan, KEYMOD_SHIFT), scan << 8 | (small - 32));
            // Ctrl turns a letter into its place in the alphabet: 'a' gives 1 and 'z' gives 26
            // (1Ah).
            EXPECT_EQ(pc_key_word(scan, KEYMOD_CTRL), scan << 8 | (small - 'a' + 1));
            // Alt leaves the character byte 0, so only the scan code tells these keys apart.
            EXPECT_EQ(pc_key_word(scan, KEYMOD_ALT), scan << 8);
        }
}

TEST(UsCharKey, TypesEveryPrintableCharacterAndTheKeyWordCarriesIt)
{
    for (int c = 32; c <= 126; ++c) {
        uint8_t scan = 0;
        bool shift = false;
        // Stops at the first failure, as scan and shift would have no meaning below.
        ASSERT_TRUE(us_char_key(static_cast<char>(c), &scan, &shift)) << c;
        // Full circle from character to key and back: '*' is scan 9 with Shift, and that key word
        // must carry 2Ah again.
        EXPECT_EQ(pc_key_word(scan, shift ? KEYMOD_SHIFT : 0) & 0xFF, c) << static_cast<char>(c);
        // Digits and some signs are on the keypad too, from scan 71 up, but there the character of
        // a digit key depends on Num Lock. The main block gives the same one in either state.
        EXPECT_LT(scan, 71) << "main block, not the keypad";
    }
}

TEST(UsCharKey, KnowsShiftAndRefusesWhatNoKeyTypes)
{
    uint8_t scan = 0;
    // Starts as true so that the 'a' case proves the function writes false and doesn't just leave
    // the variable alone.
    bool shift = true;
    EXPECT_TRUE(us_char_key('a', &scan, &shift));
    EXPECT_EQ(scan, 30);
    EXPECT_FALSE(shift);
    EXPECT_TRUE(us_char_key('A', &scan, &shift));
    EXPECT_EQ(scan, 30);
    EXPECT_TRUE(shift);
    EXPECT_TRUE(us_char_key('*', &scan, &shift));
    EXPECT_EQ(scan, 9);
    EXPECT_TRUE(shift);
    EXPECT_FALSE(us_char_key('\0', &scan, &shift));
    EXPECT_FALSE(us_char_key(static_cast<char>(0xE9), &scan, &shift));
    // Ctrl+Backspace does make 7Fh, but us_char_key can only report a key with or without Shift,
    // so it has to refuse this character.
    EXPECT_FALSE(us_char_key(static_cast<char>(127), &scan, &shift));
}

TEST(KeyScanByName, FindsTheTableNamesAndKeypadAliases)
{
    struct {
        const char* name;
        int scan;
        // clang-format off
    } cases[] = {
        {"Esc", 1},         {"Enter", 28},        {"Space", 57},      {"Backspace", 14},
        {"Left arrow", 75}, {"Right arrow", 77},  {"Down arrow", 80}, {"Up arrow", 72},
        {"End", 79},        {"PgDn", 81},         {"F1", 59},         {"F10", 68},
        {"Keypad 5", 76},   {"Keypad -", 74},     {"Keypad +", 78},   {"Keypad 4", 75},
        {"Keypad 0", 82},   {"Keypad .", 83},     {"Keypad *", 55},   {"Keypad 7", 71},
        {"left arrow", 75}, {"ESC", 1},           {"Q", 16},          {"q", 16},
        {"\\", 43},         {"`", 41},            {"Caps Lock", 58},  {"Right Shift", 54},
        {"Del", 83},        {"Ins", 82},          {"Tab", 15},        {"Scroll Lock", 70},
        {"Keypad", -1},     {"F11", -1},          {"", -1},           {"Left", -1},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(key_scan_by_name(c.name), c.scan) << c.name;
}

TEST(KeyScanByName, EveryNamedKeyFindsItsOwnScanCode)
{
    EXPECT_EQ(key_name_by_scan(0), nullptr);
    // 0 and 84 lie just outside the range of named keys, at either end.
    EXPECT_EQ(key_name_by_scan(84), nullptr);
    EXPECT_STREQ(key_name_by_scan(75), "Left arrow");
    EXPECT_STREQ(key_name_by_scan(41), "`");
    EXPECT_STREQ(key_name_by_scan(43), "\\");
    for (int s = 1; s <= KEY_SCAN_MAX; ++s) {
        const char* name = key_name_by_scan(static_cast<uint8_t>(s));
        // ASSERT, because a null name must not reach the lookup below.
        ASSERT_NE(name, nullptr) << s;
        // This also requires the names to be unique: if two scan codes shared one, the lookup
        // could return only one of them and the other would fail.
        EXPECT_EQ(key_scan_by_name(name), s) << name;
    }
}
