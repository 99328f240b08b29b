// Internal to store/: reading text lines and numbers defensively, and replacing a file
// whole. Not for other modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "store/report.h"

// A file being read: DOS's bounded copy of it, with a UTF-8 byte-order mark skipped.
struct TextFile {
    std::FILE* file;  // nullptr when it did not open
    int error;        // 0 when open; ENOENT when there is no such file; else why it was not read
    int cut;          // 1 when the file went on past what DOS reads of it
};

// Open name for reading; 1 when open, else 0 with text->error.
int text_open(TextFile* text, const char* name);
// Close a file text_open opened.
void text_close(TextFile* text);

// Read one line into line (room bytes with the terminator), without its line end (LF, CR,
// CRLF, or the end of the file). Returns the line's whole length, which may exceed
// room - 1: then only the first room - 1 characters are kept and the rest is read and
// dropped. Returns -1 at the end of the file.
long textfile_line_read(std::FILE* file, char* line, size_t room);

// Match text against a pattern in the manner of sscanf: a blank in the pattern matches
// any run of blanks (none included), %u an unsigned decimal number, %d a signed one
// (both after optional blanks), other characters themselves. Numbers never overflow:
// they are held at INT64_MAX or INT64_MIN. Returns how many numbers were read before
// the first mismatch.
int textfile_scan(const char* text, const char* pattern, int64_t* values);

// The file being written in place of another.
struct SaveFile {
    std::FILE* file;
    int failed;  // a write went wrong
};

// Start the file that will replace name (DOS's whole-file writer: the old file stays until
// textfile_save_finish). Returns 0, or -1 when it cannot be created.
int textfile_save_begin(SaveFile* save, const char* name);
// printf into the temporary file, noting a failure.
void save_printf(SaveFile* save, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Put the new file in place of the old one. Returns 1 on success; otherwise nothing is left
// behind, name stays as it was and the result is 0.
int textfile_save_finish(SaveFile* save);

// Keep the file name whole, before a save replaces it, as the first copy name that is
// free (NAME.bak, then NAME.bk1 to NAME.bk9), or over the oldest copy when all ten are
// taken, so that no damaged file is lost to the next one. Returns the copy's number (1
// for NAME.bak, as StoreReport's kept_copy counts), or 0 with errno.
int textfile_keep_copy(const char* name);
