// The host options and the headless front end: no window, no audio device, the virtual
// clock unless --realtime; input from a session script, sound to a WAV, screenshots.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/host/host.h"
#include "platform/host/picture.h"
#include "platform/host/session.h"
#include "platform/host/wav.h"
#include "platform/machine.h"

namespace {

// The headless run's state, lent to the machine as its host.
struct Headless {
    Session session;
    WavWriter wav;
    bool wav_on = false;
    AtomicFile hashes;  // --hashes, open while the run goes on
    PictureShown shown;
    uint64_t hash = 0;
    bool hashed = false;  // a line written yet
};

// FNV-1a, 64 bits: small, stable across hosts and builds, plenty for telling pictures apart.
uint64_t fnv1a(uint64_t h, const uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; i++)
        h = (h ^ bytes[i]) * 0x100000001B3u;
    return h;
}

// The hash of the displayed picture as a screenshot would show it at this retrace, written
// with the retrace's number when it differs from the last one written. The replay tests
// compare these lines; a shot at the same retrace is the picture hashed.
void picture_hash(Headless* run, uint32_t number)
{
    if (!run->hashes.file || !picture_shown_update(&run->shown, machine_display()))
        return;
    int width = 0, height = 0;
    uint64_t h = 0xCBF29CE484222325u;
    if (picture_render(run->shown.mode, run->shown.memory, run->session.rgb.data(), &width,
                       &height)) {
        const uint8_t size[4] = {uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8),
                                 uint8_t(height)};
        h = fnv1a(fnv1a(h, size, 4), run->session.rgb.data(), size_t(width) * height * 3);
    }
    if (run->hashed && h == run->hash)
        return;
    run->hash = h;
    run->hashed = true;
    if (std::fprintf(run->hashes.file, "%u %016llx\n", unsigned(number),
                     static_cast<unsigned long long>(h)) < 0)
        atomic_file_fail(&run->hashes, errno);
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

// The machine's retrace start: a signal the host was sent ends the run here, as --until
// does; otherwise this retrace's events, in order.
void headless_retrace(void* context, uint32_t number)
{
    Headless* run = static_cast<Headless*>(context);
    sound_drain(run);
    picture_hash(run, number);
    if (const int sig = host_signal_caught())
        machine_signal(sig);
    session_retrace(&run->session, number);
}

// Input can still come while any event is left.
int headless_more_input(void* context)
{
    Headless* run = static_cast<Headless*>(context);
    return session_more(&run->session);
}

// The same file for two of --script, --wav and --record: the one written would replace
// the one read, or the two written would fight over it.
bool same_file(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    if (a == b)
        return true;
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A strict retrace number: decimal digits only, 1 to 4294967295.
bool retrace_number(const std::string& text, uint32_t* value)
{
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + uint64_t(c - '0');
    }
    if (n == 0 || n > 0xFFFFFFFFu)
        return false;
    *value = uint32_t(n);
    return true;
}

}  // namespace

int host_options_parse(int argc, char** argv, HostOptions* options, std::string* error)
{
    static constexpr const char* kValued[] = {"--machine", "--script", "--wav", "--record",
                                              "--hashes", "--until"};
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
        else if (option_value(arg, "--hashes", &value))
            options->hashes = value;
        else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0) {
            // As GNU programs do: the first of them ends the reading, and the run.
            (arg[2] == 'h' ? options->help : options->version) = true;
            return i + 1;
        } else if (std::strcmp(arg, "--data-dir") == 0) {
            options->data_xdg = true;
            options->data_dir.clear();
        } else if (option_value(arg, "--data-dir", &value)) {
            options->data_dir = value;
            options->data_xdg = false;
        } else if (option_value(arg, "--until", &value)) {
            if (!retrace_number(value, &options->until)) {
                *error =
                    "--until needs a retrace number from 1 to 4294967295, not \"" + value + "\"";
                return -1;
            }
        } else {
            for (const char* name : kValued) {
                if (std::strcmp(arg, name) == 0) {
                    *error = std::string(name) + " needs a value: " + name + "=...";
                    return -1;
                }
            }
            *error = std::string("unknown host option ") + arg;
            return -1;
        }
        if (value.empty() && std::strchr(arg, '=')) {
            *error = std::string("empty value in ") + arg;
            return -1;
        }
    }
    const struct {
        const char* a_name;
        const std::string& a;
        const char* b_name;
        const std::string& b;
    } pairs[] = {{"--record", options->record, "--script", options->script},
                 {"--wav", options->wav, "--script", options->script},
                 {"--wav", options->wav, "--record", options->record},
                 {"--hashes", options->hashes, "--script", options->script},
                 {"--hashes", options->hashes, "--wav", options->wav},
                 {"--hashes", options->hashes, "--record", options->record}};
    for (const auto& p : pairs) {
        if (same_file(p.a, p.b)) {
            *error = std::string(p.a_name) + " and " + p.b_name + " name the same file, " + p.a;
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
           "  --record=FILE    write the window's input as a session script\n"
           "  --hashes=FILE    (headless) a line per retrace whose picture changed: N HASH\n"
           "  --data-dir[=DIR] run in DIR (made if missing), the program's current folder;\n"
           "                   no DIR: $XDG_DATA_HOME/nethop (~/.local/share/nethop)\n"
           "  --help           display this help and exit\n"
           "  --version        output version information and exit\n";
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
    if (!session_open(&run.session, options, false))
        return HOST_EXIT_USAGE;
    if (!options.hashes.empty() && !atomic_file_open(&run.hashes, options.hashes.c_str())) {
        std::fprintf(stderr, "nethop: cannot write %s: %s\n", options.hashes.c_str(),
                     std::strerror(run.hashes.error));
        return HOST_EXIT_USAGE;
    }
    if (!options.wav.empty()) {
        if (!wav_open(&run.wav, options.wav.c_str(), machine_sound_rate())) {
            std::fprintf(stderr, "nethop: cannot write %s: %s\n", options.wav.c_str(),
                         std::strerror(run.wav.error));
            if (run.hashes.file)
                atomic_file_discard(&run.hashes);
            return HOST_EXIT_USAGE;
        }
        run.wav_on = true;
    }
    session_start(&run.session, 0);
    machine_set_host({&run, headless_retrace, headless_more_input});
    headless_retrace(&run, 0);
    int code = machine_run(entry, argc, argv);
    machine_set_host({nullptr, nullptr, nullptr});
    // The sound up to the very end of the run, which seldom falls on a retrace.
    sound_drain(&run);
    if (run.wav_on && !wav_close(&run.wav)) {
        std::fprintf(stderr, "nethop: could not finish %s: %s\n", options.wav.c_str(),
                     std::strerror(run.wav.error));
        run.session.output_failed = true;
    }
    if (run.hashes.file && !atomic_file_commit(&run.hashes, true)) {
        std::fprintf(stderr, "nethop: could not finish %s: %s\n", options.hashes.c_str(),
                     std::strerror(run.hashes.error));
        run.session.output_failed = true;
    }
    if (machine_end_reason() != MachineEnd::none)
        std::fprintf(stderr, "nethop: %s\n", machine_end_text(machine_end_reason()));
    if (run.session.output_failed && code == 0)
        code = HOST_EXIT_WRITE;
    return code;
}
