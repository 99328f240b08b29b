// What the window keeps for the player to share: the session so far as a replay (saved by
// Shift+F12) and video captures from one F11 to the next (--video captures the whole run;
// the run's life starts and finishes it). No SDL here; the window's hotkeys call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/host.h"
#include "platform/host/replay.h"
#include "platform/host/session.h"
#include "platform/host/video_run.h"

struct WindowReplay {
    Session* session = nullptr;
    std::string command;  // the command line, for the replay's header
    VideoRun* video = nullptr;  // the run's capture
    int video_w = 0, video_h = 0;
    bool failed = false;  // a video was not written whole (said when it happened)
};

// Before the run: keep the session's input, note the command.
void window_replay_start(WindowReplay* replay, Session* session, VideoRun* video,
                         const HostOptions& options, int argc, char** argv);
// F11: start a capture to nethop-NNN.mp4 (the first number not taken), or finish the one
// running; each said on standard error.
void window_replay_video_key(WindowReplay* replay);
// Shift+F12: save the session so far as nethop-replay-NNN.txt, said on standard error.
void window_replay_save_key(WindowReplay* replay);
// After the run: false when a video stopped by F11 was not written whole.
bool window_replay_finish(WindowReplay* replay);
