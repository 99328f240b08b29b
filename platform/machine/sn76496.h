// The PCjr's sound chip, an SN76496 clocked at 3,579,545 Hz: three square-wave tones and
// a noise generator, made into band-limited samples at the output rate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

// The chip runs at a quarter of the machine's crystal; times are crystal periods
// (MACHINE_CRYSTAL_HZ a second).
// Samples the chip keeps between renders; longer gaps lose the samples in between.
constexpr size_t SN_BUFFER_SAMPLES = 16384;
// Length of the band-limiting filter, in samples.
constexpr size_t SN_FILTER_TAPS = 32;

struct Sn76496 {
    // Registers, as written through port C0h.
    uint16_t divider[3];     // 10 bits; 0 counts as 1024
    uint8_t attenuation[4];  // 2 dB steps, 15 = off; [3] is the noise channel
    uint8_t noise_control;   // bit 2 white, bits 0-1 rate (3 = tone 3's rate)
    uint8_t latched;         // register named by the last latch byte (channel * 2 + bit 4)
    uint16_t lfsr;           // 15-bit noise shift register
    // Generators, in ticks of the clock / 16 (64 crystal periods).
    uint64_t tone_next[3];  // tick of each tone's next flip
    int8_t tone_out[3];     // +1 or -1
    uint64_t noise_next;    // tick of the next noise shift (rates 0-2)
    bool enabled;           // routed to the audio output (port 61h)
    bool unheard;           // nobody reads the output: each run jumps, as over a lost gap
    int32_t level;          // the summed output at `time`
    uint64_t time;          // crystal time the chip has run to
    // Band-limited synthesis: steps are spread into `cells`, whose running sum is the output.
    uint32_t rate;
    uint64_t base_time;  // a crystal time that falls exactly on sample `base_sample`
    uint64_t base_sample;
    uint64_t read_sample;  // index of the next sample to hand out
    int64_t sum;           // running sum of the cells handed out so far
    int64_t cells[SN_BUFFER_SAMPLES + SN_FILTER_TAPS];  // a ring and its overflow tail
};

// Power-on state: every channel off, dividers 0, routed to the output, time 0, at
// sample_rate samples a second (8,000 to 192,000).
void sn_reset(Sn76496* sn, uint32_t sample_rate);
// A byte written to port C0h at crystal_time (latch or data byte, as the chip takes them).
// Times never go back: an earlier time counts as the latest one seen.
void sn_write(Sn76496* sn, uint64_t crystal_time, uint8_t value);
// Route the chip to the output or mute it, from crystal_time on.
void sn_enable_at(Sn76496* sn, uint64_t crystal_time, bool on);
// Route or mute from the latest time the chip has seen.
void sn_enable(Sn76496* sn, bool on);
// While on, no sample is made: the generators are counted forward at each write, as over
// a gap whose samples are lost, so a long stretch nobody hears costs next to nothing.
// Turned off, samples are made again; those within the filter's length of the last jump
// start from the level alone.
void sn_unheard(Sn76496* sn, bool on);
// Up to max mono samples, continuing where the last call stopped, for the time up to
// until_crystal_time; returns how many. Sample n stands for crystal time
// n * MACHINE_CRYSTAL_HZ / rate, the output running 16 samples behind (the filter's delay).
// Render at least every SN_BUFFER_SAMPLES / 2 samples' worth of time.
size_t sn_render(Sn76496* sn, uint64_t until_crystal_time, int16_t* out, size_t max);
