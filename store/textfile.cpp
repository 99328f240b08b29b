// Text lines, numbers and whole-file replacement for the settings and high-score files.
#include "store/textfile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/pc.h"

namespace {

// Blanks as sscanf skips them.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text after any blanks.
const char* skip_blanks(const char* text)
{
    while (is_blank(*text))
        ++text;
    return text;
}

// Read a decimal number with an optional sign (only '+' when unsigned); the value is
// held at the int64 limits. Returns the text after it, or nullptr when no digit follows.
const char* read_number(const char* text, bool is_signed, int64_t* value)
{
    bool negative = false;
    if (*text == '+' || (is_signed && *text == '-')) {
        negative = *text == '-';
        ++text;
    }
    if (*text < '0' || *text > '9')
        return nullptr;
    uint64_t magnitude = 0;
    constexpr uint64_t LIMIT = static_cast<uint64_t>(INT64_MAX);
    for (; *text >= '0' && *text <= '9'; ++text) {
        uint64_t digit = static_cast<uint64_t>(*text - '0');
        magnitude = magnitude > (LIMIT - digit) / 10 ? LIMIT : magnitude * 10 + digit;
    }
    *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return text;
}

// The name of copy n (1 to STORE_COPIES) of file: NAME.bak, then NAME.bk1 to NAME.bk9.
void copy_name(const char* file, int n, char* out, size_t room)
{
    if (n <= 1)
        std::snprintf(out, room, "%s.bak", file);
    else
        std::snprintf(out, room, "%s.bk%d", file, n - 1);
}

}  // namespace

// An editor's byte-order mark would hide the first line's first word.
int text_open(TextFile* text, const char* name)
{
    text->cut = 0;
    text->file = dos_file_open(name, &text->cut);
    text->error = text->file ? 0 : errno != 0 ? errno : EIO;
    if (!text->file)
        return 0;
    const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
    unsigned char head[3] = {};
    const size_t got = std::fread(head, 1, sizeof head, text->file);
    if (got != sizeof head || std::memcmp(head, bom, sizeof bom) != 0)
        std::rewind(text->file);
    return 1;
}

void text_close(TextFile* text)
{
    if (text->file)
        std::fclose(text->file);
    text->file = nullptr;
}

// Centred on the 40-column screen by the caller; each line is cut at REPORT_LINE_MAX.
int store_report_lines(const StoreReport* report, const char* file,
                       char lines[2][REPORT_LINE_MAX + 1])
{
    constexpr size_t ROOM = REPORT_LINE_MAX + 1;
    lines[0][0] = lines[1][0] = '\0';
    if (!report->saved && report->waiting) {
        std::snprintf(lines[0], ROOM, "Another Nethop is saving %s:", file);
        std::snprintf(lines[1], ROOM, "yours is saved as soon as it is done");
        return 2;
    }
    if (!report->saved && report->read_error) {
        std::snprintf(lines[0], ROOM, "%s cannot be read:", file);
        std::snprintf(lines[1], ROOM, "%s; it is left as it was",
                      report->read_error == EINVAL ? "not a regular file"
                                                   : std::strerror(report->read_error));
        return 2;
    }
    if (!report->saved && report->write_error) {
        std::snprintf(lines[0], ROOM, "%s could not be saved:", file);
        std::snprintf(lines[1], ROOM, "%s", std::strerror(report->write_error));
        return 2;
    }
    if (report->saved && report->kept_copy) {
        static constexpr char KEPT[] = "file is kept as ";
        char copy[ROOM - (sizeof KEPT - 1)];
        copy_name(file, report->kept_copy, copy, sizeof copy);
        std::snprintf(lines[0], ROOM, "%s had damaged lines: the old", file);
        std::snprintf(lines[1], ROOM, "%s%s", KEPT, copy);
        return 2;
    }
    return 0;
}

// The copies are written in turn, so their times rise from the oldest round the ring of
// names to the newest; copies of one instant (a clock too coarse to tell them apart) are
// told apart by that order: of the oldest ones, the first after a newer name goes first.
int textfile_keep_copy(const char* name)
{
    char copy[STORE_COPIES][REPORT_LINE_MAX + 1];
    int64_t time[STORE_COPIES];
    int chosen = -1;
    for (int i = 0; i < STORE_COPIES; ++i) {
        copy_name(name, i + 1, copy[i], sizeof copy[i]);
        if (!dos_file_time(copy[i], &time[i])) {
            chosen = i;  // free (or unreadable as a file: replaced like a free name)
            break;
        }
    }
    if (chosen < 0) {
        int64_t oldest = time[0];
        for (int64_t t : time)
            oldest = t < oldest ? t : oldest;
        for (int i = 0; i < STORE_COPIES && chosen < 0; ++i) {
            const int before = (i + STORE_COPIES - 1) % STORE_COPIES;
            if (time[i] == oldest && time[before] > oldest)
                chosen = i;
        }
        if (chosen < 0)
            chosen = 0;  // all of one instant
    }
    return dos_file_keep(name, copy[chosen]) ? chosen + 1 : 0;
}

// Character by character, so that no line length can overflow the buffer and a NUL
// in the file is kept as a character rather than cutting the line.
long textfile_line_read(std::FILE* file, char* line, size_t room)
{
    long length = 0;
    int c = std::getc(file);
    if (c == EOF)
        return -1;
    for (; c != EOF && c != '\n'; c = std::getc(file)) {
        if (c == '\r') {
            // CR alone ends a line too (files from old Macs and some editors).
            int next = std::getc(file);
            if (next != '\n' && next != EOF)
                std::ungetc(next, file);
            break;
        }
        if (static_cast<size_t>(length) + 1 < room)
            line[length] = static_cast<char>(c);
        ++length;
    }
    size_t kept = static_cast<size_t>(length) + 1 < room ? static_cast<size_t>(length) : room - 1;
    line[kept] = '\0';
    return length;
}

// A small sscanf without its undefined overflow.
int textfile_scan(const char* text, const char* pattern, int64_t* values)
{
    int count = 0;
    while (*pattern) {
        if (*pattern == ' ') {
            text = skip_blanks(text);
            ++pattern;
        } else if (pattern[0] == '%' && (pattern[1] == 'u' || pattern[1] == 'd')) {
            text = read_number(skip_blanks(text), pattern[1] == 'd', &values[count]);
            if (!text)
                return count;
            ++count;
            pattern += 2;
        } else {
            if (*text != *pattern)
                return count;
            ++text;
            ++pattern;
        }
    }
    return count;
}

// The old file is replaced only once the new one is complete on the disk.
int textfile_save_begin(SaveFile* save, const char* name)
{
    save->failed = 0;
    save->file = dos_file_create(name);
    return save->file ? 0 : -1;
}

// Any failed write spoils the whole save.
void save_printf(SaveFile* save, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    if (std::vfprintf(save->file, format, args) < 0)
        save->failed = 1;
    va_end(args);
}

int textfile_save_finish(SaveFile* save)
{
    const int done = dos_file_close(save->file, !save->failed);
    save->file = nullptr;
    return done;
}
