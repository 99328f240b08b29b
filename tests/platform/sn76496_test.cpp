/*
 * Drives the sound chip model alone, without the machine around it: register bytes go in stamped
 * with a time, samples are rendered up to a later time, and the numbers measured from them are
 * held against the chip's arithmetic. Time counts crystal periods from the reset and only moves
 * forward within one chip's life, so a test that wants a second take resets the chip first. The
 * fixture owns the chip and the sample rate that the measurements use. Pitch is read from zero
 * crossings, level from the root mean square, and purity from a windowed spectrum summed over
 * bands.
 */
#include "platform/machine/sn76496.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr uint64_t kSecond = MACHINE_CRYSTAL_HZ;
// The chip counts at a quarter of the crystal, 3,579,545 Hz, while every time passed to it is in
// whole crystal periods.
constexpr double kChipClock = 14318180.0 / 4;

struct ChipFixture : ::testing::Test {
    std::unique_ptr<Sn76496> sn = std::make_unique<Sn76496>();
    uint32_t rate = 48000;

    void SetUp() override { sn_reset(sn.get(), rate); }

    // Starts again at time zero with cleared registers. It also updates the rate, because the
    // tests turn times into sample numbers with it.
    void restart(uint32_t sample_rate)
    {
        rate = sample_rate;
        sn_reset(sn.get(), rate);
    }

    // Sends the three bytes that set up one tone: latch with the low four divider bits, data with
    // the high six, then attenuation. Channel 0, divider 28 (1Ch), attenuation 2 goes out as 8Ch
    // 01h 92h. Nothing masks ch or att, so ch must be 0 to 2 and att 0 to 15, or they spill into
    // the other bits of the byte.
    void tone(uint64_t t, int ch, uint16_t divider, uint8_t att)
    {
        sn_write(sn.get(), t, static_cast<uint8_t>(0x80 | ch << 5 | (divider & 0x0F)));
        sn_write(sn.get(), t, static_cast<uint8_t>((divider >> 4) & 0x3F));
        sn_write(sn.get(), t, static_cast<uint8_t>(0x90 | ch << 5 | att));
    }

    // Every sample up to crystal time `until`, in pieces.
    std::vector<int16_t> render(uint64_t until)
    {
        std::vector<int16_t> out;
        int16_t buf[4096];
        for (;;) {
            // A full buffer may mean more samples are waiting, so only a short count ends the
            // loop. If exactly 4096 were due, the next call returns 0 and ends it.
            size_t n = sn_render(sn.get(), until, buf, 4096);
            out.insert(out.end(), buf, buf + n);
            if (n < 4096)
                return out;
        }
    }
};

// Frequency from the rising zero crossings, placed between samples by interpolation.
double measured_hz(const std::vector<int16_t>& s, size_t from, uint32_t rate)
{
    // A crossing time is never negative, so -1 marks that none has been found yet.
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = from + 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            // The crossing lies where a straight line between the two samples meets zero: from
            // -300 to 100 it is 300/400, or 0.75 of a sample, after the first. The divisor cannot
            // be zero, since one sample is below zero and the other is not.
            double t =
                static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++count;
        }
    }
    // One crossing spans no whole period, so there is no pitch to report.
    if (count < 2)
        return 0;
    // The crossings enclose one period fewer than their number: 3 crossings over 24 samples at
    // 48000 Hz are 2 periods, 4000 Hz.
    return (count - 1) / (last - first) * rate;
}

// The range must not be empty, because the sum is divided by its length.
double rms(const std::vector<int16_t>& s, size_t from, size_t to)
{
    double acc = 0;
    for (size_t i = from; i < to; ++i)
        acc += static_cast<double>(s[i]) * s[i];
    return std::sqrt(acc / static_cast<double>(to - from));
}

// Power spectrum of n samples from `from`, Blackman-Harris windowed, bin k at k*rate/n Hz.
std::vector<double> spectrum(const std::vector<int16_t>& s, size_t from, size_t n)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
        // The window fades both ends of the slice. Without it the cut edges would smear the tone
        // across the spectrum and swamp the -40 dB limits.
        double w =
            0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
        x[i] = s[from + i] * w;
    }
    std::vector<double> power(n / 2);
    // Bin 0, the constant offset, is left at zero power.
    for (size_t k = 1; k < n / 2; ++k) {
        double re = 0, im = 0;
        double step = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        // The cosine and sine are turned by one step per sample instead of being computed afresh,
        // which matters with 8192 samples for each of 4095 bins.
        double c = 1, sn = 0, cs = std::cos(step), ss = std::sin(step);
        for (size_t i = 0; i < n; ++i) {
            re += x[i] * c;
            im -= x[i] * sn;
            // The new cosine waits in nc because the sine's update still needs the old one.
            double nc = c * cs - sn * ss;
            sn = sn * cs + c * ss;
            c = nc;
        }
        power[k] = re * re + im * im;
    }
    return power;
}

double band_power(const std::vector<double>& p, double lo_hz, double hi_hz, double bin_hz)
{
    double acc = 0;
    for (size_t k = 1; k < p.size(); ++k) {
        double f = static_cast<double>(k) * bin_hz;
        if (f >= lo_hz && f <= hi_hz)
            acc += p[k];
    }
    return acc;
}

}  // namespace

TEST_F(ChipFixture, ToneFrequencyIsClockOver32TimesTheDivider)
{
    struct {
        uint16_t divider;
        double hz;
        double tolerance;
    } cases[] = {
        {28, kChipClock / 32 / 28, 1.0},     // 3995.03 Hz, the bounce chirp's first step
        {855, kChipClock / 32 / 855, 0.05},  // 130.83 Hz, the drop tone
        {0, kChipClock / 32 / 1024, 0.05},   // 109.24 Hz: divider 0 acts as 1024
        {1023, kChipClock / 32 / 1023, 0.05},
    };
    for (const auto& c : cases) {
        restart(48000);
        tone(0, 0, c.divider, 2);
        std::vector<int16_t> s = render(2 * kSecond);
        // Measuring starts at sample 480, 10 ms in, past the start of the tone.
        EXPECT_NEAR(measured_hz(s, 480, rate), c.hz, c.tolerance) << "divider " << c.divider;
    }
    EXPECT_NEAR(kChipClock / 32 / 28, 3995.03, 0.01);
}

TEST_F(ChipFixture, LatchAndDataBytesBuildTheDividerOfTheLatchedChannel)
{
    // 87h 35h: channel 0, low bits 7, high bits 35h: divider 855.
    sn_write(sn.get(), 0, 0x87);
    sn_write(sn.get(), 0, 0x35);
    sn_write(sn.get(), 0, 0x92);
    EXPECT_EQ(sn->divider[0], 855);
    EXPECT_EQ(sn->attenuation[0], 2);
    // Channel 2 latched, then a data byte: only channel 2's high bits change.
    sn_write(sn.get(), 0, 0xCF);
    sn_write(sn.get(), 0, 0x01);
    EXPECT_EQ(sn->divider[2], 0x1F);
    EXPECT_EQ(sn->divider[0], 855);
    // No new latch byte comes first, so this data byte goes to channel 2 again: high bits 3Fh over
    // low bits Fh make 3FFh.
    sn_write(sn.get(), 0, 0x3F);
    EXPECT_EQ(sn->divider[2], 0x3FF);
    sn_write(sn.get(), 0, 0xFA);
    EXPECT_EQ(sn->attenuation[3], 10);
}

TEST_F(ChipFixture, AttenuationFifteenIsSilence)
{
    // Nothing has been written since the reset, so the samples must be exactly zero. With
    // registers set below, a deviation of 1 is allowed.
    std::vector<int16_t> s = render(kSecond / 4);
    ASSERT_GT(s.size(), 10000u);
    for (int16_t v : s)
        ASSERT_EQ(v, 0);
    tone(kSecond / 4, 0, 28, 15);
    tone(kSecond / 4, 1, 1, 15);
    sn_write(sn.get(), kSecond / 4, 0xE4);  // white noise, still at attenuation 15
    s = render(kSecond);
    for (int16_t v : s)
        ASSERT_LE(std::abs(v), 1);
}

TEST_F(ChipFixture, AttenuationStepsAreTwoDecibels)
{
    double level[16];
    // Level 15 is left out: it is silence, and its ratio to level 14 has no finite decibel value.
    for (int att = 0; att < 15; ++att) {
        restart(48000);
        tone(0, 1, 100, static_cast<uint8_t>(att));
        std::vector<int16_t> s = render(kSecond / 2);
        level[att] = rms(s, 1000, s.size());
        ASSERT_GT(level[att], 0) << att;
    }
    for (int att = 1; att < 15; ++att)
        EXPECT_NEAR(20 * std::log10(level[att - 1] / level[att]), 2.0, 0.1) << att;
    // Fourteen steps of 2 dB. This catches small errors that each pass the step check but add up.
    EXPECT_NEAR(20 * std::log10(level[0] / level[14]), 28.0, 0.2);
}

TEST_F(ChipFixture, AToneIsBandLimitedWithoutAliases)
{
    // Divider 7: 15980 Hz. Its odd harmonics all lie above 24 kHz and must not fold back.
    tone(0, 0, 7, 0);
    std::vector<int16_t> s = render(kSecond / 2);
    const size_t n = 8192;
    std::vector<double> p = spectrum(s, 2000, n);
    double bin = static_cast<double>(rate) / n;
    double f0 = kChipClock / 32 / 7;
    double fundamental = band_power(p, f0 - 60, f0 + 60, bin);
    // Everything outside 60 Hz either side of the tone. An unfiltered third harmonic, 47940 Hz,
    // would fold to about 60 Hz and the fifth to about 16099 Hz, both inside these bands.
    double rest = band_power(p, 10, f0 - 60, bin) + band_power(p, f0 + 60, rate / 2.0, bin);
    EXPECT_LT(10 * std::log10(rest / fundamental), -40.0);
}

TEST_F(ChipFixture, HarmonicsBelowNyquistKeepTheSquareWavesShape)
{
    // A 3995 Hz square wave: its third harmonic is a third of the fundamental (-9.5 dB),
    // its fifth a fifth (-14 dB, at 19975 Hz), and nothing lies between them.
    tone(0, 0, 28, 0);
    std::vector<int16_t> s = render(kSecond / 2);
    const size_t n = 8192;
    std::vector<double> p = spectrum(s, 2000, n);
    double bin = static_cast<double>(rate) / n;
    double f0 = kChipClock / 32 / 28;
    double h1 = band_power(p, f0 - 60, f0 + 60, bin);
    double h3 = band_power(p, 3 * f0 - 60, 3 * f0 + 60, bin);
    double h5 = band_power(p, 5 * f0 - 60, 5 * f0 + 60, bin);
    // The bands hold power, so an amplitude ratio of 1/3 is a power ratio of 1/9, and both sides
    // come to -9.5 dB.
    EXPECT_NEAR(10 * std::log10(h3 / h1), 20 * std::log10(1.0 / 3), 0.5);
    // 20 kHz is where the anti-alias filter starts to roll off.
    EXPECT_NEAR(10 * std::log10(h5 / h1), 20 * std::log10(1.0 / 5), 2.5);
    double between = band_power(p, f0 + 60, 3 * f0 - 60, bin) + band_power(p, 10, f0 - 60, bin);
    EXPECT_LT(10 * std::log10(between / h1), -40.0);
}

TEST_F(ChipFixture, ANoiseControlWriteRestartsTheSameSequence)
{
    // Two writes a whole number of samples and chip ticks apart give identical output.
    const uint64_t aligned = 715909ull * 64;  // 3.2 s: a whole number of samples and ticks
    std::vector<std::vector<int16_t>> runs;
    for (uint8_t control : {0xE4, 0xE5, 0xE0}) {
        for (int round = 0; round < 2; ++round) {
            restart(48000);
            sn_write(sn.get(), 0, 0xF0);  // noise at full level
            sn_write(sn.get(), 0, control);
            // The rounds rewrite the control after 3.2 s and 9.6 s of noise. Equal sound
            // afterwards shows that the write restarts the sequence wherever it had got to.
            uint64_t at = aligned * (1 + 2 * round);
            render(at);
            sn_write(sn.get(), at, control);
            std::vector<int16_t> s = render(at + kSecond / 2);
            // The first 40 samples are dropped because the filter still carries noise from before
            // the write.
            runs.push_back(std::vector<int16_t>(s.begin() + 40, s.begin() + 20000));
        }
        EXPECT_EQ(runs[runs.size() - 2], runs.back()) << "control " << int(control);
        EXPECT_GT(rms(runs.back(), 0, runs.back().size()), 1000.0);
    }
    EXPECT_NE(runs[0], runs[2]) << "rate 0 and rate 1 differ";
}

TEST_F(ChipFixture, PeriodicNoiseOnToneThreesRateRepeatsEveryFifteenPeriods)
{
    tone(0, 2, 28, 15);           // tone 3 silent, only clocking the noise
    sn_write(sn.get(), 0, 0xE3);  // periodic, rate from tone 3
    sn_write(sn.get(), 0, 0xF0);
    std::vector<int16_t> s = render(2 * kSecond);
    // One pattern lasts 15 periods of tone 3, so 3995.03 Hz gives about 266.3 Hz.
    EXPECT_NEAR(measured_hz(s, 480, rate), kChipClock / 32 / 28 / 15, 0.2);
}

TEST_F(ChipFixture, AWriteTakesEffectAtItsOwnTime)
{
    const uint64_t at = kSecond / 3 + 12345;
    size_t rendered = render(kSecond / 10).size();
    // A tenth of a second is 4800 samples, plus the one at time zero.
    EXPECT_EQ(rendered, kSecond / 10 * rate / MACHINE_CRYSTAL_HZ + 1);
    tone(at, 0, 28, 0);
    std::vector<int16_t> s = render(kSecond / 2);
    // The write falls at sample 16041 of the whole run. With 4801 already taken, that is s[11240],
    // which must still be silent.
    size_t idx =
        static_cast<size_t>(at * rate / MACHINE_CRYSTAL_HZ) - rendered;  // the write's sample in s
    for (size_t i = 0; i <= idx; ++i)
        ASSERT_EQ(s[i], 0) << i;
    int loud = 0;
    for (size_t i = idx + 1; i < idx + 40; ++i)
        loud += std::abs(s[i]) > 1000;
    EXPECT_GT(loud, 10) << "sounding within the filter's delay of 16 samples";
}

TEST_F(ChipFixture, MutedOutputIsSilentAndUnmutingResumes)
{
    tone(0, 0, 28, 0);
    sn_enable_at(sn.get(), kSecond / 4, false);
    std::vector<int16_t> s = render(kSecond / 2);
    // Forty samples past the mute, so the filter has run empty and exact zeros can be asked for.
    size_t mute = static_cast<size_t>(kSecond / 4 * rate / MACHINE_CRYSTAL_HZ) + 40;
    EXPECT_GT(rms(s, 100, mute - 40), 3000.0);
    for (size_t i = mute; i < s.size(); ++i)
        ASSERT_EQ(s[i], 0) << i;
    sn_enable(sn.get(), true);
    // No register is written again, so the tone must have outlasted the mute.
    s = render(kSecond);
    EXPECT_GT(rms(s, 100, s.size()), 3000.0);
}

TEST_F(ChipFixture, SampleCountFollowsTheClockExactlyOverALongRun)
{
    std::mt19937 rng(7);
    const uint64_t end = 600 * kSecond;  // ten minutes, in uneven pieces
    size_t total = 0;
    std::vector<int16_t> buf(70000);
    for (uint64_t t = 0; t < end;) {
        // Each piece is under a fifth of a second, at most about 9600 samples, so one call with
        // this buffer takes it all. Rounding each piece separately would make the total drift.
        t = std::min(end, t + rng() % (kSecond / 5));
        total += sn_render(sn.get(), t, buf.data(), buf.size());
    }
    EXPECT_EQ(total, 600u * rate + 1);
    restart(44100);
    total = 0;
    for (uint64_t t = 0; t < end;) {
        t = std::min(end, t + rng() % (kSecond / 5));
        total += sn_render(sn.get(), t, buf.data(), buf.size());
    }
    EXPECT_EQ(total, 600u * 44100 + 1);
}

TEST_F(ChipFixture, SmallOutputBuffersGetTheSameSamples)
{
    tone(0, 0, 28, 0);
    tone(0, 1, 855, 4);
    std::vector<int16_t> whole = render(kSecond);
    restart(48000);
    tone(0, 0, 28, 0);
    tone(0, 1, 855, 4);
    std::vector<int16_t> pieces;
    int16_t small[7];
    // The inner loop empties each hundredth of a second, seven samples at a time, so neither
    // buffer ends nor time limits may leave a trace in the sound.
    for (uint64_t k = 1; k <= 100; ++k)
        for (size_t n; (n = sn_render(sn.get(), k * kSecond / 100, small, 7)) > 0;)
            pieces.insert(pieces.end(), small, small + n);
    EXPECT_EQ(whole, pieces);
}

TEST_F(ChipFixture, AGapWithoutRenderingResumesInStepWithAnUnbrokenRun)
{
    // Chip A renders throughout; chip B is written to ten seconds on without rendering.
    tone(0, 0, 28, 0);
    tone(0, 1, 855, 3);
    sn_write(sn.get(), 0, 0xE5);
    sn_write(sn.get(), 0, 0xF4);
    std::vector<int16_t> a = render(11 * kSecond);

    auto b = std::make_unique<Sn76496>();
    sn_reset(b.get(), rate);
    // tone() and render() act on the fixture's chip, so chip B has to take its place.
    std::swap(sn, b);
    tone(0, 0, 28, 0);
    tone(0, 1, 855, 3);
    sn_write(sn.get(), 0, 0xE5);
    sn_write(sn.get(), 0, 0xF4);
    // Writes that change nothing: a jump at each second, then a tenth of a second of
    // steps left in the cells for the next jump to clear.
    for (uint64_t at = 1; at <= 10; ++at) {
        sn_write(sn.get(), at * kSecond, 0x90);
        sn_write(sn.get(), at * kSecond + kSecond / 10, 0x90);
    }
    std::vector<int16_t> rest = render(11 * kSecond);
    ASSERT_GT(rest.size(), 40000u);
    ASSERT_LT(rest.size(), 48100u) << "the unrendered samples are given up";
    // Both runs end at 11 s, so they are lined up from their ends.
    size_t skip = a.size() - rest.size();
    // The first 100 samples are skipped, since the filter's past differs after a jump.
    for (size_t i = 100; i < rest.size(); ++i)
        ASSERT_EQ(rest[i], a[skip + i]) << i;
}
