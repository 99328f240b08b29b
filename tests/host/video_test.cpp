// Videos as a player gets them (--video): each container decodes with its codecs, size,
// the PCjr's frame rate, a frame for each retrace played and a sound stream; the lossless
// .mkv holds exactly the screenshots' pictures and the WAV's samples of the same run.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "launch.h"
#include "tests/support/png_read.h"

namespace {

// A command's standard output (run through the shell), or empty when it failed.
std::string command_output(const std::string& line)
{
    std::string out;
    FILE* p = popen(line.c_str(), "r");
    if (!p)
        return out;
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0)
        out.append(chunk, n);
    return pclose(p) == 0 ? out : std::string();
}

// "key=value" lines of ffprobe for the stream it selects.
std::map<std::string, std::string> probe(const std::string& file, const std::string& stream)
{
    std::map<std::string, std::string> fields;
    const std::string text = command_output(
        "ffprobe -v error -count_frames -select_streams " + stream +
        " -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames,sample_rate,"
        "channels:format=duration -of default=noprint_wrappers=1 '" + file + "'");
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return fields;
}

double rational(const std::string& text)
{
    double num = 0, den = 1;
    return std::sscanf(text.c_str(), "%lf/%lf", &num, &den) == 2 && den != 0 ? num / den : 0;
}

// The PCjr's frame: 262 lines of 912 periods of the 14.31818 MHz crystal.
constexpr double FRAME_SECONDS = 262.0 * 912.0 / 14318180.0;


bool have_ffmpeg()
{
    return !command_output("command -v ffprobe && command -v ffmpeg").empty();
}

// The names this build loads FFmpeg's libraries by, and the Debian packages that hold them
// (platform/host/ffmpeg.cmake); empty in a build without video.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> list;
    std::istringstream in(text);
    for (std::string word; std::getline(in, word, ',');)
        list.push_back(word);
    return list;
}
const std::vector<std::string> SONAMES = words(NETHOP_FFMPEG_SONAMES);
const std::vector<std::string> PACKAGES = words(NETHOP_FFMPEG_PACKAGES);

// Which of FFmpeg's libraries a running process has mapped, read from its /proc maps.
std::set<std::string> ffmpeg_mapped(pid_t pid)
{
    const std::string maps = file_text("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> mapped;
    for (const std::string& soname : SONAMES) {
        if (maps.find("/" + soname) != std::string::npos)
            mapped.insert(soname);
    }
    return mapped;
}

// Samples of the machine's 44.1 kHz sound in n frames, rounded down.
uint64_t samples_for(uint64_t frames)
{
    return frames * 262 * 912 * 44100 / 14318180;
}

}  // namespace

TEST(HostVideo, EachContainerDecodesWithItsCodecsSizeFrameRateAndSound)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "no ffprobe (scripts/setup.sh installs it)";
    struct Case {
        const char* file;
        std::vector<std::string> size;
        const char* video, *audio, *rate;
        int width, height;
        bool exact_rate;  // MP4 keeps the rational; WebM and Matroska count milliseconds
    } cases[] = {
        {"v.mp4", {}, "h264", "aac", "44100", 960, 720, true},
        {"v.webm", {}, "vp9", "opus", "48000", 960, 720, false},
        {"v.mkv", {}, "ffv1", "flac", "44100", 960, 720, false},
        {"small.mp4", {"--video-size=640x480"}, "h264", "aac", "44100", 640, 480, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        RunPlace place;
        std::vector<std::string> args = {"--headless", "--until=300",
                                         std::string("--video=") + c.file};
        args.insert(args.end(), c.size.begin(), c.size.end());
        args.push_back("scene");
        const Outcome o = launch(place, {args});
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(place.listing(), std::set<std::string>{c.file}) << "no temporary left";
        auto v = probe(place.at(c.file), "v");
        EXPECT_EQ(v["codec_name"], c.video);
        EXPECT_EQ(v["width"], std::to_string(c.width));
        EXPECT_EQ(v["height"], std::to_string(c.height));
        EXPECT_EQ(v["nb_read_frames"], "300") << "a frame for each of retraces 0 to 299";
        if (c.exact_rate)
            EXPECT_EQ(v["r_frame_rate"], "3579545/59736");
        else
            EXPECT_NEAR(rational(v["r_frame_rate"]), 1 / FRAME_SECONDS, 0.01);
        EXPECT_NEAR(std::stod(v["duration"].empty() ? "0" : v["duration"]), 300 * FRAME_SECONDS,
                    0.03);
        auto a = probe(place.at(c.file), "a");
        EXPECT_EQ(a["codec_name"], c.audio);
        EXPECT_EQ(a["sample_rate"], c.rate);
        EXPECT_EQ(a["channels"], "1");
    }
}

// A game session with its sound, the text-mode options screen, shots along the way.
TEST(HostVideo, ALosslessVideoHoldsTheShotsPixelForPixelAndTheWavSampleForSample)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "no ffmpeg (scripts/setup.sh installs it)";
    RunPlace place;
    file_put(place.at("NETHOP.CFG"), "lives 1\n");
    const std::vector<int> shots = {0, 100, 300, 362, 420, 600, 640};
    // Events in time order, as a script must have them; a shot goes after the key of its retrace.
    std::multimap<int, std::string> events = {{30, "key Space"}, {228, "key 2"}, {270, "key 3"},
                                              {336, "key 1"},    {384, "key 2"}, {426, "key 3"},
                                              {620, "key Esc"},  {680, "close"}};
    for (int n : shots)
        events.insert({n, "shot s" + std::to_string(n) + ".png"});
    std::string script;
    for (const auto& [retrace, event] : events)
        script += "@" + std::to_string(retrace) + " " + event + "\n";
    const Outcome o = launch(place, {{"--headless", "--script=session.txt", "--video=v.mkv",
                                      "--wav=v.wav"},
                                     script});
    ASSERT_EQ(o.code, 0) << o.err;

    // The frames at the shots' retraces, decoded to RGB.
    std::string select;
    for (int n : shots)
        select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(n) + ")";
    const std::string raw = command_output("ffmpeg -v error -i '" + place.at("v.mkv") +
                                           "' -vf \"select='" + select +
                                           "'\" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
    const size_t frame_bytes = 960 * 720 * 3;
    ASSERT_EQ(raw.size(), shots.size() * frame_bytes);
    bool saw_text = false;
    for (size_t i = 0; i < shots.size(); i++) {
        SCOPED_TRACE("retrace " + std::to_string(shots[i]));
        const Picture shot = png_read(place.at("s" + std::to_string(shots[i]) + ".png"));
        ASSERT_EQ(shot.height, 200);
        saw_text |= shot.width == 640;
        // Output pixel (x, y) shows the shot's pixel (x * w / 960, y * h / 720).
        int wrong = 0;
        for (int y = 0; y < 720; y++)
            for (int x = 0; x < 960; x++) {
                const uint8_t* got = reinterpret_cast<const uint8_t*>(raw.data()) +
                                     i * frame_bytes + (size_t(y) * 960 + x) * 3;
                const uint8_t* want =
                    &shot.rgb[(size_t(y * 200 / 720) * shot.width + x * shot.width / 960) * 3];
                wrong += std::memcmp(got, want, 3) != 0;
            }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_TRUE(saw_text) << "the options screen is 80x25 text";

    // The sound: the WAV's samples up to the end of the last frame (retrace 679), exactly.
    const std::string pcm = command_output("ffmpeg -v error -i '" + place.at("v.mkv") +
                                           "' -map 0:a -f s16le -acodec pcm_s16le -");
    const std::string wav = file_text(place.at("v.wav"));
    ASSERT_GT(wav.size(), 44u);
    const std::string wav_pcm = wav.substr(44);
    EXPECT_EQ(pcm.size(), samples_for(680) * 2);
    ASSERT_GE(wav_pcm.size(), pcm.size());
    // The WAV also holds what the machine made between retrace 680's start and the close
    // taking effect: a few samples, never a retrace's worth.
    EXPECT_LT(wav_pcm.size() - pcm.size(), (samples_for(681) - samples_for(680)) * 2)
        << "the run ends at retrace 680's start";
    EXPECT_TRUE(pcm == wav_pcm.substr(0, pcm.size()));
    EXPECT_NE(pcm.find_first_not_of('\0'), std::string::npos) << "the bounces were heard";
}

// Refused before the run, said with what is wrong.
TEST(HostVideo, AVideoOptionThatCannotBeWrittenIsRefused)
{
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--headless", "--video=clip.avi", "scene"},
         "nethop: --video writes .mp4 (H.264, AAC), .webm (VP9, Opus) or .mkv (FFV1, FLAC), by "
         "the name's extension, not \"clip.avi\"\n"},
        {{"--headless", "--video=v.mp4", "--video-size=961x720", "scene"},
         "nethop: --video-size needs WIDTHxHEIGHT, even numbers from 2 to 4096 (such as 960x720), "
         "not \"961x720\"\n"},
        {{"--headless", "--video=adir/v.mp4", "scene"},
         "nethop: cannot write adir/v.mp4: No such file or directory\n"},
        {{"--headless", "--video=session.txt.mkv", "--wav=session.txt.mkv", "scene"},
         "nethop: --video and --wav name the same file, session.txt.mkv\n"},
    };
    for (const Case& c : cases) {
        RunPlace place;
        const Outcome o = launch(place, {c.args});
        EXPECT_EQ(o.code, 2);
        EXPECT_EQ(o.err.find(c.said), 0u) << o.err;
        EXPECT_EQ(place.listing(), std::set<std::string>{});
    }
}

// An MP4's sound starts with its picture: AAC's encoder delay (its first 1024 samples) is
// before the start of the timeline, so the first bounce is heard at the WAV's sample.
TEST(HostVideo, AnMp4SoundIsInStepWithItsPictureFromTheStart)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "no ffmpeg (scripts/setup.sh installs it)";
    RunPlace place;
    const Outcome o = launch(place, {{"--headless", "--script=session.txt", "--until=600",
                                      "--video=v.mp4", "--wav=v.wav"},
                                     "@30 key Space\n@228 key 2\n@270 key 3\n@336 key 1\n"});
    ASSERT_EQ(o.code, 0) << o.err;
    // Decoded on the file's own timeline from its start (samples before it left out).
    const std::string pcm =
        command_output("ffmpeg -v error -copyts -i '" + place.at("v.mp4") +
                       "' -map 0:a -af atrim=start=0 -f s16le -acodec pcm_s16le -ar 44100 -");
    const std::string wav = file_text(place.at("v.wav"));
    ASSERT_GT(wav.size(), 44u);
    const auto first_loud = [](const std::string& bytes, size_t from) {
        for (size_t i = from; i + 1 < bytes.size(); i += 2) {
            int16_t sample;
            std::memcpy(&sample, bytes.data() + i, 2);
            if (std::abs(sample) > 3000)
                return (i - from) / 2;
        }
        return std::string::npos;
    };
    const size_t heard = first_loud(wav, 44);
    ASSERT_NE(heard, std::string::npos) << "no bounce in the WAV";
    // AAC is lossy: its onset may move by a sample or two, never by its 1024-sample delay.
    EXPECT_NEAR(double(first_loud(pcm, 0)), double(heard), 8.0);
}

// nethop is not linked with FFmpeg: a run maps its libraries only when it writes a video.
// Each run is looked at from outside while it goes on (paced to the clock, a shot at retrace
// 5 says it has started), then ended by a signal.
TEST(HostVideo, FfmpegsLibrariesAreMappedOnlyInARunThatWritesAVideo)
{
    if (SONAMES.empty())
        GTEST_SKIP() << "built without video";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool mapped;
    } cases[] = {
        {"no video", {}, false},
        {"a WAV", {"--wav=v.wav"}, false},
        {"a video", {"--video=v.mkv"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlace place;
        std::vector<std::string> args = {"--headless", "--realtime", "--script=session.txt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("scene");
        Launch how{args, "@5 shot s.png\n"};
        std::set<std::string> mapped;
        how.meanwhile = [&](pid_t pid) {
            const bool started = appears(place.at("s.png"));
            if (started)
                mapped = ffmpeg_mapped(pid);
            kill(pid, SIGTERM);
            EXPECT_TRUE(started) << "no shot at retrace 5";
        };
        const Outcome o = launch(place, how);
        EXPECT_EQ(o.code, 128 + SIGTERM) << o.err;
        const std::set<std::string> all(SONAMES.begin(), SONAMES.end());
        EXPECT_EQ(mapped, c.mapped ? all : std::set<std::string>{});
    }
}

// A library that cannot be loaded (here an empty file found first on LD_LIBRARY_PATH) is
// said once, before the run, naming it and the packages to install; nothing is written.
TEST(HostVideo, AVideoWithoutFfmpegsLibrariesIsRefusedNamingThePackagesToInstall)
{
    if (SONAMES.empty())
        GTEST_SKIP() << "built without video";
    std::string packages;
    for (auto p = PACKAGES.rbegin(); p != PACKAGES.rend(); ++p)
        packages += (packages.empty() ? "" : " ") + *p;
    for (const std::string& broken : SONAMES) {
        SCOPED_TRACE(broken);
        RunPlace place;
        const std::string lib = place.scratch / "lib";
        std::filesystem::create_directory(lib);
        file_put(lib + "/" + broken, "");
        Launch how{{"--headless", "--until=60", "--wav=v.wav", "--video=v.mp4", "scene"}};
        how.set_env = {{"LD_LIBRARY_PATH", lib}};
        const Outcome o = launch(place, how);
        EXPECT_EQ(o.code, 4);
        EXPECT_EQ(o.err, "nethop: cannot write v.mp4: FFmpeg's libraries cannot be loaded (" +
                             lib + "/" + broken + ": file too short); install the Debian "
                             "packages " + packages + "\n");
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(place.listing(), std::set<std::string>{});
    }
}
