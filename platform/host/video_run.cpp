// The front ends' side of video capture: messages, and nothing at all without FFmpeg.
#include "platform/host/video_run.h"

#include <cstdio>

#include "platform/machine.h"
#ifdef NETHOP_VIDEO
#include "platform/host/video.h"
#endif

#ifdef NETHOP_VIDEO

// Front ends reach the capture library through these functions, and NETHOP_VIDEO picks which of
// two sets with the same signatures is compiled. In the first, run->capture is the state: a
// successful start sets it, sound and frames pass through only while it is set, and finish or
// discard clears it.
bool video_run_available()
{
    return true;
}

VideoStart video_run_start(VideoRun* run, const std::string& path, int width, int height)
{
    std::string error;
    if (!video_libraries_load(&error)) {
        if (!error.empty())
            std::fprintf(stderr,
                         "nethop: cannot write %s: FFmpeg's libraries cannot be loaded (%s); "
                         "install the Debian packages %s\n",
                         path.c_str(), error.c_str(), video_libraries_packages());
        return VideoStart::no_libraries;
    }
    // Overwrites the pointer unseen, so an earlier capture must be finished or discarded first. A
    // failed open leaves it null, and later sound and frame calls do nothing.
    run->capture = video_open(path.c_str(), width, height, machine_sound_rate(), &error);
    if (!run->capture) {
        std::fprintf(stderr, "nethop: cannot write %s: %s\n", path.c_str(), error.c_str());
        return VideoStart::refused;
    }
    run->path = path;
    return VideoStart::started;
}

void video_run_sound(VideoRun* run, const int16_t* samples, size_t n)
{
    if (run->capture)
        video_sound(run->capture, samples, n);
}

void video_run_frame(VideoRun* run)
{
    if (run->capture)
        video_frame(run->capture, machine_display());
}

bool video_run_finish(VideoRun* run)
{
    if (!run->capture)
        return true;
    std::string error;
    const bool ok = video_close(run->capture, &error);
    // video_close has freed the capture even when it failed; clearing the pointer makes a second
    // finish return true instead of closing it twice.
    run->capture = nullptr;
    if (!ok)
        std::fprintf(stderr, "nethop: could not finish %s: %s\n", run->path.c_str(),
                     error.c_str());
    return ok;
}

uint64_t video_run_frames(const VideoRun& run)
{
    // Drops back to 0 after a finish or discard, so a total must be read before.
    return run.capture ? video_frames(run.capture) : 0;
}

void video_run_discard(VideoRun* run)
{
    if (run->capture)
        video_discard(run->capture);
    run->capture = nullptr;
}

#else

bool video_run_available()
{
    return false;
}

VideoStart video_run_start(VideoRun*, const std::string& path, int, int)
{
    std::fprintf(stderr, "nethop: cannot write %s: this build has no video capture\n",
                 path.c_str());
    // Not no_libraries, since installing packages would not help this build.
    return VideoStart::refused;
}

void video_run_sound(VideoRun*, const int16_t*, size_t) {}

void video_run_frame(VideoRun*) {}

bool video_run_finish(VideoRun*)
{
    return true;
}

uint64_t video_run_frames(const VideoRun&)
{
    return 0;
}

void video_run_discard(VideoRun*) {}

#endif
