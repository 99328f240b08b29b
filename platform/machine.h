// The simulated PCjr as the front ends and the tests see it: boot a profile, run the
// program, deliver host input (at retrace starts, or while the program halts between
// them), read the shown picture and the sound.
// The system's own code never includes this; it reaches the machine through pc.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc.h"

// Why a run ended other than by the program returning or calling dos_exit.
enum class MachineEnd : uint8_t {
    none,
    close,    // the window was closed (or the script's close event)
    until,    // the retrace given with --until was reached
    starved,  // the program waits for a key that no event will bring
    hour,     // an hour of machine time passed
    signal,   // the host was sent SIGINT, SIGTERM or SIGHUP
};

// What the front end lends the machine: called at the start of every retrace to apply
// that retrace's input, asked whether any input can still come, and, while the program
// halts, asked to wait for the next event or for input that comes first.
struct MachineHost {
    void* context;
    // Apply the host input of retrace `number` (keys, stick, close, screenshots).
    void (*retrace)(void* context, uint32_t number);
    // 1 while a later event could still bring a key or close the run.
    int (*more_input)(void* context);
    // The program halts (virtual clock) until machine time `due`, the next retrace or
    // timer tick. Return 0 when nothing comes before it (the window has waited for the
    // host time of `due`); or call machine_input_at with a time before `due`, deliver the
    // input that came then, and return 1: the program wakes for it, as for the keyboard's
    // interrupt. Null: the halt jumps to `due` at once.
    int (*wait)(void* context, uint64_t due) = nullptr;
};

// ---- Boot and profiles --------------------------------------------------------------

// Start a fresh machine with the program loaded; false for a profile name we don't know.
bool machine_boot(const char* profile_name);
// Name of the booted profile.
const char* machine_profile_name();
// Number of profiles, and the name and one-line description of profile i.
int machine_profile_count();
const char* machine_profile_name_at(int i);
const char* machine_profile_summary_at(int i);

// ---- Time ---------------------------------------------------------------------------

// Crystal periods a second (14.31818 MHz): every clock of the machine, the sound chip's
// included, counts these. One frame is 262 lines of 912.
constexpr uint64_t MACHINE_CRYSTAL_HZ = 14318180;
constexpr uint64_t MACHINE_FRAME_PERIODS = 262 * 912;
// The host's monotonic clock in nanoseconds: what real-time mode follows and the window
// paces retraces by.
uint64_t machine_host_ns();
// Crystal periods as host nanoseconds, rounded up.
uint64_t machine_periods_ns(uint64_t periods);

// Follow the host's monotonic clock (true) or the virtual clock (false, the default).
void machine_set_realtime(bool on);
// Set the BIOS tick count to the time of day, in seconds after midnight.
void machine_set_clock(uint32_t seconds);
// Machine time in crystal periods since boot.
uint64_t machine_time();
// Retraces started since boot (retrace 0 is the boot itself).
uint32_t machine_retraces();
// Let machine time pass by `periods` (a test's stand-in for a program that waits).
void machine_advance(uint64_t periods);
// End the run when retrace `number` starts (0: no limit but the hour). A run given its
// end runs to it, however long past the hour.
void machine_set_until(uint32_t number);
// End a run given no end (machine_set_until) after an hour of machine time (on at boot, so
// no headless run can hang); the window turns it off, where the person at it ends the run.
void machine_set_hour_limit(bool on);

// ---- Running the program ------------------------------------------------------------

// Lend the machine a front end (its input and end tests); a zero record removes it.
void machine_set_host(const MachineHost& host);
// Run the program's entry with its command line, then the clean-ups in reverse order on
// every way out; the exit code (the run's own code when the front end ended it).
int machine_run(int (*entry)(int argc, char** argv), int argc, char** argv);
// How the last run ended (none when the program returned or called dos_exit).
MachineEnd machine_end_reason();
// The message said on standard error for an end, without the "nethop: " prefix.
const char* machine_end_text(MachineEnd why);
// Exit code of a run the front end ended.
int machine_end_code(MachineEnd why);

// A file the program saved (dos_file_close put it in place) is handed to keep(path), which
// may store it elsewhere too (the page's IndexedDB); when keep returns false, with errno
// saying why, the save fails. Set after machine_boot; nullptr for none.
void machine_set_file_keeper(bool (*keep)(const char* path));

// ---- Console ------------------------------------------------------------------------

// Send console output to the host's standard output (true) or keep it for console_take.
void machine_console_stdout(bool on);
// Console output kept since the last call.
std::string console_take();
// errno of the first failed write of console output to standard output, or 0.
int machine_console_error();

// ---- Host input (applied by the front end at a retrace start, or in its wait) --------

// Input arrives inside a retrace, from the front end's wait: machine time moves on to
// `time` (never back, and never to the event the program waits for), and what the front
// end delivers next enters at that time. Returns the machine time it entered at.
uint64_t machine_input_at(uint64_t time);

// A key press: its scan code with the modifiers held (KEYMOD_SHIFT, KEYMOD_CTRL,
// KEYMOD_ALT of keymap.h); Caps Lock and Num Lock toggle the machine's lock states.
void machine_key(uint8_t scan, unsigned held);
// Ctrl-Break.
void machine_ctrl_break();
// Joystick 1: plugged in at x, y (-100..100, + right and down) with buttons (bit 0, 1).
void machine_stick(int x, int y, uint8_t buttons);
// Joystick 1 unplugged.
void machine_stick_none();
// Joystick 1's counts wander at rest as a worn stick's do: each read is up to x_counts
// (y_counts) either side of its position, different from read to read, the same in every
// run. 0 and 0 (the default after a boot) is a steady stick.
void machine_stick_jitter(int x_counts, int y_counts);
// The window is closed: the program ends at its next platform call.
void machine_close();
// The host was sent signal sig: the program ends at its next platform call, as when the
// window is closed, and the run's exit code is 128 + sig.
void machine_signal(int sig);
// 1 when Caps Lock / Num Lock are on.
int machine_caps_lock();
int machine_num_lock();
// 1 while the program says a pause would be welcome (pc_pause_welcome): the front end
// types Esc for a player who looks away.
int machine_pause_welcome();
// The screen the program last said it shows (pc_screen_say).
const PcScreen& machine_screen();
// How many drops the program said (pc_drop_say) since boot.
uint32_t machine_drops_said();
// True once the program said a game begins (pc_game_begins), with the machine time it
// said so last.
bool machine_game_begun(uint64_t* time);

// What the program said of its games (pc_score_say), with the retrace it said it at.
struct MachineScore {
    PcScore said;
    uint32_t retrace = 0;
};
// Everything said since boot, in order.
const std::vector<MachineScore>& machine_scores();
// Hear each word as it is said (inside the program's call, no machine time passing); set
// after machine_boot, nullptr for none.
void machine_set_score_hearer(void (*hear)(const MachineScore& score));

// ---- What the machine shows and sounds ----------------------------------------------

// The displayed screen: the BIOS mode and the memory the gate array shows from.
struct MachineDisplay {
    uint8_t mode;           // 09h, 03h or 01h
    const uint8_t* memory;  // 32 KB in mode 09h, the text page in text modes
    uint8_t page_register;
};
// What the display shows now.
MachineDisplay machine_display();
// Sample rate of the sound output.
uint32_t machine_sound_rate();
// Take up to max mono samples made up to the current machine time; the count.
size_t machine_sound_take(int16_t* out, size_t max);
// 1 when port 61h routes the sound chip to the output.
int machine_sound_routed();

// ---- Looking inside (tests) ---------------------------------------------------------

// The critical-error handler DOS holds, or nullptr.
CriticalHandler machine_critical_handler();
// Raise a critical error as DOS would for a failing device; the handler's answer (3
// when none is installed: the call fails).
int machine_critical_error(unsigned device_error, unsigned error_code);
// The 8259's in-service, request and mask registers.
uint8_t machine_pic_in_service();
uint8_t machine_pic_requests();
// The page register as last written to port 3DFh.
uint8_t machine_page_register();
