// The machine's sound output as a 16-bit mono PCM WAV file (--wav).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct WavWriter {
    FILE* file = nullptr;
    std::string path;       // the finished file's name
    std::string temp_path;  // where it is written until wav_close renames it
    uint32_t rate = 0;
    uint64_t data_bytes = 0;
    bool failed = false;
};

// Start a file at path, written to a temporary file beside it until wav_close.
bool wav_open(WavWriter* w, const char* path, uint32_t rate);
// Append samples; false once anything failed or the file would pass the format's 4 GB.
bool wav_write(WavWriter* w, const int16_t* samples, size_t n);
// Fill in the sizes, flush and rename into place; on any failure nothing is left behind
// and the result is false. A writer never opened closes as true.
bool wav_close(WavWriter* w);
