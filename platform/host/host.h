// The host side of nethop: the host options that stand before the program's command line
// and the headless front end. The window front end has its own header (window.h).
#pragma once

#include <cstdint>
#include <string>

// What the host options ask for.
struct HostOptions {
    bool headless = false;
    bool realtime = false;
    std::string machine = "pcjr";
    std::string script;
    std::string wav;
    std::string record;
    uint32_t until = 0;  // 0: no limit
};

// The program's entry, as the shell gives it.
using ProgramEntry = int (*)(int argc, char** argv);

// Read the host options from argv[1] on; the index of the program's first argument
// (its command word), or -1 with a message for a bad option.
int host_options_parse(int argc, char** argv, HostOptions* options, std::string* error);
// Boot the machine the options name and set its clocks and limits; false with a message.
bool host_machine_start(const HostOptions& options, std::string* error);
// Run the booted machine's program without a window (host options applied: script,
// clocks, WAV); each end the front end forces is said on standard error. The exit code.
int headless_run(const HostOptions& options, ProgramEntry entry, int argc, char** argv);
// The host's help text for the options, one option a line.
const char* host_options_help();
