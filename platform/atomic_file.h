// Every file nethop writes (WAV, PNG, recordings, NETHOP.CFG, NETHOP.HI, the scene dumps)
// appears whole or not at all: it is written to a temporary beside the file it replaces,
// flushed to the disk, then renamed over it, keeping the old file's mode.
#pragma once

#include <cstdio>
#include <string>

// One file being written.
struct AtomicFile {
    std::FILE* file = nullptr;  // where the bytes go
    std::string target;         // the file replaced: the path, or where its symlinks end
    std::string temp;           // the temporary beside it; empty when written directly
    int error = 0;              // errno of the first failure, for the message
};

// Start writing path. A regular file (or nothing) is replaced by a temporary renamed over
// it, with the old file's mode; a symlink is written through to its target; a device or
// FIFO is written directly. A folder (EISDIR), or a file the user may not write (EACCES,
// as fopen would say), is refused. False with f->error on failure, nothing created.
bool atomic_file_open(AtomicFile* f, const char* path);
// True when the bytes go straight to a device or FIFO (no seeking back, no rename).
bool atomic_file_direct(const AtomicFile& f);
// Note a failed write (errno err) so that commit refuses the file and says why.
void atomic_file_fail(AtomicFile* f, int err);
// Finish: with ok, flush, sync and rename into place; true when the file is in place.
// Otherwise, or when any step fails, the temporary is removed, the old file stays as it
// was, and f->error says why. The record is closed either way.
bool atomic_file_commit(AtomicFile* f, bool ok);
// Give up: close and remove the temporary; the old file stays as it was.
void atomic_file_discard(AtomicFile* f);
