// book_load on any bytes: no crash, every table sorted and clean, and a saved book
// loads back equal.
#include <cstring>
#include <string>

#include "fuzz_file.h"
#include "store/book.h"

namespace {

// A trap turns a broken rule into a crash the fuzzer reports. The input goes to disk, book_load
// reads it and check_table judges each table by itself. The book is then saved, loaded into a
// second book and compared entry by entry.
void check_table(const HighScoreTable& table)
{
    // Checked before the loop, which indexes entries by this count.
    if (table.count > TABLE_ENTRIES)
        __builtin_trap();
    for (int i = 0; i < table.count; ++i) {
        const HighScoreEntry& e = table.entries[i];
        size_t length = strnlen(e.name, sizeof e.name);
        if (e.score == 0 || e.wave == 0 || e.wave > 999 || length > BOOK_NAME_MAX)
            __builtin_trap();
        // Equal neighbours pass and only a rise traps: 300 after 300 is fine, 500 after 300 is
        // not.
        if (i > 0 && table.entries[i - 1].score < e.score)
            __builtin_trap();
        for (size_t c = 0; c < length; ++c) {
            if (e.name[c] < 32 || e.name[c] > 126)
                __builtin_trap();
        }
        // The length test comes first, as an empty name has no last character to index.
        if (length > 0 && (e.name[0] == ' ' || e.name[length - 1] == ' '))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string input = fuzz_store::fuzz_file(0, ".hi");
    static const std::string saved = fuzz_store::fuzz_file(1, "-saved.hi");
    // Static, so each run starts with the last input's entries still in both books.
    static HighScoreBook book, again;
    fuzz_store::write_input(input, data, size);

    int total = book_load(&book, input.c_str());
    int counted = 0;
    for (const HighScoreTable& table : book.tables) {
        check_table(table);
        counted += table.count;
    }
    if (total != counted)
        __builtin_trap();

    // The save must run first, since the load reads the file it writes.
    if (book_save(&book, saved.c_str()) != 1 || book_load(&again, saved.c_str()) != total)
        __builtin_trap();
    for (int t = 0; t < BOOK_TABLES; ++t) {
        const HighScoreTable& a = book.tables[t];
        const HighScoreTable& b = again.tables[t];
        if (a.count != b.count)
            __builtin_trap();
        for (int i = 0; i < a.count; ++i) {
            if (a.entries[i].score != b.entries[i].score ||
                a.entries[i].wave != b.entries[i].wave ||
                std::strcmp(a.entries[i].name, b.entries[i].name) != 0)
                __builtin_trap();
        }
    }
    return 0;
}
