#include "platform/host/web.h"

#include <emscripten.h>
// emscripten's own SDL headers, for the event types the window's key translation takes;
// nothing of SDL is linked.
#include <SDL.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "platform/host/picture.h"
#include "platform/host/script.h"
#include "platform/host/session.h"
#include "platform/host/window_keys.h"
#include "platform/machine.h"
#include "platform/machine/keymap.h"

// ---- The page's side (nethop-page.js), reached through Module.page --------------------

// Suspend the program before retrace `retrace` until the page's next frame callback (or,
// fast, until the browser has had its turn); the callback's time in ms.
EM_ASYNC_JS(double, page_frame, (int fast, uint32_t retrace),
            { return await Module.page.frame(fast, retrace >>> 0); });
// Save the DOS folder to IndexedDB; 1 when it is stored.
EM_ASYNC_JS(int, page_keep, (), { return await Module.page.keep(); });
// 1 when the page asks for an unpaced run (?fast).
EM_JS(int, page_fast, (), { return Module.page.fast ? 1 : 0; });
// The page's clock in ms.
EM_JS(double, page_now, (), { return performance.now(); });
// Show RGBA pixels, width x height, on the canvas.
EM_JS(void, page_draw, (const uint8_t* rgba, int width, int height),
      { Module.page.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });
// Samples made since the last call: n 16-bit samples at rate, from sample number `first`.
EM_JS(void, page_sound, (const int16_t* samples, int n, int rate, double first),
      { Module.page.sound(HEAP16.subarray(samples >> 1, (samples >> 1) + n), n, rate, first); });
// A script's shot: the canvas now shows it; keep it under the file's name.
EM_JS(void, page_shot, (const char* name), { Module.page.shot(UTF8ToString(name)); });
// Take the page's input now (the gamepad is otherwise read at each frame callback).
EM_JS(void, page_poll, (), { Module.page.poll(); });
// A hotkey of the window's: 1 full screen, 2 save the picture.
EM_JS(void, page_hotkey, (int which), { Module.page.hotkey(which); });
// The machine stopped at ?stopAt or the program ended: the last retrace and the exit code
// (-1 while the program still runs its clean-ups after a stop).
EM_JS(void, page_stopped, (uint32_t retrace, int code),
      { Module.page.stopped(retrace >>> 0, code); });

namespace {

constexpr int KEYS_PER_RETRACE = 64;
constexpr int SOUND_CHUNK = 4096;
// One retrace in the page's milliseconds, and how late the page may fall before the
// difference is dropped rather than caught up with a burst of retraces.
constexpr double FRAME_MS = 1000.0 * double(MACHINE_FRAME_PERIODS) / double(MACHINE_CRYSTAL_HZ);
constexpr double LATE_MS = 2 * FRAME_MS;
// Unpaced (?fast): the machine runs this long before the page gets its turn.
constexpr double FAST_SLICE_MS = 12;
// Taps come as key presses: the default keys of places 1 to 3, then Space, the default
// Start, which starts a game from the title and is ignored in one.
constexpr uint8_t SCAN_PLACE[4] = {0, 0x02, 0x03, 0x04};
constexpr uint8_t SCAN_SPACE = 0x39, SCAN_ESC = 0x01, SCAN_CAPS = 0x3A, SCAN_NUM = 0x45;

// Everything the page's run holds between retraces: one record, made fresh by web_run.
struct WebState {
    // Picture: redrawn when the shown bytes, mode or page differ from the last drawn.
    PictureShown shown;
    bool frozen = false;  // the picture of ?stopAt stays
    uint8_t rgb[PICTURE_MAX_BYTES] = {};
    uint8_t rgba[PICTURE_MAX_W * PICTURE_MAX_H * 4] = {};

    int16_t samples[SOUND_CHUNK] = {};
    double samples_made = 0;  // samples taken since boot: the next one's number

    // Input between retraces, from the page's events.
    bool locks_known = false;   // the first key told the host's lock states
    bool locks_synced = false;  // ... and the machine's were set to match
    unsigned host_locks = 0;    // KEYMOD_CAPS_LOCK / KEYMOD_NUM_LOCK
    WindowKey keys[KEYS_PER_RETRACE];
    uint8_t taps[16] = {};
    int tap_count = 0;
    bool options_pressed = false;
    bool pad = false, pad_delivered = false;
    int pad_x = 0, pad_y = 0, pad_buttons = 0;
    int stick_x = 0, stick_y = 0, stick_buttons = 0;

    // The script of ?script (no recording in the page), the stop of ?stopAt.
    Session session;
    uint32_t stop_at = 0;

    // Pacing: the page's time of retrace 0, and (fast) when the page last had its turn.
    bool fast = false;
    double base_ms = 0;
    double slice_ms = 0;
};

WebState* state = nullptr;

// ---- Picture ------------------------------------------------------------------------

// Draw what the gate array shows; with force even when it has not changed.
void picture_update(bool force)
{
    if (state->frozen)
        return;
    const MachineDisplay display = machine_display();
    if (!picture_shown_update(&state->shown, display) && !force)
        return;
    int w = 0, h = 0;
    if (!picture_render(display.mode, display.memory, state->rgb, &w, &h) || w > PICTURE_MAX_W ||
        h > PICTURE_MAX_H)
        return;  // a mode the gate array is not set up for: the last picture stays
    const int count = w * h;
    for (int i = 0; i < count; i++) {
        state->rgba[i * 4] = state->rgb[i * 3];
        state->rgba[i * 4 + 1] = state->rgb[i * 3 + 1];
        state->rgba[i * 4 + 2] = state->rgb[i * 3 + 2];
        state->rgba[i * 4 + 3] = 255;
    }
    page_draw(state->rgba, w, h);
}

// ---- Sound --------------------------------------------------------------------------

// The samples made since the last retrace, to the page's WebAudio.
void sound_update()
{
    for (;;) {
        const size_t n = machine_sound_take(state->samples, SOUND_CHUNK);
        if (n > 0)
            page_sound(state->samples, int(n), int(machine_sound_rate()), state->samples_made);
        state->samples_made += double(n);
        if (n < SOUND_CHUNK)
            break;
    }
}

// ---- Input --------------------------------------------------------------------------

unsigned machine_locks()
{
    return (machine_caps_lock() ? KEYMOD_CAPS_LOCK : 0u) |
           (machine_num_lock() ? KEYMOD_NUM_LOCK : 0u);
}

// A script's stick stays until the gamepad moves.
void script_stick(void*)
{
    state->pad_delivered = false;
}

// A script's shot: the canvas shows the screen of this retrace, and the page keeps it.
void script_shot(void*, const std::string& file)
{
    picture_update(true);
    page_shot(file.c_str());
}

// The keys typed since the last retrace, through the window's translation.
void keys_update()
{
    if (state->locks_known && !state->locks_synced) {
        // The machine starts with its locks off; the host's keyboard may not.
        if ((state->host_locks & KEYMOD_CAPS_LOCK) != (machine_locks() & KEYMOD_CAPS_LOCK))
            machine_key(SCAN_CAPS, 0);
        if ((state->host_locks & KEYMOD_NUM_LOCK) != (machine_locks() & KEYMOD_NUM_LOCK))
            machine_key(SCAN_NUM, 0);
        state->locks_synced = true;
    }
    const int n = window_keys_retrace(machine_locks(), state->keys, KEYS_PER_RETRACE);
    for (int i = 0; i < n; i++) {
        const WindowKey& key = state->keys[i];
        switch (key.kind) {
        case WindowKeyKind::key: machine_key(key.scan, key.mods); break;
        case WindowKeyKind::fullscreen: page_hotkey(1); break;
        case WindowKeyKind::screenshot: page_hotkey(2); break;
        }
    }
    for (int i = 0; i < state->tap_count; i++) {
        machine_key(SCAN_PLACE[state->taps[i]], 0);
        machine_key(SCAN_SPACE, 0);
    }
    state->tap_count = 0;
    if (state->options_pressed)
        machine_key(SCAN_ESC, 0);
    state->options_pressed = false;
}

// The gamepad's position and buttons become joystick 1's when they change; a pad pulled
// out unplugs the stick (a script's stick stays until the pad moves).
void stick_update()
{
    if (!state->pad) {
        if (state->pad_delivered) {
            state->pad_delivered = false;
            machine_stick_none();
        }
        return;
    }
    if (state->pad_delivered && state->pad_x == state->stick_x && state->pad_y == state->stick_y &&
        state->pad_buttons == state->stick_buttons)
        return;
    state->pad_delivered = true;
    state->stick_x = state->pad_x;
    state->stick_y = state->pad_y;
    state->stick_buttons = state->pad_buttons;
    machine_stick(state->stick_x, state->stick_y, uint8_t(state->stick_buttons));
}

// ---- Pacing and the retrace ---------------------------------------------------------

// Retrace `number` starts when the page's clock reaches its time: until then the picture
// is shown and the program waits in the page's frame callbacks, so each callback runs the
// retraces due by then. A page more than two retraces late (a hidden tab, a slow
// machine) drops the difference. Unpaced (?fast), up to a script's last event, the page
// only gets its turn now and then; the player then takes over at the machine's pace.
void pace(uint32_t number)
{
    double now = page_now();
    if (state->fast) {
        if (!state->session.script_on || session_more(&state->session)) {
            if (now - state->slice_ms >= FAST_SLICE_MS) {
                picture_update(false);
                page_frame(1, number);
                state->slice_ms = page_now();
            }
            return;
        }
        state->fast = false;  // the player takes over from here
        state->base_ms = now - double(number) * FRAME_MS;
    }
    const double due = state->base_ms + double(number) * FRAME_MS;
    if (now > due + LATE_MS) {
        state->base_ms += now - due - LATE_MS;
        return;
    }
    while (now < due) {
        picture_update(false);
        now = page_frame(0, number);
    }
}

void on_retrace(void*, uint32_t number)
{
    pace(number);
    session_retrace(&state->session, number);
    keys_update();
    stick_update();
    sound_update();
    if (state->stop_at != 0 && number == state->stop_at) {
        picture_update(true);
        state->frozen = true;
        page_stopped(number, -1);
    }
}

// A page can always bring more input.
int more_input(void*)
{
    return 1;
}

// A saved file goes to IndexedDB at once, so a reload finds it.
bool keep_file(const char*)
{
    if (page_keep())
        return true;
    errno = EIO;
    return false;
}

// The time of day the machine starts at: the host's local time, to the second.
uint32_t local_seconds()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return uint32_t(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

}  // namespace

int web_run(const HostOptions& options, ProgramEntry entry, int argc, char** argv)
{
    const std::unique_ptr<WebState> fresh = std::make_unique<WebState>();
    state = fresh.get();
    window_keys_reset();
    state->session.hooks = SessionHooks{nullptr, script_stick, script_shot};
    if (!session_open(&state->session, options, false)) {
        page_stopped(0, HOST_EXIT_USAGE);
        state = nullptr;
        return HOST_EXIT_USAGE;
    }
    // The page keeps DOS's current folder in IndexedDB, mounted here.
    if (chdir("/dos") != 0)
        std::printf("nethop: no /dos folder; files are not kept\n");
    state->stop_at = options.until;
    state->fast = page_fast() != 0;
    // A script fixes the day's time as it does headless, so the run is the headless one.
    session_start(&state->session, state->session.script_on ? 0 : local_seconds());
    machine_set_realtime(false);
    machine_set_hour_limit(false);
    machine_set_file_keeper(keep_file);
    machine_set_host(MachineHost{nullptr, on_retrace, more_input});
    state->base_ms = page_now();
    state->slice_ms = state->base_ms;
    // Retrace 0's input comes before the program starts: a gamepad plugged in then is a
    // stick the game finds at its start, as in the window.
    page_poll();
    stick_update();
    session_retrace(&state->session, 0);
    const int code = machine_run(entry, argc, argv);
    machine_set_host(MachineHost{});
    machine_set_file_keeper(nullptr);
    if (machine_end_reason() != MachineEnd::none && machine_end_reason() != MachineEnd::until)
        std::printf("nethop: %s\n", machine_end_text(machine_end_reason()));
    picture_update(false);  // the text screen the program left, unless ?stopAt holds one
    std::fflush(stdout);
    page_stopped(machine_retraces(), code);
    state = nullptr;
    return code;
}

// ---- From the page ------------------------------------------------------------------

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_key_down(int scancode, int mods, int character)
{
    if (!state || scancode <= 0 || scancode >= SDL_NUM_SCANCODES)
        return;
    if (!state->locks_known) {
        state->locks_known = true;
        state->host_locks = (mods & WEB_MOD_CAPS_LOCK ? KEYMOD_CAPS_LOCK : 0u) |
                            (mods & WEB_MOD_NUM_LOCK ? KEYMOD_NUM_LOCK : 0u);
    }
    uint16_t mod = 0;
    if (mods & WEB_MOD_SHIFT)
        mod |= KMOD_LSHIFT;
    if (mods & WEB_MOD_CTRL)
        mod |= KMOD_LCTRL;
    if (mods & WEB_MOD_ALT)
        mod |= KMOD_LALT;
    if (mods & WEB_MOD_ALTGR)
        mod |= KMOD_RALT;
    const auto code = SDL_Scancode(scancode);
    SDL_Keycode sym = SDL_SCANCODE_TO_KEYCODE(code);
    if (code == SDL_SCANCODE_RETURN)
        sym = SDLK_RETURN;
    else if (character >= 'A' && character <= 'Z')
        sym = character - 'A' + 'a';
    else if (character > ' ' && character < 0x7F)
        sym = character;
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    window_keys_event(event);
    if (character < ' ' || character == 0x7F || (mods & (WEB_MOD_CTRL | WEB_MOD_ALT)))
        return;
    // What the layout typed, as SDL's text event after the key.
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    if (character < 0x80) {
        text.text.text[0] = char(character);
    } else {
        text.text.text[0] = char(0xC2);  // any character past ASCII: the PCjr cannot show it
        text.text.text[1] = char(0x80);
    }
    window_keys_event(text);
}

EMSCRIPTEN_KEEPALIVE void web_key_up(int scancode)
{
    if (!state || scancode <= 0 || scancode >= SDL_NUM_SCANCODES)
        return;
    SDL_Event event{};
    event.type = SDL_KEYUP;
    event.key.keysym.scancode = SDL_Scancode(scancode);
    window_keys_event(event);
}

EMSCRIPTEN_KEEPALIVE void web_keys_release()
{
    if (state)
        window_keys_release_all();
}

EMSCRIPTEN_KEEPALIVE void web_tap(int place)
{
    if (state && place >= 1 && place <= 3 && state->tap_count < int(sizeof state->taps))
        state->taps[state->tap_count++] = uint8_t(place);
}

EMSCRIPTEN_KEEPALIVE void web_pad(int connected, int x, int y, int buttons)
{
    if (!state)
        return;
    state->pad = connected != 0;
    state->pad_x = x < -100 ? -100 : x > 100 ? 100 : x;
    state->pad_y = y < -100 ? -100 : y > 100 ? 100 : y;
    state->pad_buttons = buttons & (SCRIPT_BUTTON_1 | SCRIPT_BUTTON_2);
}

EMSCRIPTEN_KEEPALIVE void web_options()
{
    if (state)
        state->options_pressed = true;
}

}  // extern "C"
