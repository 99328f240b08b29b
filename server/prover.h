// A replay proved by the program's own --verify, in a child process that cannot hurt the
// server: its own empty folder (and temporary folder) that is removed afterwards, limits on
// CPU time, memory, open files and the size of what it writes, and a wall-clock limit past
// which it is killed with everything it started.
#pragma once

#include <cstddef>
#include <string>

struct ProofLimits {
    unsigned cpu_seconds = 10;
    unsigned wall_seconds = 30;
    size_t memory_mb = 512;  // address space; 0 for no limit (sanitizer builds reserve terabytes)
    unsigned files = 64;
};

// The entry a proved replay's run made, as the program said it.
struct ProvedEntry {
    int start_wave = 0, lives = 0;
    unsigned score = 0, wave = 0;
    std::string name;
};

struct Proof {
    enum class Outcome {
        proved,   // the run made the claimed entry
        refused,  // the replay is not proved: `reason` says why, in words a person is shown
        failed,   // the server could not run the proof (no folder, no process): try again later
    };
    Outcome outcome = Outcome::failed;
    std::string reason;
    ProvedEntry entry;
};

// Prove `text` with `nethop --headless --verify`, working under `work_root` (a folder of the
// server's own). The proof is given up (failed) as soon as `stop_fd` becomes readable.
Proof prove(const std::string& nethop, const std::string& work_root, const std::string& text,
            const ProofLimits& limits, int stop_fd = -1);

// The program's version and replay rules (`nethop --version`, run under the proofs'
// limits); false with a message.
bool nethop_ask(const std::string& nethop, const ProofLimits& limits, std::string* version, int* rules,
                std::string* error);
