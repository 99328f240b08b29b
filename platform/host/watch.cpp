// --watch: a high score's kept replay played again, in the window (or headless, to render it
// with --video). It plays in a fresh folder holding only the files its run started with, so
// nothing it saves touches the player's; the window shows the part before the game as fast
// as the machine goes and the game itself at its own pace, and the run ends a few seconds
// after the last input, on the table with the entry.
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

// How long the table stays in view after the replay's last input: 5 seconds.
constexpr uint32_t WATCH_TAIL_RETRACES = 300;

}  // namespace

int watch_run(const HostOptions& options,
              int (*front)(const HostOptions&, ProgramEntry, int, char**), ProgramEntry entry,
              int argc, char** argv)
{
    if (!options.script.empty() || !options.verify.empty()) {
        std::fprintf(stderr, "nethop: --watch plays the kept replay as the script; leave out %s\n",
                     options.script.empty() ? "--verify" : "--script");
        return HOST_EXIT_USAGE;
    }
    const int table = options.watch_table, place = options.watch_place;
    int start_wave = 0, lives = 0;
    kept_table_setting(table, &start_wave, &lives);
    const std::string name = kept_name(table, place);
    char what[96];
    std::snprintf(what, sizeof what, "table %d (start wave %d, %d %s), place %d", table, start_wave,
                  lives, lives == 1 ? "life" : "lives", place);
    std::string text;
    if (!replay_text_read(name.c_str(), &text)) {
        if (errno == EFBIG)
            std::fprintf(stderr, "nethop: %s: too large for a replay (at most 1 MiB, %zu bytes)\n",
                         name.c_str(), REPLAY_BYTES_MAX);
        else if (errno == ENOENT)
            std::fprintf(stderr, "nethop: no replay is kept for %s: there is no %s here\n", what,
                         name.c_str());
        else
            std::fprintf(stderr, "nethop: %s (the replay of %s) cannot be read: %s\n", name.c_str(),
                         what, std::strerror(errno));
        return HOST_EXIT_USAGE;
    }
    // A damaged replay is refused before anything runs, with what is wrong.
    KeptEntry kept;
    if (!kept_header_read(text, &kept)) {
        std::fprintf(stderr, "nethop: %s: line 1: not the replay of a high score (damaged?)\n",
                     name.c_str());
        return HOST_EXIT_USAGE;
    }
    if (kept.start_wave != start_wave || kept.lives != lives) {
        std::fprintf(stderr,
                     "nethop: %s: line 1: the replay of a game of start wave %d, %d lives, "
                     "not of %s\n",
                     name.c_str(), kept.start_wave, kept.lives, what);
        return HOST_EXIT_USAGE;
    }
    Script script;
    std::string message;
    if (!replay_check(text, &script, &message)) {
        std::fprintf(stderr, "nethop: %s: %s\n", name.c_str(), message.c_str());
        return HOST_EXIT_USAGE;
    }
    std::fprintf(stderr, "nethop: watching %s: score %u, wave %u, name \"%s\"\n", what,
                 kept.line.score, kept.line.wave, kept.line.name.c_str());

    std::string folder, start, error;
    if (!replay_folder_enter("nethop-watch", &folder, &start, &error)) {
        std::fprintf(stderr, "nethop: %s\n", error.c_str());
        return HOST_EXIT_USAGE;
    }
    HostOptions run = options;
    run.record.clear();
    run.script = replay_path_absolute(name, start);
    run.wav = replay_path_absolute(options.wav, start);
    run.video = replay_path_absolute(options.video, start);
    run.hashes = replay_path_absolute(options.hashes, start);
    if (run.until == 0) {
        const uint64_t end = uint64_t(replay_last_input(script)) + WATCH_TAIL_RETRACES;
        run.until = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(end);
        machine_set_until(run.until);
    }
    uint32_t game = 0;
    if (kept_game_start(text, &game))
        run.watch_from = game;
    int code = HOST_EXIT_USAGE;
    if (kept_files_place(text))
        code = front(run, entry, argc, argv);
    else
        std::fprintf(stderr, "nethop: cannot place the files the replay starts with: %s\n",
                     std::strerror(errno));
    replay_folder_leave(folder, start);
    return code;
}
