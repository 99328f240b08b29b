// The built core loaded with dlopen and driven as a front end drives it: init, a game
// with no content, frames with the RetroPad's input, save states and their refusals,
// against nethop run headless with the same input.
#include <dlfcn.h>
#include <libretro.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/png_read.h"
#include "tests/support/run_nethop.h"
#include "tests/support/scratch.h"

namespace {

// The core's entry points.
struct CoreApi {
    void (*set_environment)(retro_environment_t);
    void (*set_video_refresh)(retro_video_refresh_t);
    void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
    void (*set_input_poll)(retro_input_poll_t);
    void (*set_input_state)(retro_input_state_t);
    void (*init)();
    void (*deinit)();
    bool (*load_game)(const retro_game_info*);
    void (*unload_game)();
    void (*get_system_av_info)(retro_system_av_info*);
    void (*run)();
    size_t (*serialize_size)();
    bool (*serialize)(void*, size_t);
    bool (*unserialize)(const void*, size_t);
};

CoreApi core_api()
{
    static void* handle = dlopen(NETHOP_CORE, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    CoreApi api{};
    const auto get = [](const char* name) {
        void* f = handle ? dlsym(handle, name) : nullptr;
        EXPECT_NE(f, nullptr) << name;
        return f;
    };
    api.set_environment = reinterpret_cast<decltype(api.set_environment)>(get("retro_set_environment"));
    api.set_video_refresh = reinterpret_cast<decltype(api.set_video_refresh)>(get("retro_set_video_refresh"));
    api.set_audio_sample_batch =
        reinterpret_cast<decltype(api.set_audio_sample_batch)>(get("retro_set_audio_sample_batch"));
    api.set_input_poll = reinterpret_cast<decltype(api.set_input_poll)>(get("retro_set_input_poll"));
    api.set_input_state = reinterpret_cast<decltype(api.set_input_state)>(get("retro_set_input_state"));
    api.init = reinterpret_cast<decltype(api.init)>(get("retro_init"));
    api.deinit = reinterpret_cast<decltype(api.deinit)>(get("retro_deinit"));
    api.load_game = reinterpret_cast<decltype(api.load_game)>(get("retro_load_game"));
    api.unload_game = reinterpret_cast<decltype(api.unload_game)>(get("retro_unload_game"));
    api.get_system_av_info = reinterpret_cast<decltype(api.get_system_av_info)>(get("retro_get_system_av_info"));
    api.run = reinterpret_cast<decltype(api.run)>(get("retro_run"));
    api.serialize_size = reinterpret_cast<decltype(api.serialize_size)>(get("retro_serialize_size"));
    api.serialize = reinterpret_cast<decltype(api.serialize)>(get("retro_serialize"));
    api.unserialize = reinterpret_cast<decltype(api.unserialize)>(get("retro_unserialize"));
    return api;
}

// The front end's side: what the core was told and what it gave.
struct Front {
    bool give_save_dir = true;
    std::string save_dir;
    std::vector<std::string> log;
    retro_pixel_format format = RETRO_PIXEL_FORMAT_0RGB1555;
    bool no_game = false;
    bool descriptors = false;
    retro_keyboard_event_t keyboard = nullptr;
    bool shutdown = false;
    // The last frame, as RGB, and the sound (the left channel; the right must equal it).
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::vector<int16_t> sound;
    bool channels_equal = true;
    // The RetroPad's buttons held at the next poll (RETRO_DEVICE_ID_JOYPAD_ ids).
    std::map<unsigned, bool> held;
    int polls = 0;
};
Front front;

void RETRO_CALLCONV log_line(retro_log_level, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    front.log.push_back(text);
}

bool RETRO_CALLCONV environment(unsigned cmd, void* data)
{
    switch (cmd) {
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME: front.no_game = *static_cast<bool*>(data); return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback*>(data)->log = log_line;
        return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
        if (!front.give_save_dir)
            return false;
        *static_cast<const char**>(data) = front.save_dir.c_str();
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        front.format = *static_cast<retro_pixel_format*>(data);
        return true;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS: front.descriptors = true; return true;
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
        front.keyboard = static_cast<retro_keyboard_callback*>(data)->callback;
        return true;
    case RETRO_ENVIRONMENT_SET_GEOMETRY: return true;
    case RETRO_ENVIRONMENT_SHUTDOWN: front.shutdown = true; return true;
    default: return false;  // GET_CAN_DUPE among them: every frame comes whole
    }
}

void RETRO_CALLCONV video(const void* data, unsigned width, unsigned height, size_t pitch)
{
    ASSERT_NE(data, nullptr);
    front.width = int(width);
    front.height = int(height);
    front.rgb.resize(size_t(width) * height * 3);
    for (unsigned y = 0; y < height; y++) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(data) + y * pitch);
        for (unsigned x = 0; x < width; x++) {
            uint8_t* out = &front.rgb[(size_t(y) * width + x) * 3];
            out[0] = uint8_t(row[x] >> 16);
            out[1] = uint8_t(row[x] >> 8);
            out[2] = uint8_t(row[x]);
        }
    }
}

size_t RETRO_CALLCONV audio(const int16_t* data, size_t frames)
{
    for (size_t i = 0; i < frames; i++) {
        front.sound.push_back(data[i * 2]);
        front.channels_equal = front.channels_equal && data[i * 2] == data[i * 2 + 1];
    }
    return frames;
}

void RETRO_CALLCONV input_poll()
{
    front.polls++;
}

int16_t RETRO_CALLCONV input_state(unsigned port, unsigned device, unsigned, unsigned id)
{
    if (port != 0 || device != RETRO_DEVICE_JOYPAD)
        return 0;
    const auto it = front.held.find(id);
    return it != front.held.end() && it->second ? 1 : 0;
}

// Load the core as RetroArch does, with no content; `save_dir` empty gives none.
CoreApi core_start(const std::string& save_dir, bool give_save_dir = true)
{
    front = Front{};
    front.save_dir = save_dir;
    front.give_save_dir = give_save_dir;
    CoreApi api = core_api();
    api.set_environment(environment);
    api.set_video_refresh(video);
    api.set_audio_sample_batch(audio);
    api.set_input_poll(input_poll);
    api.set_input_state(input_state);
    api.init();
    EXPECT_TRUE(api.load_game(nullptr));
    return api;
}

void core_end(const CoreApi& api)
{
    api.unload_game();
    api.deinit();
}

std::vector<uint8_t> state_take(const CoreApi& api)
{
    std::vector<uint8_t> state(api.serialize_size());
    EXPECT_TRUE(api.serialize(state.data(), state.size()));
    return state;
}

std::string state_text(const std::vector<uint8_t>& state)
{
    return std::string(reinterpret_cast<const char*>(state.data()));
}

// The RetroPad presses of a run: at frame F (1 for the first retro_run) the button goes
// down, and up at the next frame.
struct Press {
    int frame;
    unsigned button;
};
const std::vector<Press> PRESSES = {
    {31, RETRO_DEVICE_ID_JOYPAD_START},  // a game starts
    {120, RETRO_DEVICE_ID_JOYPAD_A},     // place 3
    {170, RETRO_DEVICE_ID_JOYPAD_Y},     // place 1
    {230, RETRO_DEVICE_ID_JOYPAD_B},     // place 2
    {290, RETRO_DEVICE_ID_JOYPAD_LEFT},  // one place left
    {350, RETRO_DEVICE_ID_JOYPAD_RIGHT},
};
// The same presses as the script lines a headless run takes: a frame's input enters at
// the retrace start the program stands at, the one before the frame's picture.
const char* PRESS_LINES = "@30 key Space\n@119 key 3\n@169 key 1\n@229 key 2\n"
                          "@289 key Left arrow\n@349 key Right arrow\n";

// Frames `from` to `to` (retro_run calls), with PRESSES, keeping the picture after each
// frame in `wanted`.
void frames_run(const CoreApi& api, int from, int to, const std::vector<int>& wanted,
                std::map<int, std::vector<uint8_t>>* pictures)
{
    for (int f = from; f <= to; f++) {
        front.held.clear();
        for (const Press& p : PRESSES)
            front.held[p.button] = front.held[p.button] || p.frame == f;
        api.run();
        for (int w : wanted) {
            if (w == f)
                (*pictures)[f] = front.rgb;
        }
    }
}

// The clock line a run started with, from its state.
std::string clock_line(const std::string& text)
{
    const size_t at = text.find("\nclock ");
    return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// The samples of a WAV file the headless run wrote (16-bit mono after a 44-byte header).
std::vector<int16_t> wav_samples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return samples;
}

class LibretroCore : public ::testing::Test {
protected:
    void SetUp() override { saves = scratch_folder_make("libretro-saves"); }
    void TearDown() override { scratch_folder_remove(saves); }
    std::string saves;
};

TEST_F(LibretroCore, AGameWithNoContentShowsTheHeadlessPicturesAndSoundAtTheSameRetraces)
{
    CoreApi api = core_start(saves);
    EXPECT_TRUE(front.no_game);
    EXPECT_TRUE(front.descriptors);
    EXPECT_NE(front.keyboard, nullptr);
    EXPECT_EQ(front.format, RETRO_PIXEL_FORMAT_XRGB8888);
    retro_system_av_info av{};
    api.get_system_av_info(&av);
    EXPECT_DOUBLE_EQ(av.timing.fps, 14318180.0 / (262.0 * 912.0));
    EXPECT_EQ(av.timing.sample_rate, 44100.0);
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 4.0f / 3.0f);
    EXPECT_EQ(av.geometry.max_width, 640u);

    // Before the first frame the program stands at retrace 0; its state names the clock
    // the run started at, which the headless run is given.
    const std::string clock = clock_line(state_text(state_take(api)));
    ASSERT_FALSE(clock.empty());
    const std::vector<int> shots = {1, 30, 31, 119, 121, 200, 290, 400};
    std::map<int, std::vector<uint8_t>> pictures;
    frames_run(api, 1, 400, shots, &pictures);
    const std::vector<int16_t> sound = front.sound;
    EXPECT_TRUE(front.channels_equal);
    EXPECT_EQ(front.polls, 400);
    const std::string text = state_text(state_take(api));
    core_end(api);

    // The core took the pad's presses as these keys, at these retraces.
    EXPECT_NE(text.find("\n" + clock + "\n" + PRESS_LINES + "# nethop state at retrace 400\n"),
              std::string::npos)
        << text;

    // The script in retrace order, a retrace's key before its shot.
    std::multimap<int, std::string> lines;
    std::istringstream presses(PRESS_LINES);
    for (std::string line; std::getline(presses, line);)
        lines.emplace(std::stoi(line.substr(1)), line);
    for (int n : shots) {
        char line[40];
        std::snprintf(line, sizeof line, "@%d shot s%d.png", n, n);
        lines.emplace(n, line);
    }
    std::string script = clock + "\n";
    for (const auto& [retrace, line] : lines)
        script += line + "\n";
    const RunResult r = nethop_run("--headless --until=400 --wav=run.wav --script=session.txt", script);
    for (int n : shots) {
        const Picture shot = png_read(r.dir + "/s" + std::to_string(n) + ".png");
        ASSERT_EQ(shot.width, 320) << "retrace " << n;
        EXPECT_TRUE(shot.rgb == pictures[n]) << "the picture at retrace " << n;
    }
    const std::vector<int16_t> headless = wav_samples(r.dir + "/run.wav");
    ASSERT_GE(headless.size(), sound.size());
    EXPECT_GT(sound.size(), size_t(44100 * 400 / 60 - 1000));
    const auto differ = std::mismatch(sound.begin(), sound.end(), headless.begin());
    EXPECT_TRUE(differ.first == sound.end())
        << "the sound differs from sample " << (differ.first - sound.begin()) << " of " << sound.size();
    run_forget(r);
}

TEST_F(LibretroCore, AStateRestoredPlaysOnWithTheSamePicturesAndSound)
{
    // A state taken in silence, and one taken while a bounce sounds.
    for (const int at : {200, 305}) {
        CoreApi api = core_start(saves);
        std::map<int, std::vector<uint8_t>> unused;
        frames_run(api, 1, at, {}, &unused);
        const std::vector<uint8_t> state = state_take(api);
        const size_t sound_at = front.sound.size();
        std::vector<int> wanted;
        for (int f = at + 1; f <= 420; f++)
            wanted.push_back(f);
        std::map<int, std::vector<uint8_t>> first;
        frames_run(api, at + 1, 420, wanted, &first);
        const std::vector<int16_t> first_sound(front.sound.begin() + long(sound_at), front.sound.end());
        const std::string first_text = state_text(state_take(api));

        ASSERT_TRUE(api.unserialize(state.data(), state.size())) << at;
        // The restored run stands where the state was taken, with the same replay so far.
        EXPECT_EQ(state_text(state_take(api)), state_text(state)) << at;
        front.sound.clear();
        std::map<int, std::vector<uint8_t>> again;
        frames_run(api, at + 1, 420, wanted, &again);
        for (int f : wanted)
            ASSERT_TRUE(first[f] == again[f]) << "state at " << at << ", the picture after frame " << f;
        EXPECT_TRUE(front.sound == first_sound) << "state at " << at;
        if (at == 305) {
            EXPECT_NE(first_sound.front(), 0) << "the state was meant to fall inside a sound";
        }
        EXPECT_EQ(state_text(state_take(api)), first_text) << at;
        core_end(api);
    }
}

// States the core must refuse, each leaving the game going on as if nothing was asked.
struct BadState {
    const char* name;
    std::string bytes;  // without the NUL, unless `cut`
    bool nul = true;
    const char* said;
};

TEST_F(LibretroCore, RefusedStatesAreSaidAndTheGameGoesOn)
{
    // The same frames without any load: what the refusals must leave.
    CoreApi api = core_start(saves);
    const std::vector<uint8_t> start = state_take(api);
    std::vector<int> wanted;
    for (int f = 1; f <= 200; f++)
        wanted.push_back(f);
    std::map<int, std::vector<uint8_t>> reference;
    frames_run(api, 1, 200, wanted, &reference);
    core_end(api);

    // The same start (its time of day, which seeds the game) from the first run's state
    // at retrace 0.
    api = core_start(saves);
    ASSERT_TRUE(api.unserialize(start.data(), start.size()));
    std::map<int, std::vector<uint8_t>> unused;
    frames_run(api, 1, 100, {}, &unused);
    const std::string good = state_text(state_take(api));
    const std::string tail = "# nethop state at retrace 100\n";
    const std::vector<BadState> bad = {
        {"another rules", "# nethop 9.0.0, rules 7\n" + good.substr(good.find('\n') + 1), true,
         "recorded by nethop 9.0.0, rules 7; this is nethop"},
        {"cut before its retrace line", good.substr(0, good.size() - tail.size() / 2), true,
         "not a state of this core"},
        {"cut before its end", good, false, "not a state of this core"},
        {"another core's", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\x13'), false,
         "not a state of this core"},
        {"empty", "", true, "not a state of this core"},
        {"input after its retrace", good.substr(0, good.size() - tail.size()) + "@100 key Space\n" + tail,
         true, "its input does not end before the retrace it names"},
    };
    for (const BadState& b : bad) {
        std::vector<uint8_t> bytes(b.bytes.begin(), b.bytes.end());
        if (b.nul)
            bytes.push_back(0);
        front.log.clear();
        EXPECT_FALSE(api.unserialize(bytes.data(), bytes.size())) << b.name;
        ASSERT_EQ(front.log.size(), 1u) << b.name;
        EXPECT_NE(front.log[0].find("state refused: "), std::string::npos) << front.log[0];
        EXPECT_NE(front.log[0].find(b.said), std::string::npos) << b.name << ": " << front.log[0];
        EXPECT_NE(front.log[0].find("the game goes on"), std::string::npos) << front.log[0];
    }
    std::vector<int> after;
    for (int f = 101; f <= 200; f++)
        after.push_back(f);
    std::map<int, std::vector<uint8_t>> pictures;
    frames_run(api, 101, 200, after, &pictures);
    for (int f : after)
        ASSERT_TRUE(pictures[f] == reference[f]) << "the picture after frame " << f;
    core_end(api);
}

// RetroArch's keyboard reaches the text screens only, and a key bound to the RetroPad is
// heard once there.
TEST_F(LibretroCore, TheKeyboardTypesOnTheTextScreensAndIsHeardOnce)
{
    CoreApi api = core_start(saves);
    // What happens before a frame: RetroArch's keyboard events, then the pad at its poll.
    struct Step {
        int frame;
        unsigned key;         // a RETROK key pressed and let go before the frame, or 0
        unsigned character;
        unsigned button;      // a RetroPad button held in the frame, or 0 for none
    };
    const unsigned NONE = ~0u;
    const std::vector<Step> steps = {
        {31, RETROK_SPACE, ' ', NONE},                      // the title: the pad alone is heard
        {40, 0, 0, RETRO_DEVICE_ID_JOYPAD_SELECT},          // Esc: the options screen
        {100, RETROK_RETURN, '\r', RETRO_DEVICE_ID_JOYPAD_START},  // Enter once, not twice
    };
    std::vector<int> widths(161);
    for (int f = 1; f <= 160; f++) {
        front.held.clear();
        for (const Step& st : steps) {
            if (st.frame != f)
                continue;
            if (st.key) {
                front.keyboard(true, st.key, st.character, 0);
                front.keyboard(false, st.key, 0, 0);
            }
            if (st.button != NONE)
                front.held[st.button] = true;
        }
        api.run();
        widths[size_t(f)] = front.width;
    }
    const std::string text = state_text(state_take(api));
    core_end(api);
    EXPECT_NE(text.find("\n@39 key Esc\n@99 key Enter\n# nethop state at retrace 160\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("key Space"), std::string::npos) << text;
    // The options screen is the 80-column text screen, and Enter closed it.
    EXPECT_EQ(widths[39], 320);
    EXPECT_EQ(widths[99], 640);
    EXPECT_EQ(widths[160], 320);
}

// Where the program's files go when RetroArch's save folder is missing or unusable.
TEST_F(LibretroCore, SaveFolderProblemsAreSaidAndTheGameRuns)
{
    struct Case {
        const char* name;
        std::string save_dir;
        bool given;
        const char* said;      // in the log, or "" for nothing
        std::string made;      // the program's folder, made by the core
    };
    const std::string file = saves + "/a-file";
    std::ofstream(file) << "not a folder\n";
    const std::vector<Case> cases = {
        {"none given", "", false, "RetroArch gives no save folder", ""},
        {"not there yet", saves + "/missing/deeper", true, "", saves + "/missing/deeper/nethop"},
        {"under a file", file, true, "cannot use the save folder", ""},
    };
    for (const Case& c : cases) {
        CoreApi api = core_start(c.save_dir, c.given);
        std::map<int, std::vector<uint8_t>> pictures;
        frames_run(api, 1, 60, {60}, &pictures);
        EXPECT_EQ(front.width, 320) << c.name;
        if (*c.said) {
            ASSERT_FALSE(front.log.empty()) << c.name;
            EXPECT_NE(front.log[0].find(c.said), std::string::npos) << c.name << ": " << front.log[0];
        } else {
            EXPECT_TRUE(front.log.empty()) << c.name << ": " << front.log[0];
        }
        if (!c.made.empty()) {
            struct stat st {};
            EXPECT_EQ(stat(c.made.c_str(), &st), 0) << c.name;
        }
        core_end(api);
    }
}

}  // namespace

namespace {

// RetroArch's input movie (-P): a header (the magic, two words that are 0 here, the state's
// size; little-endian), the state it starts from, then each input query's answer as the
// core asks them, frame after frame: the RetroPad's buttons in the order the core asks
// (left, right, up, down, A, B, X, Y, L, R, Start, Select), then the left stick's X and Y.
constexpr unsigned MOVIE_BUTTONS[] = {
    RETRO_DEVICE_ID_JOYPAD_LEFT, RETRO_DEVICE_ID_JOYPAD_RIGHT, RETRO_DEVICE_ID_JOYPAD_UP,
    RETRO_DEVICE_ID_JOYPAD_DOWN, RETRO_DEVICE_ID_JOYPAD_A,     RETRO_DEVICE_ID_JOYPAD_B,
    RETRO_DEVICE_ID_JOYPAD_X,    RETRO_DEVICE_ID_JOYPAD_Y,     RETRO_DEVICE_ID_JOYPAD_L,
    RETRO_DEVICE_ID_JOYPAD_R,    RETRO_DEVICE_ID_JOYPAD_START, RETRO_DEVICE_ID_JOYPAD_SELECT,
};

void le32(std::string* out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out->push_back(char(v >> (8 * i)));
}

std::string movie_make(const std::vector<uint8_t>& state, int frames)
{
    std::string movie = "BSV1";
    le32(&movie, 0);
    le32(&movie, 0);
    le32(&movie, uint32_t(state.size()));
    movie.append(reinterpret_cast<const char*>(state.data()), state.size());
    for (int f = 1; f <= frames; f++) {
        for (unsigned button : MOVIE_BUTTONS) {
            bool down = false;
            for (const Press& p : PRESSES)
                down = down || (p.button == button && p.frame == f);
            movie.push_back(char(down ? 1 : 0));
            movie.push_back(0);
        }
        movie.append(4, '\0');  // the stick at rest
    }
    return movie;
}

}  // namespace

// The real client: Debian's RetroArch under Xvfb plays the core for a number of frames with
// the RetroPad's input from a movie and saves a screenshot at the picture's own size; it is
// the native headless shot at that retrace.
TEST_F(LibretroCore, RetroArchUnderXvfbShowsTheNativePictureAtTheSameRetrace)
{
    if (NETHOP_SANITIZED)
        GTEST_SKIP() << "RetroArch cannot load a core built with the sanitizers (their runtime "
                        "must come first); the plain build's run of this test covers it";
    // The movie starts from the core's own state at retrace 0, its clock set to midnight.
    CoreApi api = core_start(saves);
    std::string start = state_text(state_take(api));
    core_end(api);
    const std::string clock = clock_line(start);
    start.replace(start.find(clock), clock.size(), "clock 00:00:00");
    std::vector<uint8_t> state(start.begin(), start.end());
    state.resize(api.serialize_size(), 0);

    constexpr int FRAMES = 380;
    const std::string dir = scratch_folder_make("retroarch");
    std::ofstream(dir + "/movie.bsv", std::ios::binary) << movie_make(state, FRAMES);
    std::ofstream(dir + "/retroarch.cfg")
        << "savefile_directory = \"" << dir << "/saves\"\n"
        << "savestate_directory = \"" << dir << "/states\"\n"
        << "screenshot_directory = \"" << dir << "\"\n"
        << "system_directory = \"" << dir << "\"\n"
        << "audio_driver = \"null\"\naudio_enable = \"false\"\ninput_joypad_driver = \"null\"\n"
        << "video_driver = \"gl\"\nvideo_vsync = \"false\"\n"
        // The screenshot is the core's own picture, not the scaled window.
        << "video_gpu_screenshot = \"false\"\n"
        << "config_save_on_exit = \"false\"\ngamemode_enable = \"false\"\npause_nonactive = \"false\"\n";
    std::string out;
    // RetroArch asks D-Bus for its game mode; with no session bus here that is a warning,
    // which D-Bus would otherwise make fatal.
    const int code = shell_line_run(
        "cd " + dir + " && HOME=" + dir + " XDG_CONFIG_HOME=" + dir +
            " DBUS_FATAL_WARNINGS=0 timeout 120 xvfb-run -a -s '-screen 0 800x600x24' retroarch -c " +
            dir + "/retroarch.cfg -L " + NETHOP_CORE + " -P " + dir + "/movie.bsv --max-frames=" +
            std::to_string(FRAMES) + " --max-frames-ss --max-frames-ss-path=" + dir +
            "/retroarch.png >" + dir + "/retroarch.log 2>&1",
        &out);
    std::ifstream log(dir + "/retroarch.log");
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_EQ(code, 0) << said;
    const Picture shot = png_read(dir + "/retroarch.png");
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 200);

    const RunResult r = nethop_run("--headless --until=" + std::to_string(FRAMES) + " --script=session.txt",
                                   "clock 00:00:00\n" + std::string(PRESS_LINES) + "@" +
                                       std::to_string(FRAMES) + " shot native.png\n");
    const Picture native = png_read(r.dir + "/native.png");
    ASSERT_EQ(native.width, 320);
    EXPECT_TRUE(native.rgb == shot.rgb);
    run_forget(r);
    scratch_folder_remove(dir);
}
