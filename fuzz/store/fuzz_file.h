// The fuzz input as a file, for readers that take a file name.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_store {

// A file of this process's own in a temporary folder: NETHOP_FUZZ_DIR, else /dev/shm
// (memory, where the saves' fsync costs nothing), else /tmp.
inline std::string fuzz_path(const char* suffix)
{
    const char* dir = std::getenv("NETHOP_FUZZ_DIR");
    if (!dir || !*dir)
        dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/nethop-fuzz-" + std::to_string(getpid()) + suffix;
}

// Files to remove when the fuzzer ends (up to four).
inline std::string fuzz_files[4];

inline void fuzz_remove_files()
{
    for (const std::string& path : fuzz_files) {
        if (!path.empty()) {
            std::remove(path.c_str());
            std::remove((path + ".tmp").c_str());
        }
    }
}

// A file of this process's own that is removed at exit.
inline std::string fuzz_file(int slot, const char* suffix)
{
    if (fuzz_files[0].empty() && fuzz_files[1].empty() && fuzz_files[2].empty() &&
        fuzz_files[3].empty())
        std::atexit(fuzz_remove_files);
    fuzz_files[slot] = fuzz_path(suffix);
    return fuzz_files[slot];
}

inline void write_input(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        __builtin_trap();
    if (size && std::fwrite(data, 1, size, file) != size)
        __builtin_trap();
    std::fclose(file);
}

inline std::string read_all(const std::string& path)
{
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

}  // namespace fuzz_store
