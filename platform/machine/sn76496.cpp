// The SN76496: tone and noise generators run event by event on the chip's tick, and
// every change of the output is placed as a band-limited step at its exact time.
#include "platform/machine/sn76496.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr uint32_t kTickCrystal = 64;  // clock / 16, the tone counters' rate
constexpr int kHalfWidth = 16;         // filter taps each side of a step
constexpr int kTaps = 2 * kHalfWidth;
static_assert(kTaps == SN_FILTER_TAPS);
constexpr int kPhases = 512;  // step positions within a sample
constexpr int kShift = 15;    // kernel taps sum to 1 << kShift
constexpr uint64_t kMask = SN_BUFFER_SAMPLES - 1;
static_assert((SN_BUFFER_SAMPLES & kMask) == 0, "the cell ring is a power of two");
constexpr uint64_t kNever = UINT64_MAX;

// Peak amplitude of one channel at attenuation 0: four channels and the filter's
// overshoot stay inside 16 bits.
constexpr double kFullScale = 7000.0;

struct Kernel {
    int32_t taps[kPhases][kTaps];
    int32_t volume[16];
};

// The modified Bessel function I0, for the Kaiser window.
double bessel_i0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// A Kaiser-windowed sinc cut off below the output's Nyquist frequency, integrated into a
// step and cut into one row of taps per phase; each row sums to exactly 1 << kShift so
// the output's level never drifts.
Kernel kernel_build()
{
    Kernel k{};
    constexpr double cutoff = 0.45;  // cycles per sample
    constexpr double beta = 8.0;
    const int points = kTaps * kPhases;
    std::vector<double> step(points + 1);
    double prev = 0.0, acc = 0.0;
    for (int i = 0; i <= points; ++i) {
        double x = static_cast<double>(i) / kPhases - kHalfWidth;
        double r = x / kHalfWidth;
        double window = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / bessel_i0(beta);
        double arg = 2.0 * cutoff * x;
        double sinc =
            arg == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
        double h = 2.0 * cutoff * sinc * window;
        if (i > 0)
            acc += (prev + h) * 0.5 / kPhases;
        prev = h;
        step[i] = acc;
    }
    for (int ph = 0; ph < kPhases; ++ph) {
        int64_t total = 0;
        int centre = 0;
        for (int j = 0; j < kTaps; ++j) {
            int hi = (j + 1) * kPhases - ph;
            int lo = std::max(0, j * kPhases - ph);
            double v = (step[hi] - step[lo]) / step[points] * (1 << kShift);
            k.taps[ph][j] = static_cast<int32_t>(std::lround(v));
            total += k.taps[ph][j];
            if (k.taps[ph][j] > k.taps[ph][centre])
                centre = j;
        }
        k.taps[ph][centre] += static_cast<int32_t>((int64_t{1} << kShift) - total);
    }
    for (int a = 0; a < 15; ++a)
        k.volume[a] = static_cast<int32_t>(std::lround(kFullScale * std::pow(10.0, -a / 10.0)));
    k.volume[15] = 0;
    return k;
}

// Built once, on the first reset, and only read after that.
const Kernel* g_kernel = nullptr;

// The filter and volume tables, once sn_reset has built them.
const Kernel& kernel()
{
    return *g_kernel;
}

// Greatest common divisor, for the crystal-to-sample period.
uint32_t gcd(uint32_t a, uint32_t b)
{
    while (b) {
        uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// A tone's divider as the counter uses it: 0 counts 1024.
uint32_t divider_of(const Sn76496* sn, int ch)
{
    return sn->divider[ch] ? sn->divider[ch] : 1024;
}

// Ticks between noise shifts at rates 0 to 2 (clock / 512, / 1024, / 2048).
uint32_t noise_period(const Sn76496* sn)
{
    return 32u << (sn->noise_control & 3);
}

// The summed output of the four channels, 0 while muted.
int32_t level_of(const Sn76496* sn)
{
    if (!sn->enabled)
        return 0;
    const int32_t* vol = kernel().volume;
    int32_t level = 0;
    for (int ch = 0; ch < 3; ++ch)
        level += sn->tone_out[ch] * vol[sn->attenuation[ch]];
    level += (sn->lfsr & 1 ? 1 : -1) * vol[sn->attenuation[3]];
    return level;
}

// One shift of the noise register: white noise feeds back bits 0 xor 1, periodic bit 0.
void noise_shift(Sn76496* sn)
{
    unsigned in = sn->noise_control & 4 ? (sn->lfsr ^ (sn->lfsr >> 1)) & 1 : sn->lfsr & 1;
    sn->lfsr = static_cast<uint16_t>(sn->lfsr >> 1 | in << 14);
}

// Whole samples from the base to crystal time t, and the phase of t within its sample.
uint64_t sample_at(const Sn76496* sn, uint64_t t, int* phase)
{
    uint64_t num = (t - sn->base_time) * sn->rate;
    if (phase)
        *phase = static_cast<int>(num % MACHINE_CRYSTAL_HZ * kPhases / MACHINE_CRYSTAL_HZ);
    return sn->base_sample + num / MACHINE_CRYSTAL_HZ;
}

// The last crystal time whose sample index is at most s.
uint64_t last_time_of_sample(const Sn76496* sn, uint64_t s)
{
    uint64_t span = (s + 1 - sn->base_sample) * MACHINE_CRYSTAL_HZ;
    return sn->base_time + (span + sn->rate - 1) / sn->rate - 1;
}

// A change of the output at crystal time t, spread over the cells by the filter.
void step_add(Sn76496* sn, uint64_t t, int32_t delta)
{
    int phase = 0;
    uint64_t first = sample_at(sn, t, &phase) + 1;
    const int32_t* taps = kernel().taps[phase];
    // Taps that run past the ring's end land in its overflow tail, read with the ring's start.
    int64_t* cell = sn->cells + (first & kMask);
    for (int j = 0; j < kTaps; ++j)
        cell[j] += static_cast<int64_t>(delta) * taps[j];
}

// Places a step when the output differs from what it was.
void level_update(Sn76496* sn, uint64_t t)
{
    int32_t level = level_of(sn);
    if (level != sn->level) {
        step_add(sn, t, level - sn->level);
        sn->level = level;
    }
}

// Every flip and shift up to crystal time t, each a step in the output.
void generators_run(Sn76496* sn, uint64_t t)
{
    const uint64_t last_tick = t / kTickCrystal;
    const bool tone3_noise = (sn->noise_control & 3) == 3;
    for (;;) {
        uint64_t tick = std::min({sn->tone_next[0], sn->tone_next[1], sn->tone_next[2],
                                  tone3_noise ? kNever : sn->noise_next});
        if (tick > last_tick)
            break;
        for (int ch = 0; ch < 3; ++ch) {
            if (sn->tone_next[ch] != tick)
                continue;
            sn->tone_out[ch] = static_cast<int8_t>(-sn->tone_out[ch]);
            sn->tone_next[ch] += divider_of(sn, ch);
            if (ch == 2 && tone3_noise && sn->tone_out[2] > 0)
                noise_shift(sn);
        }
        if (!tone3_noise && sn->noise_next == tick) {
            noise_shift(sn);
            sn->noise_next += noise_period(sn);
        }
        level_update(sn, tick * kTickCrystal);
    }
}

// How many events a counter makes up to last_tick, moving it past them.
uint64_t flips_until(uint64_t* next, uint32_t period, uint64_t last_tick)
{
    if (*next > last_tick)
        return 0;
    uint64_t flips = 1 + (last_tick - *next) / period;
    *next += flips * period;
    return flips;
}

// The generators brought to crystal time t by counting, for a gap whose samples are lost.
void generators_skip(Sn76496* sn, uint64_t t)
{
    const uint64_t last_tick = t / kTickCrystal;
    uint64_t shifts = 0;
    for (int ch = 0; ch < 3; ++ch) {
        bool was_low = sn->tone_out[ch] < 0;
        uint64_t flips = flips_until(&sn->tone_next[ch], divider_of(sn, ch), last_tick);
        if (flips & 1)
            sn->tone_out[ch] = static_cast<int8_t>(-sn->tone_out[ch]);
        if (ch == 2 && (sn->noise_control & 3) == 3)
            shifts = was_low ? (flips + 1) / 2 : flips / 2;
    }
    if ((sn->noise_control & 3) != 3)
        shifts = flips_until(&sn->noise_next, noise_period(sn), last_tick);
    // The white register repeats after 32767 shifts, the periodic one after 15.
    shifts %= sn->noise_control & 4 ? 32767 : 15;
    while (shifts--)
        noise_shift(sn);
}

// Moves the exact sample-time pair forward so the products stay small on long runs.
void base_advance(Sn76496* sn)
{
    uint32_t g = gcd(uint32_t(MACHINE_CRYSTAL_HZ), sn->rate);
    uint64_t period = MACHINE_CRYSTAL_HZ / g;
    uint64_t n = (sn->time - sn->base_time) / period;
    sn->base_time += n * period;
    sn->base_sample += n * (sn->rate / g);
}

// Runs the chip to crystal time t. When t lies beyond what the cells can hold, the
// samples not yet rendered are given up and the chip jumps there.
void chip_run(Sn76496* sn, uint64_t t)
{
    if (t <= sn->time)
        return;
    if (sn->unheard || sample_at(sn, t, nullptr) + kTaps + 1 - sn->read_sample >= SN_BUFFER_SAMPLES) {
        // Only the cells from the next unread sample to the last step's reach hold
        // anything; clearing just those keeps a run that never renders cheap.
        uint64_t reach = sample_at(sn, sn->time, nullptr) + kTaps + 1;
        uint64_t dirty = std::min<uint64_t>(reach - sn->read_sample, SN_BUFFER_SAMPLES);
        for (uint64_t i = 0; i < dirty; ++i)
            sn->cells[(sn->read_sample + i) & kMask] = 0;
        std::fill_n(sn->cells + SN_BUFFER_SAMPLES, kTaps, 0);
        generators_skip(sn, t);
        sn->level = level_of(sn);
        sn->read_sample = sample_at(sn, t, nullptr) + 1;
        sn->sum = static_cast<int64_t>(sn->level) * (int64_t{1} << kShift);
    } else {
        generators_run(sn, t);
    }
    sn->time = t;
    base_advance(sn);
}

// One byte into the registers: a latch byte names a register and sets its low bits, a
// data byte sets a divider's high six bits (or the whole of a latched volume or noise).
void register_write(Sn76496* sn, uint8_t value)
{
    if (value & 0x80)
        sn->latched = (value >> 4) & 7;
    int ch = sn->latched >> 1;
    bool volume = sn->latched & 1;
    if (volume) {
        sn->attenuation[ch] = value & 0x0F;
    } else if (ch == 3) {
        uint8_t old_rate = sn->noise_control & 3;
        sn->noise_control = value & 7;
        sn->lfsr = 0x4000;
        // The shift counter starts over with the new setting.
        if (old_rate != 3 || (sn->noise_control & 3) != 3)
            sn->noise_next = sn->time / kTickCrystal + noise_period(sn);
    } else if (value & 0x80) {
        sn->divider[ch] = static_cast<uint16_t>((sn->divider[ch] & 0x3F0) | (value & 0x0F));
    } else {
        sn->divider[ch] = static_cast<uint16_t>((sn->divider[ch] & 0x00F) | (value & 0x3F) << 4);
    }
}

}  // namespace

// All four attenuations at 15 and dividers at 0, the noise register seeded.
void sn_reset(Sn76496* sn, uint32_t sample_rate)
{
    static const Kernel built = kernel_build();
    g_kernel = &built;
    std::memset(sn, 0, sizeof *sn);
    sn->rate = std::clamp<uint32_t>(sample_rate, 8000, 192000);
    for (int ch = 0; ch < 3; ++ch) {
        sn->attenuation[ch] = 15;
        sn->tone_next[ch] = 1024;
        sn->tone_out[ch] = 1;
    }
    sn->attenuation[3] = 15;
    sn->lfsr = 0x4000;
    sn->noise_next = noise_period(sn);
    sn->enabled = true;
}

// A write lands at its own time: the chip runs up to it first.
void sn_write(Sn76496* sn, uint64_t crystal_time, uint8_t value)
{
    chip_run(sn, crystal_time);
    register_write(sn, value);
    level_update(sn, sn->time);
}

// Muting is a step to silence like any other, so it clicks no more than the chip would.
void sn_enable_at(Sn76496* sn, uint64_t crystal_time, bool on)
{
    chip_run(sn, crystal_time);
    sn->enabled = on;
    level_update(sn, sn->time);
}

// Routes or mutes at the chip's latest time.
void sn_enable(Sn76496* sn, bool on)
{
    sn_enable_at(sn, sn->time, on);
}

void sn_unheard(Sn76496* sn, bool on)
{
    sn->unheard = on;
}

// Runs the chip in pieces the cells can hold and hands out every finished sample.
size_t sn_render(Sn76496* sn, uint64_t until_crystal_time, int16_t* out, size_t max)
{
    size_t done = 0;
    while (done < max) {
        uint64_t reach = last_time_of_sample(sn, sn->read_sample + SN_BUFFER_SAMPLES - kTaps - 2);
        uint64_t target = std::min(until_crystal_time, reach);
        chip_run(sn, target);
        uint64_t end = std::min(until_crystal_time, sn->time);
        if (end < sn->base_time)
            break;
        uint64_t last = sample_at(sn, end, nullptr);
        if (last < sn->read_sample)
            break;
        size_t n = static_cast<size_t>(std::min<uint64_t>(last + 1 - sn->read_sample, max - done));
        for (size_t i = 0; i < n; ++i) {
            size_t at = static_cast<size_t>(sn->read_sample & kMask);
            sn->sum += sn->cells[at];
            sn->cells[at] = 0;
            if (at < kTaps) {
                sn->sum += sn->cells[SN_BUFFER_SAMPLES + at];
                sn->cells[SN_BUFFER_SAMPLES + at] = 0;
            }
            ++sn->read_sample;
            int64_t v = sn->sum >> kShift;
            out[done++] = static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
        }
        if (target >= until_crystal_time)
            break;
    }
    return done;
}
