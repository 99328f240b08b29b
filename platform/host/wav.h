// The machine's sound output as a 16-bit mono PCM WAV file (--wav).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/atomic_file.h"

struct WavWriter {
    AtomicFile out;    // the file, written whole or not at all
    std::string path;  // the name it was opened with, for messages
    uint32_t rate = 0;
    uint64_t data_bytes = 0;
    bool failed = false;
    int error = 0;  // errno of the failure, 0 when none is known
};

// Start a file at path (through the atomic writer: a regular file appears at wav_close, a
// device or FIFO is written as a stream). False with w->error when it cannot be written.
bool wav_open(WavWriter* w, const char* path, uint32_t rate);
// Append samples; false once anything failed or the file would pass the format's 4 GB.
bool wav_write(WavWriter* w, const int16_t* samples, size_t n);
// Fill in the sizes, flush and rename into place; on any failure nothing is left behind,
// w->error says why and the result is false. A writer never opened closes as true.
bool wav_close(WavWriter* w);
// True between a successful wav_open and wav_close.
bool wav_is_open(const WavWriter& w);
