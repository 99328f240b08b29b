// A front end's video capture: --video for the whole run, or the window's F11 from one
// press to the next. Without FFmpeg (the browser build) there is none and these do
// nothing; --video is refused there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct VideoCapture;

struct VideoRun {
    VideoCapture* capture = nullptr;  // open while capturing
    std::string path;
};

// How a start went.
enum class VideoStart {
    started,
    refused,       // the file cannot be written or the encoders started (said)
    no_libraries,  // FFmpeg's libraries are not installed (said the first time, with the
                   // packages to install)
};

// True when this build can write video.
bool video_run_available();
// Start capturing into path at width x height, FFmpeg's libraries loaded first; anything
// but started is said on standard error.
VideoStart video_run_start(VideoRun* run, const std::string& path, int width, int height);
// True while capturing.
inline bool video_run_on(const VideoRun& run)
{
    return run.capture != nullptr;
}
// The sound made since the last call, while capturing.
void video_run_sound(VideoRun* run, const int16_t* samples, size_t n);
// The displayed picture as the next frame, while capturing.
void video_run_frame(VideoRun* run);
// Finish the file; false (said on standard error) when it was not written whole, and
// nothing is left under its name. True when there was no capture.
bool video_run_finish(VideoRun* run);
// Give up a capture: nothing is left behind.
void video_run_discard(VideoRun* run);
// The frames of the capture so far.
uint64_t video_run_frames(const VideoRun& run);
