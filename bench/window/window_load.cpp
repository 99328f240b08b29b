// The window front end's costs, measured from outside with /usr/bin/time under Xvfb:
//
//   window_load idle SECONDS      a text screen waiting for a key
//   window_load waiting SECONDS   a tone for half a second, then the text screen waiting
//                                 (a paused game after its sound); run it with the audio
//                                 device SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
//                                 and with none, SDL_AUDIODRIVER=none
//   window_load changes SECONDS   a 16x16 block of mode 09h changing every 5th retrace
//                                 (12 pictures a second, as the attract demo makes them)
//   window_load latency COUNT     COUNT keys typed through XTEST at random moments; prints
//                                 the delay from each key event to the program's pass
//                                 that takes it (the program waits for it, halted)
//   window_load sound SECONDS SCRIPT  the game with its sound, played by a session script
//                                 (tests/replay/perfect_wave1.txt), on the audio device
//                                 (run it with SDL_AUDIODRIVER=disk
//                                 SDL_DISKAUDIOFILE=/dev/null); prints how late each
//                                 sound after a silence is heard after its picture
//   window_load picture COUNT     COUNT keys typed through XTEST; prints the delay from each
//                                 key event to the window's pixels changing, for a program
//                                 that draws as the game does (the change copied to the
//                                 screen in the next retrace)
//
// Each runs the machine in the window front end exactly as nethop does (paced clock), with
// --scale=sharp unless WINDOW_LOAD_SCALE names another scaling.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/window.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "shell/shell.h"

namespace {

constexpr double RETRACES_PER_SECOND = 14318180.0 / 238944.0;

uint64_t host_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// A text screen such as the set-up screens show, then a wait for a key that never comes.
int idle_program(int, char**)
{
    bios_set_mode(0x03);
    bios_cursor_shape(0x2000);
    uint8_t* text = mem_ptr(0xB800);
    const char* line = "Press a key to go on.";
    for (int i = 0; line[i]; i++) {
        text[(12 * 80 + 30 + i) * 2] = uint8_t(line[i]);
        text[(12 * 80 + 30 + i) * 2 + 1] = 0x0F;
    }
    for (;;)
        bios_key_wait();
}

// Half a second of a tone, then idle_program's wait.
int waiting_program(int argc, char** argv)
{
    port_out(0x61, port_in(0x61) | 0x60);
    port_out(0xC0, 0x8C);  // tone 0 at divider 28, attenuation 2
    port_out(0xC0, 0x01);
    port_out(0xC0, 0x92);
    const uint32_t start = machine_retraces();
    while (machine_retraces() - start < 30)
        cpu_halt();
    port_out(0xC0, 0x9F);
    return idle_program(argc, argv);
}

uint16_t g_retraces = 0;

void count_retrace()
{
    g_retraces++;
    port_out(0x20, 0x20);
}

// The scene is still but for one sprite-sized block that changes every fifth retrace.
int changes_program(int, char**)
{
    bios_set_mode(0x09);
    uint8_t* screen = mem_ptr(0x1800);
    std::memset(screen, 0x11, 32768);
    cpu_cli();
    dos_vector_set(0x0D, count_retrace);
    port_out(0x21, port_in(0x21) & 0xDF);
    cpu_sti();
    uint16_t drawn = 0;
    int frame = 0;
    for (;;) {
        cpu_cli();
        const uint16_t now = g_retraces;
        cpu_sti();
        if (uint16_t(now - drawn) >= 5) {
            drawn = now;
            frame++;
            const int x = 20 + frame % 100 * 2, y = 92;
            for (int row = 0; row < 16; row++) {
                const int yy = y + row;
                uint8_t* line = screen + (yy & 3) * 0x2000 + (yy >> 2) * 160;
                std::memset(line + 10, 0x11, 140);
                std::memset(line + x / 2, frame & 1 ? 0xEE : 0xCC, 8);
            }
        }
        cpu_halt();
    }
}

// The drawing the next retrace copies to the screen: a colour for the whole screen, or 0.
volatile uint8_t g_copy_colour = 0;

void copy_retrace()
{
    if (g_copy_colour) {
        std::memset(mem_ptr(0x1800), g_copy_colour, 32768);
        g_copy_colour = 0;
    }
    port_out(0x20, 0x20);
}

// Each key turns the screen another colour, drawn as the game draws: the pass that takes
// the key queues the change and the next retrace copies it.
int picture_program(int, char**)
{
    bios_set_mode(0x09);
    std::memset(mem_ptr(0x1800), 0x11, 32768);
    cpu_cli();
    dos_vector_set(0x0D, copy_retrace);
    port_out(0x21, port_in(0x21) & 0xDF);
    cpu_sti();
    uint8_t colour = 0x11;
    for (;;) {
        bios_key_wait();
        colour = colour == 0x11 ? 0xEE : 0x11;
        cpu_cli();
        g_copy_colour = colour;
        cpu_sti();
    }
}

// The host times at which the program took each key, as the retrace delivered it.
std::vector<uint64_t> g_seen;
size_t g_expected = 0;

int latency_program(int, char**)
{
    bios_set_mode(0x03);
    bios_cursor_shape(0x2000);
    while (g_seen.size() < g_expected) {
        bios_key_wait();
        g_seen.push_back(host_ns());
    }
    return 0;
}

// XTEST's fake key events on the display, for the typist and the watcher.
struct Typing {
    Display* display;
    int (*fake)(Display*, unsigned, Bool, unsigned long);
    unsigned key;  // the keycode of "a"
};

// Open the display and XTEST, then give the window time to come up; exits on failure.
Typing typing_start()
{
    void* lib = dlopen("libXtst.so.6", RTLD_NOW);
    auto fake = lib ? reinterpret_cast<int (*)(Display*, unsigned, Bool, unsigned long)>(
                          dlsym(lib, "XTestFakeKeyEvent"))
                    : nullptr;
    Display* d = XOpenDisplay(nullptr);
    if (!fake || !d)
        _exit(1);
    usleep(1500000);  // the window is up
    return Typing{d, fake, XKeysymToKeycode(d, XK_a)};
}

// The typist: COUNT presses of "a", each at a random moment, reported down a pipe.
void typist(int count, int out)
{
    const Typing typing = typing_start();
    Display* d = typing.display;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> gap_us(80000, 180000);
    for (int i = 0; i < count; i++) {
        usleep(useconds_t(gap_us(random)));
        const uint64_t t = host_ns();
        typing.fake(d, typing.key, True, 0);
        XFlush(d);
        if (write(out, &t, sizeof t) != sizeof t)
            _exit(1);
        usleep(30000);
        typing.fake(d, typing.key, False, 0);
        XFlush(d);
    }
    XCloseDisplay(d);
    _exit(0);
}

// The window named Nethop below `w`, or 0.
Window window_find(Display* d, Window w)
{
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool found = std::strcmp(name, "Nethop") == 0;
        XFree(name);
        if (found)
            return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; i++)
        found = window_find(d, children[i]);
    if (children)
        XFree(children);
    return found;
}

// The pixel at the middle of the window.
unsigned long pixel_middle(Display* d, Window w)
{
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    XImage* image = XGetImage(d, w, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
}

// The watcher: COUNT presses of "a", each at a random moment, each followed by polling the
// window until its pixels change; the delays in ns down a pipe.
void watcher(int count, int out)
{
    const Typing typing = typing_start();
    Display* d = typing.display;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> gap_us(80000, 180000);
    const Window w = window_find(d, DefaultRootWindow(d));
    if (!w)
        _exit(1);
    for (int i = 0; i < count; i++) {
        usleep(useconds_t(gap_us(random)));
        const unsigned long before = pixel_middle(d, w);
        const uint64_t t = host_ns();
        typing.fake(d, typing.key, True, 0);
        XFlush(d);
        uint64_t delay = 0;
        while (host_ns() - t < 500000000u) {
            if (pixel_middle(d, w) != before) {
                delay = host_ns() - t;
                break;
            }
            usleep(200);
        }
        typing.fake(d, typing.key, False, 0);
        XFlush(d);
        if (write(out, &delay, sizeof delay) != sizeof delay)
            _exit(1);
    }
    XCloseDisplay(d);
    _exit(0);
}

// Minimum, mean, median, 95th percentile and maximum of ms, sorted here.
void summary_print(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    const size_t n = ms.size();
    std::printf("%zu  %s (ms): min %.2f  mean %.2f  median %.2f  p95 %.2f  max %.2f  (one "
                "retrace: %.2f)\n",
                n, what, ms.front(), sum / double(n), ms[n / 2], ms[n * 95 / 100], ms.back(),
                1000.0 / RETRACES_PER_SECOND);
}

// Fork `helper` (the typist or the watcher) writing down a pipe; its pid, fds[0] open
// for reading, or -1.
pid_t helper_start(void (*helper)(int count, int out), int count, int fds[2])
{
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        helper(count, fds[1]);
    }
    close(fds[1]);
    return child;
}

int run(ProgramEntry entry, uint32_t until, const char* script = nullptr)
{
    HostOptions options;
    options.until = until;
    if (script)
        options.script = script;
    // WINDOW_LOAD_SCALE=integer|stretch compares the scalings (sharp by default, as nethop).
    if (const char* scale = std::getenv("WINDOW_LOAD_SCALE"))
        options.scale = std::strcmp(scale, "stretch") == 0   ? HostScale::stretch
                        : std::strcmp(scale, "integer") == 0 ? HostScale::integer
                                                             : HostScale::sharp;
    std::string error;
    if (!host_machine_start(options, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    machine_console_stdout(false);
    char name[] = "nethop";
    char* argv[] = {name, nullptr};
    return window_run(options, entry, 1, argv);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    const double amount = argc > 2 ? std::atof(argv[2]) : 20;
    const uint32_t until = uint32_t(amount * RETRACES_PER_SECOND);
    if (what == "idle")
        return run(idle_program, until);
    if (what == "waiting")
        return run(waiting_program, until);
    if (what == "changes")
        return run(changes_program, until);
    if (what == "sound") {
        if (argc < 4) {
            std::fprintf(stderr, "window_load sound SECONDS SCRIPT\n");
            return 2;
        }
        const int code = run(shell_main, until, argv[3]);
        static double delays[4096];
        const size_t n = std::min<size_t>(window_sound_delays(delays, 4096), 4096);
        if (n == 0) {
            std::fprintf(stderr, "no sound was heard\n");
            return 1;
        }
        std::vector<double> ms(delays, delays + n);
        std::printf("first sound: %.1f ms\n", ms[0]);
        summary_print("sound after a silence to its picture", ms);
        return code;
    }
    if (what == "latency") {
        g_expected = size_t(amount);
        int fds[2];
        const pid_t child = helper_start(typist, int(amount), fds);
        if (child < 0)
            return 2;
        run(latency_program, 0);
        std::vector<uint64_t> typed;
        uint64_t t;
        while (read(fds[0], &t, sizeof t) == sizeof t)
            typed.push_back(t);
        waitpid(child, nullptr, 0);
        const size_t n = std::min(typed.size(), g_seen.size());
        if (n == 0) {
            std::fprintf(stderr, "no key arrived\n");
            return 1;
        }
        std::vector<double> ms;
        for (size_t i = 0; i < n; i++)
            ms.push_back(double(int64_t(g_seen[i] - typed[i])) / 1e6);
        summary_print("key event to the program's pass that takes it", ms);
        return 0;
    }
    if (what == "picture") {
        int fds[2];
        const pid_t child = helper_start(watcher, int(amount), fds);
        if (child < 0)
            return 2;
        // The program runs until the watcher is done: its pipe closes, and the run ends.
        const pid_t runner = fork();
        if (runner == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            _exit(run(picture_program, 0));
        }
        std::vector<double> ms;
        uint64_t delay;
        int missed = 0;
        while (read(fds[0], &delay, sizeof delay) == sizeof delay) {
            if (delay == 0)
                missed++;
            else
                ms.push_back(double(delay) / 1e6);
        }
        waitpid(child, nullptr, 0);
        kill(runner, SIGTERM);
        waitpid(runner, nullptr, 0);
        if (ms.empty()) {
            std::fprintf(stderr, "the window never changed\n");
            return 1;
        }
        summary_print("key event to the changed picture", ms);
        if (missed)
            std::printf("%d keys changed nothing within 0.5 s\n", missed);
        return 0;
    }
    std::fprintf(stderr, "usage: window_load idle|waiting|changes SECONDS | latency|picture COUNT\n");
    return 2;
}
