// The options screen, in 80x25 text over the frozen game.
#include "game/options.h"

#include <cstdio>

#include "game/view.h"
#include "input/calibrate.h"
#include "input/keys.h"
#include "input/keys_screen.h"
#include "input/stick.h"
#include "input/text.h"
#include "platform/pc.h"
#include "sound/sound.h"
#include "store/settings.h"
#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

namespace {

// Stays within this file: options_screen loops while the choice is this value, so its caller never
// receives it.
constexpr int OPTIONS_NONE = -1;

// The screen's last line: what the last save (or the start's read) of NETHOP.CFG met.
constexpr int ROW_SAVE_NOTE = 24;

// Save the settings; a failure keeps them in memory for this run, and the screen, drawn
// again (the save may bring in what another run saved), says so.
void settings_store(const Game* game)
{
    (void)settings_save(SETTINGS_FILE);
    // Applied again from the current settings, because the save may have replaced the sound choice
    // made before it.
    sound_set_enabled(settings_current()->sound);
    options_draw(game);
}

// A failed save in red, as the keys screen says it; a file that cannot be read, or a
// damaged one kept as NETHOP.CFG.bak or .bkN, in the store's words.
void save_note_draw()
{
    const StoreReport* report = settings_report();
    char lines[2][REPORT_LINE_MAX + 1];
    if (!store_report_lines(report, SETTINGS_FILE, lines))
        return;
    // Room for two lines of REPORT_LINE_MAX characters, the space between them and the terminating
    // zero.
    char line[2 * REPORT_LINE_MAX + 2];
    std::snprintf(line, sizeof line, "%s %s", lines[0], lines[1]);
    if (report->saved)
        text_line(ROW_SAVE_NOTE, line, TEXT_DIM);
    else if (report->read_error)
        text_line(ROW_SAVE_NOTE, line, TEXT_ERROR);
    else
        text_line(ROW_SAVE_NOTE, "Could not write NETHOP.CFG (disk full or write-protected?).",
                  TEXT_ERROR);
}

// What one key chooses; OPTIONS_NONE to stay.
int options_key(Game* game, uint16_t word)
{
    // The high byte of word is the scan code and the low byte the character; Esc is matched by the
    // first, Enter by the second.
    if ((word >> 8) == KEY_SCAN_ESC || (word & 0xFF) == KEY_CHAR_ENTER)
        return OPTIONS_BACK;
    Settings* settings = settings_current();
    int c = word & 0xFF;
    if (c >= 'a' && c <= 'z')
        c -= 'a' - 'A';
    switch (c) {
    case 'W':
        // Steps round the range: 1 % 3 + 1 is 2, 2 gives 3, and 3 % 3 + 1 is back at 1. This works
        // only while the minimum is 1. Lives go round the same way, 5 being followed by 1.
        settings->start_wave =
            static_cast<int16_t>(settings->start_wave % START_WAVE_MAX + START_WAVE_MIN);
        settings_store(game);
        break;
    case 'L':
        settings->lives = static_cast<int16_t>(settings->lives % LIVES_MAX + LIVES_MIN);
        settings_store(game);
        break;
    case 'S':
        settings->sound = settings->sound ? 0 : 1;
        sound_set_enabled(settings->sound);
        // A bounce cue still pending from before the switch is dropped.
        game->cues.bounce_pending = 0;
        settings_store(game);
        break;
    case 'K':
        (void)keys_screen();
        options_draw(game);
        break;
    case 'C':
        (void)calibration_screen();
        // Must come before the redraw: it works out stick_in_use afresh from the new calibration,
        // and the joystick lines show that.
        stick_begin(game);
        text_screen_reset();
        options_draw(game);
        break;
    case 'E':
        // In the demo there is no game to end, so the key does nothing.
        if (!game->state.demo)
            return OPTIONS_END_GAME;
        break;
    case 'Q': return OPTIONS_QUIT;
    default: break;
    }
    return OPTIONS_NONE;
}

}  // namespace

void options_draw(const Game* game)
{
    const GameState* state = &game->state;
    const Settings* settings = settings_current();
    const KeyMap* map = keymap_current();
    const bool in_game = !state->demo;
    const bool stick = game->stick_in_use != 0;
    PcScreen said;
    said.screen = PC_SCREEN_OPTIONS;
    said.in_game = in_game ? 1 : 0;
    pc_screen_say(said);
    char line[96];
    // Blanks every row first, since the save note and other rows may stay unwritten and would keep
    // the text of an earlier draw.
    for (int row = 0; row < 25; ++row)
        text_line(row, "", TEXT_NORMAL);
    text_line(0, "PCjr Nethop - options", TEXT_BRIGHT);
    text_line(1, in_game ? "The game is paused." : "", TEXT_NORMAL);
    text_line(4, "  K   Set up the keys", TEXT_NORMAL);
    // Entry i of the key map belongs to action ACTION_LEFT + i, so both must keep the same order.
    // Rows 5 to 11 are free for them; an eighth action would land on the joystick line.
    for (int i = 0; i < KEYMAP_ACTIONS; ++i) {
        std::snprintf(line, sizeof line, "        %-12s %s", action_name(ACTION_LEFT + i),
                      key_name(map->scan[i]));
        text_line(5 + i, line, TEXT_DIM);
    }
    // The middle case also covers a stick that fell silent during play: poll_input clears
    // stick_in_use after 3 failed samples in a row, while the calibration stays.
    std::snprintf(line, sizeof line, "  C   Calibrate the joystick   (%s)",
                  stick                               ? "calibrated, in use"
                  : calibration_current()->calibrated ? "calibrated, but no stick answers"
                                                      : "not calibrated: the stick is off");
    text_line(12, line, TEXT_NORMAL);
    text_line(
        13,
        stick ? "        A push left or right jumps; button 1 starts, button 2 opens this screen."
              : "",
        TEXT_DIM);
    std::snprintf(line, sizeof line, "  S   Sound: %s", settings->sound ? "on " : "off");
    text_line(15, line, TEXT_NORMAL);
    std::snprintf(line, sizeof line, "  W   Starting wave: %d   (1, 2 or 3%s)",
                  settings->start_wave, settings->start_wave == START_WAVE_DEFAULT ? "; 1 is the original's" : "");
    text_line(16, line, TEXT_NORMAL);
    std::snprintf(line, sizeof line, "  L   Lives: %d   (drops before the game is over%s)",
                  settings->lives, settings->lives == LIVES_DEFAULT ? "; the original's" : "");
    text_line(17, line, TEXT_NORMAL);
    // game_start copies the wave and lives into the state, so changing the settings leaves a
    // running game alone.
    text_line(18,
              in_game ? "        W and L take effect from the next game."
                   : "        Each starting wave and number of lives keeps its own high scores.",
              TEXT_DIM);
    text_line(20, in_game ? "  E   End this game" : "", TEXT_NORMAL);
    text_line(21, "  Q   Quit to DOS", TEXT_NORMAL);
    text_line(23, in_game ? "  Esc Back to the game" : "  Esc Back to the title", TEXT_BRIGHT);
    save_note_draw();
}

int options_screen(Game* game)
{
    present_wait();
    text_screen_reset();
    options_draw(game);
    PushState push{};
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t buttons = 0;
    if (game->stick_in_use)
        (void)stick_read_raw(&x, &y, &buttons);
    // Buttons already down count as held, or the press of button 2 that opened the screen could
    // close it at once.
    push_reset(&push, game->stick_in_use ? buttons : 0);
    int chosen = OPTIONS_NONE;
    while (chosen == OPTIONS_NONE) {
        bool busy = false;
        if (key_ready()) {
            chosen = options_key(game, key_read());
            busy = true;
        }
        if (chosen == OPTIONS_NONE && game->stick_in_use) {
            // Once a retrace: the wait for its start is the screen's pacing.
            retrace_poll_wait();
            (void)stick_read_raw(&x, &y, &buttons);
            // Only the buttons matter here: x goes in as 0, and the mask drops any left or right
            // flag.
            if (push_step(&push, 0, buttons) & (PUSH_BUTTON1 | PUSH_BUTTON2))
                chosen = OPTIONS_BACK;
            busy = true;
        }
        // Reached with busy unset only when no key waited and no stick is in use; with a stick,
        // the retrace wait already paces the loop.
        if (!busy)
            cpu_halt();
    }
    // Quitting skips the return to the game's screen and leaves the state as it was.
    if (chosen == OPTIONS_QUIT)
        return chosen;
    // Comes before the redraw so that the view draws the demo's empty path, not the abandoned
    // game.
    if (chosen == OPTIONS_END_GAME)
        demo_start(&game->state);
    (void)screen_init();
    view_full_redraw(game, game->view.status_shown);
    // The button that closed the screen may still be down; starting the stick afresh keeps the
    // game from taking it as a new press.
    stick_begin(game);
    return chosen;
}
