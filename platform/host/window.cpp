#include "platform/host/window.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/picture.h"
#include "platform/host/session.h"
#include "platform/host/wav.h"
#include "platform/host/window_keys.h"
#include "platform/machine.h"
#include "platform/machine/keymap.h"

namespace {

// The most keys the translation hands over at one retrace.
constexpr int KEYS_PER_RETRACE = 64;
// Sound: SDL's device buffer, and how much may wait in the queue before we drop the
// newest samples to catch up (both in samples at the machine's rate).
constexpr int AUDIO_DEVICE_SAMPLES = 512;
constexpr int AUDIO_CHUNK = 4096;
// Samples this close to 0 are silence; after two seconds of it the device is closed.
constexpr int16_t AUDIO_QUIET = 2;
constexpr int AUDIO_SILENCE_CLOSE = 120;
// The window's first size: mode 09h's columns three times over, at 4:3.
constexpr int WINDOW_W = 960, WINDOW_H = 720;

// Whatever the window holds between retraces: one record, reset with each run.
struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    bool fullscreen = false;

    // What was last drawn: the redraw happens only when the shown bytes, the mode or the
    // page register differ, or the window needs its picture again.
    PictureShown shown;
    bool picture_lost = true;
    uint8_t rgb[PICTURE_MAX_BYTES] = {};
    uint32_t pixels[PICTURE_MAX_W * PICTURE_MAX_H] = {};
    int picture_w = 0, picture_h = 0;

    // Sound.
    bool audio_available = false;  // SDL has an audio driver
    SDL_AudioDeviceID audio = 0;   // open while there is sound
    int silent_retraces = 0;
    uint32_t audio_rate = 0;
    uint32_t audio_queue_target = 0;  // samples: silence past this is dropped
    uint32_t audio_queue_max = 0;     // samples: sound past this is dropped
    uint32_t audio_prefill = 0;    // samples of silence put before sound after a gap
    int16_t samples[AUDIO_CHUNK] = {};
    WavWriter wav;  // --wav: the same samples, to a file

    // Gamepad, joystick 1.
    SDL_GameController* pad = nullptr;
    SDL_JoystickID pad_id = -1;
    bool pad_delivered = false;  // the machine's stick is the pad's (not a script's)
    int stick_x = 0, stick_y = 0;
    uint8_t stick_buttons = 0;

    // Input.
    bool locks_synced = false;
    WindowKey keys[KEYS_PER_RETRACE];

    // Pacing: host time (ns) of machine time 0, when the machine runs on its virtual clock.
    bool paced = false;
    uint64_t base_ns = 0;

    // --script played in the window and --record; output_failed there also counts the WAV.
    Session session;
};

WindowState* state = nullptr;
uint32_t redraws = 0;  // kept after the run, for window_redraws

// ---- Picture ------------------------------------------------------------------------

void picture_rect(int rect[4])
{
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(state->renderer, &w, &h);
    window_picture_rect(w, h, state->picture_w, rect);
}

// Draw the picture from the pixels already made, letterboxed, and show it.
void present()
{
    int r[4];
    picture_rect(r);
    const SDL_Rect dest{r[0], r[1], r[2], r[3]};
    SDL_SetRenderDrawColor(state->renderer, 0, 0, 0, 255);
    SDL_RenderClear(state->renderer);
    if (state->texture)
        SDL_RenderCopy(state->renderer, state->texture, nullptr, &dest);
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
    if (w != state->texture_w || h != state->texture_h) {
        if (state->texture)
            SDL_DestroyTexture(state->texture);
        state->texture = SDL_CreateTexture(state->renderer, SDL_PIXELFORMAT_RGB888,
                                           SDL_TEXTUREACCESS_STREAMING, w, h);
        if (state->texture)
            SDL_SetTextureScaleMode(state->texture, SDL_ScaleModeNearest);
        state->texture_w = w;
        state->texture_h = h;
    }
    state->picture_w = w;
    state->picture_h = h;
    const int count = w * h;
    for (int i = 0; i < count; i++) {
        const uint8_t* p = &state->rgb[i * 3];
        state->pixels[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    if (state->texture)
        SDL_UpdateTexture(state->texture, nullptr, state->pixels, w * 4);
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
    state->picture_lost = false;
    present();
}

// F12: nethop-NNN.png in the current folder, the first number not taken.
void screenshot_key(uint32_t retrace)
{
    char name[32];
    for (int n = 0; n < 1000; n++) {
        std::snprintf(name, sizeof name, "nethop-%03d.png", n);
        std::FILE* f = std::fopen(name, "rb");
        if (!f) {
            session_shot(&state->session, retrace, name);
            std::fprintf(stderr, "nethop: screenshot %s\n", name);
            return;
        }
        std::fclose(f);
    }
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

void audio_open()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return;  // no audio at all: the program runs in silence
    state->audio_available = true;
    state->audio_rate = machine_sound_rate();
    // A retrace's worth of cushion after a gap. Three retraces queued keep the delay low;
    // a device that starts late or a host that catches up in a burst may queue up to ten
    // of sound, so that nothing heard is cut, and the silence after it brings the queue
    // back down.
    state->audio_prefill = state->audio_rate / 60;
    state->audio_queue_target = state->audio_rate * 3 / 60;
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

// At a retrace start: hand the samples made since the last one to the device. The device
// is open only while there is something to hear: its thread wakes for every buffer, which
// a program waiting in silence (a text screen) should not pay for.
void audio_update()
{
    for (;;) {
        const size_t n = machine_sound_take(state->samples, AUDIO_CHUNK);
        if (wav_is_open(state->wav))
            wav_write(&state->wav, state->samples, n);
        const bool heard = audible(state->samples, n);
        if (heard) {
            state->silent_retraces = 0;
            if (!state->audio && state->audio_available)
                state->audio = audio_device_open();
        }
        if (n > 0 && state->audio) {
            const uint32_t queued = SDL_GetQueuedAudioSize(state->audio) / sizeof(int16_t);
            if (queued == 0) {
                static const int16_t silence[AUDIO_CHUNK] = {};
                SDL_QueueAudio(state->audio, silence, state->audio_prefill * sizeof(int16_t));
            }
            const uint32_t room = heard ? state->audio_queue_max : state->audio_queue_target;
            if (queued + n <= room)
                SDL_QueueAudio(state->audio, state->samples, uint32_t(n * sizeof(int16_t)));
        }
        if (n < AUDIO_CHUNK)
            break;
    }
    if (state->audio && ++state->silent_retraces >= AUDIO_SILENCE_CLOSE &&
        SDL_GetQueuedAudioSize(state->audio) == 0) {
        SDL_CloseAudioDevice(state->audio);
        state->audio = 0;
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

// At a retrace start: the pad's position and buttons become joystick 1's, when changed;
// a pad unplugged unplugs the stick.
void stick_update(uint32_t retrace)
{
    if (!state->pad) {
        if (state->pad_delivered) {
            state->pad_delivered = false;
            session_stick_none(&state->session, retrace);
        }
        return;
    }
    const int x = axis_percent(SDL_GameControllerGetAxis(state->pad, SDL_CONTROLLER_AXIS_LEFTX));
    const int y = axis_percent(SDL_GameControllerGetAxis(state->pad, SDL_CONTROLLER_AXIS_LEFTY));
    uint8_t buttons = 0;
    if (SDL_GameControllerGetButton(state->pad, SDL_CONTROLLER_BUTTON_A))
        buttons |= SCRIPT_BUTTON_1;
    if (SDL_GameControllerGetButton(state->pad, SDL_CONTROLLER_BUTTON_B))
        buttons |= SCRIPT_BUTTON_2;
    if (state->pad_delivered && x == state->stick_x && y == state->stick_y &&
        buttons == state->stick_buttons)
        return;
    state->pad_delivered = true;
    state->stick_x = x;
    state->stick_y = y;
    state->stick_buttons = buttons;
    session_stick(&state->session, retrace, x, y, buttons);
}

// ---- Keyboard -----------------------------------------------------------------------

unsigned machine_locks()
{
    return (machine_caps_lock() ? KEYMOD_CAPS_LOCK : 0u) |
           (machine_num_lock() ? KEYMOD_NUM_LOCK : 0u);
}

void toggle_fullscreen()
{
    state->fullscreen = !state->fullscreen;
    SDL_SetWindowFullscreen(state->window, state->fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    state->picture_lost = true;
}

// At a retrace start: the keys typed since the last one.
void keys_update(uint32_t retrace)
{
    if (!state->locks_synced) {
        // The machine starts with its locks off; the host's keyboard may not.
        const SDL_Keymod mod = SDL_GetModState();
        if (bool(mod & KMOD_CAPS) != bool(machine_caps_lock()))
            session_key(&state->session, retrace, 0x3A, 0);
        if (bool(mod & KMOD_NUM) != bool(machine_num_lock()))
            session_key(&state->session, retrace, 0x45, 0);
        state->locks_synced = true;
    }
    const int n = window_keys_retrace(machine_locks(), state->keys, KEYS_PER_RETRACE);
    for (int i = 0; i < n; i++) {
        const WindowKey& key = state->keys[i];
        switch (key.kind) {
        case WindowKeyKind::key: session_key(&state->session, retrace, key.scan, key.mods); break;
        case WindowKeyKind::fullscreen: toggle_fullscreen(); break;
        case WindowKeyKind::screenshot: screenshot_key(retrace); break;
        }
    }
}

// A script's stick event takes joystick 1 from the gamepad until the pad next moves.
void script_stick(void*)
{
    state->pad_delivered = false;
}

// ---- Pacing --------------------------------------------------------------------------

// The machine runs on its virtual clock, so that a recorded session replays the same on
// any host; each retrace start waits here until the host's clock reaches it, which paces
// the program to real time (it halts between retraces and costs nothing while it waits).
// A host more than two retraces late drops the difference rather than rush to catch up.
void pace(uint32_t retrace)
{
    const uint64_t due =
        state->base_ns + machine_periods_ns(uint64_t(retrace) * MACHINE_FRAME_PERIODS);
    const uint64_t now = machine_host_ns();
    const uint64_t slack = 2 * machine_periods_ns(MACHINE_FRAME_PERIODS);
    if (now > due + slack) {
        state->base_ns += now - due - slack;
        return;
    }
    if (now >= due)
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
        case SDL_QUIT: session_close(&state->session, retrace); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                window_keys_release_all();
            else if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                session_close(&state->session, retrace);
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                state->picture_lost = true;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT: window_keys_event(event); break;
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
    // The last retrace's picture and sound go out before the wait for this one: on a PCjr
    // a copy made in the retrace shows in the frame that follows it, and showing it only
    // after the wait would add a retrace to every picture and sound.
    audio_update();
    picture_update();
    if (state->paced)
        pace(retrace);
    if (const int sig = host_signal_caught()) {
        // Ended as a closed window is, and recorded so, so the recording replays this run.
        if (!state->session.closed) {
            session_close(&state->session, retrace);
            machine_signal(sig);
        }
        return;
    }
    events_take(retrace);
    if (state->session.closed)
        return;
    session_retrace(&state->session, retrace);
    keys_update(retrace);
    stick_update(retrace);
}

// A window can always bring more input, until it is closed.
int more_input(void*)
{
    return state && !state->session.closed ? 1 : 0;
}

// The time of day the machine starts at: the host's local time, to the second.
uint32_t local_seconds()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return uint32_t(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

void window_close_all()
{
    if (state->pad)
        SDL_GameControllerClose(state->pad);
    if (state->audio)
        SDL_CloseAudioDevice(state->audio);
    if (state->texture)
        SDL_DestroyTexture(state->texture);
    if (state->renderer)
        SDL_DestroyRenderer(state->renderer);
    if (state->window)
        SDL_DestroyWindow(state->window);
    session_finish(&state->session);
    if (wav_is_open(state->wav) && !wav_close(&state->wav)) {
        std::fprintf(stderr, "nethop: could not finish %s: %s\n", state->wav.path.c_str(),
                     std::strerror(state->wav.error));
        state->session.output_failed = true;
    }
    SDL_Quit();
}

}  // namespace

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

uint32_t window_redraws()
{
    return redraws;
}

int window_run(const HostOptions& options, ProgramEntry entry, int argc, char** argv)
{
    redraws = 0;
    // Fresh for every run, on the heap: the picture buffers are large for a stack.
    const std::unique_ptr<WindowState> fresh = std::make_unique<WindowState>();
    state = fresh.get();
    struct Forget {
        ~Forget() { state = nullptr; }
    } forget;
    window_keys_reset();

    // Refused before anything is written: a bad script, an output that cannot be opened.
    state->session.hooks = SessionHooks{nullptr, script_stick, nullptr};
    if (!session_open(&state->session, options, true))
        return HOST_EXIT_USAGE;
    if (!options.wav.empty() && !wav_open(&state->wav, options.wav.c_str(), machine_sound_rate())) {
        std::fprintf(stderr, "nethop: cannot write %s: %s\n", options.wav.c_str(),
                     std::strerror(state->wav.error));
        session_discard(&state->session);
        return HOST_EXIT_USAGE;
    }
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
    }
    if (!no_window) {
        state->window = SDL_CreateWindow("Nethop", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                         WINDOW_W, WINDOW_H, SDL_WINDOW_RESIZABLE);
        if (state->window)
            state->renderer = SDL_CreateRenderer(state->window, -1, 0);
        if (!state->renderer)
            no_window = SDL_GetError();
    }
    if (no_window) {
        std::fprintf(stderr, "nethop: cannot open a window (%s); --headless runs without one\n",
                     no_window);
        session_discard(&state->session);
        if (wav_is_open(state->wav))
            atomic_file_discard(&state->wav.out);
        window_close_all();
        return HOST_EXIT_USAGE;
    }
    SDL_SetWindowMinimumSize(state->window, 320, 240);
    audio_open();
    pad_open_any();

    session_start(&state->session, local_seconds());
    // --realtime: the machine follows the host's clock even in busy code (BENCH); else
    // the virtual clock, paced at each retrace start.
    machine_set_realtime(options.realtime);
    machine_set_hour_limit(false);
    state->paced = !options.realtime;
    state->base_ns = machine_host_ns() - machine_periods_ns(machine_time());
    machine_set_host(MachineHost{nullptr, on_retrace, more_input});
    session_retrace(&state->session, 0);  // a script's retrace 0 comes before the program starts
    const int code = machine_run(entry, argc, argv);
    machine_set_host(MachineHost{});
    if (machine_end_reason() != MachineEnd::none)
        std::fprintf(stderr, "nethop: %s\n", machine_end_text(machine_end_reason()));
    window_close_all();
    return state->session.output_failed && code == 0 ? HOST_EXIT_WRITE : code;
}
