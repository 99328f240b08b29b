#include "libretro/context.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/host/kept.h"
#include "platform/machine.h"
#include "shell/shell.h"
#include "tests/support/modules_reset.h"

namespace {

// The run and the turn between the two sides.
struct Context {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable turn_changed;
    bool program_turn = false;  // guarded by mutex

    bool started = false;
    bool ended = false;     // the program has ended (set by its side, read after a turn)
    bool stopping = false;  // the front end ends the run at the program's next turn
    int folder = -1;
    std::unique_ptr<HostRun> run;
    HostOptions options;
    std::string replay;
    bool replaying = false;
    uint32_t until = 0;
    uint32_t clock = 0;
    std::string starting;
    uint32_t stands_at = 0;

    ~Context()
    {
        // A front end that never said goodbye: the process is ending, the program with it.
        if (thread.joinable())
            thread.detach();
    }
};
Context ctx;

// The program's side: give the turn to the front end and wait for it back.
void program_wait_turn(uint32_t retrace)
{
    ctx.stands_at = retrace;
    std::unique_lock<std::mutex> lock(ctx.mutex);
    ctx.program_turn = false;
    ctx.turn_changed.notify_all();
    ctx.turn_changed.wait(lock, [] { return ctx.program_turn; });
}

// Samples the front end will never play, taken so that the chip's reading goes on from
// where a live run's would. (A chip left unread through a replay skips ahead cheaply, and
// exactly: its output starts again from its level.)
void sound_discard()
{
    int16_t samples[4096];
    while (machine_sound_take(samples, sizeof samples / sizeof samples[0]) > 0) {
    }
}

// Where the program stands still for the front end: a retrace start (or retrace 0, before
// the program). The front end may have asked for the run to end meanwhile.
void stand(uint32_t retrace)
{
    program_wait_turn(retrace);
    if (ctx.stopping)
        session_close(&ctx.run->session, retrace);
}

// The machine's retrace hook: a replay plays at full speed to its retrace; then each
// retrace start is the front end's.
void on_retrace(void*, uint32_t number)
{
    if (ctx.replaying) {
        session_retrace(&ctx.run->session, number);
        // Unheard until the last retrace before the state's: the chip then runs as it
        // did, and its samples at the state's retrace are the first run's.
        machine_sound_unheard(number + 1 < ctx.until);
        if (number < ctx.until)
            return;
        ctx.replaying = false;
        // The sound up to here was heard the first time: the next frame's starts here.
        sound_discard();
    }
    stand(number);
}

// A replay's script: the state's text, checked already.
bool on_open(void*)
{
    if (ctx.replay.empty())
        return true;
    std::string error;
    Session* session = &ctx.run->session;
    if (!script_player_start(ctx.replay, &session->script, &error)) {
        std::fprintf(stderr, "nethop: the state's replay cannot be played: %s\n", error.c_str());
        return false;
    }
    session->script_on = true;
    return true;
}

// Before the program: retrace 0, where a fresh run stands for its first frame's input.
void on_start(void*)
{
    ctx.starting = kept_starting();
    if (ctx.replaying && ctx.until > 0)
        return;
    ctx.replaying = false;
    stand(0);
}

void program_body()
{
    {
        std::unique_lock<std::mutex> lock(ctx.mutex);
        ctx.turn_changed.wait(lock, [] { return ctx.program_turn; });
    }
    HostFrontEnd front{};
    front.context = &ctx;
    // The core says the program's end itself; a run the front end ends is nothing to say.
    static std::FILE* quiet = std::fopen("/dev/null", "w");
    front.said = quiet ? quiet : stderr;
    front.open = on_open;
    front.clock = [](void*) { return ctx.clock; };
    front.start = on_start;
    front.retrace = on_retrace;
    front.more_input = [](void*) { return 1; };
    // A replay's input taken inside a retrace enters at its time, as headless.
    front.wait = [](void*, uint64_t due) { return session_wait(&ctx.run->session, due); };
    char name[] = "nethop";
    char* argv[] = {name, nullptr};
    host_run(ctx.run.get(), front, ctx.options, shell_main, 1, argv);
    std::lock_guard<std::mutex> lock(ctx.mutex);
    ctx.ended = true;
    ctx.program_turn = false;
    ctx.turn_changed.notify_all();
}

// The front end's side: the program runs, in its folder, until it stands again or ends.
void front_give_turn()
{
    const int front_folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fchdir(ctx.folder) != 0)
        std::perror("nethop: cannot enter the program's folder");
    {
        std::unique_lock<std::mutex> lock(ctx.mutex);
        ctx.program_turn = true;
        ctx.turn_changed.notify_all();
        ctx.turn_changed.wait(lock, [] { return !ctx.program_turn; });
    }
    if (front_folder >= 0) {
        if (fchdir(front_folder) != 0)
            std::perror("nethop: cannot go back to the front end's folder");
        close(front_folder);
    }
}

}  // namespace

bool program_start(const ProgramStart& start, std::string* error)
{
    program_stop();
    modules_reset();
    machine_boot("pcjr");
    machine_console_stdout(false);
    machine_set_realtime(false);
    machine_set_hour_limit(false);
    machine_set_until(0);
    ctx.run = std::make_unique<HostRun>();
    ctx.options = HostOptions{};
    ctx.folder = start.folder;
    ctx.replay = start.replay;
    ctx.replaying = !start.replay.empty();
    ctx.until = start.until;
    machine_sound_unheard(ctx.replaying && ctx.until > 1);
    ctx.clock = start.clock;
    ctx.starting.clear();
    ctx.stands_at = 0;
    ctx.ended = false;
    ctx.stopping = false;
    ctx.program_turn = false;
    try {
        ctx.thread = std::thread(program_body);
    } catch (const std::system_error& e) {
        *error = e.what();
        close(ctx.folder);
        ctx.folder = -1;
        return false;
    }
    ctx.started = true;
    front_give_turn();
    return true;
}

bool program_started()
{
    return ctx.started;
}

bool program_ended()
{
    return ctx.ended;
}

void program_resume()
{
    if (ctx.started && !ctx.ended)
        front_give_turn();
}

void program_stop()
{
    if (!ctx.started)
        return;
    if (!ctx.ended) {
        ctx.stopping = true;
        front_give_turn();
    }
    ctx.thread.join();
    ctx.started = false;
    if (ctx.folder >= 0)
        close(ctx.folder);
    ctx.folder = -1;
}

uint32_t program_retrace()
{
    return ctx.ended ? machine_retraces() : ctx.stands_at;
}

HostRun* program_run()
{
    return ctx.run.get();
}

const std::string& program_starting()
{
    return ctx.starting;
}

bool program_move(int folder)
{
    if (machine_files_writing() > 0)
        return false;
    close(ctx.folder);
    ctx.folder = folder;
    return true;
}

int program_folder()
{
    return ctx.folder;
}
