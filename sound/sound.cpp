// The sound-chip driver: SoundSlots, channel owners and the retrace tick.
#include "sound/sound.h"

#include <cstdint>

#include "platform/pc.h"
#include "video/retrace.h"

namespace {

constexpr uint16_t PORT_CHIP = 0xC0;
constexpr uint16_t PORT_AUDIO = 0x61;
constexpr uint8_t AUDIO_ROUTE_BITS = 0x60;  // bits 5 and 6: the chip to the audio output
constexpr int SLOTS = 3;
constexpr int TONES = 3;
constexpr int NOISE_TONE = 2;  // the tone channel whose frequency can clock the noise
constexpr int8_t FREE = -1;
constexpr uint8_t NO_CHANNEL = 0xFF;
// The attenuation-off byte of tone channels 0 to 2 and of the noise channel.
constexpr uint8_t SILENCE[4] = {0x9F, 0xBF, 0xDF, 0xFF};

// 1 when every step fits the data and every latch names a voice or noise the effect has.
constexpr int effect_valid(const SoundEffect& effect)
{
    if (effect.voices > 3 || effect.voices + effect.noise > 3)
        return 0;
    for (int at = 0; at < effect.length; at += 1 + effect.steps[at]) {
        if (at + 1 + effect.steps[at] > effect.length)
            return 0;
        for (int i = at + 1; i <= at + effect.steps[at]; i++) {
            const uint8_t byte = effect.steps[i];
            const int channel = (byte >> 5) & 3;
            if ((byte & 0x80) && channel < 3 && channel >= effect.voices)
                return 0;
            if ((byte & 0x80) && channel == 3 && !effect.noise)
                return 0;
        }
    }
    return effect.loop == SOUND_NO_LOOP || (effect.loop >= 0 && effect.loop < effect.length);
}

static_assert(effect_valid(SOUND_EFFECT_TABLE[0]) && effect_steps(SOUND_EFFECT_TABLE[0]) == 18 &&
              SOUND_EFFECT_TABLE[0].length == 53);
static_assert(effect_valid(SOUND_EFFECT_TABLE[1]) && effect_steps(SOUND_EFFECT_TABLE[1]) == 52 &&
              SOUND_EFFECT_TABLE[1].length == 55);
static_assert(effect_valid(SOUND_EFFECT_TABLE[2]) && effect_steps(SOUND_EFFECT_TABLE[2]) == 109 &&
              SOUND_EFFECT_TABLE[2].length == 112);

// One effect being played.
struct SoundSlot {
    volatile uint8_t effect;  // its number, 0 when the slot is free
    uint8_t channel[TONES];   // the tone channel of each voice, NO_CHANNEL past its voices
    uint8_t noise;            // 1 while it holds the noise channel
    uint16_t position;        // offset of the next step
    uint16_t start;           // the start counter's value when it was (re)started
};

// The driver's process-wide state. The slots and owners are shared with sound_tick; the
// main program changes them only with interrupts disabled.
struct SoundState {
    SoundSlot slots[SLOTS];
    int8_t tone_owner[TONES];  // slot index, or FREE
    int8_t noise_owner;
    uint16_t starts;  // grows with every start or restart
    int started;
    int exit_registered;
    uint8_t saved_audio;  // port 61h as sound_start found it
    volatile int enabled;
    ChipWrite chip_write;
    const SoundEffect* effects;
    int effect_count;
};

void chip_port_write(uint8_t byte)
{
    port_out(PORT_CHIP, byte);
}

// The state at program start; volatile members keep it from being constexpr.
// clang-format off
const SoundState STATE_AT_START = {
    {}, {FREE, FREE, FREE}, FREE, 0, 0, 0, 0, 1, chip_port_write, SOUND_EFFECT_TABLE,
    SOUND_EFFECTS};

SoundState sound = STATE_AT_START;

void chip_silence()
{
    for (const uint8_t byte : SILENCE)
        sound.chip_write(byte);
}
// clang-format on

// How long ago a slot was (re)started, in starts: the oldest has the most. Taken in 16
// bits from the counter, so the order holds when the counter wraps.
uint16_t slot_age(const SoundSlot& slot)
{
    return static_cast<uint16_t>(sound.starts - slot.start);
}

// Silence and free every channel the slot holds, then free the slot; a free slot is left
// alone.
void slot_stop(int index)
{
    SoundSlot& slot = sound.slots[index];
    if (slot.effect == 0)
        return;
    for (int channel = 0; channel < TONES; channel++) {
        if (sound.tone_owner[channel] == index) {
            sound.chip_write(SILENCE[channel]);
            sound.tone_owner[channel] = FREE;
        }
    }
    if (sound.noise_owner == index) {
        sound.chip_write(SILENCE[3]);
        sound.noise_owner = FREE;
    }
    slot.noise = 0;
    for (uint8_t& channel : slot.channel)
        channel = NO_CHANNEL;
    slot.effect = 0;
}

void slots_free_all()
{
    for (int i = 0; i < SLOTS; i++) {
        sound.slots[i].effect = 0;
        sound.slots[i].noise = 0;
        for (uint8_t& channel : sound.slots[i].channel)
            channel = NO_CHANNEL;
    }
    for (int8_t& owner : sound.tone_owner)
        owner = FREE;
    sound.noise_owner = FREE;
}

// Free tone channels, leaving out the noise's tone channel when `noise`; *oldest gets the
// holder of a counted channel with the lowest start number, or FREE.
int tones_free(int noise, int* oldest)
{
    int free = 0;
    *oldest = FREE;
    for (int channel = 0; channel < TONES; channel++) {
        if (noise && channel == NOISE_TONE)
            continue;
        const int holder = sound.tone_owner[channel];
        if (holder == FREE)
            free++;
        else if (*oldest == FREE || slot_age(sound.slots[holder]) > slot_age(sound.slots[*oldest]))
            *oldest = holder;
    }
    return free;
}

// Give slot `index` the channels of `effect`, stopping holders as needed; 0, or -1.
int channels_assign(int index, const SoundEffect& effect)
{
    if (effect.voices + effect.noise > 3)
        return -1;
    if (effect.noise) {
        if (sound.noise_owner != FREE)
            slot_stop(sound.noise_owner);
        if (sound.tone_owner[NOISE_TONE] != FREE)
            slot_stop(sound.tone_owner[NOISE_TONE]);
    }
    int oldest = FREE;
    while (tones_free(effect.noise, &oldest) < effect.voices) {
        if (oldest == FREE)
            return -1;
        slot_stop(oldest);
    }
    SoundSlot& slot = sound.slots[index];
    slot.noise = effect.noise ? 1 : 0;
    if (effect.noise) {
        sound.noise_owner = static_cast<int8_t>(index);
        sound.tone_owner[NOISE_TONE] = static_cast<int8_t>(index);
    }
    int voice = 0;
    for (int channel = 0; channel < TONES && voice < effect.voices; channel++) {
        if (sound.tone_owner[channel] != FREE)
            continue;
        slot.channel[voice++] = static_cast<uint8_t>(channel);
        sound.tone_owner[channel] = static_cast<int8_t>(index);
    }
    return 0;
}

// One chip byte of a step, its channel bits put right: a tone latch goes to the voice's
// channel; a noise frequency latch followed by a data byte sets the noise's tone channel.
void step_byte_send(const SoundSlot& slot, const uint8_t* bytes, int i, int count)
{
    uint8_t byte = bytes[i];
    if (byte & 0x80) {
        const int channel = (byte >> 5) & 3;
        if (channel < TONES) {
            const uint8_t given = slot.channel[channel];
            if (given == NO_CHANNEL)
                return;  // a voice the effect did not ask for: never another slot's channel
            byte = static_cast<uint8_t>((byte & 0x9F) | (given << 5));
        } else if (!(byte & 0x10) && i + 1 < count && !(bytes[i + 1] & 0x80)) {
            byte = static_cast<uint8_t>((byte & 0x8F) | (NOISE_TONE << 5));
        }
    }
    sound.chip_write(byte);
}

// Advance slot `index` by one step (from the retrace interrupt).
void slot_tick(int index)
{
    SoundSlot& slot = sound.slots[index];
    const SoundEffect& effect = sound.effects[slot.effect - 1];
    if (slot.position >= effect.length) {
        if (effect.loop == SOUND_NO_LOOP) {
            slot_stop(index);
            return;
        }
        slot.position = static_cast<uint16_t>(effect.loop);
    }
    const uint8_t* step = effect.steps + slot.position;
    const int count = step[0];
    slot.position = static_cast<uint16_t>(slot.position + 1 + count);
    for (int i = 0; i < count; i++)
        step_byte_send(slot, step + 1, i, count);
    // The last step's tones fall silent in the same tick, not one tick later.
    if (slot.position >= effect.length && effect.loop == SOUND_NO_LOOP)
        slot_stop(index);
}

}  // namespace

// Take the chip over and hook the tick into the retrace interrupt.
void sound_start()
{
    if (sound.started)
        return;
    if (!sound.exit_registered) {
        dos_atexit(sound_stop);
        sound.exit_registered = 1;
    }
    slots_free_all();
    const uint8_t audio = port_in(PORT_AUDIO);
    sound.saved_audio = audio;
    port_out(PORT_AUDIO, static_cast<uint8_t>((audio & 0x9F) | AUDIO_ROUTE_BITS));
    chip_silence();
    sound.started = 1;
    retrace_set_first_hook(sound_tick);
}

// Give the chip back as sound_start found it, silenced.
void sound_stop()
{
    if (!sound.started)
        return;
    retrace_set_first_hook(nullptr);
    const int was_on = cpu_irq_save();
    chip_silence();
    const uint8_t audio = port_in(PORT_AUDIO);
    port_out(PORT_AUDIO, static_cast<uint8_t>((audio & 0x9F) | (sound.saved_audio & 0x60)));
    // No tick runs any more: a slot left marked playing would keep sound_playing at 1.
    slots_free_all();
    sound.started = 0;
    cpu_irq_restore(was_on);
}

// Start or restart an effect; 0, or -1 when refused.
int sound_play(int number)
{
    if (!sound.started || !sound.enabled || number < 1 || number > sound.effect_count)
        return -1;
    const SoundEffect& effect = sound.effects[number - 1];
    if (effect.voices + effect.noise > 3)
        return -1;
    const int was_on = cpu_irq_save();
    for (SoundSlot& slot : sound.slots) {
        if (slot.effect != number)
            continue;
        if (effect.loop == SOUND_NO_LOOP) {
            slot.position = 0;
            slot.start = ++sound.starts;
        }
        cpu_irq_restore(was_on);
        return 0;
    }
    int index = FREE;
    for (int i = 0; i < SLOTS && index == FREE; i++) {
        if (sound.slots[i].effect == 0)
            index = i;
    }
    if (index == FREE) {
        index = 0;
        for (int i = 1; i < SLOTS; i++) {
            if (slot_age(sound.slots[i]) > slot_age(sound.slots[index]))
                index = i;
        }
        slot_stop(index);
    }
    int result = channels_assign(index, effect);
    if (result == 0) {
        SoundSlot& slot = sound.slots[index];
        slot.position = 0;
        slot.start = ++sound.starts;
        slot.effect = static_cast<uint8_t>(number);
    }
    cpu_irq_restore(was_on);
    return result;
}

// 1 while a slot plays effect `number`.
int sound_playing(int number)
{
    for (const SoundSlot& slot : sound.slots) {
        if (number != 0 && slot.effect == number)
            return 1;
    }
    return 0;
}

// The sound switch; off stops every slot at once.
void sound_set_enabled(int on)
{
    const int was_on = cpu_irq_save();
    sound.enabled = on ? 1 : 0;
    if (!sound.enabled) {
        for (int i = 0; i < SLOTS; i++)
            slot_stop(i);
    }
    cpu_irq_restore(was_on);
}

int sound_enabled()
{
    return sound.enabled;
}

// One step of each playing slot, in slot order.
void sound_tick()
{
    if (!sound.started || !sound.enabled)
        return;
    for (int i = 0; i < SLOTS; i++) {
        if (sound.slots[i].effect != 0)
            slot_tick(i);
    }
}

// Chip bytes go to write, or to port C0h for nullptr.
void sound_chip_write_set(ChipWrite write)
{
    sound.chip_write = write ? write : chip_port_write;
}

// Play from a test's effect table, or from the game's for nullptr.
void sound_effects_replace(const SoundEffect* table, int count)
{
    sound.effects = table ? table : SOUND_EFFECT_TABLE;
    sound.effect_count = table ? count : SOUND_EFFECTS;
}

// Forget everything, as at program start.
void sound_reset()
{
    sound = STATE_AT_START;
    slots_free_all();
}
