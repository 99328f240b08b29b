// The sound-chip driver: up to three effects at once on the PCjr's SN76496 (port C0h),
// one step of each per vertical retrace, and the game's three effects as step data.
#pragma once

#include <cstdint>

// An effect: steps of a count byte n and n chip bytes, one step a tick (n = 0 only waits).
// The channel bits of a tone latch name a voice of the effect, not a chip channel.
struct SoundEffect {
    const uint8_t* steps;
    uint16_t length;  // bytes of step data
    int16_t loop;     // offset to continue from after the last step; SOUND_NO_LOOP: none
    uint8_t voices;   // tone channels it needs, 0 to 3
    uint8_t noise;    // 1 when it also needs the noise channel
};

constexpr int16_t SOUND_NO_LOOP = -1;
// The effect numbers sound_play takes.
constexpr int EFFECT_BOUNCE = 1;
constexpr int EFFECT_DROP_SHORT = 2;
constexpr int EFFECT_DROP_LONG = 3;
constexpr int SOUND_EFFECTS = 3;

// A chirp for each baby that bounces on the net: dividers 28, 32 .. 53, 107 .. 42.
// clang-format off
inline constexpr uint8_t EFFECT_BOUNCE_STEPS[] = {
    3, 0x8C, 0x01, 0x92,
    2, 0x80, 0x02, 2, 0x84, 0x02, 2, 0x88, 0x02, 2, 0x8A, 0x02, 2, 0x80, 0x03, 2, 0x85, 0x03,
    2, 0x8B, 0x06, 2, 0x8F, 0x05, 2, 0x85, 0x05, 2, 0x80, 0x05, 2, 0x87, 0x04,
    2, 0x80, 0x04, 2, 0x89, 0x03, 2, 0x85, 0x03, 2, 0x80, 0x03, 2, 0x8A, 0x02,
    0,
};
// clang-format on

// A dropped baby: divider 855 (about 131 Hz) held for `waits` empty steps.
template <int waits>
struct DropSteps {
    uint8_t bytes[4 + waits];
    constexpr DropSteps() : bytes{3, 0x87, 0x35, 0x92} {}
};
inline constexpr DropSteps<51> EFFECT_DROP_SHORT_STEPS{};
inline constexpr DropSteps<108> EFFECT_DROP_LONG_STEPS{};

// Effects 1 to 3, in number order.
inline constexpr SoundEffect SOUND_EFFECT_TABLE[SOUND_EFFECTS] = {
    {EFFECT_BOUNCE_STEPS, sizeof EFFECT_BOUNCE_STEPS, SOUND_NO_LOOP, 1, 0},
    {EFFECT_DROP_SHORT_STEPS.bytes, sizeof EFFECT_DROP_SHORT_STEPS.bytes, SOUND_NO_LOOP, 1, 0},
    {EFFECT_DROP_LONG_STEPS.bytes, sizeof EFFECT_DROP_LONG_STEPS.bytes, SOUND_NO_LOOP, 1, 0},
};
// The effects' names, in number order.
inline constexpr const char* SOUND_EFFECT_NAMES[SOUND_EFFECTS] = {
    "effect_bounce", "effect_drop_short", "effect_drop_long"};

// Steps in an effect's data (empty steps included).
constexpr int effect_steps(const SoundEffect& effect)
{
    int steps = 0;
    for (int at = 0; at < effect.length; at += 1 + effect.steps[at])
        steps++;
    return steps;
}

// Where the driver's chip bytes go; port_out(0xC0, byte) unless a test replaces it.
using ChipWrite = void (*)(uint8_t byte);

// Take the chip over: slots freed, port 61h routed to the chip, silence, the tick hooked
// first into the retrace interrupt. Registers sound_stop at exit the first time. Does
// nothing when already started.
void sound_start();
// Give the chip back: the hook removed, silence, port 61h bits 5 and 6 as sound_start
// found them, every slot freed. Does nothing when not started; also runs at exit.
void sound_stop();
// Start (or restart from its first step) effect `number`; 0, or -1 when refused (not
// started, sound off, no such effect, no channels to be had).
int sound_play(int number);
// 1 while effect `number` plays, else 0.
int sound_playing(int number);
// The sound switch (any non-zero is on); off stops and silences every effect at once.
void sound_set_enabled(int on);
// The sound switch, 1 or 0.
int sound_enabled();
// One step of every playing effect; the retrace interrupt's first hook.
void sound_tick();

// Test hook: chip bytes go to write instead of port C0h; nullptr puts the port back.
void sound_chip_write_set(ChipWrite write);
// Test hook: play from `count` effects numbered 1 to count; nullptr puts the game's back.
void sound_effects_replace(const SoundEffect* table, int count);
// Forget everything, as at program start (for tests on a fresh machine).
void sound_reset();
