// A run's input, the same for every front end: a session script played at retrace starts
// and at its times inside a retrace while the program halts (text typed a character a
// retrace), the host's keys (through the shared keyboard translation), its gamepad,
// screenshots and the close delivered to the machine, and, for the window, each of them
// written to the recording (--record) with the time it entered. Every key and stick
// position a front end gives goes this way, so a recording holds all the machine got.
// What differs between front ends is passed in: whether there is a recording, the clock
// when the script sets none, what the front end does with a hotkey, and (in the page)
// where a shot goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/host/host.h"
#include "platform/host/keyboard.h"
#include "platform/host/picture.h"
#include "platform/host/script.h"

// A front end's part in a session; null members do nothing.
struct SessionHooks {
    void* context;
    // A hotkey of the keyboard (full screen, screenshot) at retrace `retrace`.
    void (*hotkey)(void* context, HostKeyKind kind, uint32_t retrace);
    // A script's shot taken by the front end instead of a PNG file (the page's canvas).
    void (*shot)(void* context, const std::string& file);
};

// One run's session: the script, the recording and what went wrong writing outputs.
struct Session {
    SessionHooks hooks{};
    ScriptPlayer script;
    bool script_on = false;
    AtomicFile record;  // --record, open while recording
    std::string record_path;
    bool record_incomplete = false;  // an event the script format cannot hold was delivered
    bool closed = false;
    uint32_t retrace = 0;        // the retrace whose script events are being delivered
    // The last input taken inside a retrace (session_input_at): its retrace (UINT32_MAX:
    // none yet) and crystal periods into it. Events of that retrace are recorded at it;
    // any other retrace's at its start.
    uint32_t inside_retrace = UINT32_MAX;
    uint32_t inside_part = 0;
    uint32_t delivered = 0;  // events delivered to the machine so far (a wait's wake)
    bool output_failed = false;  // a screenshot or the recording was not written whole
    // The window keeps the session so far, its input only (no shots), for a replay.
    bool keep = false;
    std::string kept;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(PICTURE_MAX_BYTES);

    // The front end's own input: whether the host's lock keys were matched yet, the
    // gamepad's last delivered position (the machine's stick is the pad's until a script's
    // stick event takes it, and again once the pad moves), and one retrace's keys.
    bool watching = false;  // --watch: the replay alone plays; the host's keys are hotkeys only
    bool locks_synced = false;
    bool pause = true;   // Esc for a player who looks away (not --no-pause)
    bool away = false;   // the player looks away: Esc was typed, or not welcome

    bool pad_delivered = false;
    int pad_x = 0, pad_y = 0;
    uint8_t pad_buttons = 0;
    HostKey keys[KEYBOARD_KEYS_PER_RETRACE];
};

// Read --script and, when recording, open --record; false after saying why on standard
// error, with nothing left open (the caller returns HOST_EXIT_USAGE).
bool session_open(Session* session, const HostOptions& options, bool recording);
// Start the machine's clock at the script's time of day, else at `fallback` (seconds
// since midnight), and begin the recording with it.
void session_start(Session* session, uint32_t fallback);
// Deliver everything the script has for retrace `retrace` (retrace 0 before the program
// starts), in order: the text lines being typed, a character each, then its lines.
void session_retrace(Session* session, uint32_t retrace);
// The program halts until machine time `due`: when the script's next event comes before
// it, deliver that time's events at it (session_input_at) and return 1; else 0.
int session_wait(Session* session, uint64_t due);
// Input the front end takes inside a retrace, at machine time `time` (the host time it
// arrived, on the machine's clock): the machine's clock moves there (machine_input_at)
// and what is delivered next is recorded at that time. The retrace it falls in.
uint32_t session_input_at(Session* session, uint64_t time);
// 1 while the script still has something to deliver.
int session_more(Session* session);
// A key press (scan code and KEYMOD_ flags), delivered and recorded.
void session_key(Session* session, uint32_t retrace, uint8_t scan, uint8_t mods);
// Joystick 1 at x, y (-100..100) with buttons (SCRIPT_BUTTON_1, _2), delivered and recorded.
void session_stick(Session* session, uint32_t retrace, int x, int y, uint8_t buttons);
// Joystick 1 unplugged, delivered and recorded.
void session_stick_none(Session* session, uint32_t retrace);
// Joystick 1's readings wander up to x and y counts either way from now on (a worn stick
// at rest, for CALIBRATE's deadzone); 0 0 holds them still.
void session_stick_jitter(Session* session, uint32_t retrace, int x, int y);
// The displayed screen at its own resolution as the PNG `file` (or to the front end's shot
// hook), recorded; a failure is said on standard error and kept in output_failed.
void session_shot(Session* session, uint32_t retrace, const std::string& file);
// The window closed (or the script's close), once: recorded, and the program ends at its
// next platform call unless a signal is ending it.
void session_close(Session* session, uint32_t retrace);
// The machine starts with Caps Lock and Num Lock off; the host's keyboard may not. Once
// a run, press each lock key whose state (`host_locks`, KEYMOD_CAPS_LOCK and
// KEYMOD_NUM_LOCK) differs from the machine's.
void session_locks_sync(Session* session, uint32_t retrace, unsigned host_locks);
// The keyboard's presses of this retrace (keyboard_retrace), delivered and recorded;
// hotkeys go to the front end's hook. Inside a retrace (after session_input_at), the
// presses typed since the last take, without the typematic repeat, which counts retraces.
void session_keys(Session* session, uint32_t retrace, bool inside = false);
// The front end's gamepad at this retrace: joystick 1 at x, y with buttons when it changed
// (or a script's stick holds the machine's), unplugged when the pad went away.
void session_pad(Session* session, uint32_t retrace, bool connected, int x, int y,
                 uint8_t buttons);
// The player looked away (the window lost focus or was minimised, the page was hidden):
// once until session_back, Esc delivered and recorded when the program says a pause is
// welcome (a game runs) and --no-pause was not given, so the game waits on its options
// screen as the player would have left it.
void session_away(Session* session, uint32_t retrace);
// The player is back.
void session_back(Session* session);
// Finish the recording; false (said on standard error, output_failed set) when it could
// not be written whole.
bool session_finish(Session* session);
// Throw the recording away (a run refused before it started).
void session_discard(Session* session);
