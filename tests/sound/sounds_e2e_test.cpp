// nhtest's SOUNDS run as a user runs it, headless: what it prints, and the three effects
// measured from the WAV it leaves (pitch per retrace, how long each sounds, the gaps); a key
// ending it early; a machine without IRQ5. And nhtest beside nethop: the same usage, build
// and load lines, SOUNDS only in nhtest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_nethop.h"

#ifndef NHTEST_BINARY
#error "define NHTEST_BINARY as the path of the nhtest binary under test"
#endif

namespace {

// The chip's clock and the retrace rate of the PCjr (14.31818 MHz / 238944 a frame).
constexpr double CHIP_HZ = 3579545.0;
constexpr double RETRACE_HZ = 14318180.0 / 238944.0;

// A run's folder, removed however the test ends.
struct NhtestRun {
    RunResult r;
    explicit NhtestRun(const std::string& args, const std::string& script = "")
        : r(program_run(NHTEST_BINARY, args, script))
    {}
    ~NhtestRun() { run_forget(r); }
};

struct Wav {
    uint32_t rate = 0;
    std::vector<int16_t> samples;
};

uint32_t le32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// A 16-bit mono PCM WAV file; rate 0 when it is not one.
Wav wav_read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Wav wav;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return wav;
    uint32_t rate = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le32(b, at + 4);
        if (b.compare(at, 4, "fmt ") == 0 && at + 24 <= b.size()) {
            const unsigned format = uint8_t(b[at + 8]) | uint8_t(b[at + 9]) << 8;
            const unsigned channels = uint8_t(b[at + 10]) | uint8_t(b[at + 11]) << 8;
            const unsigned bits = uint8_t(b[at + 22]) | uint8_t(b[at + 23]) << 8;
            if (format == 1 && channels == 1 && bits == 16)
                rate = le32(b, at + 12);
        } else if (b.compare(at, 4, "data") == 0) {
            const size_t end = std::min(b.size(), at + 8 + size);
            for (size_t i = at + 8; i + 1 < end; i += 2)
                wav.samples.push_back(int16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8));
        }
        at += 8 + size + (size & 1);
    }
    wav.rate = rate;
    return wav;
}

// A stretch of sound between silences, in samples.
struct Tone {
    size_t start, end;
};

// The stretches in which the output is not silent; a silence shorter than half a retrace
// (a low tone's flat tops never come near 0) does not end one.
std::vector<Tone> tones_find(const Wav& wav)
{
    const auto loud = [&](size_t i) { return std::abs(wav.samples[i]) >= 200; };
    const size_t gap = size_t(wav.rate / RETRACE_HZ / 2);
    std::vector<Tone> tones;
    for (size_t i = 0; i < wav.samples.size();) {
        while (i < wav.samples.size() && !loud(i))
            i++;
        if (i == wav.samples.size())
            break;
        Tone t{i, i + 1};
        for (size_t quiet = 0; i < wav.samples.size() && quiet < gap; i++) {
            quiet = loud(i) ? 0 : quiet + 1;
            if (loud(i))
                t.end = i + 1;
        }
        tones.push_back(t);
    }
    return tones;
}

// The pitch of samples [from, to) from the crossings of 0 (both ways, interpolated): half
// periods between the first and the last; 0 when fewer than two. A crossing counts only
// once the wave has gone well past 0 on the other side, so that a tone's start from
// silence is no crossing.
double pitch(const Wav& wav, size_t from, size_t to)
{
    constexpr int LEVEL = 1000;  // a quarter of a tone at attenuation 2: above the filter's ringing
    double first = -1, last = -1, candidate = -1;
    int crossings = 0, side = 0;
    for (size_t i = from + 1; i < to && i < wav.samples.size(); i++) {
        const double a = wav.samples[i - 1], b = wav.samples[i];
        if ((a < 0) != (b < 0))
            candidate = double(i - 1) + a / (a - b);
        const int now = b > LEVEL ? 1 : b < -LEVEL ? -1 : 0;
        if (now == 0 || now == side)
            continue;
        if (side != 0 && candidate >= 0) {
            if (crossings == 0)
                first = candidate;
            last = candidate;
            crossings++;
        }
        side = now;
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) / 2.0 / (last - first) * wav.rate;
}

// The pitch in each retrace of a tone, from its start (the retrace of its first tick).
std::vector<double> pitch_per_retrace(const Wav& wav, const Tone& t)
{
    const double frame = wav.rate / RETRACE_HZ;
    std::vector<double> pitches;
    for (int k = 0; t.start + (k + 1) * frame <= t.end + frame / 2; k++)
        pitches.push_back(
            pitch(wav, size_t(t.start + k * frame), size_t(t.start + (k + 1) * frame)));
    return pitches;
}

double retraces(const Wav& wav, size_t samples)
{
    return samples * RETRACE_HZ / wav.rate;
}

std::string pitches_text(const std::vector<double>& pitches)
{
    std::string text;
    char b[16];
    for (double p : pitches) {
        std::snprintf(b, sizeof b, text.empty() ? "%.0f" : " %.0f", p);
        text += b;
    }
    return text;
}

TEST(SoundsEndToEnd, TheThreeEffectsAreHeardAtTheirPitchesForTheirRetraces)
{
    const NhtestRun run("--headless --wav=s.wav sounds");
    const RunResult& r = run.r;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.rfind("PCjr Nethop - SOUNDS: the sound driver on the SN76496 (port C0h)\n"
                          "effect_bounce: 18 steps, 53 bytes: 36 chip bytes in 18 ticks.\n"
                          "effect_drop_short: 52 steps, 55 bytes: 4 chip bytes in 52 ticks.\n"
                          "effect_drop_long: 109 steps, 112 bytes: 4 chip bytes in 109 ticks.\n"
                          "SOUNDS PASS: 8 edge cases held; the three effects played in 18, 52 and "
                          "109 ticks.\n"
                          "Build: ",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("\nLoaded at code segment "), std::string::npos) << r.out;

    const Wav wav = wav_read(r.dir + "/s.wav");
    ASSERT_EQ(wav.rate, 44100u);
    const std::vector<Tone> tones = tones_find(wav);
    ASSERT_EQ(tones.size(), 3u) << "bounce, short drop, long drop, each with silence around";

    // effect_bounce: the description's dividers, one a retrace, then the channel is off
    // at the 18th tick: 17 retraces of sound.
    const int dividers[] = {28, 32, 36, 40, 42, 48, 53, 107, 95, 85, 80, 71, 64, 57, 53, 48, 42};
    const std::vector<double> bounce = pitch_per_retrace(wav, tones[0]);
    std::printf("effect_bounce: %.2f retraces, Hz per retrace: %s\n",
                retraces(wav, tones[0].end - tones[0].start), pitches_text(bounce).c_str());
    EXPECT_NEAR(retraces(wav, tones[0].end - tones[0].start), 17.0, 0.1);
    ASSERT_EQ(bounce.size(), std::size(dividers));
    for (size_t k = 0; k < bounce.size(); k++) {
        const double want = CHIP_HZ / 32 / dividers[k];
        EXPECT_NEAR(bounce[k], want, want * 0.01) << "retrace " << k + 1;
    }
    EXPECT_NEAR(bounce.front(), 3995, 40);
    EXPECT_NEAR(bounce[6], 2111, 21);
    EXPECT_NEAR(bounce[7], 1045, 10);
    EXPECT_NEAR(bounce.back(), 2663, 27);

    // The drops: divider 855, about 131 Hz, for 51 and 108 retraces.
    const double drop_retraces[] = {51, 108};
    for (int d = 0; d < 2; d++) {
        const Tone& t = tones[1 + d];
        const std::vector<double> drop = pitch_per_retrace(wav, t);
        const auto [low, high] = std::minmax_element(drop.begin(), drop.end());
        std::printf("drop %d: %.2f retraces at %.2f Hz overall, %.1f to %.1f Hz per retrace\n",
                    d + 1, retraces(wav, t.end - t.start), pitch(wav, t.start, t.end),
                    drop.empty() ? 0.0 : *low, drop.empty() ? 0.0 : *high);
        EXPECT_NEAR(retraces(wav, t.end - t.start), drop_retraces[d], 0.1);
        EXPECT_NEAR(pitch(wav, t.start, t.end), CHIP_HZ / 32 / 855, 0.5);
        for (size_t k = 0; k < drop.size(); k++)
            EXPECT_NEAR(drop[k], 130.8, 3) << "drop " << d + 1 << ", retrace " << k + 1;
    }

    // Each effect starts half a second after the one before ended, and the run ends with
    // half a second of silence after the last.
    for (int i = 1; i < 3; i++) {
        const double gap = double(tones[i].start - tones[i - 1].end) / wav.rate;
        std::printf("gap before effect %d: %.3f s\n", i + 1, gap);
        EXPECT_NEAR(gap, 0.5, 0.02);
    }
    EXPECT_NEAR(double(wav.samples.size() - tones[2].end) / wav.rate, 0.5, 0.05);
}

TEST(SoundsEndToEnd, AKeyEndsItEarlyAndSilencesTheChip)
{
    // Retrace 70 falls inside effect_drop_short (bounce 1-18, the short drop from 49 on).
    const NhtestRun run("--headless --wav=s.wav --script=session.txt sounds", "@70 key Space\n");
    const RunResult& r = run.r;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(
        r.out.find("effect_bounce: 18 steps, 53 bytes: 36 chip bytes in 18 ticks.\n"
                   "Note: a key ended SOUNDS after 1 of the 3 effects; the 8 edge cases held.\n"
                   "Build: "),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("PASS"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("effect_drop_short:"), std::string::npos) << r.out;
    const Wav wav = wav_read(r.dir + "/s.wav");
    const std::vector<Tone> tones = tones_find(wav);
    ASSERT_EQ(tones.size(), 2u);
    // The short drop is cut off by the key, about 21 retraces into its 51.
    EXPECT_NEAR(retraces(wav, tones[1].end - tones[1].start), 21, 1.5);
    EXPECT_LT(retraces(wav, tones[1].end), 72);
}

TEST(SoundsEndToEnd, WithoutRetraceInterruptsItFailsInsteadOfWaitingForEver)
{
    const NhtestRun run("--headless --machine=noirq5 sounds");
    const RunResult& r = run.r;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("FATAL: SOUNDS no vertical retrace interrupts arrived on IRQ5\n"
                         "(vector 0Dh); the sound driver steps its effects on them.\n"
                         "Build: "),
              std::string::npos)
        << r.out;
}

// The output without its build line, which holds the time each program was compiled.
std::string without_build_line(const std::string& out)
{
    const size_t at = out.find("Build: ");
    if (at == std::string::npos)
        return out;
    return out.substr(0, at) + out.substr(out.find('\n', at) + 1);
}

TEST(SoundsEndToEnd, NhtestIsNethopWithSounds)
{
    struct Case {
        const char* args;
        bool build_line;  // every command but the game ends with one
    };
    const Case cases[] = {{"--headless nosuchword", true},
                          {"--headless --machine=pc colorbars", true},
                          {"--headless --until=5", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const NhtestRun nhtest(c.args);
        const RunResult n = program_run(NETHOP_BINARY, c.args);
        EXPECT_EQ(nhtest.r.exit_code, n.exit_code);
        EXPECT_EQ(without_build_line(nhtest.r.out), without_build_line(n.out));
        EXPECT_EQ(nhtest.r.out.find("\nBuild: ") != std::string::npos, c.build_line)
            << nhtest.r.out;
        run_forget(n);
    }
    const RunResult n = program_run(NETHOP_BINARY, "--headless sounds");
    EXPECT_EQ(n.exit_code, 1);
    EXPECT_EQ(n.out.rfind("Usage: NETHOP ", 0), 0u) << "nethop has no SOUNDS:\n" << n.out;
    run_forget(n);
}

}  // namespace
