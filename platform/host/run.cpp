/*
 * Carries one program run from opening its outputs to its exit code, and gives front ends the
 * shared helpers for sound, time of day and pacing. host_run opens the session, WAV, video and
 * front end in that order, and a failure at any step discards what the earlier ones opened. Only
 * then do the clock, the machine's hooks and the program start. After the program ends, the
 * leftover sound is drained through host_run_sound before the outputs are closed, and write
 * failures gather in the session's output_failed.
 */
#include "platform/host/run.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/host/kept.h"
#include "platform/machine.h"

namespace {

// A retrace in host nanoseconds.
uint64_t retraces_ns(uint32_t retraces)
{
    // Widened before the multiplication, which could wrap in 32 bits for a late retrace.
    return machine_periods_ns(uint64_t(retraces) * MACHINE_FRAME_PERIODS);
}

}  // namespace

int host_run(HostRun* run, const HostFrontEnd& front, const HostOptions& options,
             ProgramEntry entry, int argc, char** argv)
{
    keyboard_reset();
    run->session.hooks = SessionHooks{front.context, front.hotkey, front.shot};
    // Refused before anything is written: a bad script, an output that cannot be opened.
    if (!session_open(&run->session, options, front.records))
        return HOST_EXIT_USAGE;
    run->session.watching = options.watch_table != 0;
    if (front.writes_wav && !options.wav.empty() &&
        !wav_open(&run->wav, options.wav.c_str(), machine_sound_rate())) {
        std::fprintf(stderr, "nethop: cannot write %s: %s\n", options.wav.c_str(),
                     std::strerror(run->wav.error));
        session_discard(&run->session);
        return HOST_EXIT_USAGE;
    }
    if (front.writes_wav && !options.video.empty()) {
        const VideoStart started =
            video_run_start(&run->video, options.video, options.video_w, options.video_h);
        if (started != VideoStart::started) {
            session_discard(&run->session);
            if (wav_is_open(run->wav))
                atomic_file_discard(&run->wav.out);
            // Missing libraries are no fault of the command line: the video cannot be
            // written on this system.
            return started == VideoStart::no_libraries ? HOST_EXIT_WRITE : HOST_EXIT_USAGE;
        }
    }
    // Opened last, so a run refused for its outputs never opens a window. A front end that returns
    // false has closed its own things already, which leaves just the outputs to discard.
    if (front.open && !front.open(front.context)) {
        video_run_discard(&run->video);
        session_discard(&run->session);
        if (wav_is_open(run->wav))
            atomic_file_discard(&run->wav.out);
        return HOST_EXIT_USAGE;
    }

    // Every high score the run enters keeps its replay beside NETHOP.HI.
    kept_run_begin(&run->session);
    session_start(&run->session, front.clock ? front.clock(front.context) : 0);
    machine_set_host(MachineHost{front.context, front.retrace, front.more_input, front.wait});
    if (front.start)
        front.start(front.context);
    session_retrace(&run->session, 0);  // a script's retrace 0 comes before the program
    int code = machine_run(entry, argc, argv);
    machine_set_host(MachineHost{});
    kept_run_end();

    const MachineEnd end = machine_end_reason();
    // until_quiet silences only an end at --until, while end_quiet silences every end but a
    // signal.
    if (end != MachineEnd::none && !(front.until_quiet && end == MachineEnd::until) &&
        !(options.end_quiet && end != MachineEnd::signal))
        std::fprintf(front.said, "nethop: %s\n", machine_end_text(end));
    if (wav_is_open(run->wav) || video_run_on(run->video)) {
        // The sound up to the very end of the run, which seldom falls on a retrace.
        int16_t samples[4096];
        // The body is empty because host_run_sound itself writes each block to the outputs; 0
        // means the machine has no more.
        while (host_run_sound(run, samples, sizeof samples / sizeof samples[0]) > 0) {
        }
    }
    if (!video_run_finish(&run->video))
        run->session.output_failed = true;
    if (wav_is_open(run->wav)) {
        if (!wav_close(&run->wav)) {
            std::fprintf(stderr, "nethop: could not finish %s: %s\n", options.wav.c_str(),
                         std::strerror(run->wav.error));
            run->session.output_failed = true;
        }
    }
    session_finish(&run->session);
    if (front.close)
        front.close(front.context);
    // The program's own failure code wins over a write failure.
    if (run->session.output_failed && code == 0)
        code = HOST_EXIT_WRITE;
    return code;
}

size_t host_run_sound(HostRun* run, int16_t* out, size_t max)
{
    const size_t n = machine_sound_take(out, max);
    if (n > 0 && wav_is_open(run->wav))
        wav_write(&run->wav, out, n);
    if (n > 0)
        video_run_sound(&run->video, out, n);
    return n;
}

uint32_t host_local_seconds()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // 13:05:09 gives 46800 + 300 + 9 = 47109.
    return uint32_t(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

void host_pacer_start(HostPacer* pacer, uint64_t periods, uint64_t now_ns)
{
    pacer->base_ns = now_ns - machine_periods_ns(periods);
}

uint64_t host_pacer_periods(const HostPacer* pacer, uint64_t now_ns)
{
    const uint64_t ns = now_ns > pacer->base_ns ? now_ns - pacer->base_ns : 0;
    // Whole seconds and the remainder are converted apart, so that a long run's nanoseconds are
    // never multiplied by the crystal rate in one product that could overflow. 2500000000 ns gives
    // two seconds' periods plus half a second's.
    return ns / 1000000000u * MACHINE_CRYSTAL_HZ +
           ns % 1000000000u * MACHINE_CRYSTAL_HZ / 1000000000u;
}

uint64_t host_pacer_due(HostPacer* pacer, uint32_t retrace, uint64_t now_ns)
{
    const uint64_t due = pacer->base_ns + retraces_ns(retrace);
    const uint64_t slack = retraces_ns(2);
    // Five retraces late, the base moves on by three and the lag left is two; a lag of two or less
    // leaves the base alone and is made up by running without waits.
    if (now_ns > due + slack) {
        pacer->base_ns += now_ns - due - slack;
        return 0;
    }
    return now_ns >= due ? 0 : due;
}
