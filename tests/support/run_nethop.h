// The built nethop binary run as a user runs it, in a fresh folder: what it printed, its
// exit code, and the pictures it left there.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/png_read.h"
#include "tests/support/scratch.h"

// NETHOP_BINARY is defined by the including test's target: the binary built with it.
#ifndef NETHOP_BINARY
#error "define NETHOP_BINARY as the path of the nethop binary under test"
#endif

// What one run of the binary gave.
struct RunResult {
    int exit_code;
    std::string out;
    std::string dir;
};

// Run a line through /bin/sh: what it printed on standard output, and its exit code (-1
// when it could not start or did not exit).
inline int shell_line_run(const std::string& line, std::string* out)
{
    FILE* p = popen(line.c_str(), "r");
    if (!p)
        return -1;
    std::array<char, 4096> chunk;
    size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0)
        out->append(chunk.data(), n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The binary under test: the one built with this test, unless the environment names another.
inline std::string binary()
{
    if (const char* other = std::getenv("NETHOP_E2E_BINARY"))
        return other;
    return NETHOP_BINARY;
}

// Run the program at `path` with these arguments in a fresh folder holding the script, if
// any. The folder is in the build tree, and goes at run_forget or when the test program ends.
inline RunResult program_run(const std::string& path, const std::string& args,
                             const std::string& script = "")
{
    const std::string dir = scratch_folder_make("e2e");
    if (!script.empty())
        std::ofstream(dir + "/session.txt") << script;
    RunResult r{-1, "", dir};
    r.exit_code =
        shell_line_run("cd " + dir + " && " + path + " " + args + " 2>stderr.txt", &r.out);
    return r;
}

// Run nethop with these arguments in a fresh folder holding the script, if any.
inline RunResult nethop_run(const std::string& args, const std::string& script = "")
{
    return program_run(binary(), args, script);
}

// Remove a run's folder and what the run wrote there.
inline void run_forget(const RunResult& r)
{
    scratch_folder_remove(r.dir);
}

