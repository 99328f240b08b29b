#include "platform/host/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/keyboard.h"
#include "platform/host/picture.h"
#include "platform/host/run.h"
#include "platform/host/window_replay.h"
#include "platform/host/window_x11.h"
#include "platform/machine.h"
#include "platform/machine/keymap.h"

namespace {

// Sound: SDL's device buffer, and how much may wait in the queue before we drop the
// newest samples to catch up (both in samples at the machine's rate).
constexpr int AUDIO_DEVICE_SAMPLES = 512;
constexpr int AUDIO_CHUNK = 4096;
// Samples this close to 0 are silence; after two seconds of it the device is closed.
constexpr int16_t AUDIO_QUIET = 2;
constexpr int AUDIO_SILENCE_CLOSE = 120;
// The window's first size: mode 09h's columns three times over, at 4:3.
constexpr int WINDOW_W = 960, WINDOW_H = 720;
// F12's names: nethop-000.png up to this number, less one.
constexpr int SCREENSHOT_NAMES = 100000;

// One window pixel along an axis of --scale=sharp: the picture pixel it starts in, and
// the share of it (in 256ths) that the next picture pixel covers.
struct SharpTap {
    uint16_t at;
    uint16_t next;
};

// Whatever the window holds between retraces: one record, reset with each run.
struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    SDL_Texture* sharp = nullptr;  // --scale=sharp: the picture at the window's size
    int sharp_w = 0, sharp_h = 0;  // its size
    int sharp_pw = 0, sharp_ph = 0;  // the picture's size it was made for
    // The picture rows the sharp texture does not hold yet, first to last (none when
    // first > last): only these are made again, as a game changes a few rows at a time.
    int sharp_first = 0, sharp_last = INT32_MAX;
    std::vector<SharpTap> sharp_x, sharp_y;  // the taps of each axis
    std::vector<uint32_t> sharp_rows;        // each picture row at the window's width
    bool fullscreen = false;
    SDL_Rect windowed{};  // where the window was before a full screen made by hand

    // What was last drawn: the redraw happens only when the shown bytes, the mode or the
    // page register differ, or the window needs its picture again.
    PictureShown shown;
    bool picture_lost = true;
    uint8_t rgb[PICTURE_MAX_BYTES] = {};
    uint32_t pixels[PICTURE_MAX_W * PICTURE_MAX_H] = {};

    // Sound.
    bool audio_available = false;  // SDL has an audio driver
    SDL_AudioDeviceID audio = 0;   // open while there is sound
    int silent_retraces = 0;
    uint32_t audio_rate = 0;
    uint32_t audio_queue_target = 0;  // samples: silence past this is dropped
    uint32_t audio_queue_max = 0;     // samples: sound past this is dropped
    uint32_t audio_prefill = 0;    // samples of silence put before sound after a gap
    bool audio_heard = false;      // the last retrace's samples had sound
    uint64_t audio_dropped = 0;    // samples of sound left out because the device fell behind
    int16_t samples[AUDIO_CHUNK] = {};

    // Gamepad, joystick 1.
    SDL_GameController* pad = nullptr;
    SDL_JoystickID pad_id = -1;

    // Pacing, when the machine runs on its virtual clock.
    bool paced = false;
    HostPacer pacer;
    uint32_t shown_retrace = UINT32_MAX;  // the retrace whose picture a wait last showed
    int display_fd = -1;  // the X display's connection, which a wait watches; -1: none

    // The session (--script played in the window, --record) and --wav.
    HostRun run;
    const HostOptions* options = nullptr;
    // The replay kept for Shift+F12 and F11's video captures.
    WindowReplay replay;
};

WindowState* state = nullptr;
uint32_t redraws = 0;  // kept after the run, for window_redraws
// Kept after the run, for window_sound_delays: the first sounds after silences.
constexpr size_t SOUND_DELAYS_MAX = 4096;
double sound_delays[SOUND_DELAYS_MAX];
size_t sound_delay_count = 0;
// Kept after the run, for window_audio_spans: when the device was open.
constexpr size_t AUDIO_SPANS_MAX = 256;
WindowAudioSpan audio_spans[AUDIO_SPANS_MAX];
size_t audio_span_count = 0;

// ---- Picture ------------------------------------------------------------------------

// The taps of an axis of `from` picture pixels shown over `to` window pixels, to >= from:
// each window pixel takes the picture pixels under it by the share of it they cover, so
// every picture pixel spans the same to/from window pixels and only a pixel that an edge
// crosses is a blend of the two.
void sharp_taps(int from, int to, std::vector<SharpTap>* taps)
{
    taps->resize(size_t(to));
    for (int x = 0; x < to; x++) {
        // In 1/to of a picture pixel: the window pixel spans [start, start + from).
        const int64_t start = int64_t(x) * from;
        const int at = int(start / to);
        const int64_t over = start + from - int64_t(at + 1) * to;
        const int next = over > 0 && at + 1 < from ? int((over * 256 + from / 2) / from) : 0;
        (*taps)[size_t(x)] = {uint16_t(at), uint16_t(next)};
    }
}

// a and b (0RGB) mixed, b's share in 256ths.
uint32_t sharp_mix(uint32_t a, uint32_t b, uint32_t share)
{
    const uint32_t keep = 256 - share;
    return (((a & 0xFF00FF) * keep + (b & 0xFF00FF) * share) >> 8 & 0xFF00FF) |
           (((a & 0x00FF00) * keep + (b & 0x00FF00) * share) >> 8 & 0x00FF00);
}

// Picture rows first to last must be made again in the sharp texture.
void sharp_stale(int first, int last)
{
    state->sharp_first = std::min(state->sharp_first, first);
    state->sharp_last = std::max(state->sharp_last, last);
}

// --scale=sharp: the picture made at the window's size here, each picture pixel covering
// the same share of window pixels and only the window pixels on an edge blended, in a
// texture the renderer copies one to one (the renderer's own linear filter costs far
// more without a graphics card, and blends two pixels on an edge when it stretches).
// The picture's texture itself when whole multiples fit exactly or the window is smaller
// than the picture.
SDL_Texture* sharp_source(const SDL_Rect& dest)
{
    const int pw = state->texture_w, ph = state->texture_h;
    if (dest.w < pw || dest.h < ph || (dest.w % pw == 0 && dest.h % ph == 0))
        return state->texture;
    if (!state->sharp || state->sharp_w != dest.w || state->sharp_h != dest.h ||
        state->sharp_pw != pw || state->sharp_ph != ph) {
        if (state->sharp)
            SDL_DestroyTexture(state->sharp);
        state->sharp = SDL_CreateTexture(state->renderer, SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, dest.w, dest.h);
        state->sharp_w = dest.w;
        state->sharp_h = dest.h;
        state->sharp_pw = pw;
        state->sharp_ph = ph;
        sharp_stale(0, INT32_MAX);
        if (!state->sharp)
            return state->texture;
        SDL_SetTextureScaleMode(state->sharp, SDL_ScaleModeNearest);
        sharp_taps(pw, dest.w, &state->sharp_x);
        sharp_taps(ph, dest.h, &state->sharp_y);
        state->sharp_rows.resize(size_t(ph) * size_t(dest.w));
    }
    const int first = std::max(state->sharp_first, 0), last = std::min(state->sharp_last, ph - 1);
    if (first <= last) {
        // Each stale picture row at the window's width, then the window rows made from
        // them: a row blends its picture row `at` with the next when `next` is not 0.
        for (int sy = first; sy <= last; sy++) {
            const uint32_t* in = &state->pixels[size_t(sy) * size_t(pw)];
            uint32_t* row = &state->sharp_rows[size_t(sy) * size_t(dest.w)];
            for (int x = 0; x < dest.w; x++) {
                const SharpTap t = state->sharp_x[size_t(x)];
                row[x] = t.next ? sharp_mix(in[t.at], in[t.at + 1], t.next) : in[t.at];
            }
        }
        int top = dest.h, bottom = -1;
        for (int y = 0; y < dest.h; y++) {
            const SharpTap t = state->sharp_y[size_t(y)];
            if (t.at <= last && (t.at >= first || (t.next && t.at + 1 == first))) {
                top = std::min(top, y);
                bottom = y;
            }
        }
        const SDL_Rect rows{0, top, dest.w, bottom - top + 1};
        void* out = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(state->sharp, &rows, &out, &pitch) != 0)
            return state->texture;
        for (int y = top; y <= bottom; y++) {
            const SharpTap t = state->sharp_y[size_t(y)];
            const uint32_t* a = &state->sharp_rows[size_t(t.at) * size_t(dest.w)];
            uint32_t* to =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out) + (y - top) * pitch);
            if (!t.next) {
                std::memcpy(to, a, size_t(dest.w) * 4);
                continue;
            }
            const uint32_t* b = a + dest.w;
            for (int x = 0; x < dest.w; x++)
                to[x] = sharp_mix(a[x], b[x], t.next);
        }
        SDL_UnlockTexture(state->sharp);
        state->sharp_first = INT32_MAX;
        state->sharp_last = -1;
    }
    return state->sharp;
}

// Draw the picture from the pixels already made, placed as --scale asks, and show it.
// The renderer's output size is asked at every present: after a full-screen switch with
// no window manager the window keeps its size, whatever SDL was told.
void present()
{
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(state->renderer, &w, &h);
    const SDL_Rect dest = window_picture_place(w, h, state->texture_w, state->texture_h,
                                               state->options->scale);
    SDL_SetRenderDrawColor(state->renderer, 0, 0, 0, 255);
    SDL_RenderClear(state->renderer);
    if (state->texture) {
        SDL_Texture* source = state->texture;
        if (state->options->scale == HostScale::sharp)
            source = sharp_source(dest);
        SDL_RenderCopy(state->renderer, source, nullptr, &dest);
    }
    SDL_RenderPresent(state->renderer);
    redraws++;
}

// Make the texture's pixels from the shown memory.
void render(const MachineDisplay& display)
{
    int w = 0, h = 0;
    if (!picture_render(display.mode, display.memory, state->rgb, &w, &h) || w > PICTURE_MAX_W ||
        h > PICTURE_MAX_H)
        return;  // a mode the gate array is not set up for: the last picture stays
    const bool resized = w != state->texture_w || h != state->texture_h;
    if (resized) {
        if (state->texture)
            SDL_DestroyTexture(state->texture);
        state->texture = SDL_CreateTexture(state->renderer, SDL_PIXELFORMAT_RGB888,
                                           SDL_TEXTUREACCESS_STREAMING, w, h);
        if (state->texture)
            SDL_SetTextureScaleMode(state->texture, SDL_ScaleModeNearest);
        state->texture_w = w;
        state->texture_h = h;
    }
    // Only the rows that changed go to the textures.
    int first = resized ? 0 : h, last = resized ? h - 1 : -1;
    for (int y = 0; y < h; y++) {
        bool changed = false;
        for (int i = y * w; i < (y + 1) * w; i++) {
            const uint8_t* p = &state->rgb[i * 3];
            const uint32_t pixel = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            changed |= pixel != state->pixels[i];
            state->pixels[i] = pixel;
        }
        if (changed) {
            first = std::min(first, y);
            last = y;
        }
    }
    if (first > last)
        return;
    if (state->texture) {
        const SDL_Rect rows{0, first, w, last - first + 1};
        SDL_UpdateTexture(state->texture, &rows, &state->pixels[size_t(first) * size_t(w)], w * 4);
    }
    sharp_stale(first, last);
}

// At a retrace start: redraw when what the gate array shows has changed.
void picture_update()
{
    const MachineDisplay display = machine_display();
    if (picture_shown_update(&state->shown, display)) {
        render(display);
    } else if (!state->picture_lost) {
        return;
    }
    if (state->picture_lost) {
        // A renderer that lost its textures (a device reset) needs the whole picture again.
        if (state->texture)
            SDL_UpdateTexture(state->texture, nullptr, state->pixels, state->texture_w * 4);
        sharp_stale(0, INT32_MAX);
    }
    state->picture_lost = false;
    present();
}

// F12: nethop-NNN.png in the current folder, the first number not taken (past 999 the
// numbers grow a digit).
void screenshot_key(uint32_t retrace)
{
    char name[32];
    for (int n = 0; n < SCREENSHOT_NAMES; n++) {
        std::snprintf(name, sizeof name, "nethop-%03d.png", n);
        struct stat st {};
        if (lstat(name, &st) != 0 && errno == ENOENT) {
            session_shot(&state->run.session, retrace, name);
            std::fprintf(stderr, "nethop: screenshot %s\n", name);
            return;
        }
    }
    std::fprintf(stderr, "nethop: no screenshot: nethop-000.png to nethop-%d.png are all taken\n",
                 SCREENSHOT_NAMES - 1);
}

// ---- Sound --------------------------------------------------------------------------

// Open the default device for the machine's samples; 0 when there is none.
SDL_AudioDeviceID audio_device_open()
{
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = int(machine_sound_rate());
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = AUDIO_DEVICE_SAMPLES;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device)
        SDL_PauseAudioDevice(device, 0);
    return device;
}

// No device to play on: said once, and the run goes on in silence (SDL and the sound
// libraries beneath it would say why at every attempt).
void audio_none()
{
    state->audio_available = false;
    std::fprintf(stderr, "nethop: no sound device: playing silently\n");
}

// ALSA's library's reports, dropped.
void alsa_report_drop(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library says why a device does not open on standard error, in lines of its own
// (eight where there is no sound card), before the one line audio_none says it in. When
// SDL plays through ALSA it has loaded the library: that library is told to keep them. No
// library is loaded here that SDL has not loaded itself.
void alsa_quiet()
{
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "alsa") != 0)
        return;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!alsa)
        return;
    using Report = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetReport = int (*)(Report);
    if (const auto set = reinterpret_cast<SetReport>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(alsa_report_drop);
    dlclose(alsa);
}

void audio_open()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        audio_none();
        return;
    }
    alsa_quiet();
    state->audio_available = true;
    state->audio_rate = machine_sound_rate();
    // A retrace's worth of cushion after a gap. In silence the queue is kept topped up to
    // a retrace and a device buffer, no more, so that a sound after it is heard within
    // about two retraces of its picture; a device that starts late or a host that catches
    // up in a burst may queue up to ten retraces of sound, so that nothing heard is cut,
    // and the silence after it brings the queue back down.
    state->audio_prefill = state->audio_rate / 60;
    state->audio_queue_target = state->audio_prefill + AUDIO_DEVICE_SAMPLES;
    state->audio_queue_max = state->audio_rate * 10 / 60;
}

bool audible(const int16_t* samples, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (samples[i] > AUDIO_QUIET || samples[i] < -AUDIO_QUIET)
            return true;
    }
    return false;
}

// A sound after a silence is queued behind `queued` samples: note how long after its
// retrace's picture the device plays its first audible sample.
void sound_delay_note(uint32_t queued, size_t n)
{
    size_t first = 0;
    while (first < n && !audible(state->samples + first, 1))
        first++;
    if (sound_delay_count < SOUND_DELAYS_MAX)
        sound_delays[sound_delay_count++] =
            1000.0 * double(queued + first + AUDIO_DEVICE_SAMPLES) / state->audio_rate;
}

// At a retrace start: hand the samples made since the last one to the device. The device
// is open only while there is something to hear: its thread wakes for every buffer, which
// a program waiting in silence (a text screen) should not pay for.
void audio_update()
{
    for (;;) {
        const size_t n = host_run_sound(&state->run, state->samples, AUDIO_CHUNK);
        const bool heard = audible(state->samples, n);
        if (heard) {
            state->silent_retraces = 0;
            if (!state->audio && state->audio_available) {
                state->audio = audio_device_open();
                if (!state->audio)
                    audio_none();
                else if (audio_span_count < AUDIO_SPANS_MAX)
                    audio_spans[audio_span_count++] = {machine_retraces(), 0, 0};
            }
            if (state->audio && audio_span_count > 0)
                audio_spans[audio_span_count - 1].last_heard = machine_retraces();
        }
        if (n > 0 && state->audio) {
            const uint32_t queued = SDL_GetQueuedAudioSize(state->audio) / sizeof(int16_t);
            if (queued == 0) {
                static const int16_t silence[AUDIO_CHUNK] = {};
                SDL_QueueAudio(state->audio, silence, state->audio_prefill * sizeof(int16_t));
            }
            if (!heard) {
                // Silence: only what tops the queue up to its target.
                const uint32_t ahead = queued ? queued : state->audio_prefill;
                const size_t keep = ahead < state->audio_queue_target
                                        ? std::min<size_t>(n, state->audio_queue_target - ahead)
                                        : 0;
                if (keep > 0)
                    SDL_QueueAudio(state->audio, state->samples, uint32_t(keep * sizeof(int16_t)));
            } else if (queued + n <= state->audio_queue_max) {
                if (!state->audio_heard)
                    sound_delay_note(queued ? queued : state->audio_prefill, n);
                SDL_QueueAudio(state->audio, state->samples, uint32_t(n * sizeof(int16_t)));
            } else {
                state->audio_dropped += n;
            }
        }
        state->audio_heard = heard;
        if (n < AUDIO_CHUNK)
            break;
    }
    // Only silence can be queued by then: the queue is never empty while the machine
    // makes its (silent) samples, so waiting for that would keep the device open for good.
    if (state->audio && ++state->silent_retraces >= AUDIO_SILENCE_CLOSE) {
        SDL_CloseAudioDevice(state->audio);
        state->audio = 0;
        if (audio_span_count > 0)
            audio_spans[audio_span_count - 1].closed = machine_retraces();
    }
}

// ---- Gamepad ------------------------------------------------------------------------

void pad_open_any()
{
    for (int i = 0; i < SDL_NumJoysticks() && !state->pad; i++) {
        if (!SDL_IsGameController(i))
            continue;
        state->pad = SDL_GameControllerOpen(i);
        if (state->pad)
            state->pad_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(state->pad));
    }
}

void pad_removed(SDL_JoystickID id)
{
    if (!state->pad || id != state->pad_id)
        return;
    SDL_GameControllerClose(state->pad);
    state->pad = nullptr;
    state->pad_id = -1;
    pad_open_any();
}

// An axis of SDL's -32768..32767 as percent of the travel, -100..100.
int axis_percent(Sint16 value)
{
    return value >= 0 ? (value * 100 + 16383) / 32767 : -((-value * 100 + 16384) / 32768);
}

// At a retrace start: the pad's position and buttons, for joystick 1.
void stick_update(uint32_t retrace)
{
    if (!state->pad) {
        session_pad(&state->run.session, retrace, false, 0, 0, 0);
        return;
    }
    const int x = axis_percent(SDL_GameControllerGetAxis(state->pad, SDL_CONTROLLER_AXIS_LEFTX));
    const int y = axis_percent(SDL_GameControllerGetAxis(state->pad, SDL_CONTROLLER_AXIS_LEFTY));
    uint8_t buttons = 0;
    if (SDL_GameControllerGetButton(state->pad, SDL_CONTROLLER_BUTTON_A))
        buttons |= SCRIPT_BUTTON_1;
    if (SDL_GameControllerGetButton(state->pad, SDL_CONTROLLER_BUTTON_B))
        buttons |= SCRIPT_BUTTON_2;
    session_pad(&state->run.session, retrace, true, x, y, buttons);
}

// ---- Keyboard -----------------------------------------------------------------------

// Full screen, or back. With no window manager SDL's full screen only tells SDL: the X
// window keeps its size while SDL draws for the screen's, cut off at the window's edge.
// There the window is made to cover the screen itself, and put back as it was after.
void toggle_fullscreen()
{
    state->fullscreen = !state->fullscreen;
    state->picture_lost = true;
    if (!window_x11_unmanaged(state->window)) {
        SDL_SetWindowFullscreen(state->window,
                                state->fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return;
    }
    SDL_Rect& saved = state->windowed;
    if (state->fullscreen) {
        SDL_Rect screen;
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(state->window)), &screen) != 0) {
            state->fullscreen = false;
            return;
        }
        SDL_GetWindowPosition(state->window, &saved.x, &saved.y);
        SDL_GetWindowSize(state->window, &saved.w, &saved.h);
        SDL_SetWindowBordered(state->window, SDL_FALSE);
        SDL_SetWindowPosition(state->window, screen.x, screen.y);
        SDL_SetWindowSize(state->window, screen.w, screen.h);
    } else {
        SDL_SetWindowBordered(state->window, SDL_TRUE);
        SDL_SetWindowSize(state->window, saved.w, saved.h);
        SDL_SetWindowPosition(state->window, saved.x, saved.y);
    }
}

// A hotkey: full screen or a screenshot.
void hotkey(void*, HostKeyKind kind, uint32_t retrace)
{
    if (kind == HostKeyKind::fullscreen)
        toggle_fullscreen();
    else if (kind == HostKeyKind::video)
        window_replay_video_key(&state->replay);
    else if (kind == HostKeyKind::replay)
        window_replay_save_key(&state->replay);
    else
        screenshot_key(retrace);
}

// The host's lock keys as the machine's KEYMOD_ flags.
unsigned host_locks()
{
    const SDL_Keymod mod = SDL_GetModState();
    return (mod & KMOD_CAPS ? KEYMOD_CAPS_LOCK : 0u) | (mod & KMOD_NUM ? KEYMOD_NUM_LOCK : 0u);
}

// ---- Pacing --------------------------------------------------------------------------

// Each retrace start waits until the host's clock reaches it (halted: the wait costs
// nothing).
void pace(uint32_t retrace)
{
    const uint64_t due = host_pacer_due(&state->pacer, retrace, machine_host_ns());
    if (due == 0)
        return;
    timespec ts{};
    ts.tv_sec = time_t(due / 1000000000u);
    ts.tv_nsec = long(due % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

// ---- The retrace --------------------------------------------------------------------

void events_take(uint32_t retrace)
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: session_close(&state->run.session, retrace); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                keyboard_release_all();
                session_away(&state->run.session, retrace);
            } else if (event.window.event == SDL_WINDOWEVENT_MINIMIZED ||
                       event.window.event == SDL_WINDOWEVENT_HIDDEN) {
                session_away(&state->run.session, retrace);
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                       event.window.event == SDL_WINDOWEVENT_RESTORED) {
                session_back(&state->run.session);
            } else if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                session_close(&state->run.session, retrace);
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                state->picture_lost = true;
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET: state->picture_lost = true; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT: keyboard_event(window_key_event(event)); break;
        case SDL_CONTROLLERDEVICEADDED:
            if (!state->pad)
                pad_open_any();
            break;
        case SDL_CONTROLLERDEVICEREMOVED: pad_removed(event.cdevice.which); break;
        default: break;
        }
    }
}

void on_retrace(void*, uint32_t retrace)
{
    if (window_x11_lost()) {
        // No display to draw on or take events from: the run ends as SIGHUP ends it.
        if (!state->run.session.closed) {
            session_close(&state->run.session, retrace);
            machine_signal(SIGHUP);
        }
        return;
    }
    // The last retrace's picture and sound go out before the wait for this one: on a PCjr
    // a copy made in the retrace shows in the frame that follows it, and showing it only
    // after the wait would add a retrace to every picture and sound. A program that halted
    // since has had them shown by the wait (on_wait), once a retrace.
    // A watched replay's part before its game goes as fast as the machine goes, its
    // picture shown twice a second; the game then plays at its own pace.
    const bool ahead = retrace < state->options->watch_from;
    if (state->shown_retrace != retrace - 1) {
        audio_update();
        if (!ahead || retrace % 30 == 0)
            picture_update();
    }
    video_run_frame(&state->run.video);
    if (state->paced && retrace > 0 && retrace == state->options->watch_from)
        host_pacer_start(&state->pacer, machine_time(), machine_host_ns());
    if (state->paced && !ahead)
        pace(retrace);
    if (const int sig = host_signal_caught()) {
        // Ended as a closed window is, and recorded so, so the recording replays this run.
        if (!state->run.session.closed) {
            session_close(&state->run.session, retrace);
            machine_signal(sig);
        }
        return;
    }
    events_take(retrace);
    if (state->run.session.closed)
        return;
    session_retrace(&state->run.session, retrace);
    session_locks_sync(&state->run.session, retrace, host_locks());
    session_keys(&state->run.session, retrace);
    stick_update(retrace);
}

// ---- Input inside a retrace -----------------------------------------------------------

// Sleep until host time `until_ns` or until the display may have brought an event; true
// when SDL should be pumped for what came.
bool wait_host(uint64_t until_ns)
{
    const uint64_t now_ns = machine_host_ns();
    if (now_ns >= until_ns)
        return false;
    uint64_t left = until_ns - now_ns;
    if (state->display_fd >= 0) {
        // A pad's events come from its own device, which SDL reads when pumped.
        if (state->pad)
            left = std::min<uint64_t>(left, 1000000u);
        const timespec ts{time_t(left / 1000000000u), long(left % 1000000000u)};
        pollfd display{state->display_fd, POLLIN, 0};
        return ppoll(&display, 1, &ts, nullptr) != 0 || state->pad;
    }
    // No display connection to watch: SDL's own wait, in whole milliseconds, then a sleep.
    if (left >= 1000000u && SDL_WaitEventTimeout(nullptr, int(left / 1000000u)))
        return true;
    const timespec ts{time_t(until_ns / 1000000000u), long(until_ns % 1000000000u)};
    while (machine_host_ns() < until_ns &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
    return true;
}

// The program halts until machine time `due`: the picture and sound of the retrace that
// started last go out (its interrupt has copied the picture), then the window waits for
// the host time of `due`, or until input comes first, which enters the machine at the
// machine time of its arrival and wakes the program (1). Input that arrives at or after
// `due` is left for the next retrace start or wait.
int on_wait(void*, uint64_t due)
{
    Session* session = &state->run.session;
    if (machine_retraces() < state->options->watch_from)
        return session_wait(session, due);
    const uint32_t presented = redraws;
    if (state->shown_retrace != machine_retraces()) {
        state->shown_retrace = machine_retraces();
        audio_update();
        picture_update();
    }
    // SDL reads the display only when pumped: events that came in while it talked to the
    // display (the present) wait in its queue, where watching the connection cannot see
    // them, as do events a wait left for the retrace start. Otherwise the last pump (at
    // the retrace start, or the last wake) took all.
    bool pump = redraws != presented || state->pad || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // A script's event inside the retrace ends the wait at its time.
    const uint64_t scripted =
        session->script_on ? std::min(due, script_player_due(&session->script)) : due;
    const uint64_t until_ns = state->pacer.base_ns + machine_periods_ns(scripted);
    for (;;) {
        if (host_signal_caught() || session->closed)
            return 0;  // the retrace start ends the run
        if (pump)
            SDL_PumpEvents();
        const uint64_t now_ns = machine_host_ns();
        const uint64_t time = host_pacer_periods(&state->pacer, now_ns);
        if (pump && time < scripted &&
            (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || state->pad)) {
            const uint32_t before = session->delivered;
            const uint32_t retrace = session_input_at(session, time);
            events_take(retrace);
            if (!session->closed) {
                session_locks_sync(session, retrace, host_locks());
                session_keys(session, retrace, true);
                stick_update(retrace);
            }
            if (session->delivered != before)
                return 1;
        }
        if (now_ns >= until_ns)
            return session_wait(session, due);
        pump = wait_host(until_ns);
    }
}

// A window can always bring more input, until it is closed.
int more_input(void*)
{
    return state && !state->run.session.closed ? 1 : 0;
}

void window_close_all()
{
    // Sound left out is heard as a cut: say how much, once, so that it is not taken for
    // the program's.
    if (state->audio_dropped > 0 && state->audio_rate > 0)
        std::fprintf(stderr, "nethop: the sound device fell behind: %.2f s of sound left out to keep it in step\n",
                     double(state->audio_dropped) / state->audio_rate);
    // A lost display cannot take SDL's goodbyes: its objects go with the process.
    const bool x_gone = window_x11_lost();
    if (x_gone)
        state->texture = nullptr, state->renderer = nullptr, state->window = nullptr;
    if (state->pad)
        SDL_GameControllerClose(state->pad);
    if (state->audio)
        SDL_CloseAudioDevice(state->audio);
    if (state->sharp)
        SDL_DestroyTexture(state->sharp);
    if (state->texture)
        SDL_DestroyTexture(state->texture);
    if (state->renderer)
        SDL_DestroyRenderer(state->renderer);
    if (state->window)
        SDL_DestroyWindow(state->window);
    if (!x_gone)
        SDL_Quit();
}

// The window, its renderer, the audio and the pad; false (said) when no window opens.
bool window_open(void*)
{
    // The front end ends the run on SIGINT, SIGTERM and SIGHUP itself (host_process_start),
    // with the files finished; SDL's own handlers would turn two of them into a close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    const char* no_window = nullptr;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        no_window = SDL_GetError();
    } else {
        // Without a display SDL falls back to drivers that show nothing: a run nobody sees
        // and nothing ends.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
            no_window = "no display: SDL could only draw off the screen";
        // On X the picture is made on the CPU (it is scaled here already) and put in the
        // window through X's shared memory: a key's picture then shows in a fraction of a
        // millisecond, where a GL renderer without a graphics card (Mesa's llvmpipe, as
        // under Xvfb or in a virtual machine) takes 4 to 5 ms to show each picture. Normal
        // priority: SDL_RENDER_DRIVER or SDL_FRAMEBUFFER_ACCELERATION in the environment
        // still choose, and SDL falls back to another renderer when this one fails.
        if (driver && std::strcmp(driver, "x11") == 0) {
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        }
    }
    if (!no_window) {
        state->window = SDL_CreateWindow("Nethop", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                         WINDOW_W, WINDOW_H, SDL_WINDOW_RESIZABLE);
        if (state->window) {
            window_x11_watch(state->window);
            state->renderer = SDL_CreateRenderer(state->window, -1, 0);
        }
        if (!state->renderer)
            no_window = SDL_GetError();
    }
    if (no_window) {
        std::fprintf(stderr, "nethop: cannot open a window (%s); --headless runs without one\n",
                     no_window);
        window_close_all();
        return false;
    }
    SDL_SetWindowMinimumSize(state->window, 320, 240);
#ifdef SDL_VIDEO_DRIVER_X11
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(state->window, &wm) && wm.subsystem == SDL_SYSWM_X11)
        state->display_fd = ConnectionNumber(wm.info.x11.display);
#endif
    audio_open();
    pad_open_any();
    return true;
}

// --realtime: the machine follows the host's clock even in busy code (BENCH); else the
// virtual clock, paced at each retrace start.
void window_start(void*)
{
    machine_set_realtime(state->options->realtime);
    machine_set_hour_limit(false);
    state->paced = !state->options->realtime;
    host_pacer_start(&state->pacer, machine_time(), machine_host_ns());
}

}  // namespace

KeyEvent window_key_event(const SDL_Event& event)
{
    KeyEvent key;
    if (event.type == SDL_TEXTINPUT) {
        key.kind = KeyEventKind::text;
        // A longer text (an input method's) is not one key's character: cut, it says so.
        const size_t n = std::min(std::strlen(event.text.text), sizeof key.text - 1);
        std::memcpy(key.text, event.text.text, n);
        return key;
    }
    const SDL_Keysym& sym = event.key.keysym;
    key.kind = event.type == SDL_KEYDOWN ? KeyEventKind::down : KeyEventKind::up;
    key.code = uint16_t(sym.scancode);
    key.letter = sym.sym >= 'a' && sym.sym <= 'z' ? char(sym.sym) : 0;
    key.mods = uint8_t((sym.mod & KMOD_SHIFT ? KEYBOARD_SHIFT : 0) |
                       (sym.mod & KMOD_CTRL ? KEYBOARD_CTRL : 0) |
                       (sym.mod & KMOD_LALT ? KEYBOARD_LALT : 0) |
                       (sym.mod & KMOD_RALT ? KEYBOARD_RALT : 0));
    key.repeat = event.key.repeat != 0;
    return key;
}

void window_picture_rect(int w, int h, int picture_w, int rect[4])
{
    int rw = w, rh = h;
    if (int64_t(w) * 3 > int64_t(h) * 4)
        rw = h * 4 / 3;
    else
        rh = w * 3 / 4;
    if (picture_w > 0 && rw >= picture_w) {
        const int whole = rw / picture_w * picture_w;
        if ((rw - whole) * 8 <= rw) {
            rw = whole;
            rh = rw * 3 / 4;
        }
    }
    rect[0] = (w - rw) / 2;
    rect[1] = (h - rh) / 2;
    rect[2] = rw;
    rect[3] = rh;
}

SDL_Rect window_picture_place(int w, int h, int picture_w, int picture_h, HostScale scale)
{
    int r[4];
    window_picture_rect(w, h, scale == HostScale::stretch ? picture_w : 0, r);
    if (scale == HostScale::integer && picture_w > 0 && picture_h > 0) {
        // Each way its largest whole multiple inside the 4:3 rectangle, centred in it.
        const int iw = picture_w * std::max(1, r[2] / picture_w);
        const int ih = picture_h * std::max(1, r[3] / picture_h);
        r[0] += (r[2] - iw) / 2;
        r[1] += (r[3] - ih) / 2;
        r[2] = iw;
        r[3] = ih;
    }
    return SDL_Rect{r[0], r[1], r[2], r[3]};
}

uint32_t window_redraws()
{
    return redraws;
}

size_t window_sound_delays(double* out, size_t max)
{
    for (size_t i = 0; i < std::min(max, sound_delay_count); i++)
        out[i] = sound_delays[i];
    return sound_delay_count;
}

size_t window_audio_spans(WindowAudioSpan* out, size_t max)
{
    for (size_t i = 0; i < std::min(max, audio_span_count); i++)
        out[i] = audio_spans[i];
    return audio_span_count;
}

int window_run(const HostOptions& options, ProgramEntry entry, int argc, char** argv)
{
    redraws = 0;
    sound_delay_count = 0;
    audio_span_count = 0;
    // Fresh for every run, on the heap: the picture buffers are large for a stack.
    const std::unique_ptr<WindowState> fresh = std::make_unique<WindowState>();
    state = fresh.get();
    struct Forget {
        ~Forget() { state = nullptr; }
    } forget;
    state->options = &options;
    HostFrontEnd front{};
    front.records = true;
    front.writes_wav = true;
    front.said = stderr;
    front.open = window_open;
    front.clock = [](void*) { return host_local_seconds(); };
    front.start = window_start;
    front.retrace = on_retrace;
    front.more_input = more_input;
    // Paced, a halt waits in the window, where input enters when it comes; --realtime
    // halts sleep in the machine, and input enters at retrace starts.
    if (!options.realtime)
        front.wait = on_wait;
    front.close = [](void*) {
        if (!window_replay_finish(&state->replay))
            state->run.session.output_failed = true;
        window_close_all();
    };
    front.hotkey = hotkey;
    window_replay_start(&state->replay, &state->run.session, &state->run.video, options, argc,
                        argv);
    return host_run(&state->run, front, options, entry, argc, argv);
}
