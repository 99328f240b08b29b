// The door to the machine: the BIOS and DOS services, ports, interrupts and memory
// that the program calls. Nothing outside platform/ reaches the machine another way.
//
// Every call below is a point where machine time passes and where pending interrupts
// are delivered (when the interrupt flag is set), exactly as on the PCjr an instruction
// boundary is. Drawing through mem_ptr() is plain memory access and costs no time.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- The player ---------------------------------------------------------------------

// Say whether a pause would be welcome now: on while a game runs and Esc would open its
// options screen; off in the demo, on the options and other screens. While it is on, a
// host whose player looks away (the window loses focus or is minimised, the page is
// hidden) types Esc, as the player would have, recorded like any key. Off at boot. No
// machine time passes here.
void pc_pause_welcome(int on);
// Say that a game begins now (its first step is still to come). A host that keeps the
// replay of a game marks its start here. No machine time passes here.
void pc_game_begins();

// The program's screens, for a host that gives the player buttons for their keys (the
// page on a touch screen).
enum : uint8_t {
    PC_SCREEN_OTHER = 0,  // a diagnostic, or between screens
    PC_SCREEN_TITLE,      // the title and high-score tables, with the demo
    PC_SCREEN_GAME,
    PC_SCREEN_OPTIONS,
    PC_SCREEN_NAME,       // the name of a new high score
    PC_SCREEN_CREDITS,
    PC_SCREEN_KEYS,       // the key set-up screen asking for each action's key
    PC_SCREEN_CALIBRATE,  // the joystick calibration screen
    PC_SCREEN_KEYS_DONE,  // the key set-up screen's S, R, D or Esc after the questions
};

// What a screen shows that its buttons need.
struct PcScreen {
    uint8_t screen = PC_SCREEN_OTHER;
    uint8_t place = 0;     // title and game: the firemen's place, 1 to 3
    uint8_t keys[6] = {};  // title and game: the scan codes of Left, Right, places 1 to 3, Start
    uint8_t in_game = 0;   // options: 1 over a paused game (E ends it)
    uint8_t sound = 0;     // title and game: 1 while the sound is on
};

// Say which screen shows now; PC_SCREEN_OTHER at boot. No machine time passes here.
void pc_screen_say(const PcScreen& screen);
// What a player's game made, said twice: when it ends (entered 0), and when its score has
// gone into its high-score table (entered 1), while the folder's lock is still held so the
// host can keep what follows the file in step with it. The sizes are the book's: fifteen
// tables of ten entries, names of at most 20 characters.
struct PcScoreLine {
    uint16_t score = 0;
    uint16_t wave = 0;  // the wave reached
    char name[21] = {};
};
struct PcScore {
    uint8_t start_wave = 0, lives = 0;  // the game's table
    uint8_t entered = 0;                // 1: the score is in its table at `place`
    uint8_t place = 0;                  // 1 to 10
    uint8_t saved = 0;                  // 1: NETHOP.HI now holds the tables below
    uint8_t waiting = 0;                // 1: another run holds the folder; said again once saved
    PcScoreLine line;                   // the game's score, wave and (entered) name
    // Entered: every table as the book now holds it, best first, in the file's order
    // (starting wave 1 with 5, 4 ... 1 lives, then wave 2, then 3).
    uint8_t counts[15] = {};
    PcScoreLine tables[15][10];
};
// Say what a game made (see PcScore). No machine time passes here.
void pc_score_say(const PcScore& score);
// Say that a baby fell in a player's game, as its drop sound starts (or would, with the
// sound off): a host may let the player feel it. No machine time passes here.
void pc_drop_say();

// ---- Memory -------------------------------------------------------------------------

// Host pointer to seg:off in the 1 MB address space; valid for at least 64 KB onward.
uint8_t* mem_ptr(uint16_t seg, uint16_t off = 0);
// Read a byte of memory at seg:off (a timed access, for the BIOS data area and ROM).
uint8_t peek8(uint16_t seg, uint16_t off);
// Read a little-endian word at seg:off.
uint16_t peek16(uint16_t seg, uint16_t off);
// Write a byte at seg:off.
void poke8(uint16_t seg, uint16_t off, uint8_t value);
// Write a little-endian word at seg:off.
void poke16(uint16_t seg, uint16_t off, uint16_t value);

// ---- Ports --------------------------------------------------------------------------

// Read an I/O port (3DAh status, 21h mask, 201h game port, ...).
uint8_t port_in(uint16_t port);
// Write an I/O port (20h, 21h, 3DFh, C0h sound chip, 61h, 201h, ...).
void port_out(uint16_t port, uint8_t value);

// ---- Processor ----------------------------------------------------------------------

// Clear the interrupt flag: no interrupt is delivered until cpu_sti.
void cpu_cli();
// Set the interrupt flag; pending interrupts are delivered at once.
void cpu_sti();
// 1 when the interrupt flag is set.
int cpu_interrupts_enabled();
// Clear the interrupt flag and say whether it was set (pushf; cli), so that code called
// from an interrupt handler leaves interrupts off.
int cpu_irq_save();
// Set the interrupt flag again when cpu_irq_save found it set (popf).
void cpu_irq_restore(int was_on);
// Wait for the next interrupt, as sti; hlt does. Every wait loop calls it once a pass.
void cpu_halt();
// The program's code segment, as CS reads.
uint16_t cpu_code_segment();
// The program's data segment, as DS reads.
uint16_t cpu_data_segment();

// An interrupt handler: called with interrupts disabled; the flag comes back on return.
using Isr = void (*)();

// ---- BIOS video (interrupt 10h) -----------------------------------------------------

// Service 00h: set video mode 09h, 03h or 01h (others are refused silently).
void bios_set_mode(uint8_t mode);
// Service 0Fh: AL, the current mode (bit 7 as the BIOS leaves it).
uint8_t bios_get_mode();
// Service 05h, AL = 80h: read the CRT page (BH) and CPU page (BL).
void bios_pages_get(uint8_t* crt, uint8_t* cpu);
// Service 05h, AL = 83h: set the CRT page and CPU page registers.
void bios_pages_set(uint8_t crt, uint8_t cpu);
// Service 01h: cursor shape; CX = 2000h hides the cursor.
void bios_cursor_shape(uint16_t cx);
// Service 02h: cursor position on a text page.
void bios_cursor_pos(uint8_t page, uint8_t row, uint8_t column);

// ---- BIOS keyboard (interrupt 16h) --------------------------------------------------

// Service 01h: 1 and the waiting key word in *word, or 0 when no key waits.
int bios_key_peek(uint16_t* word);
// Service 00h: wait for a key, remove it and return its key word.
uint16_t bios_key_wait();

// ---- DOS (interrupt 21h) ------------------------------------------------------------

// DOS error results, as AX carries them with the carry flag set.
enum : uint16_t {
    DOS_OK = 0,
    DOS_ERR_ARENA_TRASHED = 7,
    DOS_ERR_NO_MEMORY = 8,
    DOS_ERR_BAD_BLOCK = 9,
    DOS_ERR_BAD_FUNCTION = 1,
};

// Function 48h: allocate paragraphs; *seg gets the block, or the largest free size on error 8.
uint16_t dos_alloc(uint16_t paragraphs, uint16_t* seg);
// Function 49h: free the block at seg.
uint16_t dos_free(uint16_t seg);
// Function 4Ah: resize the block at seg; *largest gets the most it could grow to on error 8.
uint16_t dos_resize(uint16_t seg, uint16_t paragraphs, uint16_t* largest);
// Function 5800h: the allocation strategy (0 first fit, 1 best fit, 2 last fit).
uint16_t dos_strategy_get();
// Function 5801h: set the allocation strategy; error 1 for a value DOS does not know.
uint16_t dos_strategy_set(uint16_t strategy);
// Function 35h: the handler in interrupt vector n.
Isr dos_vector_get(uint8_t n);
// Function 25h: put a handler into interrupt vector n.
void dos_vector_set(uint8_t n, Isr handler);
// Function 52h: the list of lists, as ES:BX.
void dos_list_of_lists(uint16_t* seg, uint16_t* off);

// Console: 1 when a character waits (function 0Bh).
int dos_key_waiting();
// Console: one character without echo, waiting for it (function 07h/08h); keys
// without a character give 0 first and the scan code on the next call.
int dos_getch();
// Console output, printf-like: to standard output and, in a text mode, onto the screen.
int dos_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Standard error (handle 2), printf-like: to the host's standard error, never into
// standard output, so that a detail a user may want (why a file was not written) does not
// change the lines a script reads there; in a text mode onto the screen too, as DOS's CON
// shows both.
int dos_eprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Files: create a file that replaces `name` whole. Until dos_file_close puts it in place
// the old file stays as it was; a symlink is written through to its target, a device or
// FIFO is written directly, a folder or a file the user may not write is refused. The
// stream, or nullptr with errno saying why.
std::FILE* dos_file_create(const char* name);
// Finish a file of dos_file_create: with ok, flush it to the disk and put it in place (1);
// without ok, or when that fails (0, errno saying why), the old file stays as it was and
// nothing is left behind. A file still open when the program ends is given up.
int dos_file_close(std::FILE* file, int ok);

// Files: open `name` for reading. A name that is missing is looked up ignoring case, as
// DOS names know no case. Only a regular file is read (a FIFO or device is refused with
// EINVAL, a folder with EISDIR, so nothing can block or run on), and at most
// DOS_FILE_READ_MAX bytes of it: *cut is 1 when the file went on past them (said on
// standard error). The stream, or nullptr with errno saying why (ENOENT: no such file).
std::FILE* dos_file_open(const char* name, int* cut);
constexpr long DOS_FILE_READ_MAX = 1L << 20;
// Keep the file `name` as it is now under the name `copy` too, replacing copy: a second
// link where the disk allows one, else a copy written whole. 1, or 0 with errno.
int dos_file_keep(const char* name, const char* copy);
// Function 57h's date and time, for a file by name: 1 and *stamp, when the file's bytes
// were last changed, in nanoseconds since 1970 (finer than DOS's two seconds, so that the
// copies of one day still have an order); 0 with errno (ENOENT: no such file).
int dos_file_time(const char* name, int64_t* stamp);
// Function 5Ah: create a new, empty file of a name no other file has in the current
// folder (mkstemp), for a scratch file that can be no one else's. name receives it
// (DOS_TEMP_NAME_ROOM bytes). 1, or 0 with errno.
int dos_temp_create(char* name);
constexpr int DOS_TEMP_NAME_ROOM = 16;
// Hold the advisory lock of the folder that holds `name`, so that another run reading and
// then replacing a file there waits for this one to finish. Another run holds it only for
// a save, so this waits a tenth of a second at most: -1 with errno EWOULDBLOCK when it is
// still held then (the caller must not write), -1 with another errno when the folder has
// no lock to hold. A handle for dos_file_unlock.
int dos_file_lock(const char* name);
// The same without waiting: -1 with EWOULDBLOCK at once while another run holds it.
int dos_file_lock_now(const char* name);
void dos_file_unlock(int handle);

// Register a routine to run when the program ends, on every way out, in reverse order.
void dos_atexit(void (*routine)());
// End the program with an exit code; the clean-ups run first.
[[noreturn]] void dos_exit(int code);

// Ctrl-C (SIGINT) and Ctrl-Break handling, as the C library's signal() gives it.
enum : int { DOS_SIGINT = 2, DOS_SIGBREAK = 21 };
using SignalHandler = void (*)(int);
// The "ignore" and "default" handling values, and the value returned on failure.
extern const SignalHandler DOS_SIG_IGN;
extern const SignalHandler DOS_SIG_DFL;
extern const SignalHandler DOS_SIG_ERR;
// Set the handling of a signal; returns the previous handling, or DOS_SIG_ERR.
SignalHandler dos_signal(int sig, SignalHandler handler);

// The critical-error handler (interrupt 24h): returns 0 ignore, 1 retry, 2 abort, 3 fail.
using CriticalHandler = int (*)(unsigned device_error, unsigned error_code);
// Install the critical-error handler; it stays until the program ends.
void dos_set_critical_handler(CriticalHandler handler);
