// The libretro core's figures, with the built core loaded as RetroArch loads it:
//
//   Restore/minutes:10   retro_unserialize of a state ten minutes into a session of games
//                        (a key every 44 retraces, a new game every 600): the time to
//                        restart the machine and play the replay to the state's retrace;
//                        state_bytes is the state's text (the front end keeps 1 MiB).
//   RetroRun             one retro_run (one retrace) of the game of
//                        tests/replay/perfect_wave1.txt, its keys given on the RetroPad, the
//                        process's CPU per retrace (the program runs on its own thread);
//                        bench/libretro/frame_cpu.sh sets it beside the window's.
#include <dlfcn.h>
#include <libretro.h>

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Core {
    void* handle = nullptr;
    template <typename F>
    F get(const char* name)
    {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
};

std::string saves;
std::map<unsigned, bool> held;

void RETRO_CALLCONV log_line(retro_log_level, const char*, ...) {}

bool RETRO_CALLCONV environment(unsigned cmd, void* data)
{
    switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback*>(data)->log = log_line;
        return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
        *static_cast<const char**>(data) = saves.c_str();
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    case RETRO_ENVIRONMENT_SET_GEOMETRY: return true;
    case RETRO_ENVIRONMENT_GET_CAN_DUPE: *static_cast<bool*>(data) = true; return true;
    default: return false;
    }
}

// What RetroArch does with a frame it is given: one copy of it.
std::vector<uint32_t> shown(640 * 200);
void RETRO_CALLCONV video(const void* data, unsigned w, unsigned h, size_t pitch)
{
    if (!data)
        return;
    for (unsigned y = 0; y < h; y++)
        std::memcpy(&shown[y * w], static_cast<const uint8_t*>(data) + y * pitch, w * 4);
}
size_t RETRO_CALLCONV audio(const int16_t*, size_t frames)
{
    return frames;
}
void RETRO_CALLCONV poll() {}
int16_t RETRO_CALLCONV input(unsigned port, unsigned device, unsigned, unsigned id)
{
    return port == 0 && device == RETRO_DEVICE_JOYPAD && held[id] ? 1 : 0;
}

Core& core()
{
    static Core c;
    if (!c.handle) {
        c.handle = dlopen(NETHOP_CORE, RTLD_NOW | RTLD_LOCAL);
        if (!c.handle) {
            std::fprintf(stderr, "%s\n", dlerror());
            std::exit(1);
        }
        char folder[] = "/tmp/nethop-bench-XXXXXX";
        saves = mkdtemp(folder);
    }
    return c;
}

void load()
{
    Core& c = core();
    c.get<void (*)(retro_environment_t)>("retro_set_environment")(environment);
    c.get<void (*)(retro_video_refresh_t)>("retro_set_video_refresh")(video);
    c.get<void (*)(retro_audio_sample_batch_t)>("retro_set_audio_sample_batch")(audio);
    c.get<void (*)(retro_input_poll_t)>("retro_set_input_poll")(poll);
    c.get<void (*)(retro_input_state_t)>("retro_set_input_state")(input);
    c.get<void (*)()>("retro_init")();
    c.get<bool (*)(const retro_game_info*)>("retro_load_game")(nullptr);
}

void unload()
{
    core().get<void (*)()>("retro_unload_game")();
    core().get<void (*)()>("retro_deinit")();
}

// The first line of a state the core writes: its rules.
std::string rules_line()
{
    std::vector<char> state(core().get<size_t (*)()>("retro_serialize_size")());
    core().get<bool (*)(void*, size_t)>("retro_serialize")(state.data(), state.size());
    const std::string text(state.data());
    return text.substr(0, text.find('\n') + 1);
}

void Restore(benchmark::State& st)
{
    load();
    const uint32_t retraces = uint32_t(st.range(0) * 60 * 5992 / 100);
    std::string text = rules_line() + "clock 12:00:00\n";
    static const char* places[] = {"1", "2", "3"};
    int n = 0;
    for (uint32_t r = 30; r < retraces; r += 44) {
        char line[64];
        if ((r - 30) % 616 == 0)
            std::snprintf(line, sizeof line, "@%u key Enter\n@%u key Space\n", r, r + 1);
        else
            std::snprintf(line, sizeof line, "@%u key %s\n", r, places[n++ % 3]);
        text += line;
    }
    char last[64];
    std::snprintf(last, sizeof last, "# nethop state at retrace %u\n", retraces);
    text += last;
    std::vector<char> state(text.begin(), text.end());
    state.resize(1 << 20, 0);
    const auto unserialize = core().get<bool (*)(const void*, size_t)>("retro_unserialize");
    for (auto _ : st) {
        if (!unserialize(state.data(), state.size()))
            st.SkipWithError("the state was refused");
    }
    st.counters["state_bytes"] = double(text.size());
    st.counters["retraces"] = retraces;
    unload();
}
BENCHMARK(Restore)->ArgName("minutes")->Arg(10)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The keys of a session script as the RetroPad's buttons, frame by frame (a key at retrace
// N is the button down in frame N + 1).
std::map<int, unsigned> pad_frames(const std::string& path)
{
    std::ifstream in(path);
    std::map<int, unsigned> frames;
    const std::map<std::string, unsigned> buttons = {{"Space", RETRO_DEVICE_ID_JOYPAD_START},
                                                     {"1", RETRO_DEVICE_ID_JOYPAD_Y},
                                                     {"2", RETRO_DEVICE_ID_JOYPAD_B},
                                                     {"3", RETRO_DEVICE_ID_JOYPAD_A}};
    for (std::string line; std::getline(in, line);) {
        int retrace = 0;
        char key[32] = {};
        if (std::sscanf(line.c_str(), "@%d%*[^ ] key %31s", &retrace, key) == 2 ||
            std::sscanf(line.c_str(), "@%d key %31s", &retrace, key) == 2) {
            const auto b = buttons.find(key);
            if (b != buttons.end())
                frames[retrace + 1] = b->second;
        }
    }
    return frames;
}

void RetroRun(benchmark::State& st)
{
    load();
    // The session's time of day, which seeds the game, from a state at retrace 0.
    std::string start = rules_line() + "clock 09:15:00\n# nethop state at retrace 0\n";
    start.resize(1 << 20, '\0');
    core().get<bool (*)(const void*, size_t)>("retro_unserialize")(start.data(), start.size());
    const std::map<int, unsigned> frames = pad_frames(REPLAY_DIR "/perfect_wave1.txt");
    const auto run = core().get<void (*)()>("retro_run");
    int frame = 0;
    for (auto _ : st) {
        frame++;
        held.clear();
        const auto f = frames.find(frame);
        if (f != frames.end())
            held[f->second] = true;
        run();
    }
    unload();
}
// The session's first 30 seconds: its game's first babies.
BENCHMARK(RetroRun)->Iterations(1798)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
