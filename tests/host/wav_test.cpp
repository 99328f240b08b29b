/*
 * Exercises the WAV writer on real files: a WavWriter is opened on a path and a rate, fed signed
 * 16-bit samples and closed, and the bytes are then read back and compared. Until the close
 * succeeds the path must keep what it held before; afterwards the scratch folder must hold the
 * finished file and no temporary. The failure cases use an absent folder, /dev/full and a file
 * size limit set in a forked child. Between them they check the false returns, the cause kept in
 * the writer's error field and the survival of an old file.
 */
#include "platform/host/wav.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/scratch.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    // The bytes promote to int, so the top one is cast before its shift: 0x80 << 24 does not fit a
    // signed int. Bytes 20 4E 00 00 (hex) give 20000. The caller must have four bytes from this
    // offset on.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

std::vector<uint8_t> file_bytes(const std::string& path)
{
    // A file that cannot be opened reads as an empty vector, so callers assert the size before
    // they index.
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A scratch folder of its own, emptied at the end.
struct WavFixture : ::testing::Test {
    ScratchDir scratch{"wav"};
    std::filesystem::path dir = scratch.path;
    size_t files_in_dir() const
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                 std::filesystem::directory_iterator()));
    }
};

}  // namespace

TEST_F(WavFixture, HeaderAndSamplesReadBackAsMono16BitPcm)
{
    std::string path = (dir / "out.wav").string();
    WavWriter w;
    ASSERT_TRUE(wav_open(&w, path.c_str(), 48000));
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing at the name until closed";
    std::vector<int16_t> samples;
    // Runs from -32768 upwards and wraps near the end (i = 9999 gives 37225, stored as -28311), so
    // both signs and both extremes of the range are covered.
    for (int i = 0; i < 10000; ++i)
        samples.push_back(static_cast<int16_t>(i * 7 - 32768));
    // Split over two calls, the samples must still join without a gap and be counted together in
    // the header.
    ASSERT_TRUE(wav_write(&w, samples.data(), 6000));
    ASSERT_TRUE(wav_write(&w, samples.data() + 6000, 4000));
    ASSERT_TRUE(wav_close(&w));

    std::vector<uint8_t> b = file_bytes(path);
    ASSERT_EQ(b.size(), 44u + 20000u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 20044 - 8 = 20036.
    EXPECT_EQ(le32(b, 4), 36u + 20000u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1) << "PCM";
    EXPECT_EQ(le16(b, 22), 1) << "mono";
    EXPECT_EQ(le32(b, 24), 48000u);
    EXPECT_EQ(le32(b, 28), 96000u);
    EXPECT_EQ(le16(b, 32), 2);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 20000u);
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(static_cast<int16_t>(le16(b, 44 + 2 * i)), samples[i]) << i;
    EXPECT_EQ(files_in_dir(), 1u) << "no temporary file left";
}

TEST_F(WavFixture, AnEmptyRecordingIsAValidFileWithNoData)
{
    std::string path = (dir / "empty.wav").string();
    WavWriter w;
    ASSERT_TRUE(wav_open(&w, path.c_str(), 44100));
    ASSERT_TRUE(wav_close(&w));
    std::vector<uint8_t> b = file_bytes(path);
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(le32(b, 4), 36u);
    EXPECT_EQ(le32(b, 40), 0u);
}

TEST_F(WavFixture, ClosingReplacesAnOldFileWhole)
{
    std::string path = (dir / "same.wav").string();
    {
        // The unnamed stream is closed at the end of this statement, so the 12 bytes are on disk
        // before the writer opens.
        std::ofstream(path) << "old contents";
    }
    WavWriter w;
    ASSERT_TRUE(wav_open(&w, path.c_str(), 8000));
    EXPECT_EQ(file_bytes(path).size(), 12u) << "the old file stays until the new one is whole";
    int16_t s[3] = {1, -1, 2};
    ASSERT_TRUE(wav_write(&w, s, 3));
    ASSERT_TRUE(wav_close(&w));
    EXPECT_EQ(file_bytes(path).size(), 50u);
}

// The folder "missing" is not created, so the open fails; writing and closing that same writer
// must then just return false.
TEST_F(WavFixture, AFolderThatCannotBeWrittenFailsWithoutLeavingAFile)
{
    std::string path = (dir / "missing" / "out.wav").string();
    WavWriter w;
    EXPECT_FALSE(wav_open(&w, path.c_str(), 48000));
    int16_t s[2] = {0, 0};
    EXPECT_FALSE(wav_write(&w, s, 2));
    EXPECT_FALSE(wav_close(&w));
    EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(WavFixture, AFullDeviceIsReportedWithItsCause)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // A device is written directly; the writes and the flush fail.
    WavWriter w;
    ASSERT_TRUE(wav_open(&w, "/dev/full", 48000));
    std::vector<int16_t> s(100000, 5);
    EXPECT_FALSE(wav_write(&w, s.data(), s.size()));
    EXPECT_FALSE(wav_write(&w, s.data(), 1)) << "a failed writer stays failed";
    EXPECT_FALSE(wav_close(&w));
    EXPECT_EQ(w.error, ENOSPC);
}

// Through the writer as the WAV, shot and settings savers use it: a disk that fills up in
// the middle of the samples, or only at the last flush, leaves the old file whole.
TEST_F(WavFixture, AFullDiskLeavesTheOldFileWholeAndNoTemporary)
{
    // With its 44-byte header the first file needs 200,044 bytes against a limit of 8192, the
    // second 244 against 100.
    struct Case {
        const char* what;
        rlim_t limit;
        size_t samples;
    } cases[] = {{"in the samples", 8192, 100000}, {"at the last flush", 100, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (dir / "old.wav").string();
        {
            std::ofstream(path) << "old contents";
        }
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            // The default action of SIGXFSZ would kill the child at the limit; ignored, the write
            // fails with EFBIG instead.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small = {c.limit, c.limit};
            if (setrlimit(RLIMIT_FSIZE, &small) != 0)
                _exit(77);
            WavWriter w;
            if (!wav_open(&w, path.c_str(), 44100))
                _exit(1);
            std::vector<int16_t> s(c.samples, 5);
            wav_write(&w, s.data(), s.size());
            // The write's own result is not checked, since a small recording may fail only at the
            // close. _exit keeps the child from running the parent's clean-up.
            _exit(!wav_close(&w) && w.error == EFBIG ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 77) << "cannot limit the file size here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the close fails with the cause";
        const std::vector<uint8_t> b = file_bytes(path);
        EXPECT_EQ(std::string(b.begin(), b.end()), "old contents");
        EXPECT_EQ(files_in_dir(), 1u) << "no temporary left";
    }
}
