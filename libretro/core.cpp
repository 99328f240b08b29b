// The libretro core: RetroArch's calls made into the program's run (context.h), its
// picture, sound and input, its files in RetroArch's save folder and its save states
// (state.h).
#include <fcntl.h>
#include <libretro.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "libretro/context.h"
#include "libretro/input.h"
#include "libretro/state.h"
#include "platform/host/kept.h"
#include "platform/host/picture.h"
#include "platform/machine.h"

namespace {

constexpr int PICTURE_W = 320, PICTURE_H = 200;

// What RetroArch lent the core, and the core's own between calls.
struct Core {
    retro_environment_t environment = nullptr;
    retro_video_refresh_t video = nullptr;
    retro_audio_sample_batch_t audio = nullptr;
    retro_input_poll_t poll = nullptr;
    retro_input_state_t input = nullptr;
    retro_log_printf_t log = nullptr;
    bool can_dupe = false;
    bool loaded = false;
    bool end_told = false;

    // The program's folder: the player's (RetroArch's save folder, "nethop" in it), or a
    // scratch one when there is none to use; and a restored state's scratch folder until
    // the run moves on to the player's.
    std::string folder;
    bool folder_scratch = false;
    int folder_fd = -1;
    std::string restore_folder;

    // Picture: made again only when the shown screen changed.
    PictureShown shown;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(PICTURE_MAX_BYTES);
    std::vector<uint32_t> xrgb = std::vector<uint32_t>(PICTURE_MAX_W * PICTURE_MAX_H);
    int width = PICTURE_W, height = PICTURE_H;
    bool drawn = false;

    std::vector<int16_t> mono = std::vector<int16_t>(4096);
    std::vector<int16_t> stereo = std::vector<int16_t>(8192);

    PadState pad;
    bool stick = false;  // the RetroPad's stick is joystick 1
    std::vector<KeyEvent> keys;  // RetroArch's keyboard events since the last frame
    bool key_down = false;       // ... and whether one pressed a key
    std::string console;         // the program's console output not yet a whole line
};
Core core;

void say(retro_log_level level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(retro_log_level level, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (core.log)
        core.log(level, "nethop: %s\n", text);
    else
        std::fprintf(stderr, "nethop: %s\n", text);
}

// A fresh folder for files nobody keeps; empty when none could be made. In memory where the
// system has a place for it (the user's runtime folder, else /dev/shm), since a replay's
// games save their high scores there as they did the first time, each save flushed to the
// disk: on a disk that wait is most of a restore.
std::string scratch_make(const char* prefix)
{
    std::vector<std::string> places;
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value && *value == '/')
            places.push_back(value);
        if (std::strcmp(variable, "XDG_RUNTIME_DIR") == 0)
            places.push_back("/dev/shm");
    }
    places.push_back("/tmp");
    for (const std::string& place : places) {
        std::string pattern = place + "/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()))
            return pattern;
    }
    return "";
}

void scratch_remove(std::string* path)
{
    if (path->empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(*path, ignored);
    path->clear();
}

int folder_open(const std::string& path)
{
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The player's folder: "nethop" in RetroArch's save folder, made when missing. When there
// is none, or it cannot be made or entered, a scratch folder, said in the log: the game
// runs, its settings and high scores are not kept. A folder that cannot be written is
// used as it is (its settings are read; saves fail without harm) and said.
void folder_choose()
{
    const char* saves = nullptr;
    if (!core.environment(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &saves) || !saves || !*saves) {
        say(RETRO_LOG_WARN, "RetroArch gives no save folder; settings, high scores and "
                            "kept replays are not kept this time");
    } else {
        const std::string path = std::string(saves) + "/nethop";
        std::error_code error;
        std::filesystem::create_directories(path, error);
        const int fd = folder_open(path);
        if (fd < 0) {
            say(RETRO_LOG_WARN,
                "cannot use the save folder %s: %s; settings, high scores and kept replays "
                "are not kept this time",
                path.c_str(), std::strerror(errno));
        } else {
            if (access(path.c_str(), W_OK) != 0)
                say(RETRO_LOG_WARN,
                    "the save folder %s cannot be written: %s; settings and high scores "
                    "are read from it but not saved",
                    path.c_str(), std::strerror(errno));
            core.folder = path;
            core.folder_scratch = false;
            core.folder_fd = fd;
            return;
        }
    }
    core.folder = scratch_make("nethop-files");
    core.folder_scratch = true;
    core.folder_fd = core.folder.empty() ? -1 : folder_open(core.folder);
}

// A fresh run in the player's folder.
bool run_fresh()
{
    ProgramStart start;
    start.folder = dup(core.folder_fd);
    start.clock = host_local_seconds();
    std::string error;
    if (start.folder < 0 || !program_start(start, &error)) {
        say(RETRO_LOG_ERROR, "cannot start the program: %s",
            start.folder < 0 ? std::strerror(errno) : error.c_str());
        return false;
    }
    core.end_told = false;
    core.drawn = false;
    core.shown = PictureShown{};
    return true;
}

// The program's console output, a line at a time, to RetroArch's log.
void console_drain()
{
    core.console += console_take();
    size_t nl;
    while ((nl = core.console.find('\n')) != std::string::npos) {
        std::string line = core.console.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            say(RETRO_LOG_INFO, "%s", line.c_str());
        core.console.erase(0, nl + 1);
    }
}

// The RetroPad of port 1.
PadInput pad_read()
{
    PadInput p;
    const auto button = [](unsigned id) {
        return core.input(0, RETRO_DEVICE_JOYPAD, 0, id) != 0;
    };
    p.left = button(RETRO_DEVICE_ID_JOYPAD_LEFT);
    p.right = button(RETRO_DEVICE_ID_JOYPAD_RIGHT);
    p.up = button(RETRO_DEVICE_ID_JOYPAD_UP);
    p.down = button(RETRO_DEVICE_ID_JOYPAD_DOWN);
    p.a = button(RETRO_DEVICE_ID_JOYPAD_A);
    p.b = button(RETRO_DEVICE_ID_JOYPAD_B);
    p.x = button(RETRO_DEVICE_ID_JOYPAD_X);
    p.y = button(RETRO_DEVICE_ID_JOYPAD_Y);
    p.l = button(RETRO_DEVICE_ID_JOYPAD_L);
    p.r = button(RETRO_DEVICE_ID_JOYPAD_R);
    p.start = button(RETRO_DEVICE_ID_JOYPAD_START);
    p.select = button(RETRO_DEVICE_ID_JOYPAD_SELECT);
    p.stick_x = pad_axis_percent(
        core.input(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X));
    p.stick_y = pad_axis_percent(
        core.input(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y));
    return p;
}

// This frame's input, delivered at the retrace start the program stands at: the keyboard
// on the screens that take typing, the RetroPad's presses (on those screens not in a poll
// where the keyboard pressed a key, which is then the same key bound to the pad), the
// stick once it is used.
void input_deliver()
{
    core.poll();
    const PadInput pad = pad_read();
    Session* session = &program_run()->session;
    const uint32_t retrace = program_retrace();
    const PcScreen screen = machine_screen();
    const bool typing = screen_takes_keyboard(screen);
    if (typing) {
        for (const KeyEvent& e : core.keys)
            keyboard_event(e);
        session_keys(session, retrace);
    } else {
        keyboard_release_all();
    }
    uint8_t presses[PAD_PRESSES_MAX];
    const int n = pad_presses(&core.pad, pad, screen, presses);
    if (!(typing && core.key_down)) {
        for (int i = 0; i < n; i++)
            session_key(session, retrace, presses[i], 0);
    }
    core.keys.clear();
    core.key_down = false;
    if (!core.stick && pad_stick_used(pad))
        core.stick = true;
    if (core.stick)
        session_pad(session, retrace, true, pad.stick_x, pad.stick_y, pad_stick_buttons(pad));
}

// The shown screen to RetroArch at its own size, or the last frame again when it has not
// changed and RetroArch can show it again.
void picture_send()
{
    const MachineDisplay display = machine_display();
    const bool changed = picture_shown_update(&core.shown, display);
    if (changed || !core.drawn) {
        int w = 0, h = 0;
        if (picture_render(display.mode, display.memory, core.rgb.data(), &w, &h)) {
            for (int i = 0; i < w * h; i++)
                core.xrgb[size_t(i)] = uint32_t(core.rgb[size_t(i) * 3]) << 16 |
                                       uint32_t(core.rgb[size_t(i) * 3 + 1]) << 8 |
                                       core.rgb[size_t(i) * 3 + 2];
            if (w != core.width || h != core.height) {
                core.width = w;
                core.height = h;
                retro_game_geometry geometry{unsigned(w), unsigned(h), PICTURE_MAX_W, PICTURE_MAX_H,
                                             4.0f / 3.0f};
                core.environment(RETRO_ENVIRONMENT_SET_GEOMETRY, &geometry);
            }
            core.drawn = true;
        } else if (!core.drawn) {
            std::fill(core.xrgb.begin(), core.xrgb.end(), 0);  // no picture in this mode yet
        }
    } else if (core.can_dupe) {
        core.video(nullptr, unsigned(core.width), unsigned(core.height),
                   size_t(core.width) * sizeof(uint32_t));
        return;
    }
    core.video(core.xrgb.data(), unsigned(core.width), unsigned(core.height),
               size_t(core.width) * sizeof(uint32_t));
}

// The sound made up to this retrace, as stereo batches at the machine's rate.
void sound_send()
{
    for (;;) {
        const size_t n = machine_sound_take(core.mono.data(), core.mono.size());
        for (size_t i = 0; i < n; i++)
            core.stereo[i * 2] = core.stereo[i * 2 + 1] = core.mono[i];
        for (size_t done = 0, took = 1; done < n && took > 0; done += took)
            took = core.audio(core.stereo.data() + done * 2, n - done);
        if (n < core.mono.size())
            break;
    }
}

// A restored state's run goes on in the player's folder once it has caught up, and its
// scratch folder goes.
void restore_folder_leave()
{
    if (core.restore_folder.empty() || program_ended())
        return;
    const int fd = dup(core.folder_fd);
    if (fd < 0)
        return;
    if (!program_move(fd)) {
        close(fd);
        return;
    }
    scratch_remove(&core.restore_folder);
}

// RetroArch's keyboard event, kept for the next frame.
void RETRO_CALLCONV keyboard_event_come(bool down, unsigned keycode, uint32_t character,
                                        uint16_t modifiers)
{
    KeyEvent events[2];
    const int n = retrok_events(down, keycode, character, modifiers, events);
    for (int i = 0; i < n; i++)
        core.keys.push_back(events[i]);
    if (down && retrok_usage(keycode) != 0)
        core.key_down = true;
}

void unload()
{
    program_stop();
    scratch_remove(&core.restore_folder);
    if (core.folder_fd >= 0)
        close(core.folder_fd);
    core.folder_fd = -1;
    if (core.folder_scratch)
        scratch_remove(&core.folder);
    core.folder.clear();
    core.loaded = false;
}

}  // namespace

extern "C" {

RETRO_API unsigned retro_api_version(void)
{
    return RETRO_API_VERSION;
}

RETRO_API void retro_set_environment(retro_environment_t environment)
{
    core.environment = environment;
    bool no_game = true;
    environment(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    retro_log_callback log{};
    core.log = environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log) ? log.log : nullptr;
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t video)
{
    core.video = video;
}

RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}

RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t audio)
{
    core.audio = audio;
}

RETRO_API void retro_set_input_poll(retro_input_poll_t poll)
{
    core.poll = poll;
}

RETRO_API void retro_set_input_state(retro_input_state_t input)
{
    core.input = input;
}

RETRO_API void retro_init(void) {}

RETRO_API void retro_deinit(void)
{
    if (core.loaded)
        unload();
}

RETRO_API void retro_get_system_info(retro_system_info* info)
{
    *info = retro_system_info{};
    info->library_name = "Nethop";
    info->library_version = NETHOP_VERSION;
    info->valid_extensions = "";
    info->need_fullpath = false;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info)
{
    *info = retro_system_av_info{};
    info->geometry = retro_game_geometry{unsigned(core.width), unsigned(core.height),
                                         PICTURE_MAX_W, PICTURE_MAX_H, 4.0f / 3.0f};
    // The PCjr's own rate: a frame of 262 lines of 912 crystal periods.
    info->timing.fps = double(MACHINE_CRYSTAL_HZ) / double(MACHINE_FRAME_PERIODS);
    info->timing.sample_rate = double(machine_sound_rate());
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_reset(void)
{
    if (!core.loaded)
        return;
    program_stop();
    scratch_remove(&core.restore_folder);
    run_fresh();
}

RETRO_API void retro_run(void)
{
    if (!core.loaded)
        return;
    if (program_started() && !program_ended()) {
        input_deliver();
        program_resume();
        restore_folder_leave();
    } else {
        core.poll();
        core.keys.clear();
    }
    console_drain();
    picture_send();
    sound_send();
    if (program_ended() && !core.end_told) {
        core.end_told = true;
        say(RETRO_LOG_INFO, "the program ended");
        core.environment(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
    }
}

RETRO_API size_t retro_serialize_size(void)
{
    return STATE_BYTES;
}

RETRO_API bool retro_serialize(void* data, size_t size)
{
    if (!program_started())
        return false;
    const std::string text =
        state_compose(program_starting(), program_run()->session.kept, program_retrace());
    if (!state_write(text, data, size)) {
        say(RETRO_LOG_ERROR, "the run's replay (%zu bytes) no longer fits a state of %zu bytes; "
                             "no state was saved",
            text.size(), size);
        return false;
    }
    return true;
}

RETRO_API bool retro_unserialize(const void* data, size_t size)
{
    if (!core.loaded)
        return false;
    StateRead state;
    std::string why;
    if (!state_read(data, size, &state, &why)) {
        say(RETRO_LOG_ERROR, "state refused: %s; the game goes on", why.c_str());
        return false;
    }
    // The replay plays in a folder of its own holding the files its run started with; the
    // player's files are left as they are.
    std::string folder = scratch_make("nethop-state");
    const int fd = folder.empty() ? -1 : folder_open(folder);
    const int front_folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool placed = fd >= 0 && front_folder >= 0 && fchdir(fd) == 0;
    placed = placed && kept_files_place(state.text);
    const int err = errno;
    if (front_folder >= 0) {
        if (fchdir(front_folder) != 0)
            say(RETRO_LOG_WARN, "cannot go back to RetroArch's folder: %s", std::strerror(errno));
        close(front_folder);
    }
    if (!placed) {
        say(RETRO_LOG_ERROR, "state refused: cannot make a folder to replay it in: %s; the game "
                             "goes on",
            std::strerror(err));
        if (fd >= 0)
            close(fd);
        scratch_remove(&folder);
        return false;
    }
    program_stop();
    scratch_remove(&core.restore_folder);
    core.restore_folder = folder;
    ProgramStart start;
    start.folder = fd;
    start.replay = std::move(state.text);
    start.until = state.retrace;
    std::string error;
    if (!program_start(start, &error)) {
        say(RETRO_LOG_ERROR, "cannot start the program again: %s", error.c_str());
        return false;
    }
    restore_folder_leave();
    core.end_told = false;
    core.drawn = false;
    core.shown = PictureShown{};
    return true;
}

RETRO_API void retro_cheat_reset(void) {}

RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

RETRO_API bool retro_load_game(const retro_game_info* game)
{
    if (game && game->path)
        say(RETRO_LOG_INFO, "needs no content; %s is not used", game->path);
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!core.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        say(RETRO_LOG_ERROR, "RetroArch cannot show XRGB8888 pictures");
        return false;
    }
    static const retro_input_descriptor descriptors[] = {
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Left (the Left key)"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right (the Right key)"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Up arrow (set-up screens)"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Down arrow (set-up screens)"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_Y, "Place 1"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "Place 2"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "Place 3"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Start (Space; Enter on text screens)"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "Options (Esc)"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L, "Joystick button 1"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R, "Joystick button 2"},
        {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, "Joystick X"},
        {0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y, "Joystick Y"},
        {0, 0, 0, 0, nullptr},
    };
    core.environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(descriptors));
    retro_keyboard_callback keyboard{keyboard_event_come};
    core.environment(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
    bool dupe = false;
    core.can_dupe = core.environment(RETRO_ENVIRONMENT_GET_CAN_DUPE, &dupe) && dupe;
    core.pad = PadState{};
    core.stick = false;
    core.keys.clear();
    folder_choose();
    if (core.folder_fd < 0) {
        say(RETRO_LOG_ERROR, "no folder for the program's files: %s", std::strerror(errno));
        return false;
    }
    core.loaded = true;
    if (!run_fresh()) {
        unload();
        return false;
    }
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t)
{
    return false;
}

RETRO_API void retro_unload_game(void)
{
    if (core.loaded)
        unload();
}

RETRO_API unsigned retro_get_region(void)
{
    return RETRO_REGION_NTSC;
}

RETRO_API void* retro_get_memory_data(unsigned)
{
    return nullptr;
}

RETRO_API size_t retro_get_memory_size(unsigned)
{
    return 0;
}

}  // extern "C"
