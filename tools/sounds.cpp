// SOUNDS (nhtest): the sound driver's edge cases checked on the chip bytes it writes, then
// the game's three effects played one after another on the retrace interrupt, so that
// they can be heard (or measured from a recording) and their ticks counted.
#include "tools/sounds.h"

#include <cstdint>
#include <cstdio>

#include "platform/pc.h"
#include "sound/sound.h"
#include "video/retrace.h"

namespace {

constexpr int LOG_BYTES = 512;
// Half a second of retraces (59.92 a second) between one effect's end and the next's start.
constexpr uint16_t GAP_RETRACES = 30;
// BIOS ticks without a retrace after which IRQ5 is taken to be dead.
constexpr uint32_t NO_RETRACE_TICKS = 3;

// The bytes the driver wrote, with the retrace count at each; during the playback they
// also go on to the chip.
struct ChipLog {
    uint8_t bytes[LOG_BYTES];
    uint16_t retrace[LOG_BYTES];
    int count;
    int through;
};

// SOUNDS' state: the log, and where the wait between two effects counts from.
struct SoundsState {
    ChipLog log;
    uint16_t gap_from;  // retrace count at the end of the effect before
};

SoundsState sounds;

void chip_log_write(uint8_t byte)
{
    if (sounds.log.count < LOG_BYTES) {
        sounds.log.bytes[sounds.log.count] = byte;
        sounds.log.retrace[sounds.log.count] = sounds.log.through ? retrace_count() : 0;
        sounds.log.count++;
    }
    if (sounds.log.through)
        port_out(0xC0, byte);
}

void chip_log_clear()
{
    sounds.log.count = 0;
}

// A one-voice effect that only the four-effect case plays, as effect 4.
constexpr uint8_t FOURTH_STEPS[] = {3, 0x8E, 0x3F, 0x94, 0, 0};
// clang-format off
constexpr SoundEffect FOUR_EFFECTS[4] = {
    SOUND_EFFECT_TABLE[0], SOUND_EFFECT_TABLE[1], SOUND_EFFECT_TABLE[2],
    {FOURTH_STEPS, sizeof FOURTH_STEPS, SOUND_NO_LOOP, 1, 0},
};
// clang-format on

// The bytes as "8C 01 92" into text (at least 3 * LOG_BYTES + 1 characters).
void bytes_text(char* text, int size, const uint8_t* bytes, int n)
{
    int at = 0;
    text[0] = '\0';
    for (int i = 0; i < n && at + 4 < size; i++)
        at += std::snprintf(text + at, static_cast<size_t>(size - at), i ? " %02X" : "%02X",
                            unsigned{bytes[i]});
    if (n == 0)
        std::snprintf(text, static_cast<size_t>(size), "nothing");
}

// 1 when the log holds exactly `want` (n bytes); otherwise the FATAL line and 0.
int log_is(const char* name, const char* when, const uint8_t* want, int n)
{
    bool same = sounds.log.count == n;
    for (int i = 0; same && i < n; i++)
        same = sounds.log.bytes[i] == want[i];
    if (same)
        return 1;
    static char got_text[3 * LOG_BYTES + 8];
    static char want_text[3 * LOG_BYTES + 8];
    bytes_text(got_text, sizeof got_text, sounds.log.bytes, sounds.log.count);
    bytes_text(want_text, sizeof want_text, want, n);
    dos_printf("FATAL: SOUNDS %s: %s the chip got %s, expected %s.\n", name, when, got_text,
               want_text);
    return 0;
}

// 1 when a result is the expected one; otherwise the FATAL line and 0.
int result_is(const char* name, const char* what, int got, int want)
{
    if (got == want)
        return 1;
    dos_printf("FATAL: SOUNDS %s: %s gave %d, expected %d.\n", name, what, got, want);
    return 0;
}

// Ticks, each expected to write nothing; 1, or the FATAL line and 0.
int ticks_quiet(const char* name, int ticks)
{
    chip_log_clear();
    for (int i = 0; i < ticks; i++)
        sound_tick();
    return log_is(name, "over ticks that should write nothing", nullptr, 0);
}

// A fresh driver for each case: stopped and started again, sound on, nothing logged.
void driver_fresh()
{
    sound_stop();
    sound_start();
    sound_set_enabled(1);
    chip_log_clear();
}

constexpr uint8_t SILENCE[4] = {0x9F, 0xBF, 0xDF, 0xFF};
constexpr uint8_t BOUNCE_FIRST[3] = {0x8C, 0x01, 0x92};
constexpr uint8_t DROP_FIRST[3] = {0x87, 0x35, 0x92};
constexpr uint8_t OFF_0[1] = {0x9F};

int case_sound_off()
{
    const char* name = "sound off";
    driver_fresh();
    sound_set_enabled(0);
    if (!result_is(name, "sound_play(1) with the sound off", sound_play(1), -1) ||
        !ticks_quiet(name, 5))
        return 0;
    sound_set_enabled(1);
    sound_play(1);
    sound_tick();
    chip_log_clear();
    sound_set_enabled(0);
    return log_is(name, "switching off while effect_bounce played,", OFF_0, 1) &&
           result_is(name, "sound_playing(1) after switching off", sound_playing(1), 0) &&
           ticks_quiet(name, 5);
}

int case_numbers()
{
    const char* name = "numbers 0 and 4";
    driver_fresh();
    return result_is(name, "sound_play(0)", sound_play(0), -1) &&
           result_is(name, "sound_play(4)", sound_play(4), -1) && ticks_quiet(name, 3);
}

int case_restart()
{
    const char* name = "restart of a playing effect";
    driver_fresh();
    sound_play(1);
    for (int i = 0; i < 5; i++)
        sound_tick();
    chip_log_clear();
    if (!result_is(name, "sound_play(1) while effect_bounce played", sound_play(1), 0))
        return 0;
    sound_tick();
    // A second copy would be on tone channel 1 and leave the first one's step going.
    return log_is(name, "at the next tick", BOUNCE_FIRST, 3);
}

int case_fourth()
{
    const char* name = "the fourth effect taking the oldest slot";
    driver_fresh();
    sound_effects_replace(FOUR_EFFECTS, 4);
    sound_play(1);
    sound_play(2);
    sound_play(3);
    chip_log_clear();
    const int played = sound_play(4);
    int ok = result_is(name, "sound_play of a fourth effect", played, 0) &&
             log_is(name, "when it was asked for,", OFF_0, 1);
    if (ok) {
        chip_log_clear();
        sound_tick();
        constexpr uint8_t want[] = {0x8E, 0x3F, 0x94, 0xA7, 0x35, 0xB2, 0xC7, 0x35, 0xD2};
        ok = log_is(name, "at the next tick", want, sizeof want) &&
             result_is(name, "sound_playing(1)", sound_playing(1), 0) &&
             result_is(name, "sound_playing(4)", sound_playing(4), 1);
    }
    sound_effects_replace(nullptr, 0);
    return ok;
}

int case_bounce()
{
    const char* name = "effect_bounce's start and end";
    driver_fresh();
    sound_play(1);
    sound_tick();
    if (!log_is(name, "at its first tick", BOUNCE_FIRST, 3))
        return 0;
    for (int tick = 2; tick <= 17; tick++)
        sound_tick();
    if (!result_is(name, "sound_playing(1) after 17 ticks", sound_playing(1), 1))
        return 0;
    chip_log_clear();
    sound_tick();
    return log_is(name, "at its 18th tick", OFF_0, 1) &&
           result_is(name, "sound_playing(1) after its 18th tick", sound_playing(1), 0);
}

// A drop on channel 0: its first tick, silence until its last tick, the channel off then.
int case_drop(const char* name, int number, int steps)
{
    driver_fresh();
    sound_play(number);
    sound_tick();
    if (!log_is(name, "at its first tick", DROP_FIRST, 3) || !ticks_quiet(name, steps - 2))
        return 0;
    chip_log_clear();
    sound_tick();
    return log_is(name, "at its last tick", OFF_0, 1) &&
           result_is(name, "sound_playing after its last tick", sound_playing(number), 0);
}

int case_drop_short()
{
    return case_drop("effect_drop_short's 52nd tick", 2, 52);
}

int case_drop_long()
{
    return case_drop("effect_drop_long's 109th tick", 3, 109);
}

int case_stop()
{
    const char* name = "sound_stop";
    driver_fresh();
    sound_stop();
    const uint8_t before = port_in(0x61);
    sound_start();
    if (!result_is(name, "port 61h bits 5 and 6 while started", port_in(0x61) & 0x60, 0x60))
        return 0;
    sound_play(1);
    sound_play(2);
    sound_tick();
    chip_log_clear();
    sound_stop();
    const int ok = log_is(name, "when stopped with two effects playing,", SILENCE, 4) &&
                   result_is(name, "port 61h bits 5 and 6 after the stop", port_in(0x61) & 0x60,
                             before & 0x60);
    sound_start();
    return ok;
}

// The edge cases in the order they are reported.
struct SoundsCase {
    int (*run)();
};
// clang-format off
constexpr SoundsCase CASES[] = {
    {case_sound_off}, {case_numbers}, {case_restart}, {case_fourth},
    {case_bounce},    {case_drop_short}, {case_drop_long}, {case_stop},
};
// clang-format on

// What the playback of one effect showed.
struct Played {
    int delay;     // retraces from the request to its first tick
    int bytes;     // chip bytes written
    int ticks;     // retraces from its first tick to the one that silenced it, both counted
    uint16_t end;  // retrace count at its last tick
};

enum class Wait { done, key, no_retrace };

// Take a waiting key, if any; 1 when there was one.
int key_take()
{
    uint16_t word;
    if (!bios_key_peek(&word))
        return 0;
    bios_key_wait();
    return 1;
}

// Halt until `done` says so, a key is pressed, or the retraces stop coming.
Wait wait_until(int (*done)(int), int arg)
{
    uint16_t seen = retrace_count();
    uint32_t since = ticks_now();
    while (!done(arg)) {
        if (key_take())
            return Wait::key;
        const uint16_t now = retrace_count();
        if (now != seen) {
            seen = now;
            since = ticks_now();
        } else if (ticks_since(since) > NO_RETRACE_TICKS) {
            return Wait::no_retrace;
        }
        cpu_halt();
    }
    return Wait::done;
}

int effect_done(int number)
{
    return !sound_playing(number);
}

int gap_done(int)
{
    return static_cast<uint16_t>(retrace_count() - sounds.gap_from) >= GAP_RETRACES - 1;
}

// Play effect `number` to its end on the retrace interrupt.
Wait effect_play(int number, Played* played)
{
    chip_log_clear();
    *played = Played{};
    const uint16_t asked = retrace_count();
    if (sound_play(number) != 0)
        return Wait::done;
    const Wait wait = wait_until(effect_done, number);
    played->delay = sounds.log.count ? sounds.log.retrace[0] - asked : 0;
    played->bytes = sounds.log.count;
    played->ticks =
        sounds.log.count ? sounds.log.retrace[sounds.log.count - 1] - sounds.log.retrace[0] + 1 : 0;
    played->end = sounds.log.count ? sounds.log.retrace[sounds.log.count - 1] : retrace_count();
    return wait;
}

// Chip bytes an effect writes: its step data without the count bytes, and the channel off.
int chip_bytes(const SoundEffect& effect)
{
    return effect.length - effect_steps(effect) + 1;
}

}  // namespace

int sounds_selftest()
{
    dos_printf("PCjr Nethop - SOUNDS: the sound driver on the SN76496 (port C0h)\n");
    sounds = SoundsState{};
    sound_chip_write_set(chip_log_write);
    sound_start();
    for (const SoundsCase& c : CASES) {
        if (!c.run()) {
            sound_stop();
            sound_chip_write_set(nullptr);
            return 1;
        }
    }
    constexpr int CASE_COUNT = sizeof CASES / sizeof CASES[0];

    // The effects are heard: the bytes now go on to the chip, stepped by the retraces.
    sound_stop();
    sounds.log.through = 1;
    retrace_install();
    sound_start();
    Played played[SOUND_EFFECTS] = {};
    int finished = 0;
    Wait wait = Wait::done;
    for (int i = 0; i < SOUND_EFFECTS && wait == Wait::done; i++) {
        if (i > 0) {
            sounds.gap_from = played[i - 1].end;
            wait = wait_until(gap_done, 0);
        }
        if (wait == Wait::done)
            wait = effect_play(i + 1, &played[i]);
        if (wait == Wait::done)
            finished++;
    }
    // Half a second of silence after the last one too, so that none of it is cut off on
    // its way out (an audio device's queue, a recording's last samples).
    if (wait == Wait::done) {
        sounds.gap_from = played[SOUND_EFFECTS - 1].end;
        wait = wait_until(gap_done, 0);
    }
    sound_stop();
    retrace_remove();
    sound_chip_write_set(nullptr);

    for (int i = 0; i < finished; i++) {
        const SoundEffect& effect = SOUND_EFFECT_TABLE[i];
        dos_printf("%s: %d steps, %d bytes: %d chip bytes in %d ticks.\n", SOUND_EFFECT_NAMES[i],
                   effect_steps(effect), int{effect.length}, played[i].bytes, played[i].ticks);
    }
    if (wait == Wait::no_retrace) {
        dos_printf("FATAL: SOUNDS no vertical retrace interrupts arrived on IRQ5\n");
        dos_printf("(vector 0Dh); the sound driver steps its effects on them.\n");
        return 1;
    }
    if (wait == Wait::key) {
        dos_printf("Note: a key ended SOUNDS after %d of the 3 effects; the %d edge cases held.\n",
                   finished, CASE_COUNT);
        return 0;
    }
    for (int i = 0; i < SOUND_EFFECTS; i++) {
        const SoundEffect& effect = SOUND_EFFECT_TABLE[i];
        if (played[i].ticks != effect_steps(effect) || played[i].bytes != chip_bytes(effect)) {
            dos_printf("FATAL: SOUNDS playing %s: %d chip bytes in %d ticks, expected %d in %d.\n",
                       SOUND_EFFECT_NAMES[i], played[i].bytes, played[i].ticks, chip_bytes(effect),
                       effect_steps(effect));
            return 1;
        }
        if (played[i].delay != 1) {
            dos_printf("FATAL: SOUNDS playing %s: its first tick came %d retraces after the\n"
                       "request, expected at the next retrace.\n",
                       SOUND_EFFECT_NAMES[i], played[i].delay);
            return 1;
        }
    }
    dos_printf(
        "SOUNDS PASS: %d edge cases held; the three effects played in %d, %d and %d ticks.\n",
        CASE_COUNT, played[0].ticks, played[1].ticks, played[2].ticks);
    return 0;
}
