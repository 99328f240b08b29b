// The host options and the headless front end: no window, no audio device, the virtual
// clock unless --realtime; input from a session script, sound to a WAV, screenshots.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/picture.h"
#include "platform/host/script.h"
#include "platform/host/wav.h"
#include "platform/machine.h"
#include "platform/machine/keymap.h"

namespace {

// One event as delivered: a script line, or one character of a `text` line.
struct Delivery {
    uint32_t retrace;
    const ScriptEvent* event;
    char character;  // for Text: the character typed at this retrace
};

// The headless run's state, lent to the machine as its host.
struct Headless {
    Script script;
    std::vector<Delivery> deliveries;
    size_t next = 0;
    WavWriter wav;
    bool wav_on = false;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(PICTURE_MAX_BYTES);
};

// The displayed screen as a PNG, graphics or text, at its own resolution.
void shot_take(Headless* run, const std::string& file)
{
    const MachineDisplay d = machine_display();
    int width = 0, height = 0;
    if (!picture_render(d.mode, d.memory, run->rgb.data(), &width, &height) ||
        !png_write(file.c_str(), run->rgb.data(), width, height))
        std::fprintf(stderr, "nethop: could not write the screenshot %s\n", file.c_str());
}

// Move the sound made so far into the WAV file.
void sound_drain(Headless* run)
{
    if (!run->wav_on)
        return;
    int16_t samples[4096];
    for (;;) {
        const size_t n = machine_sound_take(samples, sizeof samples / sizeof samples[0]);
        if (n == 0)
            break;
        wav_write(&run->wav, samples, n);
    }
}

// Options that take a value: "--name=VALUE".
bool option_value(const char* arg, const char* name, std::string* value)
{
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    *value = arg + n + 1;
    return true;
}

// Every script line, with `text` spread one character a retrace, in delivery order.
void deliveries_build(Headless* run)
{
    for (const ScriptEvent& e : run->script.events) {
        if (e.kind == ScriptKind::Text) {
            for (size_t i = 0; i < e.text.size(); i++)
                run->deliveries.push_back({uint32_t(e.retrace + i), &e, e.text[i]});
        } else {
            run->deliveries.push_back({e.retrace, &e, 0});
        }
    }
    std::stable_sort(run->deliveries.begin(), run->deliveries.end(),
                     [](const Delivery& a, const Delivery& b) { return a.retrace < b.retrace; });
}

void deliver(Headless* run, const Delivery& d)
{
    const ScriptEvent& e = *d.event;
    switch (e.kind) {
    case ScriptKind::Key:
        machine_key(e.scan, e.mods);
        break;
    case ScriptKind::Text: {
        uint8_t scan = 0;
        bool shift = false;
        if (us_char_key(d.character, &scan, &shift))
            machine_key(scan, shift ? KEYMOD_SHIFT : 0);
        break;
    }
    case ScriptKind::Stick:
        machine_stick(e.stick_x, e.stick_y, e.buttons);
        break;
    case ScriptKind::StickNone:
        machine_stick_none();
        break;
    case ScriptKind::Shot:
        shot_take(run, e.file);
        break;
    case ScriptKind::Close:
        machine_close();
        break;
    }
}

// The machine's retrace start: this retrace's events, in order.
void headless_retrace(void* context, uint32_t number)
{
    Headless* run = static_cast<Headless*>(context);
    sound_drain(run);
    while (run->next < run->deliveries.size() && run->deliveries[run->next].retrace <= number)
        deliver(run, run->deliveries[run->next++]);
}

// Input can still come while any event is left.
int headless_more_input(void* context)
{
    const Headless* run = static_cast<const Headless*>(context);
    return run->next < run->deliveries.size() ? 1 : 0;
}

}  // namespace

int host_options_parse(int argc, char** argv, HostOptions* options, std::string* error)
{
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i++) {
        const char* arg = argv[i];
        std::string value;
        if (std::strcmp(arg, "--headless") == 0)
            options->headless = true;
        else if (std::strcmp(arg, "--realtime") == 0)
            options->realtime = true;
        else if (option_value(arg, "--machine", &value))
            options->machine = value;
        else if (option_value(arg, "--script", &value))
            options->script = value;
        else if (option_value(arg, "--wav", &value))
            options->wav = value;
        else if (option_value(arg, "--record", &value))
            options->record = value;
        else if (option_value(arg, "--until", &value)) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || n == 0 || n > 0xFFFFFFFFul) {
                *error = "--until needs a retrace number above 0, not \"" + value + "\"";
                return -1;
            }
            options->until = uint32_t(n);
        } else {
            *error = std::string("unknown host option ") + arg;
            return -1;
        }
        if (value.empty() && std::strchr(arg, '=')) {
            *error = std::string("empty value in ") + arg;
            return -1;
        }
    }
    return i;
}

const char* host_options_help()
{
    return "Host options (before the command word):\n"
           "  --headless       no window: virtual clock, no audio device\n"
           "  --realtime       follow the host's clock even in busy code (for BENCH)\n"
           "  --machine=NAME   the simulated machine (default pcjr)\n"
           "  --script=FILE    play a session script\n"
           "  --until=N        end at retrace N\n"
           "  --wav=FILE       write the sound output\n"
           "  --record=FILE    write the window's input as a session script\n";
}

bool host_machine_start(const HostOptions& options, std::string* error)
{
    if (!machine_boot(options.machine.c_str())) {
        *error = "unknown machine " + options.machine + " (known:";
        for (int i = 0; i < machine_profile_count(); i++)
            *error += std::string(" ") + machine_profile_name_at(i);
        *error += ")";
        return false;
    }
    machine_console_stdout(true);
    machine_set_until(options.until);
    machine_set_realtime(options.realtime);
    return true;
}

int headless_run(const HostOptions& options, ProgramEntry entry, int argc, char** argv)
{
    Headless run;
    if (!options.record.empty())
        std::fprintf(stderr, "nethop: --record records the window's input; ignored headless\n");
    if (!options.script.empty()) {
        std::string message;
        if (!script_load(options.script.c_str(), &run.script, &message)) {
            std::fprintf(stderr, "nethop: %s: %s\n", options.script.c_str(), message.c_str());
            return 2;
        }
    }
    if (!options.wav.empty()) {
        if (!wav_open(&run.wav, options.wav.c_str(), machine_sound_rate())) {
            std::fprintf(stderr, "nethop: cannot write %s\n", options.wav.c_str());
            return 2;
        }
        run.wav_on = true;
    }
    machine_set_clock(run.script.has_clock ? run.script.clock : 0);
    deliveries_build(&run);
    machine_set_host({&run, headless_retrace, headless_more_input});
    headless_retrace(&run, 0);
    const int code = machine_run(entry, argc, argv);
    machine_set_host({nullptr, nullptr, nullptr});
    sound_drain(&run);
    if (run.wav_on && !wav_close(&run.wav))
        std::fprintf(stderr, "nethop: could not finish %s\n", options.wav.c_str());
    if (machine_end_reason() != MachineEnd::none)
        std::fprintf(stderr, "nethop: %s\n", machine_end_text(machine_end_reason()));
    return code;
}
