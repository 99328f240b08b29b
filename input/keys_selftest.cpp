// nhtest's KEYS: the key translation checked on key words that come out of the BIOS
// keyboard buffer, as the game and the screens take them.
#include "input/keys_selftest.h"

#include <cstdio>
#include <cstring>

#include "input/keys.h"
#include "input/text.h"
#include "platform/pc.h"

namespace {

// The BIOS keyboard buffer: head and tail offsets, then 16 words in segment 40h.
constexpr uint16_t BDA = 0x40;
// Both pointers hold offsets within segment 40h. The key at the head is the next one out and the
// tail is the slot the next key goes into, so equal pointers mean an empty buffer.
constexpr uint16_t KEY_HEAD = 0x1A;
constexpr uint16_t KEY_TAIL = 0x1C;
constexpr uint16_t KEY_BUFFER = 0x1E;
// One past the last slot: 3Eh - 1Eh is 32 bytes, or 16 words. A pointer that reaches this offset
// wraps to KEY_BUFFER.
constexpr uint16_t KEY_BUFFER_END = 0x3E;
// The buffer holds one key less than its slots.
constexpr int KEYS_WAITING_MAX = 15;

// One key word with what it must give.
struct KeyCase {
    // Scan code in the high byte, character in the low: 4B34h is scan code 4Bh with the character
    // 34h, a '4'.
    uint16_t word;
    const char* what;
    // An int rather than a GameAction, because the key poll cases share this type and expect
    // values such as 14Bh, which do not fit the 8-bit enum.
    int expected;
};

// Every key the game knows under the keys of the 1984 game.
constexpr KeyCase DEFAULT_MAP_CASES[] = {
    {0x4B00, "left arrow", ACTION_LEFT},
    {0x4BE0, "left arrow of the arrow block", ACTION_LEFT},
    {0x4D00, "right arrow", ACTION_RIGHT},
    {0x0231, "top-row 1", ACTION_POS1},
    {0x0332, "top-row 2", ACTION_POS2},
    {0x0433, "top-row 3", ACTION_POS3},
    {0x4F00, "End", ACTION_POS1},
    {0x5000, "down arrow", ACTION_POS2},
    {0x5100, "PgDn", ACTION_POS3},
    {0x4F31, "keypad 1 with Num Lock", ACTION_POS1},
    {0x5032, "keypad 2 with Num Lock", ACTION_POS2},
    {0x5133, "keypad 3 with Num Lock", ACTION_POS3},
    {0x184F, "capital O", ACTION_POS1},
    {0x324D, "capital M", ACTION_RIGHT},
    {0x254B, "capital K", ACTION_LEFT},
    {0x1950, "capital P", ACTION_POS2},
    {0x1051, "capital Q", ACTION_POS3},
    {0x186F, "small o", ACTION_NONE},
    {0x256B, "small k", ACTION_NONE},
    {0x0534, "top-row 4", ACTION_LEFT},
    {0x0736, "top-row 6", ACTION_RIGHT},
    {0x4B34, "keypad 4 with Num Lock", ACTION_LEFT},
    {0x4D36, "keypad 6 with Num Lock", ACTION_RIGHT},
    {0x3920, "space bar", ACTION_START},
    {0x011B, "Esc", ACTION_OPTIONS},
    {0x001B, "a character 27 without a scan code", ACTION_OPTIONS},
    {0x2C7A, "small z", ACTION_NONE},
    {0x1C0D, "Enter", ACTION_NONE},
    {0x4800, "up arrow", ACTION_NONE},
    {0x3B00, "F1", ACTION_NONE},
};

// Z X A S D Enter: the custom keys work with and without Shift; the fixed keys stay.
constexpr KeyMap CUSTOM_MAP = {{0x2C, 0x2D, 0x1E, 0x1F, 0x20, 0x1C}};
// clang-format off
constexpr KeyCase CUSTOM_MAP_CASES[] = {
    {0x2C7A, "small z", ACTION_LEFT},
    {0x2C5A, "capital Z", ACTION_LEFT},
    {0x2D78, "x", ACTION_RIGHT},
    {0x1E61, "a", ACTION_POS1},
    {0x1F73, "s", ACTION_POS2},
    {0x2064, "d", ACTION_POS3},
    {0x1C0D, "Enter", ACTION_START},
    {0x4B00, "left arrow", ACTION_LEFT},
    {0x0231, "top-row 1", ACTION_POS1},
    {0x3920, "space bar", ACTION_START},
    {0x011B, "Esc", ACTION_OPTIONS},
    {0x184F, "capital O", ACTION_POS1},
};
// clang-format on

// The custom map with Position 1 on the left arrow: the map wins over the fixed keys.
constexpr KeyCase ARROW_MAPPED_CASES[] = {
    {0x4B00, "left arrow mapped to Position 1", ACTION_POS1},
    {0x4B34, "keypad 4 with Num Lock on the same key", ACTION_POS1},
    {0x0534, "top-row 4", ACTION_LEFT},
};

// key_poll: upper case for characters, 100h plus the scan code for keys without one.
// clang-format off
constexpr KeyCase POLL_CASES[] = {
    {0x1E61, "a", 0x41},      {0x1E41, "A", 0x41},          {0x1F73, "s", 0x53},
    {0x4B00, "left arrow", 0x14B}, {0x48E0, "up arrow of the arrow block", 0x148},
    {0x1C0D, "Enter", 13},    {0x011B, "Esc", 27},          {0x0D2B, "+", '+'},
    {0x3B00, "F1", 0x13B},    {0x5700, "scan 57h", 0x157},
};
// clang-format on

// The names of scan codes 1 to 83, from the key table.
// clang-format off
constexpr const char* KEY_NAMES[] = {
    "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace", "Tab",
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "Enter", "Ctrl", "A", "S",
    "D", "F", "G", "H", "J", "K", "L", ";", "'", "`", "Left Shift", "\\", "Z", "X", "C",
    "V", "B", "N", "M", ",", ".", "/", "Right Shift", "*", "Alt", "Space", "Caps Lock",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "Num Lock", "Scroll Lock",
    "Home", "Up arrow", "PgUp", "Keypad -", "Left arrow", "Keypad 5", "Right arrow",
    "Keypad +", "End", "Down arrow", "PgDn", "Ins", "Del",
};
// clang-format on
static_assert(sizeof(KEY_NAMES) / sizeof(KEY_NAMES[0]) == 83);

// Indexed by action number, 0 to 7. These names are written out again rather than taken from the
// key code, so a name changed there makes names_case fail until this table follows.
constexpr const char* ACTION_NAMES[] = {
    "", "Left", "Right", "Position 1", "Position 2", "Position 3", "Start", "Options",
};

// Why the check failed, for the FATAL line.
char failure[160];

// Put key words behind any in the BIOS buffer, as the keyboard interrupt does.
bool keys_stuff(const uint16_t* words, int count)
{
    // Turns false when the buffer fills up; the words stored before that stay in it.
    bool all = true;
    // The keyboard interrupt moves the tail too, so it must not run between reading the tail and
    // writing it back.
    cpu_cli();
    for (int i = 0; i < count; ++i) {
        const uint16_t tail = peek16(BDA, KEY_TAIL);
        // From the last slot, 3Ch, the step gives 3Eh, which wraps to 1Eh.
        uint16_t next = static_cast<uint16_t>(tail + 2);
        if (next >= KEY_BUFFER_END)
            next = KEY_BUFFER;
        // Moving the tail onto the head would make a full buffer look empty, so one slot stays
        // unused and the sixteenth key is refused.
        if (next == peek16(BDA, KEY_HEAD)) {
            all = false;
            break;
        }
        // The word goes into the slot at the old tail; the new tail then makes it visible to
        // readers.
        poke16(BDA, tail, words[i]);
        poke16(BDA, KEY_TAIL, next);
    }
    // Interrupts are switched on whatever their state was on entry, so a caller must not rely on
    // them staying off across this call.
    cpu_sti();
    return all;
}

// Take the keys that wait now, to give them back after the check.
int keys_drain(uint16_t* words)
{
    // The caller's array must have room for KEYS_WAITING_MAX words; the count returned says how
    // many were filled, 0 for an empty buffer.
    int count = 0;
    cpu_cli();
    uint16_t head = peek16(BDA, KEY_HEAD);
    const uint16_t tail = peek16(BDA, KEY_TAIL);
    // The count limit keeps the copy inside the caller's array even if the pointers never meet,
    // for instance when one of them is odd.
    while (head != tail && count < KEYS_WAITING_MAX) {
        words[count++] = peek16(BDA, head);
        head = static_cast<uint16_t>(head + 2);
        if (head >= KEY_BUFFER_END)
            head = KEY_BUFFER;
    }
    // Setting the head to the tail empties the buffer in one step, including when the loop ended
    // on its limit.
    poke16(BDA, KEY_HEAD, tail);
    cpu_sti();
    return count;
}

// One key word through the buffer: seen waiting, then taken, unchanged.
bool key_through_buffer(uint16_t word, const char* what)
{
    // The buffer must be empty on entry: an older key would come out first and fail the comparison
    // below. The word must not be 0 either, since key_ready throws such words away and key_read
    // would then wait for a real key.
    if (!keys_stuff(&word, 1)) {
        std::snprintf(failure, sizeof failure, "the BIOS buffer took no key for %s", what);
        return false;
    }
    // The order matters: key_ready leaves the key in place, so key_read finds it at once instead
    // of halting until somebody types.
    const uint16_t waiting = key_ready();
    const uint16_t taken = key_read();
    // The last test runs after the key was taken and shows that nothing is left behind for the
    // next case.
    if (waiting != word || taken != word || key_ready() != 0) {
        std::snprintf(failure, sizeof failure,
                      "%s (%04Xh) came out of the BIOS buffer as %04Xh waiting, %04Xh taken", what,
                      word, waiting, taken);
        return false;
    }
    return true;
}

// Translates under whatever key map is current, so the caller sets the map first. The first
// mismatch ends the run, with its reason in the failure text.
bool actions_case(const KeyCase* cases, int count)
{
    for (int i = 0; i < count; ++i) {
        const KeyCase& c = cases[i];
        if (!key_through_buffer(c.word, c.what))
            return false;
        const int action = action_for_key(c.word);
        if (action != c.expected) {
            std::snprintf(failure, sizeof failure, "%s (%04Xh) gave \"%s\", not \"%s\"", c.what,
                          c.word, action_name(action), action_name(c.expected));
            return false;
        }
    }
    return true;
}

bool default_map_case()
{
    keymap_reset();
    // A refusal puts the default map back, so the map would look right either way; the return
    // value alone tells that the defaults were refused.
    if (keys_check() != 1) {
        std::snprintf(failure, sizeof failure, "the default key map was refused");
        return false;
    }
    return actions_case(DEFAULT_MAP_CASES, sizeof DEFAULT_MAP_CASES / sizeof DEFAULT_MAP_CASES[0]);
}

bool custom_map_case()
{
    *keymap_current() = CUSTOM_MAP;
    // Comparing the bytes as well catches a check that returns 1 but changes the map. KeyMap is
    // six single bytes, so there is no padding to upset the comparison.
    if (keys_check() != 1 || std::memcmp(keymap_current(), &CUSTOM_MAP, sizeof CUSTOM_MAP) != 0) {
        std::snprintf(failure, sizeof failure, "the key map Z X A S D Enter was refused");
        return false;
    }
    if (!actions_case(CUSTOM_MAP_CASES, sizeof CUSTOM_MAP_CASES / sizeof CUSTOM_MAP_CASES[0]))
        return false;
    // Index 3 - 1 = 2, the Position 1 entry, changes from 1Eh to 4Bh. Keypad 4 (4B34h) now matches
    // by scan code before its character is looked at, while top-row 4 (0534h) matches no entry and
    // falls through to the fixed '4', Left.
    keymap_current()->scan[ACTION_POS1 - ACTION_LEFT] = 0x4B;
    return actions_case(ARROW_MAPPED_CASES,
                        sizeof ARROW_MAPPED_CASES / sizeof ARROW_MAPPED_CASES[0]);
}

// Calls the fixed-key lookup directly, so the map left by the case before has no influence.
bool fixed_keys_case()
{
    // Characters 0 and E0h are looked up by scan code, the others by character alone: '4' with
    // scan code 2Ch still gives Left. Character 27 gives no action here because Esc is recognised
    // in action_for_key, ahead of this lookup.
    const struct {
        uint8_t character, scan;
        int expected;
    } cases[] = {
        {0, 0x4B, ACTION_LEFT},   {0xE0, 0x4D, ACTION_RIGHT}, {0, 0x4F, ACTION_POS1},
        {0, 0x50, ACTION_POS2},   {0, 0x51, ACTION_POS3},     {0, 0x48, ACTION_NONE},
        {'4', 0x2C, ACTION_LEFT}, {'6', 0, ACTION_RIGHT},     {'1', 0x4F, ACTION_POS1},
        {'2', 0, ACTION_POS2},    {'3', 0, ACTION_POS3},      {' ', 0, ACTION_START},
        {'K', 0, ACTION_LEFT},    {'M', 0, ACTION_RIGHT},     {'O', 0, ACTION_POS1},
        {'P', 0, ACTION_POS2},    {'Q', 0, ACTION_POS3},      {'q', 0x10, ACTION_NONE},
        {'5', 0x06, ACTION_NONE}, {27, 0x01, ACTION_NONE},
    };
    for (const auto& c : cases) {
        const int action = fixed_key_action(c.character, c.scan);
        if (action != c.expected) {
            std::snprintf(failure, sizeof failure,
                          "the fixed key of character %02Xh, scan %02Xh gave \"%s\", not \"%s\"",
                          c.character, c.scan, action_name(action), action_name(c.expected));
            return false;
        }
    }
    return true;
}

bool map_checks_case()
{
    // The refused maps each break one rule: a repeated key, or a code outside 2 to 88. 59h is 89,
    // just past the top; the last map holds both limits, 02h and 58h, and must pass.
    const struct {
        const char* what;
        KeyMap map;
        int passes;
    } cases[] = {
        {"Left and Right both Z", {{0x2C, 0x2C, 0x1E, 0x1F, 0x20, 0x1C}}, 0},
        {"Start on Esc", {{0x2C, 0x2D, 0x1E, 0x1F, 0x20, 0x01}}, 0},
        {"Left on no key", {{0x00, 0x2D, 0x1E, 0x1F, 0x20, 0x1C}}, 0},
        {"Position 3 on scan 59h", {{0x2C, 0x2D, 0x1E, 0x1F, 0x59, 0x1C}}, 0},
        {"Start repeating Position 1", {{0x2C, 0x2D, 0x1E, 0x1F, 0x20, 0x1E}}, 0},
        {"scan codes 02h and 58h", {{0x02, 0x58, 0x1E, 0x1F, 0x20, 0x1C}}, 1},
    };
    for (const auto& c : cases) {
        *keymap_current() = c.map;
        const int passed = keys_check();
        // One bad entry must bring back the whole default map, not just the default for that
        // entry.
        const KeyMap& expected = c.passes ? c.map : KEYMAP_DEFAULT;
        if (passed != c.passes || std::memcmp(keymap_current(), &expected, sizeof expected) != 0) {
            std::snprintf(failure, sizeof failure, "the key map with %s %s", c.what,
                          c.passes ? "was refused" : "passed or did not give the defaults back");
            return false;
        }
    }
    return true;
}

bool names_case()
{
    // The table here starts at scan code 1, hence the index scan - 1: scan code 75 is compared
    // with entry 74, "Left arrow".
    for (int scan = 1; scan <= 83; ++scan) {
        const char* name = key_name(static_cast<uint8_t>(scan));
        if (std::strcmp(name, KEY_NAMES[scan - 1]) != 0) {
            std::snprintf(failure, sizeof failure, "scan code %02Xh is named \"%s\", not \"%s\"",
                          scan, name, KEY_NAMES[scan - 1]);
            return false;
        }
    }
    // Code 0, the first code past the named ones (54h is 84), one further on and the highest.
    // These names share one buffer, so each is compared before the next call overwrites it.
    const struct {
        uint8_t scan;
        const char* name;
    } unnamed[] = {{0x00, "scan 00h"}, {0x54, "scan 54h"}, {0x57, "scan 57h"}, {0xFF, "scan FFh"}};
    for (const auto& u : unnamed) {
        const char* name = key_name(u.scan);
        if (std::strcmp(name, u.name) != 0) {
            std::snprintf(failure, sizeof failure, "scan code %02Xh is named \"%s\", not \"%s\"",
                          u.scan, name, u.name);
            return false;
        }
    }
    // Runs one step past both ends, -1 and 8, where the name must be "?".
    for (int action = -1; action <= 8; ++action) {
        const char* expected = action >= 0 && action <= 7 ? ACTION_NAMES[action] : "?";
        if (std::strcmp(action_name(action), expected) != 0) {
            std::snprintf(failure, sizeof failure, "action %d is named \"%s\", not \"%s\"", action,
                          action_name(action), expected);
            return false;
        }
    }
    return true;
}

bool poll_case()
{
    // Needs an empty buffer, which the drain in keys_selftest and the cases before this one leave
    // behind.
    if (key_poll() != 0) {
        std::snprintf(failure, sizeof failure, "the key poll reported a key with none waiting");
        return false;
    }
    for (const KeyCase& c : POLL_CASES) {
        if (!keys_stuff(&c.word, 1)) {
            std::snprintf(failure, sizeof failure, "the BIOS buffer took no key for %s", c.what);
            return false;
        }
        const int polled = key_poll();
        // The poll must also take the key out, unlike key_ready; a key still waiting here counts
        // as a failure.
        if (polled != c.expected || key_ready() != 0) {
            std::snprintf(failure, sizeof failure,
                          "the key poll of %s (%04Xh) gave %03Xh, not %03Xh", c.what, c.word,
                          polled, c.expected);
            return false;
        }
    }
    // A Ctrl-Break word (0000h) must not hide the key behind it.
    const uint16_t words[] = {0x0000, 0x1071};
    // 1071h is a small q, reported as capital Q, 51h. The tests run left to right, so the final
    // key_ready sees the buffer after the poll and proves both words are gone.
    if (!keys_stuff(words, 2) || key_poll() != 0x51 || key_ready() != 0) {
        std::snprintf(failure, sizeof failure,
                      "the key poll did not give the q behind a Ctrl-Break word");
        return false;
    }
    return true;
}

}  // namespace

// The key map and the BIOS buffer are shared with the rest of the program, so both are set aside
// before the cases run and put back on the single path out. A case reports trouble by returning
// false with the failure text filled in; one that succeeds must leave the buffer empty for the
// next.
int keys_selftest()
{
    struct Case {
        const char* name;
        bool (*run)();
    };
    // clang-format off
    constexpr Case cases[] = {
        {"default keys", default_map_case}, {"custom keys", custom_map_case},
        {"fixed keys", fixed_keys_case},    {"key map checks", map_checks_case},
        {"names", names_case},              {"key poll", poll_case},
    };
    // clang-format on
    const KeyMap kept = *keymap_current();
    uint16_t waiting[KEYS_WAITING_MAX];
    // Must come before the first case, since keys typed earlier would otherwise be read in place
    // of the test words.
    const int waiting_count = keys_drain(waiting);
    const char* which = nullptr;
    // Stopping at the first failure keeps its text, which a later failing case would overwrite.
    for (const Case& c : cases) {
        if (!c.run()) {
            which = c.name;
            break;
        }
    }
    // Whatever a failed case left in the buffer goes; the keys that waited come back.
    uint16_t leftover[KEYS_WAITING_MAX];
    (void)keys_drain(leftover);
    (void)keys_stuff(waiting, waiting_count);
    *keymap_current() = kept;
    // Still null when no case failed. The result is printed after the map and the waiting keys are
    // back.
    if (which) {
        dos_printf("FATAL: KEYS %s: %s\n", which, failure);
        return 1;
    }
    dos_printf("KEYS PASS: default and custom key maps, fixed keys, key map checks, names, "
               "key poll\n");
    return 0;
}
