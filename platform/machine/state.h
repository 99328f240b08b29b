// The simulated PCjr's inside: the one machine record that the machine's own files
// share. Nothing outside platform/ includes this; front ends and tests use machine.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/machine.h"
#include "platform/pc.h"

// ---- Time base ----------------------------------------------------------------------

// All machine time is counted in periods of the crystal (MACHINE_CRYSTAL_HZ).
constexpr uint64_t LINE_PERIODS = 912;
constexpr uint64_t FRAME_LINES = 262;
constexpr uint64_t FRAME_PERIODS = MACHINE_FRAME_PERIODS;  // 238944: 59.923 Hz
static_assert(FRAME_PERIODS == LINE_PERIODS * FRAME_LINES);
constexpr uint64_t RETRACE_FIRST_LINE = 224;
constexpr uint64_t RETRACE_LINES = 16;
constexpr uint64_t ACTIVE_LINES = 200;
constexpr uint64_t ACTIVE_LINE_PERIODS = 640;  // the shown part of a line
// The 8253 runs at crystal / 12; the BIOS programs a full 65536 count: 18.2065 Hz.
constexpr uint64_t TICK_PERIODS = 12 * 65536;
// Fixed cost of one platform call in virtual mode: about a dozen 8088 cycles.
constexpr uint64_t CALL_PERIODS = 36;
// Ticks of a day; the BIOS resets the count and sets the midnight flag there.
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

// ---- Memory map ---------------------------------------------------------------------

constexpr uint32_t MEMORY_BYTES = 0x100000;
constexpr uint32_t MEMORY_SLACK = 0x10000;  // mem_ptr stays valid 64 KB on at FFFF:xxxx
constexpr uint16_t BDA_SEG = 0x0040;
constexpr uint16_t BDA_KEY_FLAGS = 0x17;
constexpr uint16_t BDA_KEY_HEAD = 0x1A;
constexpr uint16_t BDA_KEY_TAIL = 0x1C;
constexpr uint16_t BDA_KEY_BUFFER = 0x1E;
constexpr uint16_t BDA_KEY_BUFFER_END = 0x3E;
constexpr uint16_t BDA_VIDEO_MODE = 0x49;
constexpr uint16_t BDA_COLUMNS = 0x4A;
constexpr uint16_t BDA_CURSOR_POS = 0x50;  // 8 pages of (column, row)
constexpr uint16_t BDA_CURSOR_SHAPE = 0x60;
constexpr uint16_t BDA_ACTIVE_PAGE = 0x62;
constexpr uint16_t BDA_TICKS = 0x6C;
constexpr uint16_t BDA_MIDNIGHT = 0x70;
constexpr uint16_t BDA_BREAK_FLAG = 0x71;
constexpr uint16_t BDA_PAGE_COPY = 0x8A;
constexpr uint16_t ROM_SEG = 0xF000;
constexpr uint16_t ROM_FONT_OFF = 0xFA6E;
constexpr uint16_t ROM_MODEL_OFF = 0xFFFE;
constexpr uint16_t CPU_WINDOW_SEG = 0xB800;  // 32 KB window, the CPU page twice

// ---- Profiles -----------------------------------------------------------------------

// Where a machine keeps the jrConfig driver header, if anywhere.
enum class JrPlace : uint8_t { none, chain, memory };

// One machine the system can be run on: all that differs between them is data.
struct Profile {
    const char* name;
    const char* summary;
    uint8_t model_byte;  // F000:FFFE
    uint8_t dos_major, dos_minor;
    bool irq5_wired;        // the gate array raises IRQ5 at each retrace start
    bool mode09;            // the BIOS sets mode 09h
    uint8_t mode09_page;    // CRT and CPU page the BIOS gives mode 09h
    bool pages_set_copies;  // service 05h/83h keeps 0040:008A true
    uint16_t program_mcb;   // where DOS loaded the program (below it: DOS, drivers)
    uint16_t arena_end;     // first segment DOS does not manage
    JrPlace jr_place;
    uint8_t jr_kb, jr_page;     // the driver's window values at +77h, +76h
    uint16_t jr_seg, jr_paras;  // ... at +72h, +74h
};

// The profile table; machine_profile_find looks names up in it.
const Profile* profile_find(const char* name);

// ---- The machine record -------------------------------------------------------------

struct Machine {
    const Profile* profile = nullptr;
    std::vector<uint8_t> memory;  // MEMORY_BYTES + MEMORY_SLACK

    // Time.
    bool realtime = false;
    uint64_t now = 0;              // crystal periods since boot
    uint64_t next_retrace = 0;     // start of the next retrace to raise
    uint64_t next_tick = 0;        // next IRQ0
    uint32_t retrace_number = 0;   // retraces started so far (0 at boot)
    uint64_t host_base_ns = 0;     // real-time mode: host time of machine time 0
    uint32_t calls_unclocked = 0;  // real-time mode: platform calls since the host clock was read
    uint64_t limit = 0;            // retrace at whose start the run ends (0: none)
    bool hour_limit = true;        // an hour of machine time ends a run with no limit
                                   // (not in a window)

    // Processor and 8259.
    bool interrupts = true;
    uint8_t irr = 0, isr = 0, imr = 0xBC;
    int isr_depth = 0;
    Isr vectors[256] = {};

    // Video gate array.
    uint8_t page_register = 0x3F;

    // Game port.
    bool stick_present = false;
    int stick_x = 0, stick_y = 0;  // -100..100
    uint8_t stick_buttons = 0;     // bit 0 button 1, bit 1 button 2
    bool gameport_fired = false;
    uint32_t gameport_reads = 0;
    uint16_t stick_count_x = 0, stick_count_y = 0;
    // A worn stick: each firing reads up to this many counts either side of the position,
    // from a generator of its own so that a run stays the same run.
    int stick_jitter_x = 0, stick_jitter_y = 0;
    uint32_t stick_jitter_state = 1;

    // Sound routing.
    uint8_t port61 = 0;

    // Keyboard shift state (held modifiers come with each host key).
    bool caps_lock = false, num_lock = false;
    bool pause_welcome = false;  // pc_pause_welcome: the program would pause on Esc now
    PcScreen screen;             // pc_screen_say: what the program shows
    uint32_t drops_said = 0;     // pc_drop_say calls since boot
    bool game_begun = false;     // pc_game_begins was called ...
    uint64_t game_begun_at = 0;  // ... last at this machine time
    std::vector<MachineScore> scores;                  // pc_score_say, in order
    void (*score_heard)(const MachineScore&) = nullptr;  // machine_set_score_hearer

    // DOS.
    uint16_t lol_seg = 0, lol_off = 0;
    uint16_t psp = 0, code_seg = 0, data_seg = 0;
    uint16_t strategy = 0;
    std::vector<void (*)()> atexit_routines;
    SignalHandler sigint = nullptr, sigbreak = nullptr;  // nullptr: default handling
    CriticalHandler critical = nullptr;
    bool break_pending = false;
    bool scan_owed = false;  // dos_getch gave 0 and owes the key's second code
    uint8_t owed_scan = 0;
    std::vector<AtomicFile> files;                  // dos_file_create's files not yet closed
    bool (*file_kept)(const char* path) = nullptr;  // machine_set_file_keeper
    bool ending = false;                            // clean-ups are running: no more run ends

    // Console.
    bool console_stdout = false;
    std::string console;
    int console_error = 0;  // errno of the first failed write to standard output

    // Front end.
    MachineHost host{};
    MachineEnd end_reason = MachineEnd::none;
    bool end_requested = false;
    int end_signal = 0;  // for MachineEnd::signal
};

extern Machine machine;

// ---- Shared between the machine's files ---------------------------------------------

// One platform call: time passes, events are raised, interrupts delivered.
void machine_step();
// Raise every event up to the current time (retraces, ticks, host input).
void machine_events();
// Deliver pending interrupts while the flag is set.
void machine_deliver();
// Ask for the run to end at the next safe point (outside interrupt handlers).
void machine_request_end(MachineEnd why);
// Throw the run's end now if one was requested and we are at the program's level.
void machine_check_end();
// Linear address of seg:off, with the B800h window mapped onto the CPU page.
uint32_t machine_linear(uint16_t seg, uint16_t off);
// Raw memory access without time: the machine's own BIOS and DOS use these.
uint8_t raw8(uint16_t seg, uint16_t off);
uint16_t raw16(uint16_t seg, uint16_t off);
void raw_put8(uint16_t seg, uint16_t off, uint8_t value);
void raw_put16(uint16_t seg, uint16_t off, uint16_t value);

// Boot-time set-up of each part of the machine.
void video_boot();
void keyboard_boot();
void dos_boot();
void sound_boot();
// Port handlers of each part; port_in/port_out dispatch to them.
uint8_t video_port_in(uint16_t port);
void video_port_out(uint16_t port, uint8_t value);
uint8_t gameport_in();
void gameport_out();
void sound_port_out(uint16_t port, uint8_t value);
uint8_t sound_port61();
// Console output onto the text screen, when a text mode shows.
void video_tty(const char* text, size_t length);
// BIOS timer tick (IRQ0 work) and the retrace's host input.
void bios_timer_tick();
// The keyboard buffer: put a key word in (dropped when full), 1 if stored.
int keyboard_store(uint16_t word);
// Take a waiting Ctrl-C or Ctrl-Break for DOS; runs the program's signal handling.
void dos_check_break();
// Give up every file the program left open (its temporaries removed).
void dos_files_discard();
// Note a failed write of console output to standard output (the first errno is kept).
void console_failed(int err);
// The 8259's EOI and mask, reached from port_out.
void pic_command(uint8_t value);
