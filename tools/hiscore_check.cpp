// HISCORE: the high-score book's ranking, numbering, file round trip and damaged files.
#include "tools/hiscore_check.h"

#include <cstdio>
#include <cstring>

#include "platform/pc.h"
#include "store/book.h"

namespace {

// The scratch file, a new name in the current folder that can be no one else's file;
// removed on every way out of the check.
char SCRATCH[DOS_TEMP_NAME_ROOM];

// The first case that failed, or nullptr.
const char* ranking_case()
{
    // The steps share one table and build on each other, so their order and scores cannot be
    // changed singly.
    HighScoreTable table{};
    if (table_rank(&table, 0) != -1)
        return "a score of 0 entered an empty table";
    if (table_rank(&table, 1) != 0)
        return "a score of 1 did not take place 0 of an empty table";
    // Fills the table from 100 down to 10, leaving 10 at place 9.
    for (uint16_t s = 100; s >= 10; s -= 10)
        table_insert(&table, s, 1, "X");
    if (table.count != 10)
        return "ten inserts did not fill the table";
    // A full table asks for a score above its lowest: 10 is refused here and 11 is accepted next.
    if (table_rank(&table, 10) != -1)
        return "a score tying the lowest entry of a full table entered";
    if (table_rank(&table, 11) != 9)
        return "a score above the lowest did not take place 9";
    // 100 down to 50 hold places 0 to 5, so the second 50 goes to place 6 and pushes out the 10.
    if (table_insert(&table, 50, 2, "Tie") != 6)
        return "a tie did not go below the older equal score";
    if (std::strcmp(table.entries[5].name, "X") != 0 || table.entries[5].score != 50)
        return "the older equal score did not stay above the tie";
    if (table.entries[9].score != 20)
        return "the lowest entry did not fall off a full table";
    // This insert moves the others down once more and also proves that the name is trimmed at its
    // ends but keeps its inner spaces.
    if (table_insert(&table, 120, 3, "  Best of all  ") != 0 ||
        std::strcmp(table.entries[0].name, "Best of all") != 0)
        return "a name was not cleaned of its outer spaces";
    return nullptr;
}

// Table numbers 1 to 15: starting wave 1 with 5 down to 1 lives, then wave 2, then 3.
const char* numbering_case()
{
    HighScoreBook book{};
    for (int t = 1; t <= BOOK_TABLES; ++t) {
        // Table 7, for example, gives wave 1 + 6 / 5 = 2 and lives 5 - 6 % 5 = 4.
        const int wave = 1 + (t - 1) / 5;
        const int lives = 5 - (t - 1) % 5;
        if (book_table(&book, wave, lives) != &book.tables[t - 1])
            return "a table number does not name its starting wave and lives";
    }
    // One step below and one above the valid range, for the wave and for the lives.
    if (book_table(&book, 0, 5) || book_table(&book, 4, 5) || book_table(&book, 1, 0) ||
        book_table(&book, 1, 6))
        return "a starting wave or lives outside the tables gave a table";
    return nullptr;
}

// Save a book to the scratch file and load it back entry for entry.
const char* round_trip_case()
{
    HighScoreBook book{};
    for (int i = 0; i < 10; ++i)
        table_insert(book_table(&book, 1, 5), static_cast<uint16_t>(100 - i), 3, "Ann Lee");
    // An empty name has to survive the file as well.
    table_insert(book_table(&book, 1, 1), 7, 1, "");
    // Two equal scores in one table, told apart by wave and name: Bo must still stand above Cy
    // after loading.
    table_insert(book_table(&book, 3, 2), 44, 5, "Bo");
    table_insert(book_table(&book, 3, 2), 44, 4, "Cy");
    // 65535 is the largest score a uint16_t can carry.
    table_insert(book_table(&book, 2, 5), 65535, 99, "Max");
    if (book_save(&book, SCRATCH) != 1)
        return "the book could not be saved to a scratch file in the current folder";
    HighScoreBook back{};
    // Ten entries in the full table, then 1, 2 and 1 in the others.
    if (book_load(&back, SCRATCH) != 14)
        return "the saved book did not load back as 14 entries";
    for (int t = 0; t < BOOK_TABLES; ++t) {
        const HighScoreTable& a = book.tables[t];
        const HighScoreTable& b = back.tables[t];
        if (a.count != b.count)
            return "a table loaded back with another number of entries";
        for (int i = 0; i < a.count; ++i)
            if (a.entries[i].score != b.entries[i].score ||
                a.entries[i].wave != b.entries[i].wave ||
                std::strcmp(a.entries[i].name, b.entries[i].name) != 0)
                return "an entry loaded back different or in another place";
    }
    return nullptr;
}

// A damaged file: bad lines and bad headers are skipped one by one.
const char* damaged_case()
{
    FILE* f = dos_file_create(SCRATCH);
    if (!f)
        return "the scratch file could not be written";
    // The four good entries are 50, 20, 8 and 25. The 50 comes before a header and goes to wave 1
    // with 5 lives; [lives 2] without a wave means wave 1. The 99 and 98 follow headers outside
    // the tables, and the rest fail by form, by a score of 0 or above 16 bits, or by a control
    // character in the name.
    std::fputs("50 2 Before any header\n[lives 2]\n20 1 Two\n[lives 9]\n99 9 Nowhere\n"
               "[wave 4 lives 3]\n98 9 Nowhere either\n[wave 2 lives 1]\n8 2 One\n"
               "garbage\n0 1 Zero\n70000 1 Big\n5 1 Bell\a\n[wave 1 lives 2]\n25 1 Two again\n",
               f);
    // Text may sit in the stream's buffer until the close, so a failed write is looked for here.
    if (dos_file_close(f, 1) != 1)
        return "the scratch file could not be written";
    HighScoreBook book{};
    if (book_load(&book, SCRATCH) != 4)
        return "a damaged file did not load exactly its 4 good entries";
    const HighScoreTable* two = book_table(&book, 1, 2);
    // The 25 stands later in the file than the 20 but must load above it.
    if (two->count != 2 || two->entries[0].score != 25 || two->entries[1].score != 20)
        return "entries under a repeated header did not merge in score order";
    // The table of wave 3 with 3 lives has to stay empty, which shows that the wave 4 header was
    // not pulled down to wave 3.
    if (book_table(&book, 1, 5)->entries[0].score != 50 || book_table(&book, 2, 1)->count != 1 ||
        book_table(&book, 3, 3)->count != 0)
        return "an entry landed in the wrong table";
    return nullptr;
}

}  // namespace

int hiscore_check()
{
    struct Case {
        const char* name;
        const char* (*run)();
    };
    // Each case returns its own failure text, or null when it passes.
    constexpr Case cases[] = {
        {"ranking", ranking_case},
        {"table numbers", numbering_case},
        {"round trip", round_trip_case},
        {"damaged file", damaged_case},
    };
    const char* failed = nullptr;
    const char* which = nullptr;
    // The name must exist before the loop, since the last two cases write, and the third also
    // reads back, the file it names.
    if (!dos_temp_create(SCRATCH)) {
        dos_printf("FATAL: HISCORE: no scratch file could be made in the current folder\n");
        return 1;
    }
    for (const Case& c : cases) {
        failed = c.run();
        if (failed) {
            which = c.name;
            break;
        }
    }
    // Removed before the result is looked at, so a failed case leaves no file behind either.
    std::remove(SCRATCH);
    if (failed) {
        dos_printf("FATAL: HISCORE %s: %s\n", which, failed);
        return 1;
    }
    dos_printf("HISCORE PASS: ranking and ties, tables 1 to 15, a save and load round trip, "
               "a damaged file\n");
    return 0;
}
