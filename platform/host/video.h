// Video capture (--video, the window's F11): the displayed picture at the PCjr's own frame
// rate and the machine's sound, encoded with FFmpeg's libraries into a file whose
// extension picks the format: .mp4 (H.264, AAC), .webm (VP9, Opus), .mkv (FFV1, FLAC:
// lossless). FFmpeg's headers stay in video.cpp, and its libraries are loaded only when a
// video is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/machine.h"

// The frame size unless --video-size says otherwise: mode 09h's 320 columns three times
// over, at the screen's 4:3.
constexpr int VIDEO_DEFAULT_W = 960, VIDEO_DEFAULT_H = 720;

struct VideoCapture;

// Load FFmpeg's libraries, the first time only (later calls give the same answer). False
// when one cannot be loaded or lacks a function, with the reason the first time (the
// library and the dynamic loader's words) and *error empty after, so that it is said once.
bool video_libraries_load(std::string* error);
// The Debian packages that hold those libraries, separated by blanks.
const char* video_libraries_packages();

// True when the file's extension names a format we write (.mp4, .webm, .mkv; any case).
bool video_format_known(const std::string& path);
// "WxH": even numbers from 2 to 4096 (the encoders' 4:2:0 needs even sizes). False with
// a message otherwise.
bool video_size_parse(const std::string& text, int* width, int* height, std::string* error);

// Start a capture (the libraries loaded) into path at width x height, the sound at sound_rate samples a second.
// The file is written through the whole-file writer: it appears at video_close, whole,
// or not at all. Nullptr with a message (the reason) when it cannot be started.
VideoCapture* video_open(const char* path, int width, int height, uint32_t sound_rate,
                         std::string* error);
// Append the sound made since the last call (mono, at the machine's rate).
void video_sound(VideoCapture* video, const int16_t* samples, size_t n);
// Append one frame: the picture the display shows at a retrace start. The sound is kept
// in step: after frame n the file holds the samples of the first n frames' time.
void video_frame(VideoCapture* video, const MachineDisplay& display);
// Frames appended so far.
uint64_t video_frames(const VideoCapture* video);
// Finish: the sound padded with silence (or cut) to the end of the last frame, the
// encoders flushed, the file put in place. False with the reason when anything failed
// since video_open (nothing is left under the name then). The capture is freed either way.
bool video_close(VideoCapture* video, std::string* error);
// Give up: the capture is freed and nothing is left behind.
void video_discard(VideoCapture* video);
// The sample count that ends frame `frames` at `rate`: the samples of that many frames of
// 262 lines of 912 crystal periods, rounded down.
uint64_t video_samples_for_frames(uint64_t frames, uint32_t rate);
