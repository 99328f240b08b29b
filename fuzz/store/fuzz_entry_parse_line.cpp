// entry_parse_line on any text: no crash, and an accepted line holds a storable entry
// that reads back the same when written as the file writes it.
#include <cstdio>
#include <cstring>
#include <string>

#include "store/book.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    HighScoreEntry entry;
    std::memset(&entry, 0x5A, sizeof entry);
    if (!entry_parse_line(line.c_str(), &entry))
        return 0;
    size_t length = strnlen(entry.name, sizeof entry.name);
    if (entry.score == 0 || entry.wave == 0 || entry.wave > 999 || length > BOOK_NAME_MAX)
        __builtin_trap();
    char cleaned[BOOK_NAME_MAX + 1];
    name_clean(cleaned, entry.name);
    if (std::strcmp(cleaned, entry.name) != 0)
        __builtin_trap();

    char written[64];
    std::snprintf(written, sizeof written, "%u %u %s", entry.score, entry.wave, entry.name);
    HighScoreEntry again;
    if (entry_parse_line(written, &again) != 1 || again.score != entry.score ||
        again.wave != entry.wave || std::strcmp(again.name, entry.name) != 0)
        __builtin_trap();
    return 0;
}
