// The key set-up screen.
#include "input/keys_screen.h"

#include <cstdio>

#include "input/text.h"
#include "platform/pc.h"
#include "store/settings.h"

namespace {

constexpr int ROW_LIST = 4;
constexpr int ROW_OPTIONS = 10;
constexpr int ROW_PROMPT = 12;
constexpr int ROW_MESSAGE = 13;

// Scan codes the machine's keyboard can tell apart from others end here.
constexpr uint8_t SCAN_DISTINCT_LAST = 0x58;

enum class Outcome { saved, cancelled, restart };

void message_show(const char* text)
{
    text_line(ROW_MESSAGE, text, TEXT_ERROR);
}

void message_clear()
{
    text_line(ROW_MESSAGE, "", TEXT_NORMAL);
}

void header_draw()
{
    text_line(0, "PCjr Nethop - keys", TEXT_BRIGHT);
    text_line(1, "Press the key you want for each action in turn. Esc cancels.", TEXT_NORMAL);
    text_line_pair(2,
                   "The original's keys (1 2 3, the arrows, End/Down/PgDn, Space) keep working "
                   "unless you give one of them to another action.",
                   TEXT_DIM);
}

// Ask for each action's key in turn; false when the user pressed Esc.
bool keys_ask(KeyMap* work)
{
    char line[TEXT_COLUMNS + 1];
    for (int i = 0; i < KEYMAP_ACTIONS; ++i) {
        const int action = ACTION_LEFT + i;
        key_list_draw(work, action);
        std::snprintf(line, sizeof line, "Press the key for %s.", action_name(action));
        text_line(ROW_PROMPT, line, TEXT_BRIGHT);
        for (;;) {
            const uint8_t scan = static_cast<uint8_t>(key_read() >> 8);
            if (scan == KEY_SCAN_ESC)
                return false;
            if (scan == 0 || scan > SCAN_DISTINCT_LAST) {
                message_show("That key can't be told apart from others; try another.");
                continue;
            }
            int taken_by = 0;
            for (int j = 0; j < i && !taken_by; ++j) {
                if (work->scan[j] == scan)
                    taken_by = ACTION_LEFT + j;
            }
            if (taken_by) {
                std::snprintf(line, sizeof line, "%s is already %s; press another.", key_name(scan),
                              action_name(taken_by));
                message_show(line);
                continue;
            }
            work->scan[i] = scan;
            message_clear();
            break;
        }
    }
    return true;
}

// One round from a fresh copy of the current map: the questions, then S, R, D or Esc.
Outcome keys_round()
{
    KeyMap work = *keymap_current();
    PcScreen said;
    said.screen = PC_SCREEN_KEYS;
    pc_screen_say(said);
    text_screen_reset();
    header_draw();
    if (!keys_ask(&work))
        return Outcome::cancelled;
    said.screen = PC_SCREEN_KEYS_DONE;
    pc_screen_say(said);
    key_list_draw(&work, 0);
    text_line(ROW_PROMPT,
              "S saves to NETHOP.CFG    R starts over    D the original's keys    Esc cancels",
              TEXT_BRIGHT);
    for (;;) {
        const uint16_t word = key_read();
        if ((word >> 8) == KEY_SCAN_ESC)
            return Outcome::cancelled;
        switch (word & 0xFF) {
        case 'S':
        case 's':
            *keymap_current() = work;
            if (settings_save(SETTINGS_FILE))
                return Outcome::saved;
            // The map in memory is the new one already; only the file is behind.
            message_show("Could not write NETHOP.CFG (disk full or write-protected?).");
            break;
        case 'R':
        case 'r': return Outcome::restart;
        case 'D':
        case 'd':
            work = KEYMAP_DEFAULT;
            key_list_draw(&work, 0);
            break;
        default: break;
        }
    }
}

}  // namespace

// Keys of actions not yet asked for stay blank, so the list shows only what was chosen.
void key_list_draw(const KeyMap* map, int asking)
{
    char line[TEXT_COLUMNS + 1];
    for (int i = 0; i < KEYMAP_ACTIONS; ++i) {
        const int action = ACTION_LEFT + i;
        const bool current = action == asking;
        const bool shown = asking == 0 || action < asking;
        std::snprintf(line, sizeof line, "  %c %-12s %s", current ? '>' : ' ', action_name(action),
                      shown ? key_name(map->scan[i]) : "");
        text_line(ROW_LIST + i, line, current ? TEXT_BRIGHT : TEXT_NORMAL);
    }
    text_line(ROW_OPTIONS, "    Options      Esc (always)", TEXT_DIM);
}

// R starts the whole screen over; the screen is left reset either way.
int keys_screen()
{
    for (;;) {
        const Outcome outcome = keys_round();
        if (outcome == Outcome::restart)
            continue;
        text_screen_reset();
        return outcome == Outcome::saved ? 1 : 0;
    }
}

int keys_command()
{
    (void)settings_load(SETTINGS_FILE);
    if (!keys_screen()) {
        dos_printf("Key setup cancelled; %s was not changed.\n", SETTINGS_FILE);
        return 1;
    }
    dos_printf("Keys saved to %s:\n", SETTINGS_FILE);
    const KeyMap* map = keymap_current();
    for (int i = 0; i < KEYMAP_ACTIONS; ++i)
        dos_printf("  %-12s %s\n", action_name(ACTION_LEFT + i), key_name(map->scan[i]));
    return 0;
}
