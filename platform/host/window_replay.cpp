// The window's replays and video captures.
#include "platform/host/window_replay.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/machine.h"

namespace {

// lstat looks at the name itself, so a symbolic link whose target is gone still counts as taken;
// any lstat failure counts as free.
bool exists(const char* path)
{
    struct stat st {
    };
    return lstat(path, &st) == 0;
}

}  // namespace

void window_replay_start(WindowReplay* replay, Session* session, VideoRun* video,
                         const HostOptions& options, int argc, char** argv)
{
    replay->session = session;
    replay->video = video;
    session->keep = true;
    replay->command = "nethop";
    // argv[0] gives way to the fixed name above; arguments are joined by single spaces without
    // quotes, so one holding a space reads as two.
    for (int i = 1; i < argc; i++)
        replay->command += std::string(" ") + argv[i];
    replay->video_w = options.video_w;
    replay->video_h = options.video_h;
}

void window_replay_video_key(WindowReplay* replay)
{
    if (video_run_on(*replay->video)) {
        // Path and frame count are copied before the finish, so the message does not depend on
        // what it leaves in the run.
        const std::string path = replay->video->path;
        const uint64_t frames = video_run_frames(*replay->video);
        if (video_run_finish(replay->video))
            std::fprintf(stderr, "nethop: video %s (%llu frames)\n", path.c_str(),
                         static_cast<unsigned long long>(frames));
        else
            replay->failed = true;
        return;
    }
    char name[32];
    // The lowest free number wins, gaps included: with 000 and 002 present, 001 is taken. A start
    // that fails ends the search.
    for (int n = 0; n < 1000; n++) {
        std::snprintf(name, sizeof name, "nethop-%03d.mp4", n);
        if (exists(name))
            continue;
        if (video_run_start(replay->video, name, replay->video_w, replay->video_h) ==
            VideoStart::started)
            std::fprintf(stderr, "nethop: recording video %s (F11 stops)\n", name);
        else
            replay->failed = true;
        return;
    }
    // Running out of names leaves failed unset, unlike a capture that could not start.
    std::fprintf(stderr, "nethop: no video name left (nethop-000.mp4 to nethop-999.mp4 exist)\n");
}

void window_replay_save_key(WindowReplay* replay)
{
    // The last game's entry, by the program's own word, is the replay's claim.
    ReplayEntry last;
    const bool entered = replay_last_entry(machine_scores(), &last);
    // kept is only read here, so a later save holds this one's input too.
    const std::string text = replay_header(std::time(nullptr), replay->command,
                                           entered ? &last : nullptr) +
                             "\n" + replay->session->kept;
    std::string name;
    if (replay_save(text, &name))
        std::fprintf(stderr, "nethop: replay %s\n", name.c_str());
    else
        std::fprintf(stderr, "nethop: could not save the replay: %s\n", std::strerror(errno));
}

// This only reports the flag, which a later good capture does not clear; a capture still running
// is not finished here.
bool window_replay_finish(WindowReplay* replay)
{
    return !replay->failed;
}
