// --verify: a score proved by its replay. The replay is checked whole first (its size, its
// rules, every line, how far its input reaches); then it plays headless, as fast as the
// machine goes, in a fresh empty folder of its own (so it starts from the default settings
// and an empty high-score book, or from the files a kept replay says its run started with,
// and nothing it saves touches the player's files), to a few seconds past its last input.
// What the run entered is the program's own word, never a reading of the files it left;
// the replay's claim, when it makes one, must be the run's last entry.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/host/kept.h"
#include "platform/host/replay.h"
#include "platform/host/script.h"
#include "platform/machine.h"

namespace {

// How long the run goes on after the replay's last input: the entry's save and its table,
// as --watch shows them.
constexpr uint32_t VERIFY_TAIL_RETRACES = 300;

}  // namespace

int verify_run(const HostOptions& options, ProgramEntry entry, int argc, char** argv)
{
    if (!options.script.empty()) {
        std::fprintf(stderr, "nethop: --verify plays its replay as the script; leave out --script\n");
        return HOST_EXIT_USAGE;
    }
    // A replay that cannot be proved is refused before anything runs, with the reason.
    std::string text;
    if (!replay_text_read(options.verify.c_str(), &text)) {
        if (errno == EFBIG)
            std::fprintf(stderr, "nethop: %s: too large for a replay (at most 1 MiB, %zu bytes)\n",
                         options.verify.c_str(), REPLAY_BYTES_MAX);
        else
            std::fprintf(stderr, "nethop: %s: %s\n", options.verify.c_str(), std::strerror(errno));
        return HOST_EXIT_USAGE;
    }
    Script checked;
    std::string why;
    if (!replay_check(text, &checked, &why)) {
        std::fprintf(stderr, "nethop: %s: %s\n", options.verify.c_str(), why.c_str());
        return HOST_EXIT_USAGE;
    }
    const uint64_t end = uint64_t(replay_last_input(checked)) + VERIFY_TAIL_RETRACES;
    checked = Script{};
    std::string folder, start, error;
    if (!replay_folder_enter("nethop-verify", &folder, &start, &error)) {
        std::fprintf(stderr, "nethop: %s\n", error.c_str());
        return HOST_EXIT_USAGE;
    }
    HostOptions run = options;
    run.headless = true;
    run.record.clear();
    run.end_quiet = true;
    run.script = replay_path_absolute(options.verify, start);
    run.wav = replay_path_absolute(options.wav, start);
    run.video = replay_path_absolute(options.video, start);
    run.hashes = replay_path_absolute(options.hashes, start);
    // The run ends past its last input, at --until if that comes first; never at the hour.
    if (run.until == 0 || run.until > end)
        run.until = uint32_t(end);
    machine_set_until(run.until);
    machine_set_hour_limit(false);
    // A kept replay names the files its run started with: the fresh folder gets them.
    if (!kept_files_place(text)) {
        std::fprintf(stderr, "nethop: cannot place the files the replay starts with: %s\n",
                     std::strerror(errno));
        replay_folder_leave(folder, start);
        return HOST_EXIT_USAGE;
    }
    const int code = headless_run(run, entry, argc, argv);
    replay_folder_leave(folder, start);

    // The replay's own end is not a failure here; the host's failures and signals stay.
    if (code == HOST_EXIT_WRITE || code >= 128)
        return code;
    if (code == HOST_EXIT_USAGE && machine_end_reason() == MachineEnd::none)
        return code;
    std::string lines;
    const int verdict = replay_judge(text, machine_scores(), &lines);
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);
    return verdict;
}
