// The host side of nethop: the host options that stand before the program's command line
// (options.cpp), the process, and the headless front end. The run's life and the glue
// the front ends share are in run.h and session.h; the window and the page have their
// own headers (window.h, web.h).
#pragma once

#include <cstdint>
#include <string>

// How the window fits the picture to its size (--scale).
enum class HostScale {
    sharp,    // the largest whole multiple, then the rest blended at pixel edges only
    integer,  // the largest whole multiple, black around it
    stretch,  // the 4:3 rectangle, nearest pixel (rows of uneven height)
};

// What the host options ask for.
struct HostOptions {
    bool headless = false;
    bool realtime = false;
    bool no_pause = false;  // --no-pause: no Esc for a player who looks away
    HostScale scale = HostScale::sharp;
    std::string machine = "pcjr";
    std::string script;
    std::string wav;
    std::string record;
    std::string hashes;     // --hashes=FILE (headless): a line per retrace whose picture changed
    uint32_t until = 0;     // 0: no limit
    bool help = false;      // --help: print the help and end
    bool version = false;   // --version: print the version line and end
    bool data_xdg = false;  // --data-dir: run in $XDG_DATA_HOME/nethop
    std::string data_dir;   // --data-dir=DIR: run in DIR
    std::string video;      // --video=FILE: the picture and sound as a video
    int video_w = 960, video_h = 720;  // --video-size=WxH
    std::string verify;     // --verify=REPLAY: play it in an empty folder, print its scores
    int watch_table = 0;    // --watch=TABLE[.PLACE]: play a high score's kept replay (1 to 15)
    int watch_place = 0;    // ... its place, 1 to 10 (1 when not given)
    uint32_t watch_from = 0;  // the window plays the retraces before this one unpaced
    bool end_quiet = false;   // the run's end is the caller's to say (--verify); signals still are
};

// The host's exit codes, beside the program's own (0 success, 1 failure, 3 ended by
// Ctrl-C or Ctrl-Break) and 128 + n for a run ended by signal n.
constexpr int HOST_EXIT_USAGE = 2;  // refused before the run: options, script, machine,
                                    // an output that cannot be opened, no window; also a
                                    // run that waited for a key no event brings, or an hour
constexpr int HOST_EXIT_WRITE = 4;  // a file the host writes, or standard output, was not
                                    // written whole (the program's own code wins if not 0)

// The program's entry, as the shell gives it.
using ProgramEntry = int (*)(int argc, char** argv);

// Read the host options from argv[1] on; the index of the program's first argument
// (its command word), or -1 with a message for a bad option.
int host_options_parse(int argc, char** argv, HostOptions* options, std::string* error);
// No output the options name (--record, --wav, --hashes, --video) may be a file that
// another option reads (--script, --verify, and `watched`, the kept replay --watch plays,
// or "") or writes: the one written would replace the other. False with a message naming
// both options. Called in the run's own folder, after host_data_dir_enter.
bool host_options_files_check(const HostOptions& options, const std::string& watched,
                              std::string* error);
// The options of video capture and replays (--video, --video-size, --verify): true when
// arg is one of them and was taken; false with *error set when it is one but wrong, and
// false with *error empty when it is none of them.
bool host_options_parse_more(const char* arg, HostOptions* options, std::string* error);
// Boot the machine the options name and set its clocks and limits; false with a message.
bool host_machine_start(const HostOptions& options, std::string* error);
// Run the booted machine's program without a window (host options applied: script,
// clocks, WAV); each end the front end forces is said on standard error. The exit code.
int headless_run(const HostOptions& options, ProgramEntry entry, int argc, char** argv);
// --verify: play the replay headless in a fresh empty folder (removed after), print each
// high score it enters and whether that proves the replay's claim: 0 proved (or nothing
// claimed), 1 the run made another entry or none, 2 the replay refused (unreadable,
// malformed, other rules, too large).
int verify_run(const HostOptions& options, ProgramEntry entry, int argc, char** argv);
// --watch: play the kept replay of a high score (table and place of the options) in a
// fresh folder, with the front end `front` (the window, or headless for --video); 2 with a
// message when there is no such replay or it is damaged.
int watch_run(const HostOptions& options,
              int (*front)(const HostOptions&, ProgramEntry, int, char**), ProgramEntry entry,
              int argc, char** argv);
// The host's help text for the options, one option a line.
const char* host_options_help();

// Make the process safe to run, before anything else: descriptors 0 to 2 open (on
// /dev/null where closed, so no file the host opens takes their place), SIGXFSZ ignored
// (a write past a file size limit fails and is reported instead of killing the process),
// and SIGINT, SIGTERM and SIGHUP noted for the front ends, which end the run at its next
// retrace as --until does; a second one ends the process at once.
void host_process_start();
// The signal noted since host_process_start (the first one), or 0.
int host_signal_caught();
// Note sig as if it had come (the window's display gone ends the run as SIGHUP does);
// a signal noted before stays.
void host_signal_note(int sig);
// The exit code of the process for a run that gave `code`: 128 + n after signal n; else,
// when standard output cannot be written whole (said on standard error), HOST_EXIT_WRITE
// unless code is already not 0.
int host_exit_code(int code);
// The text of --help: usage, the host options, the commands (`commands`, a line each,
// made from the program's command table) and where the files go.
std::string host_help_text(const std::string& commands);
// The installed program's side (launch.cpp): --version and the data folder.
// The text of --version: a line of name, build stamp and version (the version after the
// last blank), then "replay rules N", the rules the program's replays are made under.
std::string host_version_line(const char* build_stamp);
// With --data-dir, make the data folder if missing and make it the current folder (the
// options' own file names are first made absolute, so they keep naming the same files);
// without it, nothing. False with a message when the folder cannot be made or entered.
bool host_data_dir_enter(HostOptions* options, std::string* error);
