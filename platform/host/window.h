// The window front end: the machine's picture, sound, keyboard and gamepad in an SDL2
// window, following the host's clock. The program runs on this thread; the window does
// its work at each retrace start, when the machine takes host input.
#pragma once

#include "platform/host/host.h"
#include "platform/host/keyboard.h"

union SDL_Event;
struct SDL_Rect;

// Open the window and run the booted machine's program in it, following the host's clock,
// until the program ends or the window is closed (the clean-ups run either way). Host
// options: --record=FILE writes what was delivered as a session script. Returns the
// program's exit code; HOST_EXIT_USAGE when no window can be opened or an option's file
// cannot be used, HOST_EXIT_WRITE when an output was not written whole (said on standard
// error).
int window_run(const HostOptions& options, ProgramEntry entry, int argc, char** argv);

// Pictures drawn (presents) in the current or the last run: for tests and benchmarks that
// hold the window to drawing only when what the machine shows has changed.
uint32_t window_redraws();

// How late each sound after a silence was heard after its picture in the current or the
// last run, in ms on the audio device's timeline (the sound queued before it, where it
// starts in its retrace's samples, and the device's buffer): for the sound-delay
// benchmark. Returns how many; at most max are written to out.
size_t window_sound_delays(double* out, size_t max);

// When the audio device was open in the current or the last run, on the machine's own
// timeline (retrace numbers), so that a test of when it closes does not depend on how
// busy the host was: the retrace it opened at, the last one whose sound was heard, and
// the one it closed at (0: open until the run ended).
struct WindowAudioSpan {
    uint32_t opened;
    uint32_t last_heard;
    uint32_t closed;
};
// Returns how many spans; at most max are written to out.
size_t window_audio_spans(WindowAudioSpan* out, size_t max);

// SDL's key down, key up or text input event as the keyboard translation's KeyEvent.
KeyEvent window_key_event(const SDL_Event& event);

// The largest 4:3 rectangle for the picture inside a w x h window, centred; its width is
// a whole multiple of the picture's when that loses at most an eighth of it, so pixels
// stay even. Written as x, y, width, height.
void window_picture_rect(int w, int h, int picture_w, int rect[4]);

// Where the picture (picture_w x picture_h) goes in a w x h output for --scale: stretch
// and sharp fill the rectangle above (stretch snapped to a whole width as it says);
// integer takes each way's largest whole multiple inside it, centred.
SDL_Rect window_picture_place(int w, int h, int picture_w, int picture_h, HostScale scale);
