/*
 * Checks how a BIOS key word becomes a game action, which key maps are accepted, and how keys and
 * actions are named. The expected results show an order: Esc gives Options first, then the current
 * map is matched by scan code, and after that a fixed table is consulted by character or scan
 * code. The map is a single object shared by the whole program, so the tests that use it run in a
 * fixture that resets it. The name tests need no map; the last of them holds the names shown on
 * screen against those of the machine's key map.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "input/keys.h"
#include "platform/machine/keymap.h"

namespace {

// A BIOS key word from a scan code and a character.
constexpr uint16_t key(uint8_t scan, uint8_t character)
{
    // The scan code goes in the high byte and the character in the low one, as BIOS keyboard
    // services return them: key(2, '1') is 0231h.
    return static_cast<uint16_t>(scan << 8 | character);
}

// The text in `what` appears in the trace of a failing case, since the cases run in a loop and
// share one line number.
struct KeyCase {
    const char* what;
    uint16_t word;
    GameAction expected;
};

void expect_actions(const KeyCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(action_for_key(cases[i].word), cases[i].expected);
    }
}

// Writes straight into the current map and checks nothing, so a test can also install a map that
// keys_check() would refuse. The arguments follow the order of the entries in the map.
void set_map(uint8_t left, uint8_t right, uint8_t pos1, uint8_t pos2, uint8_t pos3, uint8_t start)
{
    *keymap_current() = KeyMap{{left, right, pos1, pos2, pos3, start}};
}

class Keys : public ::testing::Test {
protected:
    // Reset before and after each test: before, so that it starts from the defaults whatever ran
    // earlier, and after, so that a custom map does not leak into other tests of the same program.
    void SetUp() override { keymap_reset(); }
    void TearDown() override { keymap_reset(); }
};

TEST_F(Keys, DefaultMapIsTheKeysOf1984)
{
    const KeyMap* map = keymap_current();
    const uint8_t expected[KEYMAP_ACTIONS] = {75, 77, 2, 3, 4, 57};
    EXPECT_EQ(std::memcmp(map->scan, expected, sizeof expected), 0);
}

TEST_F(Keys, DefaultMapTranslatesArrowsDigitsLettersSpaceAndEsc)
{
    // Capital O and M count because their character codes, 4Fh and 4Dh, equal the scan codes of
    // End and the right arrow; small o is 6Fh and matches nothing. Esc is known by scan code 1, or
    // by character 27 without a scan code, which is why Ctrl+[ with scan code 1Ah is not Esc.
    const KeyCase cases[] = {
        {"left arrow", key(0x4B, 0), ACTION_LEFT},
        {"right arrow", key(0x4D, 0), ACTION_RIGHT},
        {"top-row 1", key(2, '1'), ACTION_POS1},
        {"top-row 2", key(3, '2'), ACTION_POS2},
        {"top-row 3", key(4, '3'), ACTION_POS3},
        {"End", key(0x4F, 0), ACTION_POS1},
        {"Down arrow", key(0x50, 0), ACTION_POS2},
        {"PgDn", key(0x51, 0), ACTION_POS3},
        {"capital O", key(0x18, 'O'), ACTION_POS1},
        {"capital M", key(0x32, 'M'), ACTION_RIGHT},
        {"small o", key(0x18, 'o'), ACTION_NONE},
        {"top-row 4", key(5, '4'), ACTION_LEFT},
        {"top-row 6", key(7, '6'), ACTION_RIGHT},
        {"keypad 4 with Num Lock", key(0x4B, '4'), ACTION_LEFT},
        {"keypad 6 with Num Lock", key(0x4D, '6'), ACTION_RIGHT},
        {"space bar", key(0x39, ' '), ACTION_START},
        {"Esc", key(1, 27), ACTION_OPTIONS},
        {"Esc character without a scan code", key(0, 27), ACTION_OPTIONS},
        {"Esc scan code with no character", key(1, 0), ACTION_OPTIONS},
        {"small z", key(0x2C, 'z'), ACTION_NONE},
        {"Enter", key(0x1C, 13), ACTION_NONE},
        {"enhanced left arrow (character E0h)", key(0x4B, 0xE0), ACTION_LEFT},
        {"enhanced End", key(0x4F, 0xE0), ACTION_POS1},
        {"Up arrow", key(0x48, 0), ACTION_NONE},
        {"Ctrl+[ gives character 27 but is not Esc", key(0x1A, 27), ACTION_NONE},
        {"no key at all", key(0, 0), ACTION_NONE},
    };
    expect_actions(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Keys, CustomMapMatchesByScanCodeAndFixedKeysStillWork)
{
    // Mapped keys match by scan code alone, so z and Z both give Left. The digits, arrows and
    // space bar are not in this map and keep their fixed meaning beside it.
    set_map(0x2C, 0x2D, 0x1E, 0x1F, 0x20, 0x1C);  // Z X A S D Enter
    EXPECT_EQ(keys_check(), 1);
    const KeyCase cases[] = {
        {"small z", key(0x2C, 'z'), ACTION_LEFT},
        {"capital Z", key(0x2C, 'Z'), ACTION_LEFT},
        {"x", key(0x2D, 'x'), ACTION_RIGHT},
        {"a", key(0x1E, 'a'), ACTION_POS1},
        {"s", key(0x1F, 's'), ACTION_POS2},
        {"d", key(0x20, 'd'), ACTION_POS3},
        {"Enter", key(0x1C, 13), ACTION_START},
        {"left arrow, a fixed key", key(0x4B, 0), ACTION_LEFT},
        {"top-row 1, a fixed key", key(2, '1'), ACTION_POS1},
        {"space bar, a fixed key", key(0x39, ' '), ACTION_START},
        {"Esc", key(1, 27), ACTION_OPTIONS},
    };
    expect_actions(cases, sizeof cases / sizeof cases[0]);
    // The map was valid, so the check left it alone.
    EXPECT_EQ(keymap_current()->scan[0], 0x2C);
    EXPECT_EQ(keymap_current()->scan[5], 0x1C);
}

TEST_F(Keys, AKeyGivenToAnotherActionLeavesItsFixedMeaning)
{
    set_map(0x2C, 0x2D, 0x4B, 0x1F, 0x20, 0x1C);  // Position 1 = left arrow
    EXPECT_EQ(keys_check(), 1);
    // The map is asked before the fixed table. Position 1 now owns 4Bh, so the arrow no longer
    // means Left, although the table checked at the end still says so.
    EXPECT_EQ(action_for_key(key(0x4B, 0)), ACTION_POS1);
    EXPECT_EQ(action_for_key(key(0x4B, '4')), ACTION_POS1);  // keypad 4 too: same scan code
    EXPECT_EQ(action_for_key(key(5, '4')), ACTION_LEFT);     // top-row 4 is still Left
    // The fixed table itself does not follow the map.
    EXPECT_EQ(fixed_key_action(0, 0x4B), ACTION_LEFT);
}

TEST_F(Keys, EscCannotBeMappedAwayFromOptions)
{
    // Scan code 1 stands in the map as Left, yet the key still gives Options. Esc must therefore
    // be decided before the map is looked at, or a bad map could shut the player out of the
    // options.
    set_map(1, 77, 2, 3, 4, 57);  // bypassing keys_check on purpose
    EXPECT_EQ(action_for_key(key(1, 27)), ACTION_OPTIONS);
}

TEST_F(Keys, FixedKeysIgnoreScanCodeWhenTheKeyHasACharacter)
{
    // A real character decides alone: 4Bh with scan code 4Dh is K, hence Left, not the right
    // arrow. Characters 0 and E0h mean that the scan code has to decide. The space bar is known
    // only by its character, so E0h with 39h gives nothing. Esc gives nothing either, because
    // action_for_key() handles it and not this table.
    const struct {
        uint8_t character, scan;
        GameAction expected;
        // clang-format off
    } cases[] = {
        {'4', 0x99, ACTION_LEFT},  {'6', 0, ACTION_RIGHT},   {'1', 0x77, ACTION_POS1},
        {'2', 0x10, ACTION_POS2},  {'3', 0x10, ACTION_POS3}, {' ', 0x10, ACTION_START},
        {'K', 0x25, ACTION_LEFT},  {'M', 0x32, ACTION_RIGHT}, {'O', 0x18, ACTION_POS1},
        {'P', 0x19, ACTION_POS2},  {'Q', 0x10, ACTION_POS3}, {'k', 0x25, ACTION_NONE},
        {'m', 0x32, ACTION_NONE},  {'o', 0x18, ACTION_NONE}, {'p', 0x19, ACTION_NONE},
        {'q', 0x10, ACTION_NONE},  {'5', 0x4C, ACTION_NONE}, {27, 1, ACTION_NONE},
        // a character that equals an arrow's scan code only counts as a character
        {0x4B, 0x4D, ACTION_LEFT}, {0, 0x4D, ACTION_RIGHT},  {0, 0x47, ACTION_NONE},
        {0xE0, 0x51, ACTION_POS3}, {0xE0, 0x39, ACTION_NONE},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "character " << int(c.character) << " scan " << int(c.scan));
        EXPECT_EQ(fixed_key_action(c.character, c.scan), c.expected);
    }
}

TEST_F(Keys, KeysCheckRefusesBadMapsAndPutsEveryDefaultBack)
{
    // Each map is the valid Z X A S D Enter map with one entry changed, so a refusal can come only
    // from that entry. The cases cover a repeat of a neighbour and of a distant entry, the
    // reserved Esc, 0 for a missing key, and codes above 88.
    const struct {
        const char* what;
        KeyMap map;
    } bad[] = {
        {"Left and Right both Z", {{0x2C, 0x2C, 0x1E, 0x1F, 0x20, 0x1C}}},
        {"Start is Esc", {{0x2C, 0x2D, 0x1E, 0x1F, 0x20, 1}}},
        {"Position 2 missing", {{0x2C, 0x2D, 0x1E, 0, 0x20, 0x1C}}},
        {"Position 3 above 88", {{0x2C, 0x2D, 0x1E, 0x1F, 89, 0x1C}}},
        {"Start repeats Left", {{0x2C, 0x2D, 0x1E, 0x1F, 0x20, 0x2C}}},
        {"Left is 255", {{255, 0x2D, 0x1E, 0x1F, 0x20, 0x1C}}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        *keymap_current() = c.map;
        EXPECT_EQ(keys_check(), 0);
        // Map entries start at 0 while ACTION_LEFT is 1, so the index is the action less
        // ACTION_LEFT: Right is entry 1. Going back from 2Dh to 4Dh shows that the good entries
        // are replaced too, not just the bad one.
        EXPECT_EQ(keymap_current()->scan[ACTION_RIGHT - ACTION_LEFT], 0x4D);
        EXPECT_EQ(std::memcmp(keymap_current(), &KEYMAP_DEFAULT, sizeof(KeyMap)), 0);
    }
}

TEST_F(Keys, KeysCheckAcceptsTheEndsOfTheScanCodeRange)
{
    // 2 is the lowest code allowed, because 1 is Esc, and 88 is the highest. The other entries are
    // merely distinct, so that no repeat causes a refusal.
    set_map(2, 88, 3, 4, 5, 6);
    EXPECT_EQ(keys_check(), 1);
    EXPECT_EQ(keymap_current()->scan[0], 2);
    EXPECT_EQ(keymap_current()->scan[1], 88);
}

TEST(ActionName, NamesEveryActionAndRefusesOthers)
{
    // Action 0, no action, has an empty name, so it prints as nothing. Numbers outside 0 to 7,
    // negative ones included, give "?".
    const struct {
        int action;
        const char* name;
        // clang-format off
    } cases[] = {
        {0, ""}, {1, "Left"}, {2, "Right"}, {3, "Position 1"}, {4, "Position 2"},
        {5, "Position 3"}, {6, "Start"}, {7, "Options"}, {8, "?"}, {-1, "?"}, {255, "?"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_STREQ(action_name(c.action), c.name);
    }
}

TEST(KeyName, NamesScanCodesAcrossTheTable)
{
    // Names run from 1 to 83. 0 and the codes from 54h up fall back to "scan" with two hexadecimal
    // digits, and this includes 58h, which a key map accepts but which has no name.
    const struct {
        uint8_t scan;
        const char* name;
        // clang-format off
    } cases[] = {
        {1, "Esc"},         {2, "1"},          {11, "0"},           {13, "="},
        {14, "Backspace"},  {15, "Tab"},       {16, "Q"},           {28, "Enter"},
        {29, "Ctrl"},       {30, "A"},         {39, ";"},           {40, "'"},
        {41, "`"},          {42, "Left Shift"}, {43, "\\"},         {44, "Z"},
        {53, "/"},          {54, "Right Shift"}, {55, "*"},         {56, "Alt"},
        {57, "Space"},      {58, "Caps Lock"}, {59, "F1"},          {68, "F10"},
        {69, "Num Lock"},   {70, "Scroll Lock"}, {71, "Home"},      {72, "Up arrow"},
        {73, "PgUp"},       {74, "Keypad -"},  {75, "Left arrow"},  {76, "Keypad 5"},
        {77, "Right arrow"}, {78, "Keypad +"}, {79, "End"},         {80, "Down arrow"},
        {81, "PgDn"},       {82, "Ins"},       {83, "Del"},
        {0, "scan 00h"},    {0x54, "scan 54h"}, {0x58, "scan 58h"}, {0xAB, "scan ABh"},
        {0xFF, "scan FFh"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.scan));
        EXPECT_STREQ(key_name(c.scan), c.name);
    }
}

TEST(KeyName, EveryNamedCodeHasItsOwnName)
{
    // Compares every pair among the 83 named codes. Two keys with the same name could not be told
    // apart on the set-up screen or in its refusal messages.
    for (int a = 1; a <= 83; ++a) {
        // Copied into a string because a code without a name would come back in a buffer that the
        // next call overwrites.
        std::string name_a = key_name(static_cast<uint8_t>(a));
        EXPECT_FALSE(name_a.empty()) << a;
        EXPECT_EQ(name_a.rfind("scan ", 0), std::string::npos) << a;
        for (int b = a + 1; b <= 83; ++b)
            EXPECT_NE(name_a, key_name(static_cast<uint8_t>(b))) << a << " and " << b;
    }
}

TEST(KeyName, UnnamedCodesShareOneBufferButTableNamesStay)
{
    const char* arrow = key_name(0x4B);
    const char* first = key_name(0x60);
    EXPECT_STREQ(first, "scan 60h");
    const char* second = key_name(0x61);
    // Compares the pointers, not the text. A caller that needs two unnamed keys at once must copy
    // the first name before asking for the second, while names from the table, such as the
    // arrow's, stay valid.
    EXPECT_EQ(first, second);  // one shared buffer: the first name is gone
    EXPECT_STREQ(first, "scan 61h");
    EXPECT_STREQ(arrow, "Left arrow");
}

// The names the screens show are the names scripts type and recordings write: the same
// key for every scan code, both ways, and none beyond the keyboard's.
TEST(KeyNames, EveryScanCodeHasTheNameTheMachinesKeyMapParsesAndWrites)
{
    // Two separate modules hold key names, and a change to one alone must fail here. Each code is
    // turned into a name by both, and that name is then turned back into the same code.
    for (int scan = 1; scan <= KEY_SCAN_MAX; ++scan) {
        SCOPED_TRACE(scan);
        const char* shown = key_name(static_cast<uint8_t>(scan));
        // Must stop the test on null, since the name is compared as a string on the next line.
        ASSERT_NE(key_name_by_scan(static_cast<uint8_t>(scan)), nullptr);
        EXPECT_STREQ(shown, key_name_by_scan(static_cast<uint8_t>(scan)));
        EXPECT_EQ(key_scan_by_name(shown), scan);
    }
    // Outside the keyboard's range the two modules differ on purpose: the machine's key map gives
    // a null pointer, while key_name() still returns a printable text. 0 and KEY_SCAN_MAX + 1 lie
    // just beyond either end.
    for (int scan : {0, KEY_SCAN_MAX + 1, 0x85, 0xFF}) {
        SCOPED_TRACE(scan);
        EXPECT_EQ(key_name_by_scan(static_cast<uint8_t>(scan)), nullptr);
        char expected[16];
        std::snprintf(expected, sizeof expected, "scan %02Xh", scan);
        EXPECT_STREQ(key_name(static_cast<uint8_t>(scan)), expected);
    }
    EXPECT_EQ(key_scan_by_name("Esc"), KEY_SCAN_ESC);
}

}  // namespace
