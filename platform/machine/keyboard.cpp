// The BIOS keyboard: the 15-key buffer in the BIOS data area, the shift states, and
// interrupt 16h services 00h and 01h.
#include "platform/machine/keymap.h"
#include "platform/machine/state.h"

namespace {

constexpr uint8_t SCAN_CAPS_LOCK = 58;
constexpr uint8_t SCAN_NUM_LOCK = 69;
constexpr uint8_t SCAN_SCROLL_LOCK = 70;  // with Ctrl: Break
constexpr uint8_t FLAG_CAPS = 0x40;
constexpr uint8_t FLAG_NUM = 0x20;

// Each key takes one 16-bit word, so offsets move by 2 and wrap from the buffer's end back to its
// start.
uint16_t buffer_next(uint16_t off)
{
    off = uint16_t(off + 2);
    return off >= BDA_KEY_BUFFER_END ? BDA_KEY_BUFFER : off;
}

// The lock flags in the BIOS data area follow the machine's state.
void flags_update()
{
    // Clears just the two lock bits, so the other bits of the flag byte keep their values.
    uint8_t flags = raw8(BDA_SEG, BDA_KEY_FLAGS) & uint8_t(~(FLAG_CAPS | FLAG_NUM));
    if (machine.caps_lock)
        flags |= FLAG_CAPS;
    if (machine.num_lock)
        flags |= FLAG_NUM;
    raw_put8(BDA_SEG, BDA_KEY_FLAGS, flags);
}

}  // namespace

void keyboard_boot()
{
    // Equal head and tail mean an empty buffer.
    raw_put16(BDA_SEG, BDA_KEY_HEAD, BDA_KEY_BUFFER);
    raw_put16(BDA_SEG, BDA_KEY_TAIL, BDA_KEY_BUFFER);
    flags_update();
}

// Returns 1 when the word is stored, 0 when it is dropped. The tail may never catch up with the
// head, since that would read as empty, so one slot always stays unused.
int keyboard_store(uint16_t word)
{
    const uint16_t tail = raw16(BDA_SEG, BDA_KEY_TAIL);
    const uint16_t next = buffer_next(tail);
    if (next == raw16(BDA_SEG, BDA_KEY_HEAD))
        return 0;  // full: the BIOS drops the key (and beeps)
    raw_put16(BDA_SEG, tail, word);
    raw_put16(BDA_SEG, BDA_KEY_TAIL, next);
    return 1;
}

// ---- pc.h: interrupt 16h ------------------------------------------------------------

int bios_key_peek(uint16_t* word)
{
    machine_step();
    const uint16_t head = raw16(BDA_SEG, BDA_KEY_HEAD);
    if (head == raw16(BDA_SEG, BDA_KEY_TAIL))
        return 0;
    // The head stays put, so the key remains for bios_key_wait; a null pointer just asks whether
    // one is there.
    if (word)
        *word = raw16(BDA_SEG, head);
    return 1;
}

uint16_t bios_key_wait()
{
    for (;;) {
        machine_step();
        const uint16_t head = raw16(BDA_SEG, BDA_KEY_HEAD);
        if (head != raw16(BDA_SEG, BDA_KEY_TAIL)) {
            const uint16_t word = raw16(BDA_SEG, head);
            raw_put16(BDA_SEG, BDA_KEY_HEAD, buffer_next(head));
            return word;
        }
        // A host without a more_input callback counts as having no more input.
        const bool more = machine.host.more_input && machine.host.more_input(machine.host.context);
        if (!more) {
            if (machine.ending)
                return 0;  // a clean-up that waits for a key gets none
            machine_request_end(MachineEnd::starved);
            machine_check_end();
        }
        cpu_halt();
    }
}

// ---- machine.h ----------------------------------------------------------------------

void machine_key(uint8_t scan, unsigned held)
{
    if (scan == SCAN_CAPS_LOCK)
        machine.caps_lock = !machine.caps_lock;
    else if (scan == SCAN_NUM_LOCK)
        machine.num_lock = !machine.num_lock;
    // Runs after the toggles and before the Break return, so the BIOS flags are current on both
    // paths.
    flags_update();
    if (scan == SCAN_SCROLL_LOCK && (held & KEYMOD_CTRL)) {
        machine_ctrl_break();
        return;
    }
    // Lock bits in `held` are ignored; the machine's own state supplies them. With Caps Lock on,
    // scan 30 and no Shift give 1E41h ('A').
    unsigned mods = held & (KEYMOD_SHIFT | KEYMOD_CTRL | KEYMOD_ALT);
    if (machine.caps_lock)
        mods |= KEYMOD_CAPS_LOCK;
    if (machine.num_lock)
        mods |= KEYMOD_NUM_LOCK;
    const uint16_t word = pc_key_word(scan, mods);
    if (word != 0)
        keyboard_store(word);
}

void pc_pause_welcome(int on)
{
    machine.pause_welcome = on != 0;
}

void pc_game_begins()
{
    machine.game_begun = true;
    machine.game_begun_at = machine.now;
}

// The time is written even when the result is false, so it counts only after pc_game_begins.
bool machine_game_begun(uint64_t* time)
{
    *time = machine.game_begun_at;
    return machine.game_begun;
}

void pc_score_say(const PcScore& score)
{
    MachineScore word;
    word.said = score;
    // Forces a terminator into the last byte of the copy's names; a name filling its whole array
    // loses its last character.
    word.said.line.name[sizeof word.said.line.name - 1] = '\0';
    for (auto& table : word.said.tables)
        for (PcScoreLine& line : table)
            line.name[sizeof line.name - 1] = '\0';
    word.retrace = machine.retrace_number;
    // Stored before the hearer is called, so machine_scores already includes this entry by then.
    machine.scores.push_back(word);
    if (machine.score_heard)
        machine.score_heard(word);
}

// The reference is to the live list; a later pc_score_say can move its elements.
const std::vector<MachineScore>& machine_scores()
{
    return machine.scores;
}

// Holds one hearer at a time; null turns the calls off, and earlier scores are not replayed.
void machine_set_score_hearer(void (*hear)(const MachineScore& score))
{
    machine.score_heard = hear;
}

int machine_pause_welcome()
{
    return machine.pause_welcome ? 1 : 0;
}

void pc_screen_say(const PcScreen& screen)
{
    machine.screen = screen;
}

// Refers to the live record, which the next pc_screen_say overwrites.
const PcScreen& machine_screen()
{
    return machine.screen;
}

void pc_drop_say()
{
    machine.drops_said++;
}

uint32_t machine_drops_said()
{
    return machine.drops_said;
}

int machine_caps_lock()
{
    return machine.caps_lock ? 1 : 0;
}

int machine_num_lock()
{
    return machine.num_lock ? 1 : 0;
}
