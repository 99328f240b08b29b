// The end of a game and the name screen of a new high score.
#include "game/entry.h"

#include <cstdio>
#include <cstring>

#include "art/scene.h"
#include "art/text.h"
#include "game/cues.h"
#include "game/step_clock.h"
#include "game/view.h"
#include "input/keys.h"
#include "input/stick.h"
#include "platform/pc.h"
#include "store/book.h"
#include "video/present.h"
#include "video/retrace.h"

namespace {

constexpr int NAME_LINE_COL = 10;
constexpr int NAME_LINE_ROW = 11;
constexpr int NAME_LINE_WIDTH = 21;
constexpr int16_t STICK_PUSH = 40;
constexpr uint16_t REPEAT_FIRST_TICKS = 24;
constexpr uint16_t REPEAT_NEXT_TICKS = 8;
constexpr int LETTER_A = 1;
constexpr int LETTER_APOSTROPHE = 39;
// How long the note of a failed save stays before the table comes back.
constexpr uint32_t SAVE_FAILED_NOTE_MS = 3000;

// Draw text centred on a row of the 40-column grid into the background.
void text_centred(FrameBuffer target, int row, const char* text)
{
    const int col = (40 - static_cast<int>(std::strlen(text))) / 2;
    text_at_cell(target, col, row, text, &palette_pcjr);
}

// The still part of the name screen, into the background, then shown whole.
void name_screen_draw(const Game* game, int place)
{
    const GameState* state = &game->state;
    present_wait();
    const FrameBuffer bg = background_handle();
    char line[48];
    scene_compose(bg, 0, &palette_pcjr);
    status_line(bg, state->wave, state->score, &palette_pcjr);
    text_at_cell(bg, 11, 5, "A new high score!", &palette_pcjr);
    std::snprintf(line, sizeof line, "%u points, wave %d: number %d", state->score, state->wave,
                  place + 1);
    text_centred(bg, 7, line);
    std::snprintf(line, sizeof line, "wave %d start, %d %s", state->start_wave, state->lives,
                  state->lives == 1 ? "life" : "lives");
    text_centred(bg, 8, line);
    text_at_cell(bg, 12, 9, "Type your name:", &palette_pcjr);
    text_at_cell(bg, 7, 14, "Enter accepts, Esc no name", &palette_pcjr);
    if (game->stick_in_use) {
        text_at_cell(bg, 5, 16, "Stick: left/right pick a letter,", &palette_pcjr);
        text_at_cell(bg, 5, 17, "button 1 takes it, button 2 done", &palette_pcjr);
    }
    frame_restore_all();
    present_all();
}

// The name screen's own state while it is open.
struct NameEntry {
    char* name;
    int length;
    int letter;  // index into name_alphabet, -1 for none
    int repeat;  // 0 released, 1 first move made, 2 repeating
    uint16_t last_move;
    uint16_t last_sample;
    uint8_t buttons;
    bool redraw;
    int blink;  // -1 until the first draw
    bool done;
};

// One key of the name screen.
void name_key(NameEntry* e, uint16_t word)
{
    const uint8_t scan = static_cast<uint8_t>(word >> 8);
    const uint8_t c = static_cast<uint8_t>(word);
    if (scan == KEY_SCAN_ESC) {
        e->length = 0;
        e->done = true;
    } else if (c == KEY_CHAR_ENTER) {
        e->done = true;
    } else if (c == KEY_CHAR_BACKSPACE) {
        if (e->length > 0)
            e->length--;
    } else if (c >= 32 && c <= 126 && e->length < BOOK_NAME_MAX) {
        e->name[e->length++] = static_cast<char>(c);
        e->letter = -1;
    }
    e->name[e->length] = '\0';
    e->redraw = true;
}

// One stick sample of the name screen, at retrace count now.
void name_stick(NameEntry* e, uint16_t now)
{
    int16_t x = 0;
    int16_t y = 0;
    uint8_t buttons = 0;
    if (!stick_read(&x, &y, &buttons))
        return;
    const int direction = x >= STICK_PUSH ? 1 : x <= -STICK_PUSH ? -1 : 0;
    if (direction == 0) {
        e->repeat = 0;
    } else {
        const uint16_t since = static_cast<uint16_t>(now - e->last_move);
        if (e->repeat == 0 || (e->repeat == 1 && since >= REPEAT_FIRST_TICKS) ||
            (e->repeat == 2 && since >= REPEAT_NEXT_TICKS)) {
            if (e->letter < 0)
                e->letter = direction > 0 ? LETTER_A : LETTER_APOSTROPHE;
            else
                e->letter = (e->letter + direction + NAME_ALPHABET_SIZE) % NAME_ALPHABET_SIZE;
            e->repeat = e->repeat == 0 ? 1 : 2;
            e->last_move = now;
            e->redraw = true;
        }
    }
    const uint8_t pressed = static_cast<uint8_t>(buttons & ~e->buttons);
    if (pressed & STICK_BUTTON1) {
        if (e->letter < 0) {
            e->letter = LETTER_A;
        } else if (e->length < BOOK_NAME_MAX) {
            e->name[e->length++] = name_alphabet[e->letter];
            e->name[e->length] = '\0';
        }
        e->redraw = true;
    }
    if (pressed & STICK_BUTTON2)
        e->done = true;
    e->buttons = buttons;
}

// Say on the name screen what the save met (why it failed, or that a damaged file was
// kept as NETHOP.HI.bak or .bkN), for a while or until a key.
void save_note(char lines[2][REPORT_LINE_MAX + 1])
{
    present_wait();
    const FrameBuffer back = back_buffer_handle();
    for (int i = 0; i < 2; ++i) {
        const int col = (40 - static_cast<int>(std::strlen(lines[i]))) / 2;
        text_at_cell(back, col, 19 + i, lines[i], &palette_pcjr);
    }
    dirty_add_size(0, 19 * 8, 320, 16);
    present();
    (void)cues_wait_or_key(SAVE_FAILED_NOTE_MS);
}

// What the game made, as the host hears it: the game's table and its line.
PcScore score_word(const GameState* state)
{
    PcScore said;
    said.start_wave = static_cast<uint8_t>(state->start_wave);
    said.lives = static_cast<uint8_t>(state->lives);
    said.line.score = state->score;
    said.line.wave = static_cast<uint16_t>(state->wave);
    return said;
}

// The entry is in its table (and the file, when saved): said while the folder is locked,
// with the whole book as it now stands; an entry that waits for another run's save is said
// at once and again when it is saved.
void score_entered(void* context, int start_wave, int lives, const HighScoreTable* table,
                   int place, int state)
{
    const Game* game = static_cast<const Game*>(context);
    static PcScore said;
    said = PcScore{};
    said.start_wave = static_cast<uint8_t>(start_wave);
    said.lives = static_cast<uint8_t>(lives);
    said.entered = 1;
    said.place = static_cast<uint8_t>(place + 1);
    said.saved = static_cast<uint8_t>(state == BOOK_SAVED);
    said.waiting = static_cast<uint8_t>(state == BOOK_WAITING);
    said.line.score = table->entries[place].score;
    said.line.wave = table->entries[place].wave;
    std::memcpy(said.line.name, table->entries[place].name, sizeof said.line.name);
    for (int t = 0; t < BOOK_TABLES; ++t) {
        const HighScoreTable* each = &game->book.tables[t];
        said.counts[t] = each->count;
        for (int i = 0; i < each->count && i < TABLE_ENTRIES; ++i) {
            said.tables[t][i].score = each->entries[i].score;
            said.tables[t][i].wave = each->entries[i].wave;
            std::memcpy(said.tables[t][i].name, each->entries[i].name,
                        sizeof said.tables[t][i].name);
        }
    }
    pc_score_say(said);
}

static_assert(sizeof(PcScoreLine::name) == BOOK_NAME_MAX + 1 &&
                  sizeof(PcScore::tables) / sizeof(PcScore::tables[0]) == BOOK_TABLES &&
                  sizeof(PcScore::tables[0]) / sizeof(PcScoreLine) == TABLE_ENTRIES,
              "the host hears the book's lines whole");

}  // namespace

void game_end(Game* game)
{
    const GameState* state = &game->state;
    EntryState* entry = &game->entry;
    pc_score_say(score_word(state));
    HighScoreTable* table = book_table(&game->book, state->start_wave, state->lives);
    const int place = table ? table_rank(table, state->score) : -1;
    game->attract.table = 0;
    if (place != -1) {
        char name[BOOK_NAME_MAX + 1];
        name_entry(game, place, name);
        // Into the file as it is now: another run may have saved entries since ours began.
        int entered = -1;
        entry->save_failed =
            book_enter(&game->book, BOOK_FILE, state->start_wave, state->lives, state->score,
                       static_cast<uint16_t>(state->wave), name, &entered, score_entered, game)
                ? 0
                : 1;
        entry->last_entry_rank = static_cast<int16_t>(entered);
        entry->last_entry_table =
            static_cast<int16_t>(book_table_number(state->start_wave, state->lives));
        char lines[2][REPORT_LINE_MAX + 1];
        if (store_report_lines(book_report(), BOOK_FILE, lines))
            save_note(lines);
        game->attract.table = static_cast<uint16_t>(entry->last_entry_table);
    }
    game->attract.attract_timer = retrace_count();
    view_full_redraw(game, 1);
    stick_begin(game);
    step_clock_reset(game);
}

void name_entry(const Game* game, int place, char* name)
{
    while (key_ready())
        (void)key_read();
    name_screen_draw(game, place);
    PcScreen said;
    said.screen = PC_SCREEN_NAME;
    pc_screen_say(said);
    NameEntry e{};
    e.name = name;
    e.name[0] = '\0';
    e.letter = -1;
    e.redraw = true;
    e.blink = -1;
    const bool stick = game->stick_in_use != 0;
    if (stick) {
        uint16_t x = 0;
        uint16_t y = 0;
        (void)stick_read_raw(&x, &y, &e.buttons);
    }
    e.last_sample = retrace_count();
    bool sampled = false;
    while (!e.done) {
        const uint16_t now = retrace_count();
        bool busy = false;
        if (key_ready()) {
            name_key(&e, key_read());
            busy = true;
        }
        if (stick && !e.done && (!sampled || now != e.last_sample)) {
            sampled = true;
            e.last_sample = now;
            name_stick(&e, now);
        }
        const int blink = (now >> 4) & 1;
        if (!e.done && (e.redraw || blink != e.blink)) {
            e.blink = blink;
            name_line_draw(e.name, e.letter, blink);
            e.redraw = false;
        }
        if (!e.done && !busy)
            cpu_halt();
    }
    e.name[e.length] = '\0';
}

void name_line_draw(const char* name, int letter, int blink)
{
    char line[NAME_LINE_WIDTH + 1];
    std::snprintf(line, sizeof line, "%-*s", NAME_LINE_WIDTH, name);
    const size_t length = std::strlen(name);
    if (length < BOOK_NAME_MAX) {
        if (letter >= 0)
            line[length] = blink ? name_alphabet[letter] : '_';
        else
            line[length] = blink ? '_' : ' ';
    }
    present_wait();
    text_at_cell(back_buffer_handle(), NAME_LINE_COL, NAME_LINE_ROW, line, &palette_pcjr);
    dirty_add_size(NAME_LINE_COL * 8, NAME_LINE_ROW * 8, NAME_LINE_WIDTH * 8, 8);
    present();
}
