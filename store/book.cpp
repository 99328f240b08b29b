// High-score tables and NETHOP.HI.
#include "store/book.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pc.h"
#include "store/textfile.h"

namespace {

// What the last read and save of the book's file met.
StoreReport report{};

// Longest line the reader accepts, its line end not counted.
constexpr long LINE_MAX_LENGTH = 78;

// Table index of a starting wave and lives setting, in file order; -1 outside.
int table_index(int start_wave, int lives)
{
    if (!start_wave_valid(start_wave) || !lives_valid(lives))
        return -1;
    return book_table_number(start_wave, lives) - 1;
}

// name_clean over at most length characters of text (or up to its terminator).
void name_clean_bounded(char* out, const char* text, size_t length)
{
    size_t i = 0;
    while (i < length && text[i] == ' ')
        ++i;
    int kept = 0;
    for (; i < length && text[i] != '\0' && kept < BOOK_NAME_MAX; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 32 && c < 127)
            out[kept++] = static_cast<char>(c);
    }
    while (kept > 0 && out[kept - 1] == ' ')
        --kept;
    out[kept] = '\0';
}

// 1 to max_digits decimal digits into *value; the text after them, or nullptr.
const char* read_digits(const char* text, int max_digits, unsigned* value)
{
    unsigned v = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (++digits > max_digits)
            return nullptr;
        v = v * 10 + static_cast<unsigned>(*text - '0');
    }
    if (digits == 0)
        return nullptr;
    *value = v;
    return text;
}

// The end of an entry line: the text's end or a line-end character.
bool is_line_end(char c)
{
    return c == '\0' || c == '\r' || c == '\n';
}

// Which table a header line names; nullptr for one out of range.
HighScoreTable* header_table(HighScoreBook* book, const char* line)
{
    int64_t v[2];
    int64_t start_wave = 1;
    int64_t lives = 0;
    if (textfile_scan(line, "[wave %d lives %d]", v) == 2) {
        start_wave = v[0];
        lives = v[1];
    } else if (textfile_scan(line, "[lives %d]", v) == 1) {
        lives = v[0];
    }
    if (!start_wave_valid(start_wave) || !lives_valid(lives))
        return nullptr;
    return book_table(book, static_cast<int>(start_wave), static_cast<int>(lives));
}

}  // namespace

// Tables are kept in the order the file and the screens number them.
HighScoreTable* book_table(HighScoreBook* book, int start_wave, int lives)
{
    int index = table_index(start_wave, lives);
    return index < 0 ? nullptr : &book->tables[index];
}

// The same for a book that is only read.
const HighScoreTable* book_table(const HighScoreBook* book, int start_wave, int lives)
{
    int index = table_index(start_wave, lives);
    return index < 0 ? nullptr : &book->tables[index];
}

// An empty table holds no stale names either.
void table_clear(HighScoreTable* table)
{
    std::memset(table, 0, sizeof *table);
}

// A tie goes below the entries it equals, so a tie with the last of a full table stays out.
int table_rank(const HighScoreTable* table, uint16_t score)
{
    if (score == 0)
        return -1;
    int count = table->count < TABLE_ENTRIES ? table->count : TABLE_ENTRIES;
    for (int i = 0; i < count; ++i) {
        if (table->entries[i].score < score)
            return i;
    }
    return count < TABLE_ENTRIES ? count : -1;
}

// The entries below the place move down one; the tenth drops off a full table.
int table_insert(HighScoreTable* table, uint16_t score, uint16_t wave, const char* name)
{
    int place = table_rank(table, score);
    if (place < 0)
        return -1;
    if (table->count > TABLE_ENTRIES)
        table->count = TABLE_ENTRIES;
    if (table->count < TABLE_ENTRIES)
        ++table->count;
    for (int i = table->count - 1; i > place; --i)
        table->entries[i] = table->entries[i - 1];
    HighScoreEntry* entry = &table->entries[place];
    entry->score = score;
    entry->wave = wave;
    name_clean(entry->name, name ? name : "");
    return place;
}

// What a name looks like on the screens and in the file, however it was typed or read.
void name_clean(char* out, const char* text)
{
    name_clean_bounded(out, text, SIZE_MAX);
}

// Strict: anything unexpected makes the line invalid, so damaged lines are skipped.
int entry_parse_line(const char* line, HighScoreEntry* entry)
{
    const char* p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    unsigned score, wave;
    p = read_digits(p, 5, &score);
    if (!p || score > 65535 || *p != ' ')
        return 0;
    while (*p == ' ')
        ++p;
    p = read_digits(p, 5, &wave);
    if (!p || wave == 0 || wave > 999)
        return 0;
    if (*p != ' ' && !is_line_end(*p))
        return 0;
    const char* name = *p == ' ' ? p + 1 : p;
    size_t length = 0;
    for (; !is_line_end(name[length]); ++length) {
        unsigned char c = static_cast<unsigned char>(name[length]);
        if (length >= BOOK_NAME_MAX || c < 32 || c >= 127)
            return 0;
    }
    if (score == 0)
        return 0;
    entry->score = static_cast<uint16_t>(score);
    entry->wave = static_cast<uint16_t>(wave);
    name_clean_bounded(entry->name, name, length);
    return 1;
}

// Entries before any header belong to wave 1 with 5 lives (the files of the version
// without headers); entries under a bad header are dropped until the next good one.
int book_load(HighScoreBook* book, const char* name)
{
    for (HighScoreTable& table : book->tables)
        table_clear(&table);
    TextFile text;
    const int opened = text_open(&text, name);
    report = StoreReport{};
    report.read_error = text.error == ENOENT ? 0 : text.error;
    report.dropped = text.cut;
    if (!opened)
        return 0;
    HighScoreTable* current = book_table(book, 1, 5);
    char line[LINE_MAX_LENGTH + 2];
    long length;
    while ((length = textfile_line_read(text.file, line, sizeof line)) >= 0) {
        // A NUL hides the rest of the line, which may hold anything.
        if (length > LINE_MAX_LENGTH || std::strlen(line) != static_cast<size_t>(length)) {
            ++report.dropped;
            continue;
        }
        HighScoreEntry entry;
        if (line[0] == '[') {
            current = header_table(book, line);
            if (!current)
                ++report.dropped;
        } else if (current && entry_parse_line(line, &entry)) {
            table_insert(current, entry.score, entry.wave, entry.name);
        } else if (line[std::strspn(line, " \t")] != '\0') {
            ++report.dropped;  // blank lines hold nothing to lose
        }
    }
    text_close(&text);
    int total = 0;
    for (const HighScoreTable& table : book->tables)
        total += table.count;
    return total;
}

// Written to a temporary file and renamed over the old one, so a failed save never
// leaves a damaged or empty NETHOP.HI. Empty tables are left out.
int book_save(const HighScoreBook* book, const char* name)
{
    SaveFile save;
    if (textfile_save_begin(&save, name) != 0)
        return 0;
    for (int start_wave = START_WAVE_MIN; start_wave <= START_WAVE_MAX; ++start_wave) {
        for (int lives = LIVES_MAX; lives >= LIVES_MIN; --lives) {
            const HighScoreTable& table = book->tables[table_index(start_wave, lives)];
            int count = table.count < TABLE_ENTRIES ? table.count : TABLE_ENTRIES;
            if (count == 0)
                continue;
            save_printf(&save, "[wave %d lives %d]\n", start_wave, lives);
            for (int i = 0; i < count; ++i) {
                // Bounded, so a name without its terminator cannot run on.
                char clean[BOOK_NAME_MAX + 1];
                name_clean_bounded(clean, table.entries[i].name, sizeof table.entries[i].name);
                save_printf(&save, "%u %u %s\n", table.entries[i].score, table.entries[i].wave,
                            clean);
            }
        }
    }
    return textfile_save_finish(&save);
}

namespace {

// Entries that went into this run's tables while another run held the folder's lock:
// saved, merged into the file as it is then, as soon as the lock is free.
struct PendingEntry {
    int8_t start_wave, lives;
    uint16_t score, wave;
    char name[BOOK_NAME_MAX + 1];
};
constexpr int PENDING_MAX = BOOK_TABLES * TABLE_ENTRIES;
struct Pending {
    PendingEntry entries[PENDING_MAX];
    int count;
    char file[80];
    HighScoreBook* book;
    BookEntered entered;
    void* context;
    bool exit_registered;
};
Pending pending{};

// The program ends: what still waits is saved, or set aside beside the file.
void pending_last()
{
    book_pending_save(1);
}

// The place of an entry in its table: the lowest of equal ones, as a new entry goes below
// the entries equal to it; -1 when it is not there.
int place_of(const HighScoreTable* table, const PendingEntry& e)
{
    for (int i = table->count - 1; i >= 0; --i) {
        const HighScoreEntry& t = table->entries[i];
        if (t.score == e.score && t.wave == e.wave && std::strcmp(t.name, e.name) == 0)
            return i;
    }
    return -1;
}

// Under the folder's lock: the file read again, the entries inserted into what it holds,
// the file replaced; then each entry that is in its table told to `entered`. 1 when the
// file holds them.
int entries_save(HighScoreBook* book, const char* name, const PendingEntry* entries, int count,
                 BookEntered entered, void* context, bool in_book)
{
    static HighScoreBook on_disk;
    book_load(&on_disk, name);
    if (report.read_error) {
        // The file is there but cannot be read: never replaced. This run's tables keep
        // the entries it made.
        for (int i = 0; i < count && !in_book; ++i) {
            HighScoreTable* table = book_table(book, entries[i].start_wave, entries[i].lives);
            if (table)
                table_insert(table, entries[i].score, entries[i].wave, entries[i].name);
        }
        errno = report.read_error;
        return 0;
    }
    *book = on_disk;
    int inserted = 0;
    for (int i = 0; i < count; ++i) {
        HighScoreTable* table = book_table(book, entries[i].start_wave, entries[i].lives);
        if (table && table_insert(table, entries[i].score, entries[i].wave, entries[i].name) >= 0)
            ++inserted;
    }
    if (inserted == 0)
        return 1;  // none enters what is on disk now: nothing to write
    int saved = 0;
    if (report.dropped && (report.kept_copy = textfile_keep_copy(name)) == 0)
        report.write_error = errno != 0 ? errno : EIO;
    if (!report.write_error) {
        saved = book_save(book, name);
        if (!saved)
            report.write_error = errno != 0 ? errno : EIO;
    }
    for (int i = 0; i < count && entered; ++i) {
        const HighScoreTable* table = book_table(book, entries[i].start_wave, entries[i].lives);
        const int place = table ? place_of(table, entries[i]) : -1;
        if (place >= 0)
            entered(context, entries[i].start_wave, entries[i].lives, table, place,
                    saved ? BOOK_SAVED : BOOK_NOT_SAVED);
    }
    return saved;
}

// The entries still waiting, as a book of their own beside the file (NETHOP01.HI and on,
// the first name not taken), so that none is lost and none is written over another
// run's; the name, or "" when it could not be written.
std::string pending_set_aside()
{
    static HighScoreBook aside;
    for (HighScoreTable& t : aside.tables)
        table_clear(&t);
    for (int i = 0; i < pending.count; ++i) {
        const PendingEntry& e = pending.entries[i];
        if (HighScoreTable* table = book_table(&aside, e.start_wave, e.lives))
            table_insert(table, e.score, e.wave, e.name);
    }
    std::string base = pending.file;
    const size_t dot = base.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : base.substr(dot);
    base = base.substr(0, dot);
    for (int n = 1; n <= 99; ++n) {
        char number[4];
        std::snprintf(number, sizeof number, "%02d", n);
        const std::string candidate = base + number + ext;
        int cut = 0;
        if (std::FILE* there = dos_file_open(candidate.c_str(), &cut)) {
            std::fclose(there);
            continue;
        }
        if (errno != ENOENT)
            continue;
        if (book_save(&aside, candidate.c_str()))
            return candidate;
        return "";
    }
    return "";
}

}  // namespace

// The file is read again under the folder's lock just before it is replaced, so that an
// entry another run saved since this one started stays; a file that is there but cannot
// be read is never replaced, and one with lines the reader could not use is kept first.
// While another run holds the lock the entry waits in memory: it is never written without
// the lock.
int book_enter(HighScoreBook* book, const char* name, int start_wave, int lives, uint16_t score,
               uint16_t wave, const char* player, int* place, BookEntered entered, void* context)
{
    *place = -1;
    report.saved = 0;
    report.write_error = 0;
    report.kept_copy = 0;
    report.waiting = 0;
    PendingEntry entry{static_cast<int8_t>(start_wave), static_cast<int8_t>(lives), score, wave, {}};
    name_clean(entry.name, player);
    const int lock = dos_file_lock(name);
    if (lock < 0 && errno == EWOULDBLOCK) {
        HighScoreTable* table = book_table(book, start_wave, lives);
        *place = table ? table_insert(table, score, wave, entry.name) : -1;
        if (*place < 0)
            return 1;  // it does not enter even this run's tables: nothing to save
        if (!pending.exit_registered) {
            dos_atexit(pending_last);
            pending.exit_registered = true;
        }
        if (pending.count < PENDING_MAX) {
            std::snprintf(pending.file, sizeof pending.file, "%s", name);
            pending.entries[pending.count++] = entry;
            pending.book = book;
            pending.entered = entered;
            pending.context = context;
        }
        report.waiting = 1;
        if (entered)
            entered(context, start_wave, lives, table, *place, BOOK_WAITING);
        return 0;
    }
    const int saved = entries_save(book, name, &entry, 1, entered, context, false);
    if (const HighScoreTable* table = book_table(book, start_wave, lives))
        *place = place_of(table, entry);
    report.saved = saved;
    dos_file_unlock(lock);
    return saved;
}

int book_pending_count()
{
    return pending.count;
}

int book_pending_save(int last)
{
    if (pending.count == 0)
        return 1;
    // While the game goes on, a try must not hold it up; at the end a short wait is fine.
    const int lock = last ? dos_file_lock(pending.file) : dos_file_lock_now(pending.file);
    int saved = 0;
    if (lock < 0 && errno == EWOULDBLOCK) {
        if (!last)
            return 0;
    } else {
        report.saved = 0;
        report.write_error = 0;
        report.kept_copy = 0;
        report.waiting = 0;
        saved = entries_save(pending.book, pending.file, pending.entries, pending.count,
                             pending.entered, pending.context, true);
        report.saved = saved;
        dos_file_unlock(lock);
        if (saved)
            pending.count = 0;
        if (saved || !last)
            return saved;
    }
    {
        // The end, and the entries could not go into the file: beside it instead.
        const std::string aside = pending_set_aside();
        if (!aside.empty())
            dos_eprintf("%s could not be saved to the end: the new high scores are in %s.\n",
                        pending.file, aside.c_str());
        else
            dos_eprintf("%s could not be saved to the end, nor the new high scores beside it "
                        "(%s).\n",
                        pending.file, std::strerror(errno));
        pending.count = 0;
        return 0;
    }
}

void book_pending_reset()
{
    pending = Pending{};
}

const StoreReport* book_report()
{
    return &report;
}

void book_report_reset()
{
    report = StoreReport{};
}
