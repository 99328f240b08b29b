// The headless front end: no window, no audio device, the virtual clock unless
// --realtime; input from a session script, sound to a WAV, screenshots, and (--hashes)
// a hash of each picture shown.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/host/host.h"
#include "platform/host/picture.h"
#include "platform/host/run.h"
#include "platform/machine.h"

namespace {

// The headless run's state, lent to the machine as its host.
struct Headless {
    HostRun run;
    const HostOptions* options = nullptr;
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
    if (picture_render(run->shown.mode, run->shown.memory, run->run.session.rgb.data(), &width,
                       &height)) {
        const uint8_t size[4] = {uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8),
                                 uint8_t(height)};
        h = fnv1a(fnv1a(h, size, 4), run->run.session.rgb.data(), size_t(width) * height * 3);
    }
    if (run->hashed && h == run->hash)
        return;
    run->hash = h;
    run->hashed = true;
    if (std::fprintf(run->hashes.file, "%u %016llx\n", unsigned(number),
                     static_cast<unsigned long long>(h)) < 0)
        atomic_file_fail(&run->hashes, errno);
}

// Move the sound made so far into the WAV file, when there is one.
void sound_drain(HostRun* run)
{
    if (!wav_is_open(run->wav) && !video_run_on(run->video))
        return;
    int16_t samples[4096];
    while (host_run_sound(run, samples, sizeof samples / sizeof samples[0]) > 0) {
    }
}

// A signal the host was sent ends the run at this retrace, as --until does.
void signal_check()
{
    if (const int sig = host_signal_caught())
        machine_signal(sig);
}

// The machine's retrace start (and retrace 0's, before the program): the sound so far,
// the picture's hash, a signal; then this retrace's events.
void headless_retrace_host(Headless* h, uint32_t number)
{
    sound_drain(&h->run);
    picture_hash(h, number);
    signal_check();
}

void headless_retrace(void* context, uint32_t number)
{
    Headless* h = static_cast<Headless*>(context);
    headless_retrace_host(h, number);
    session_retrace(&h->run.session, number);
    // A frame for each retrace the run goes on from: not for the one that ends it.
    if (!h->run.session.closed && !host_signal_caught() &&
        (h->options->until == 0 || number != h->options->until))
        video_run_frame(&h->run.video);
}

// Input can still come while any event is left.
int headless_more_input(void* context)
{
    return session_more(&static_cast<Headless*>(context)->run.session);
}

void headless_start(void* context)
{
    Headless* h = static_cast<Headless*>(context);
    headless_retrace_host(h, 0);
    video_run_frame(&h->run.video);
}

// --hashes, opened with the other outputs; false (said) when it cannot be.
bool headless_open(void* context)
{
    Headless* h = static_cast<Headless*>(context);
    const std::string& path = h->options->hashes;
    if (!path.empty() && !atomic_file_open(&h->hashes, path.c_str())) {
        std::fprintf(stderr, "nethop: cannot write %s: %s\n", path.c_str(),
                     std::strerror(h->hashes.error));
        return false;
    }
    return true;
}

void headless_close(void* context)
{
    Headless* h = static_cast<Headless*>(context);
    if (h->hashes.file && !atomic_file_commit(&h->hashes, true)) {
        std::fprintf(stderr, "nethop: could not finish %s: %s\n", h->options->hashes.c_str(),
                     std::strerror(h->hashes.error));
        h->run.session.output_failed = true;
    }
}

}  // namespace

int headless_run(const HostOptions& options, ProgramEntry entry, int argc, char** argv)
{
    if (!options.record.empty())
        std::fprintf(stderr, "nethop: --record records the window's input; ignored headless\n");
    Headless h;
    h.options = &options;
    HostFrontEnd front{};
    front.context = &h;
    front.writes_wav = true;
    front.said = stderr;
    front.open = headless_open;
    front.start = headless_start;
    front.retrace = headless_retrace;
    front.more_input = headless_more_input;
    // A script's event inside a retrace enters at its time, waking a halted program.
    front.wait = [](void* context, uint64_t due) {
        return session_wait(&static_cast<Headless*>(context)->run.session, due);
    };
    front.close = headless_close;
    return host_run(&h.run, front, options, entry, argc, argv);
}
