// Files that appear whole or not at all: written to a temporary beside the target,
// flushed to the disk, then renamed over it.
#pragma once

#include <cstdio>
#include <string>

// A new temporary file beside `path`, with the permissions a plain fopen would give it;
// its name in *temp. Null (and *temp empty) when none could be made.
FILE* atomic_file_open(const std::string& path, std::string* temp);

// Closes f and, when ok and the flush, sync and close all succeed, renames temp over
// path; otherwise removes temp. True when the file is in place.
bool atomic_file_commit(FILE* f, bool ok, const std::string& temp, const std::string& path);
