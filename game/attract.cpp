// The attract demo's backdrops and the credits.
#include "game/attract.h"

#include "game/view.h"
#include "input/keys.h"
#include "platform/pc.h"
#include "video/retrace.h"

namespace {

constexpr uint16_t TITLE_TICKS = 600;
constexpr uint16_t TABLE_TICKS = 480;
constexpr uint8_t MODE_TEXT40 = 0x01;
constexpr uint8_t MODE_TEXT80 = 0x03;
constexpr uint16_t TEXT_SEGMENT = 0xB800;
constexpr int TEXT40_COLUMNS = 40;
constexpr uint8_t TEXT_ATTRIBUTE = 0x07;

// Set once for the run: the exit handler is a process-wide registration, not game state.
bool credits_exit_registered = false;

// A Ctrl-C on the credits ends the program there: leave the display in 80 columns.
void credits_exit()
{
    if ((bios_get_mode() & 0x7F) == MODE_TEXT40)
        bios_set_mode(MODE_TEXT80);
}

struct CreditLine {
    uint8_t row;
    const char* text;
};

constexpr CreditLine CREDITS[] = {
    {0, "If you enjoyed this program"},
    {1, "and would like to encourage me"},
    {2, "to write more,"},
    {4, "Nethop (1984)"},
    {5, "by Lorn Quaffer"},
    {7, "(suggestions are also welcome)"},
    {24, "press 'Esc'"},
};

}  // namespace

void attract_cycle(Game* game)
{
    if (!game->state.demo)
        return;
    AttractState* attract = &game->attract;
    const uint16_t lasts = attract->table ? TABLE_TICKS : TITLE_TICKS;
    if (static_cast<uint16_t>(retrace_count() - attract->attract_timer) < lasts)
        return;
    attract->attract_timer = retrace_count();
    const int next = next_attract_table(&game->book, attract->table);
    if (next == attract->table)
        return;
    attract->table = static_cast<uint16_t>(next);
    view_full_redraw(game, game->view.status_shown);
}

int next_attract_table(const HighScoreBook* book, int t)
{
    for (int n = t + 1; n <= BOOK_TABLES; ++n) {
        if (book->tables[n - 1].count > 0)
            return n;
    }
    return 0;
}

void credits_reset()
{
    credits_exit_registered = false;
}

void credits_screen()
{
    if (!credits_exit_registered) {
        dos_atexit(credits_exit);
        credits_exit_registered = true;
    }
    bios_set_mode(MODE_TEXT40);
    PcScreen said;
    said.screen = PC_SCREEN_CREDITS;
    pc_screen_say(said);
    // Straight into the text page, so no console output follows the game's end.
    uint8_t* page = mem_ptr(TEXT_SEGMENT);
    for (const CreditLine& line : CREDITS) {
        uint8_t* cell = page + line.row * TEXT40_COLUMNS * 2;
        for (const char* c = line.text; *c; ++c, cell += 2) {
            cell[0] = static_cast<uint8_t>(*c);
            cell[1] = TEXT_ATTRIBUTE;
        }
    }
    for (;;) {
        // dos_getch waits by halting; an extended key's second code is read and dropped.
        const int c = dos_getch();
        if (c == KEY_CHAR_ESC)
            break;
        if (c == 0)
            dos_getch();
    }
    bios_set_mode(MODE_TEXT80);
}
