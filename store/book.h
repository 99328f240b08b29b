// The high-score book NETHOP.HI: ten best scores for each starting wave and lives.
#pragma once

#include <cstdint>

#include "store/report.h"
#include "store/settings.h"

// The file's name in DOS's current folder.
constexpr const char* BOOK_FILE = "NETHOP.HI";
constexpr int TABLE_ENTRIES = 10;
constexpr int BOOK_NAME_MAX = 20;
// One table for each starting wave and lives setting.
constexpr int BOOK_TABLES = (START_WAVE_MAX - START_WAVE_MIN + 1) * (LIVES_MAX - LIVES_MIN + 1);

// The table number (1 to 15, file order) of a starting wave and lives setting in range:
// wave 1 with 5 lives is 1, wave 1 with 1 life 5, wave 3 with 1 life 15.
constexpr int book_table_number(int start_wave, int lives)
{
    return (LIVES_MAX - LIVES_MIN + 1) * (start_wave - START_WAVE_MIN) + (LIVES_MAX - lives) + 1;
}
// The starting wave of table number t (1 to 15).
constexpr int book_table_wave(int t)
{
    return START_WAVE_MIN + (t - 1) / (LIVES_MAX - LIVES_MIN + 1);
}
// The lives setting of table number t (1 to 15).
constexpr int book_table_lives(int t)
{
    return LIVES_MAX - (t - 1) % (LIVES_MAX - LIVES_MIN + 1);
}

struct HighScoreEntry {
    uint16_t score;                // 1 to 65535
    uint16_t wave;                 // wave reached
    char name[BOOK_NAME_MAX + 1];  // printable, no leading or trailing spaces, may be empty
};

// Best first; among equal scores the older entry stands higher.
struct HighScoreTable {
    uint8_t count;
    HighScoreEntry entries[TABLE_ENTRIES];
};

// Tables in file order: starting wave 1 with 5, 4, 3, 2, 1 lives, then wave 2, then 3.
struct HighScoreBook {
    HighScoreTable tables[BOOK_TABLES];
};

// The table of a starting wave (1 to 3) and lives setting (1 to 5); nullptr outside.
HighScoreTable* book_table(HighScoreBook* book, int start_wave, int lives);
const HighScoreTable* book_table(const HighScoreBook* book, int start_wave, int lives);
// Empty a table, every entry zeroed.
void table_clear(HighScoreTable* table);
// The place (0 to 9) a score would take, or -1 when it does not enter (0 never does).
int table_rank(const HighScoreTable* table, uint16_t score);
// Store an entry at its rank with the name cleaned; returns the place, or -1 and
// changes nothing.
int table_insert(HighScoreTable* table, uint16_t score, uint16_t wave, const char* name);
// The name as stored: leading spaces skipped, control and non-ASCII characters dropped,
// at most 20 kept, trailing spaces removed. out needs BOOK_NAME_MAX + 1 bytes.
void name_clean(char* out, const char* text);
// Read one entry line ("score wave name"); 1 and *entry filled when it is valid, else 0.
int entry_parse_line(const char* line, HighScoreEntry* entry);
// Empty the book and read the named file into it. Returns the number of entries read
// (0 for a missing file, or one that cannot be read: book_report says which). A leading
// byte-order mark is skipped; CR, LF and CRLF end lines. Prints nothing.
int book_load(HighScoreBook* book, const char* name);
// Add one entry to the named file as it is now: under the folder's lock the file is read
// again into book, the entry is inserted into its table (start_wave, lives) and the file
// replaced. *place is the entry's place, or -1 when it no longer enters. A file that is
// there but cannot be read is left alone (book keeps the entry for this run); one with
// lines the reader could not use is first kept (NAME.bak, NAME.bk1, ...). Returns 1 when
// the file holds the entry (or the entry does not enter), 0 when not; book_report says
// why. Prints nothing.
// When the entry entered, entered(context, start_wave, lives, table, place, state) is
// called before the lock is let go, so that what follows the file stays in step with it.
// While another run holds the lock (for longer than a save takes) nothing is written: the
// entry goes into book's table, waits in memory (book_report's `waiting`), is told to
// `entered` as BOOK_WAITING at once and again when book_pending_save saves it.
enum : int { BOOK_NOT_SAVED = 0, BOOK_SAVED = 1, BOOK_WAITING = 2 };
using BookEntered = void (*)(void* context, int start_wave, int lives,
                             const HighScoreTable* table, int place, int state);
int book_enter(HighScoreBook* book, const char* name, int start_wave, int lives, uint16_t score,
               uint16_t wave, const char* player, int* place, BookEntered entered = nullptr,
               void* context = nullptr);
// How many entries wait for the folder's lock.
int book_pending_count();
// Save the waiting entries, merged into the file as it is now, when the lock is free (1;
// also when none wait); 0 while it is still held. With `last` (the program ends) entries
// that still cannot be saved are written beside the file as a book of their own
// (NETHOP01.HI, NETHOP02.HI ... the first name not taken), said on standard error, and
// forgotten.
int book_pending_save(int last);
// No entry waiting, as at program start.
void book_pending_reset();
// What the last book_load and book_enter met.
const StoreReport* book_report();
// Nothing met yet, as at program start.
void book_report_reset();
// Replace the named file with the book. Returns 1 when the new file is complete, 0 when
// it could not be written; the old file is then left as it was. Prints nothing.
int book_save(const HighScoreBook* book, const char* name);
