// A run's life, the same for every front end: the session and the WAV opened (or the run
// refused), the front end's own things opened, the machine's clock started, the program
// run with the front end called at each retrace start, its end said, the outputs finished
// and the exit code made. The front ends differ only in what they pass in here. Also the
// pieces of a retrace they share: the sound taken (and written to --wav), the pacing rule
// and the time of day.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/host/host.h"
#include "platform/host/session.h"
#include "platform/host/video_run.h"
#include "platform/host/wav.h"

// One run's outputs and input; the front end keeps it in its own state.
struct HostRun {
    Session session;
    WavWriter wav;  // --wav, when the front end writes one
    VideoRun video;  // --video (and the window's F11): fed the sound here, frames by the front end
};

// A front end's part in the run; null hooks do nothing.
struct HostFrontEnd {
    void* context;
    bool records;      // --record writes what this front end delivers
    bool writes_wav;   // --wav is written (the page has no file for it)
    std::FILE* said;   // where the end of the run is said
    bool until_quiet;  // an end at --until is not said (the page's ?stopAt)
    // After the outputs are open, before the clock starts: the front end's own (a window,
    // a folder); false after saying why, with what it opened closed again.
    bool (*open)(void* context);
    // The time of day to start at when the script sets none (seconds since midnight);
    // null: midnight, the headless run's.
    uint32_t (*clock)(void* context);
    // Just before the program starts; retrace 0's script events follow it.
    void (*start)(void* context);
    // The machine's host (MachineHost): each retrace start, and whether input may come.
    void (*retrace)(void* context, uint32_t number);
    int (*more_input)(void* context);
    // The program halts until machine time `due` (MachineHost's wait): at least the
    // session's script events inside the retrace (session_wait); null: the halt jumps to
    // `due` at once.
    int (*wait)(void* context, uint64_t due);
    // After the program has ended and its end is said: the front end's own clean-ups.
    void (*close)(void* context);
    // The session's hooks (SessionHooks): a hotkey, a script's shot taken by the front end.
    void (*hotkey)(void* context, HostKeyKind kind, uint32_t retrace);
    void (*shot)(void* context, const std::string& file);
};

// Run the booted machine's program in a front end; the exit code: the program's,
// HOST_EXIT_USAGE when the run is refused (said on standard error), HOST_EXIT_WRITE when
// the program succeeded but an output was not written whole.
int host_run(HostRun* run, const HostFrontEnd& front, const HostOptions& options,
             ProgramEntry entry, int argc, char** argv);
// Take up to max samples the machine has made, writing them to --wav and the video as
// well; the count.
size_t host_run_sound(HostRun* run, int16_t* out, size_t max);

// The host's local time of day, to the second, for a run that follows the host's clock.
uint32_t host_local_seconds();

// Pacing: the machine runs on its virtual clock, so that a recorded session replays the
// same on any host; each retrace start waits until the host's clock reaches it, which
// paces the program to real time. A host more than two retraces late drops the difference
// rather than rush to catch up. Times in host nanoseconds, on any clock the front end
// keeps (the page's is its own).
struct HostPacer {
    uint64_t base_ns = 0;  // the host time of retrace 0
};
// The machine's time `periods` (crystal periods) is now.
void host_pacer_start(HostPacer* pacer, uint64_t periods, uint64_t now_ns);
// When retrace `retrace` is due, or 0 when it is due already (a late host's lag dropped).
uint64_t host_pacer_due(HostPacer* pacer, uint32_t retrace, uint64_t now_ns);
// Host time `now_ns` as machine time on the paced clock (crystal periods since retrace 0),
// rounded down.
uint64_t host_pacer_periods(const HostPacer* pacer, uint64_t now_ns);
