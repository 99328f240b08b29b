#include "platform/host/web.h"

#include <emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/kept.h"
#include "platform/host/keyboard.h"
#include "platform/host/picture.h"
#include "platform/host/replay.h"
#include "platform/host/run.h"
#include "platform/host/script.h"
#include "platform/machine.h"
#include "platform/machine/keymap.h"

// ---- The page's side (nethop-page.js), reached through Module.page --------------------

// Suspend the program before retrace `retrace`, due at `due` ms, until the page wakes it
// (or, fast, until the browser has had its turn); the time it woke in ms.
EM_ASYNC_JS(double, page_frame, (int fast, uint32_t retrace, double due),
            { return await Module.page.frame(fast, retrace >>> 0, due); });
// Store the saved file `path` (in the DOS folder) in IndexedDB; 1 when it is stored.
EM_ASYNC_JS(int, page_keep, (const char* path), { return await Module.page.keep(UTF8ToString(path)); });
// A kept replay left `path` (removed, or moved to another name): its stored copy goes too;
// 1 when done.
EM_ASYNC_JS(int, page_forget, (const char* path), { return await Module.page.forget(UTF8ToString(path)); });
// The front end starts; PAGE_FAST when the page asks for an unpaced run (?fast), PAGE_REPLAY
// when the script is a shared replay to be watched.
EM_JS(int, page_begin, (), { return Module.page.start(); });
// The page's address without its fragment, for a replay's header.
EM_JS(void, page_address, (char* out, int size), { stringToUTF8(Module.page.address, out, size); });
// The session so far as a replay file, to be saved (0) or shared as a link (1).
EM_JS(void, page_replay, (const char* text, int share),
      { Module.page.replay(UTF8ToString(text), share); });
// A shared replay ended: what --verify says of it.
EM_JS(void, page_summary, (const char* text), { Module.page.summary(UTF8ToString(text)); });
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
// Suspend the program, halted in retrace `retrace`, until the page's time `until` (ms), or
// until input comes (page_input_came); the time it woke in ms.
EM_ASYNC_JS(double, page_input_wait, (uint32_t retrace, double until),
            { return await Module.page.inputWait(retrace >>> 0, until); });
// Input came: a halted program's wait ends now.
EM_JS(void, page_input_came, (), { Module.page.inputCame(); });
// A hotkey of the window's: 1 full screen, 2 save the picture.
EM_JS(void, page_hotkey, (int which), { Module.page.hotkey(which); });
// The screen the program shows, for the page's touch buttons: the screen (PC_SCREEN_), the
// firemen's place, whether the options screen is over a game, whether the sound is on,
// and the drops said so far.
EM_JS(void, page_screen, (int screen, int place, int in_game, int sound, uint32_t drops),
      { Module.page.screen(screen, place, in_game, sound, drops >>> 0); });
// The machine stopped at ?stopAt or the program ended: the last retrace and the exit code
// (-1 while the program still runs its clean-ups after a stop).
EM_JS(void, page_stopped, (uint32_t retrace, int code),
      { Module.page.stopped(retrace >>> 0, code); });

namespace {

constexpr int SOUND_CHUNK = 4096;
// Unpaced (?fast): the machine runs this long before the page gets its turn.
constexpr double FAST_SLICE_MS = 12;
constexpr uint8_t SCAN_ESC = 0x01;
// The actions of web_action and the program's keys for them (PcScreen::keys).
constexpr int ACTION_FIRST = 1, ACTION_PLACE_1 = 3, ACTION_START = 6;
// page_begin's answer.
constexpr int PAGE_FAST = 1, PAGE_REPLAY = 2;
// A shared replay stays in view this long after its last input, as --watch's does.
constexpr uint32_t REPLAY_TAIL_RETRACES = 300;

// A press of one of the page's touch buttons, or a tap, waiting for the next retrace.
struct Press {
    uint8_t screen;  // the screen it was meant for: on any other it is dropped
    uint8_t action;  // 1 to 6: Left, Right, places 1 to 3, Start; 0: the character
    uint8_t character;
};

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
    bool locks_known = false;  // the first key told the host's lock states
    unsigned host_locks = 0;   // KEYMOD_CAPS_LOCK / KEYMOD_NUM_LOCK
    Press presses[16] = {};
    int press_count = 0;
    bool options_pressed = false;
    bool away = false;  // the page is hidden or without the focus
    bool pad = false;
    int pad_x = 0, pad_y = 0;
    uint8_t pad_buttons = 0;
    bool input_came = false;  // input since the machine last took it
    double input_at = -1;     // the machine time input last entered at, in retraces (tests)
    uint32_t shown_retrace = UINT32_MAX;  // the retrace whose picture a wait last showed

    // The session (the script of ?script or a shared replay; no recording in the page), the
    // stop of ?stopAt or of a shared replay's end.
    HostRun run;
    const HostOptions* options = nullptr;
    bool started = false;  // past the session's checks: the program runs
    uint32_t stop_at = 0;
    bool replay = false;  // a shared replay plays, on a folder that is not stored
    bool summary_told = false;
    bool ran = false;  // the program started

    // What the page was last told of the screen (page_screen).
    PcScreen told;
    uint32_t drops_told = 0;
    bool screen_told = false;

    // Pacing, and (fast) when the page last had its turn.
    bool fast = false;
    HostPacer pacer;
    double slice_ms = 0;
};

WebState* state = nullptr;

// What Save replay and Share need, kept after the run has ended: the session's input, the
// files the run started with, and what the program said its games made.
struct PageReplay {
    std::string kept;  // the session once the run is over (while it runs, the session's)
    std::string starting;
    std::vector<MachineScore> words;  // once the run is over (while it runs, the machine's)
};
PageReplay replay;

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
        const size_t n = host_run_sound(&state->run, state->samples, SOUND_CHUNK);
        if (n > 0)
            page_sound(state->samples, int(n), int(machine_sound_rate()), state->samples_made);
        state->samples_made += double(n);
        if (n < SOUND_CHUNK)
            break;
    }
}

// ---- Input --------------------------------------------------------------------------

// A script's shot: the canvas shows the screen of this retrace, and the page keeps it.
void script_shot(void*, const std::string& file)
{
    picture_update(true);
    page_shot(file.c_str());
}

// A hotkey of the window's: the page's own full screen and picture saving.
void hotkey(void*, HostKeyKind kind, uint32_t)
{
    // The window's video key has the page's own recorder instead; its replay key saves.
    if (kind == HostKeyKind::video)
        return;
    if (kind == HostKeyKind::replay) {
        web_replay(0);
        return;
    }
    page_hotkey(kind == HostKeyKind::fullscreen ? 1 : 2);
}

// A touch button's press or a tap as the key the program takes for it, on the screen it
// was meant for: an action as the program's key for it on the title or in a game, a
// character as a US keyboard types it. Nothing on any other screen: a tap never types
// into the name screen.
void press_deliver(Session* session, uint32_t retrace, const Press& press)
{
    const PcScreen& shown = machine_screen();
    const bool play = shown.screen == PC_SCREEN_TITLE || shown.screen == PC_SCREEN_GAME;
    if (press.action != 0) {
        const uint8_t scan = shown.keys[press.action - ACTION_FIRST];
        if (play && (press.screen == PC_SCREEN_TITLE || press.screen == PC_SCREEN_GAME) &&
            scan != 0)
            session_key(session, retrace, scan, 0);
        return;
    }
    uint8_t scan = 0;
    bool shift = false;
    if (press.screen != shown.screen || !us_char_key(char(press.character), &scan, &shift))
        return;
    // With Caps Lock on, the letter still comes out as the button shows it.
    const char c = char(press.character);
    if (machine_caps_lock() && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
        shift = !shift;
    session_key(session, retrace, scan, shift ? KEYMOD_SHIFT : 0);
}

// The input since the machine last took it: the keys (through the shared translation), the
// touch buttons, taps and the Options button as key presses, then the gamepad; inside a
// retrace (after session_input_at) when the program's wait took it.
void input_update(uint32_t retrace, bool inside = false)
{
    Session* session = &state->run.session;
    const uint32_t delivered = session->delivered;
    state->input_came = false;
    if (state->locks_known)
        session_locks_sync(session, retrace, state->host_locks);
    session_keys(session, retrace, inside);
    // A shared replay plays alone: the visitor's buttons and taps go nowhere.
    if (state->replay) {
        state->press_count = 0;
        state->options_pressed = false;
    }
    for (int i = 0; i < state->press_count; i++)
        press_deliver(session, retrace, state->presses[i]);
    state->press_count = 0;
    if (state->options_pressed)
        session_key(session, retrace, SCAN_ESC, 0);
    state->options_pressed = false;
    if (state->away)
        session_away(session, retrace);
    else
        session_back(session);
    session_pad(session, retrace, state->pad, state->pad_x, state->pad_y, state->pad_buttons);
    if (session->delivered != delivered)
        state->input_at = inside ? double(retrace) + double(session->inside_part) / MACHINE_FRAME_PERIODS
                                 : double(retrace);
}

// ---- Pacing and the retrace ---------------------------------------------------------

// Retrace `number` starts when the page's clock reaches its time: until then the picture
// is shown and the program waits in the page's frame callbacks, so each callback runs the
// retraces due by then. A page more than two retraces late (a hidden tab, a slow
// machine) drops the difference. Unpaced (?fast), up to a script's last event, the page
// only gets its turn now and then; the player then takes over at the machine's pace.
// The page's milliseconds as the pacer's nanoseconds.
uint64_t ms_ns(double ms)
{
    return uint64_t(ms * 1e6);
}

void pace(uint32_t number)
{
    double now = page_now();
    if (state->fast) {
        if (state->replay || !state->run.session.script_on || session_more(&state->run.session)) {
            if (now - state->slice_ms >= FAST_SLICE_MS) {
                picture_update(false);
                page_frame(1, number, now);
                state->slice_ms = page_now();
            }
            return;
        }
        state->fast = false;  // the player takes over from here
        host_pacer_start(&state->pacer, uint64_t(number) * MACHINE_FRAME_PERIODS, ms_ns(now));
    }
    const uint64_t due = host_pacer_due(&state->pacer, number, ms_ns(now));
    while (ms_ns(now) < due) {
        picture_update(false);
        now = page_frame(0, number, double(due) / 1e6);
    }
}

// The page's buttons follow the screen the program says it shows.
void screen_update()
{
    const PcScreen& shown = machine_screen();
    const uint32_t drops = machine_drops_said();
    const PcScreen& told = state->told;
    if (state->screen_told && shown.screen == told.screen && shown.place == told.place &&
        shown.in_game == told.in_game && shown.sound == told.sound && drops == state->drops_told)
        return;
    state->told = shown;
    state->drops_told = drops;
    state->screen_told = true;
    page_screen(shown.screen, shown.place, shown.in_game, shown.sound, drops);
}

// A shared replay ends REPLAY_TAIL_RETRACES after its last input (delivered at `retrace`),
// unless ?stopAt gave another end.
void replay_end_find(uint32_t retrace)
{
    if (!state->replay || state->stop_at != 0 || session_more(&state->run.session))
        return;
    const uint64_t end = uint64_t(retrace) + REPLAY_TAIL_RETRACES;
    state->stop_at = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(end);
    machine_set_until(state->stop_at);
}

// The shared replay's summary to the page, once: each high score it entered, or none.
void summary_tell()
{
    if (!state->replay || state->summary_told)
        return;
    state->summary_told = true;
    // --verify's own lines, from the same judge.
    std::string text;
    replay_judge(state->run.session.script.text, machine_scores(), &text);
    page_summary(text.c_str());
}

void on_retrace(void*, uint32_t number)
{
    pace(number);
    session_retrace(&state->run.session, number);
    replay_end_find(number);
    input_update(number);
    screen_update();
    sound_update();
    if (state->stop_at != 0 && number == state->stop_at) {
        picture_update(true);
        state->frozen = true;
        summary_tell();
        page_stopped(number, -1);
    }
}

// The program halts until machine time `due`: the picture and sound of the retrace that
// started last go out (its interrupt has copied the picture), then the page waits for the
// time of `due`, or until input comes first, which enters the machine at the machine time
// of its arrival and wakes the program (1), as a PCjr's key interrupt wakes it at once.
// Input at or after `due` is left for the next retrace start. Unpaced, the halt jumps to
// `due`.
int on_wait(void*, uint64_t due)
{
    Session* session = &state->run.session;
    if (state->fast || machine_retraces() < state->options->watch_from)
        return session_wait(session, due);
    if (state->shown_retrace != machine_retraces()) {
        state->shown_retrace = machine_retraces();
        sound_update();
        picture_update(false);
    }
    // A script's event inside the retrace ends the wait at its time.
    const uint64_t scripted =
        session->script_on ? std::min(due, script_player_due(&session->script)) : due;
    const uint64_t until_ns = state->pacer.base_ns + machine_periods_ns(scripted);
    for (;;) {
        if (session->closed)
            return 0;  // the retrace start ends the run
        const uint64_t now_ns = ms_ns(page_now());
        const uint64_t time = host_pacer_periods(&state->pacer, now_ns);
        if (state->input_came && time < scripted) {
            const uint32_t before = session->delivered;
            input_update(session_input_at(session, time), true);
            if (session->delivered != before)
                return 1;
        }
        if (now_ns >= until_ns)
            return session_wait(session, due);
        page_input_wait(machine_retraces(), double(until_ns) / 1e6);
    }
}

// Input came from the page: a halted program takes it at once.
void input_came()
{
    state->input_came = true;
    page_input_came();
}

// A page can always bring more input.
int more_input(void*)
{
    return 1;
}

// A saved file goes to IndexedDB at once, so a reload finds it.
bool keep_file(const char* path)
{
    if (page_keep(path))
        return true;
    errno = EIO;
    return false;
}

// A kept replay that left its name leaves IndexedDB too, so a reload does not bring it back.
bool forget_file(const char* path)
{
    if (page_forget(path))
        return true;
    errno = EIO;
    return false;
}

// The page's own: its folder, its pace, where saved files go.
bool page_open(void*)
{
    state->started = true;
    // The page keeps DOS's current folder in IndexedDB, mounted here.
    if (chdir("/dos") != 0)
        std::printf("nethop: no /dos folder; files are not kept\n");
    state->stop_at = state->options->until;
    const int mode = page_begin();
    state->fast = (mode & PAGE_FAST) != 0;
    state->replay = (mode & PAGE_REPLAY) != 0 && state->run.session.script_on;
    if (state->replay) {
        // Refused at once, as --verify refuses it: too large, other rules, too long.
        Script checked;
        std::string why;
        if (!replay_check(state->run.session.script.text, &checked, &why)) {
            std::fprintf(stderr, "nethop: %s: %s\n", state->options->script.c_str(), why.c_str());
            return false;
        }
        // The folder is a scratch one: it starts with the files the replay says its run
        // started with, as --verify's does.
        state->run.session.watching = true;
        if (!kept_files_place(state->run.session.script.text)) {
            std::fprintf(stderr, "nethop: cannot place the files the replay starts with: %s\n",
                         std::strerror(errno));
            return false;
        }
    }
    return true;
}

// A script fixes the day's time as it does headless, so the run is the headless one.
uint32_t page_clock(void*)
{
    return state->run.session.script_on ? 0 : host_local_seconds();
}

void page_start(void*)
{
    machine_set_realtime(false);
    machine_set_hour_limit(false);
    state->ran = true;
    replay = PageReplay{};
    replay.starting = kept_starting();
    replay_end_find(0);
    kept_front_keeper(keep_file);
    kept_front_remover(forget_file);
    const double now = page_now();
    host_pacer_start(&state->pacer, 0, ms_ns(now));
    state->slice_ms = now;
    // Retrace 0's input comes before the program starts: a gamepad plugged in then is a
    // stick the game finds at its start, as in the window.
    page_poll();
    session_pad(&state->run.session, 0, state->pad, state->pad_x, state->pad_y,
                state->pad_buttons);
}

// After the program: the text screen it left (unless ?stopAt holds a picture).
void page_close(void*)
{
    kept_front_keeper(nullptr);
    kept_front_remover(nullptr);
    picture_update(false);
    std::fflush(stdout);
}

}  // namespace

int web_run(const HostOptions& options, ProgramEntry entry, int argc, char** argv)
{
    const std::unique_ptr<WebState> fresh = std::make_unique<WebState>();
    state = fresh.get();
    state->options = &options;
    HostFrontEnd front{};
    front.said = stdout;  // the page's console
    front.until_quiet = true;
    front.open = page_open;
    front.clock = page_clock;
    front.start = page_start;
    front.retrace = on_retrace;
    front.more_input = more_input;
    front.wait = [](void* context, uint64_t due) {
        const int woke = on_wait(context, due);
        if (woke)
            replay_end_find(machine_retraces());
        return woke;
    };
    front.close = page_close;
    front.hotkey = hotkey;
    front.shot = script_shot;
    const int code = host_run(&state->run, front, options, entry, argc, argv);
    replay.kept = state->run.session.kept;
    replay.words = machine_scores();
    if (state->ran)
        summary_tell();
    page_stopped(state->started ? machine_retraces() : 0, code);
    state = nullptr;
    return code;
}

// ---- From the page ------------------------------------------------------------------

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_key_down(int scancode, int mods, int character)
{
    if (!state || scancode <= 0 || scancode >= KEYBOARD_CODES)
        return;
    if (!state->locks_known) {
        state->locks_known = true;
        state->host_locks = (mods & WEB_MOD_CAPS_LOCK ? KEYMOD_CAPS_LOCK : 0u) |
                            (mods & WEB_MOD_NUM_LOCK ? KEYMOD_NUM_LOCK : 0u);
    }
    KeyEvent key;
    key.code = uint16_t(scancode);
    key.mods = uint8_t((mods & WEB_MOD_SHIFT ? KEYBOARD_SHIFT : 0) |
                       (mods & WEB_MOD_CTRL ? KEYBOARD_CTRL : 0) |
                       (mods & WEB_MOD_ALT ? KEYBOARD_LALT : 0) |
                       (mods & WEB_MOD_ALTGR ? KEYBOARD_RALT : 0));
    if (character >= 'A' && character <= 'Z')
        key.letter = char(character - 'A' + 'a');
    else if (character >= 'a' && character <= 'z')
        key.letter = char(character);
    keyboard_event(key);
    input_came();
    if (character < ' ' || character == 0x7F || (mods & (WEB_MOD_CTRL | WEB_MOD_ALT)))
        return;
    // What the layout typed, after the key.
    KeyEvent text;
    text.kind = KeyEventKind::text;
    if (character < 0x80) {
        text.text[0] = char(character);
    } else {
        text.text[0] = char(0xC2);  // any character past ASCII: the PCjr cannot show it
        text.text[1] = char(0x80);
    }
    keyboard_event(text);
}

EMSCRIPTEN_KEEPALIVE void web_key_up(int scancode)
{
    if (!state || scancode <= 0 || scancode >= KEYBOARD_CODES)
        return;
    KeyEvent key;
    key.kind = KeyEventKind::up;
    key.code = uint16_t(scancode);
    keyboard_event(key);
    input_came();
}

EMSCRIPTEN_KEEPALIVE void web_keys_release()
{
    if (!state)
        return;
    keyboard_release_all();
    input_came();
}

namespace {

void press_add(Press press)
{
    if (!state)
        return;
    if (state->press_count < int(sizeof state->presses / sizeof state->presses[0]))
        state->presses[state->press_count++] = press;
    input_came();
}

}  // namespace

EMSCRIPTEN_KEEPALIVE void web_tap(int place)
{
    // A game from the title (Start), the firemen moved in one (where Start does nothing).
    if (!state || place < 1 || place > 3)
        return;
    const uint8_t screen = machine_screen().screen;
    press_add({screen, uint8_t(ACTION_PLACE_1 + place - 1), 0});
    press_add({screen, uint8_t(ACTION_START), 0});
}

EMSCRIPTEN_KEEPALIVE void web_action(int action)
{
    if (state && action >= ACTION_FIRST && action <= ACTION_START)
        press_add({machine_screen().screen, uint8_t(action), 0});
}

EMSCRIPTEN_KEEPALIVE void web_type(int screen, int character)
{
    if (state && screen > PC_SCREEN_OTHER && screen <= PC_SCREEN_KEYS_DONE && character > 0 &&
        character < 0x80)
        press_add({uint8_t(screen), 0, uint8_t(character)});
}

EMSCRIPTEN_KEEPALIVE void web_pad(int connected, int x, int y, int buttons)
{
    if (!state)
        return;
    state->pad = connected != 0;
    state->pad_x = x < -100 ? -100 : x > 100 ? 100 : x;
    state->pad_y = y < -100 ? -100 : y > 100 ? 100 : y;
    state->pad_buttons = uint8_t(buttons & (SCRIPT_BUTTON_1 | SCRIPT_BUTTON_2));
    input_came();
}

EMSCRIPTEN_KEEPALIVE void web_options()
{
    if (!state)
        return;
    state->options_pressed = true;
    input_came();
}

// The machine time the page's input last entered at, in retraces (the retrace and the part
// of it gone by); -1 before any (tests).
EMSCRIPTEN_KEEPALIVE double web_input_at()
{
    return state ? state->input_at : -1;
}

EMSCRIPTEN_KEEPALIVE void web_away(int away)
{
    if (state)
        state->away = away != 0;
}

EMSCRIPTEN_KEEPALIVE void web_replay(int share)
{
    char address[2048] = {};
    page_address(address, int(sizeof address));
    // The last game's entry, by the program's own word, is the replay's claim.
    ReplayEntry last;
    const bool entered = replay_last_entry(state ? machine_scores() : replay.words, &last);
    std::string text =
        replay_header(std::time(nullptr), address, entered ? &last : nullptr) + "\n";
    if (share)
        text += replay.starting;
    text += state ? state->run.session.kept : replay.kept;
    page_replay(text.c_str(), share);
}

EMSCRIPTEN_KEEPALIVE void web_skip()
{
    if (!state || !state->replay || state->fast)
        return;
    state->fast = true;
    state->slice_ms = page_now();
}

}  // extern "C"
