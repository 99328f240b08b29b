// The sound chip through the machine: bytes written to port C0h, routed by port 61h,
// come out of the WAV file as the tones they ask for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/wav.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

// Run the machine for `frames` retraces, taking the sound at each, into a WAV file;
// return the file's samples as read back from it.
std::vector<int16_t> record(int frames, const char* path)
{
    WavWriter wav;
    EXPECT_TRUE(wav_open(&wav, path, machine_sound_rate()));
    int16_t buffer[4096];
    for (int f = 0; f < frames; f++) {
        machine_advance(MACHINE_FRAME_PERIODS);
        size_t n;
        while ((n = machine_sound_take(buffer, 4096)) > 0)
            wav_write(&wav, buffer, n);
    }
    EXPECT_TRUE(wav_close(&wav));
    std::vector<int16_t> samples;
    FILE* f = std::fopen(path, "rb");
    EXPECT_NE(f, nullptr);
    if (!f)
        return samples;
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(uint8_t(c));
    std::fclose(f);
    std::remove(path);
    EXPECT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVE", 4), 0);
    // Find the data chunk and read its 16-bit little-endian samples.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = uint32_t(bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 |
                                       uint32_t(bytes[at + 7]) << 24);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            for (size_t i = at + 8; i + 1 < at + 8 + size && i + 1 < bytes.size(); i += 2)
                samples.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
            break;
        }
        at += 8 + size;
    }
    return samples;
}

// Frequency from the rising crossings of the mean, after the first tenth of a second
// (a new divider waits for the counter's running count to end, as on the chip).
double frequency(const std::vector<int16_t>& all, uint32_t rate)
{
    const std::vector<int16_t> s(all.begin() + rate / 10, all.end());
    double mean = 0;
    for (int16_t v : s)
        mean += v;
    mean /= double(s.size());
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = 1; i < s.size(); i++) {
        if (s[i - 1] < mean && s[i] >= mean) {
            if (crossings == 0)
                first = i;
            last = i;
            crossings++;
        }
    }
    if (crossings < 2)
        return 0;
    return double(crossings - 1) * rate / double(last - first);
}

int peak(const std::vector<int16_t>& s)
{
    int p = 0;
    for (int16_t v : s)
        p = std::max(p, std::abs(int(v)));
    return p;
}

struct Sound : ::testing::Test {
    std::string path;
    void SetUp() override
    {
        ASSERT_TRUE(machine_boot("pcjr"));
        // A file of this test's own: ctest runs tests side by side.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path = ::testing::TempDir() + test->test_suite_name() + "." + test->name() + ".wav";
    }
};

TEST_F(Sound, Divider28AtAttenuation2IsA3995HzToneInTheWav)
{
    port_out(0x61, 0x60);
    for (uint8_t b : {0x8C, 0x01, 0x92})
        port_out(0xC0, b);
    const std::vector<int16_t> s = record(60, path.c_str());
    ASSERT_GT(s.size(), 40000u);
    EXPECT_NEAR(frequency(s, machine_sound_rate()), 3995.0, 8.0);
    EXPECT_GT(peak(s), 1000);
}

TEST_F(Sound, Divider0CountsAs1024)
{
    port_out(0x61, 0x60);
    for (uint8_t b : {0x80, 0x00, 0x90})
        port_out(0xC0, b);
    const std::vector<int16_t> s = record(60, path.c_str());
    EXPECT_NEAR(frequency(s, machine_sound_rate()), 3579545.0 / 32 / 1024, 1.0);
}

TEST_F(Sound, Attenuation15IsSilence)
{
    port_out(0x61, 0x60);
    for (uint8_t b : {0x8C, 0x01, 0x9F})
        port_out(0xC0, b);
    const std::vector<int16_t> s = record(30, path.c_str());
    ASSERT_GT(s.size(), 20000u);
    EXPECT_LT(peak(s), 4);
}

TEST_F(Sound, TheChipIsHeardOnlyWhilePort61hRoutesIt)
{
    for (uint8_t b : {0x8C, 0x01, 0x92})
        port_out(0xC0, b);
    EXPECT_EQ(machine_sound_routed(), 0);
    EXPECT_LT(peak(record(20, path.c_str())), 4);
    port_out(0x61, 0x60);
    EXPECT_EQ(machine_sound_routed(), 1);
    EXPECT_EQ(port_in(0x61), 0x60);
    EXPECT_GT(peak(record(20, path.c_str())), 1000);
    port_out(0x61, 0x20);  // one bit is not enough
    const std::vector<int16_t> muted = record(20, path.c_str());
    EXPECT_LT(peak(std::vector<int16_t>(muted.begin() + 100, muted.end())), 4);
}

}  // namespace
