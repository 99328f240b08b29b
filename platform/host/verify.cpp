// --verify: a score proved by its replay. The replay plays headless, as fast as the machine
// goes, in a fresh empty folder of its own (so it starts from the default settings and an
// empty high-score book, or from the files a kept replay says its run started with, and
// nothing it saves touches the player's files); each time the
// program saves NETHOP.HI the new entry is found and printed with the retrace it came at.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/kept.h"
#include "platform/host/replay.h"
#include "platform/host/script.h"
#include "platform/machine.h"

namespace {

struct Verify {
    ReplayBook book;
    int entries = 0;
};
Verify* verify = nullptr;

// The program saved a file: when it is the high-score book, print what entered it.
bool file_saved(const char* path)
{
    if (!verify || std::strcmp(path, "NETHOP.HI") != 0)
        return true;
    ReplayBook now = replay_book_read(path);
    for (const ReplayEntry& e : replay_book_added(verify->book, now)) {
        std::printf("%s\n", replay_score_line(e, machine_retraces()).c_str());
        std::fflush(stdout);
        verify->entries++;
    }
    verify->book = std::move(now);
    return true;
}

}  // namespace

int verify_run(const HostOptions& options, ProgramEntry entry, int argc, char** argv)
{
    if (!options.script.empty()) {
        std::fprintf(stderr, "nethop: --verify plays its replay as the script; leave out --script\n");
        return HOST_EXIT_USAGE;
    }
    // A damaged replay is refused before anything runs, with the line that is wrong.
    Script checked;
    std::string message;
    if (!script_load(options.verify.c_str(), &checked, &message)) {
        std::fprintf(stderr, "nethop: %s: %s\n", options.verify.c_str(), message.c_str());
        return HOST_EXIT_USAGE;
    }
    checked = Script{};
    std::string text;
    if (!replay_text_read(options.verify.c_str(), &text)) {
        std::fprintf(stderr, "nethop: %s: %s\n", options.verify.c_str(), std::strerror(errno));
        return HOST_EXIT_USAGE;
    }
    std::string folder, start, error;
    if (!replay_folder_enter("nethop-verify", &folder, &start, &error)) {
        std::fprintf(stderr, "nethop: %s\n", error.c_str());
        return HOST_EXIT_USAGE;
    }
    HostOptions run = options;
    run.headless = true;
    run.record.clear();
    run.script = replay_path_absolute(options.verify, start);
    run.wav = replay_path_absolute(options.wav, start);
    run.video = replay_path_absolute(options.video, start);
    run.hashes = replay_path_absolute(options.hashes, start);
    // A kept replay names the files its run started with: the fresh folder gets them.
    if (!kept_files_place(text)) {
        std::fprintf(stderr, "nethop: cannot place the files the replay starts with: %s\n",
                     std::strerror(errno));
        replay_folder_leave(folder, start);
        return HOST_EXIT_USAGE;
    }
    Verify state;
    state.book = replay_book_read("NETHOP.HI");
    verify = &state;
    kept_front_keeper(file_saved);
    int code = headless_run(run, entry, argc, argv);
    kept_front_keeper(nullptr);
    verify = nullptr;
    replay_folder_leave(folder, start);

    // The replay's own end is not a failure here; the host's failures and signals stay.
    if (code == HOST_EXIT_WRITE || code >= 128)
        return code;
    if (code == HOST_EXIT_USAGE && machine_end_reason() == MachineEnd::none)
        return code;
    if (state.entries == 0) {
        std::printf("%s\n", replay_no_score_line().c_str());
        return 1;
    }
    return 0;
}
