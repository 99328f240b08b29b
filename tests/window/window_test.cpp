// The window front end for real: an X server of our own (Xvfb), the window opened by a
// child process running the machine, its picture captured from the server with xwd, keys
// typed through the XTEST extension as a keyboard would, and the window closed as a
// window manager closes it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "game/options.h"
#include "game/play.h"
#include "input/calibrate.h"
#include "input/keys_screen.h"
#include "input/stick_diag.h"
#include "platform/host/host.h"
#include "platform/host/window.h"
#include "platform/machine.h"
#include "platform/machine/font.h"
#include "platform/pc.h"
#include "tests/support/scratch.h"
#include "tests/window/xwd.h"

namespace {

using namespace std::chrono_literals;

// The PCjr's sixteen colours as its monitor shows them.
// clang-format off
constexpr uint8_t kPalette[16][3] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};
// clang-format on

constexpr int kWindowW = 960, kWindowH = 720;

std::string g_display;  // ":N" of our Xvfb, empty when none could start
pid_t g_xvfb = -1;
std::string g_skip_reason;
std::string g_audio_driver = "dummy";  // SDL's audio driver in the window's process
std::string g_audio_file;              // where the "disk" driver writes
std::string g_audio_delay;             // the "disk" driver's ms between writes; its own when empty

// ---- The X server -------------------------------------------------------------------

std::string find_program(const char* name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string full = dir + "/" + name;
        if (access(full.c_str(), X_OK) == 0)
            return full;
    }
    return "";
}

// Start Xvfb on a display it picks itself (-displayfd), 24-bit, with room for the window.
void xvfb_start()
{
    const std::string xvfb = find_program("Xvfb");
    if (xvfb.empty()) {
        g_skip_reason = "no Xvfb binary (Debian package xvfb)";
        return;
    }
    if (find_program("xwd").empty()) {
        g_skip_reason = "no xwd binary (Debian package x11-apps)";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0)
        return;
    g_xvfb = fork();
    if (g_xvfb == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
              "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        g_skip_reason.clear();
        return;
    }
    g_display = ":" + number;
}

void xvfb_stop()
{
    if (g_xvfb > 0) {
        kill(g_xvfb, SIGTERM);
        waitpid(g_xvfb, nullptr, 0);
    }
    g_xvfb = -1;
}

// Keys through XTEST, as the keyboard driver makes them (libXtst is loaded at run time:
// only its shared library is installed with SDL, not its headers).
struct XTest {
    void* lib = nullptr;
    int (*fake_key)(Display*, unsigned, Bool, unsigned long) = nullptr;
    bool load()
    {
        lib = dlopen("libXtst.so.6", RTLD_NOW);
        if (lib)
            fake_key = reinterpret_cast<int (*)(Display*, unsigned, Bool, unsigned long)>(
                dlsym(lib, "XTestFakeKeyEvent"));
        return fake_key != nullptr;
    }
};

// A window SDL has just replaced is gone: requests on it fail, and the test carries on
// (Xlib's own handler would end the process).
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

class XConnection {
public:
    XConnection() : display_(XOpenDisplay(g_display.c_str())) { XSetErrorHandler(ignore_x_error); }
    ~XConnection()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    Display* get() const { return display_; }

    // The top-level window named `name`, or 0.
    Window find(const char* name)
    {
        Window root_ret, parent;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        XSync(display_, False);
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root_ret, &parent, &children,
                        &count))
            return 0;
        for (unsigned i = 0; i < count && !found; i++) {
            char* title = nullptr;
            if (XFetchName(display_, children[i], &title) && title) {
                if (std::strcmp(title, name) == 0)
                    found = children[i];
                XFree(title);
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    // Ask the window to close, as a window manager's close button does.
    void close_window(Window w)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, w, False, NoEventMask, &e);
        XFlush(display_);
    }

    void resize(Window w, int width, int height)
    {
        XMoveResizeWindow(display_, w, 0, 0, unsigned(width), unsigned(height));
        XFlush(display_);
    }

    void focus(Window w)
    {
        XSetInputFocus(display_, w, RevertToParent, CurrentTime);
        XFlush(display_);
    }

    // Give the keyboard to another window of ours, as clicking into another program does.
    void focus_elsewhere()
    {
        if (!other_) {
            other_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100,
                                         0, 0, 0);
            XMapWindow(display_, other_);
            XSync(display_, False);
            std::this_thread::sleep_for(100ms);
        }
        focus(other_);
    }

    // Press and release the key that makes keysym `sym`, with Shift when `shift` and with
    // `held` held around it.
    void type(XTest& xtest, KeySym sym, bool shift = false, KeySym held = NoSymbol)
    {
        type_keycode(xtest, XKeysymToKeycode(display_, sym), shift, held);
    }

    // Press and release a physical key by its X keycode (the key's place on the keyboard).
    // Events are spaced as a typist's are: SDL takes a release and a press of one key at
    // the same instant for the host's auto-repeat.
    void type_keycode(XTest& xtest, unsigned code, bool shift = false, KeySym held = NoSymbol)
    {
        const unsigned shift_code = XKeysymToKeycode(display_, XK_Shift_L);
        const unsigned held_code = held != NoSymbol ? XKeysymToKeycode(display_, held) : 0;
        const auto event = [&](unsigned key, bool down) {
            xtest.fake_key(display_, key, down ? True : False, 0);
            XFlush(display_);
            std::this_thread::sleep_for(15ms);
        };
        if (held_code)
            event(held_code, true);
        if (shift)
            event(shift_code, true);
        event(code, true);
        event(code, false);
        if (shift)
            event(shift_code, false);
        if (held_code)
            event(held_code, false);
    }

private:
    Display* display_;
    Window other_ = 0;
};

// ---- The window in a child process --------------------------------------------------

struct Child {
    pid_t pid = -1;
    std::string dir;
};

// In the build tree; removed when the test program ends, however its tests went.
std::string temp_dir()
{
    return scratch_folder_make("window");
}

// Fork a child that works in a folder of its own and dies with the test; in the child
// (pid 0) the caller goes on to run the program and must _exit.
Child child_fork()
{
    Child child;
    child.dir = temp_dir();
    child.pid = fork();
    if (child.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (chdir(child.dir.c_str()) != 0)
            _exit(120);
    }
    return child;
}

// Boot the default machine and run `entry` in the window front end, in a child process
// working in its own folder; `prepare` runs first in the child, as nethop's main would.
Child window_start(ProgramEntry entry, const HostOptions& options = HostOptions{},
                   const std::function<void()>& prepare = {})
{
    Child child = child_fork();
    if (child.pid == 0) {
        if (prepare)
            prepare();
        setenv("DISPLAY", g_display.c_str(), 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_AUDIODRIVER", g_audio_driver.c_str(), 1);
        if (!g_audio_file.empty())
            setenv("SDL_DISKAUDIOFILE", g_audio_file.c_str(), 1);
        if (!g_audio_delay.empty())
            setenv("SDL_DISKAUDIODELAY", g_audio_delay.c_str(), 1);
        std::string error;
        if (!host_machine_start(options, &error))
            _exit(121);
        char name[] = "nethop";
        char* argv[] = {name, nullptr};
        std::fflush(stdout);
        const int code = window_run(options, entry, 1, argv);
        if (std::FILE* f = std::fopen("REDRAWS.TXT", "w")) {
            std::fprintf(f, "%u\n", window_redraws());
            std::fclose(f);
        }
        if (std::FILE* f = std::fopen("AUDIO.TXT", "w")) {
            WindowAudioSpan spans[16];
            const size_t n = std::min<size_t>(window_audio_spans(spans, 16), 16);
            for (size_t i = 0; i < n; i++)
                std::fprintf(f, "%u %u %u\n", spans[i].opened, spans[i].last_heard,
                             spans[i].closed);
            std::fclose(f);
        }
        _exit(code);
    }
    return child;
}

// Replay a session script headless (virtual clock) with `entry`, in a folder of its own.
Child headless_start(ProgramEntry entry, const std::string& script)
{
    Child child = child_fork();
    if (child.pid == 0) {
        HostOptions options;
        options.headless = true;
        options.script = script;
        std::string error;
        if (!host_machine_start(options, &error))
            _exit(121);
        char name[] = "nethop";
        char* argv[] = {name, nullptr};
        std::fflush(stdout);
        _exit(headless_run(options, entry, 1, argv));
    }
    return child;
}

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Wait for the child to end; its exit code, or -1 (and the child killed) after the time.
int window_wait(Child& child, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    child.pid = -1;
    return -1;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// The window's picture as the X server holds it.
bool capture(const std::string& dir, Window w, XwdImage* image, std::string* error)
{
    const std::string file = dir + "/capture.xwd";
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(w));
    const std::string command =
        "DISPLAY=" + g_display + " xwd -silent -id " + id + " -out " + file + " 2>" + file + ".err";
    const int status = std::system(command.c_str());
    if (status != 0) {
        *error = "xwd failed with status " + std::to_string(status);
        return false;
    }
    *error = xwd_read(file, image);
    return error->empty();
}

const uint8_t* pixel(const XwdImage& image, int x, int y)
{
    return &image.rgb[(size_t(y) * image.width + x) * 3];
}

// Compare the captured picture with the expected source picture: each source pixel at the
// centre of its place in the 4:3 rectangle (x0, y0, w, h). Returns how many differ and
// describes the first.
int compare(const XwdImage& image, int x0, int y0, int w, int h, int src_w, int src_h,
            const std::function<int(int, int)>& colour, std::string* first)
{
    int bad = 0;
    for (int sy = 0; sy < src_h; sy++) {
        for (int sx = 0; sx < src_w; sx++) {
            const int x = x0 + int((sx + 0.5) * w / src_w);
            const int y = y0 + int((sy + 0.5) * h / src_h);
            if (x >= image.width || y >= image.height) {
                bad++;
                continue;
            }
            const uint8_t* got = pixel(image, x, y);
            const uint8_t* want = kPalette[colour(sx, sy)];
            if (std::memcmp(got, want, 3) != 0) {
                if (bad == 0) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "source (%d,%d) at (%d,%d): got %d,%d,%d, want %d,%d,%d", sx, sy,
                                  x, y, got[0], got[1], got[2], want[0], want[1], want[2]);
                    *first = text;
                }
                bad++;
            }
        }
    }
    return bad;
}

// Black everywhere outside the picture's rectangle (checked along the middle lines).
int outside_not_black(const XwdImage& image, int x0, int y0, int w, int h)
{
    int bad = 0;
    for (int x = 0; x < image.width; x++) {
        const int y = image.height / 2;
        if ((x < x0 || x >= x0 + w) &&
            (pixel(image, x, y)[0] | pixel(image, x, y)[1] | pixel(image, x, y)[2]))
            bad++;
    }
    for (int y = 0; y < image.height; y++) {
        const int x = image.width / 2;
        if ((y < y0 || y >= y0 + h) &&
            (pixel(image, x, y)[0] | pixel(image, x, y)[1] | pixel(image, x, y)[2]))
            bad++;
    }
    return bad;
}

// ---- The programs the window runs ---------------------------------------------------

// The test pattern in mode 09h: sixteen colour columns shifted by rows so that every row
// differs from its neighbours in each of the four banks.
int pattern_colour(int x, int y)
{
    return (x / 20 + y / 10 + (y & 3) * 5) & 15;
}

void cleanup_mark()
{
    if (std::FILE* f = std::fopen("CLEANUP.TXT", "w")) {
        std::fputs("clean-ups ran\n", f);
        std::fclose(f);
    }
}

// Draw the mode 09h pattern straight into the screen (segment 1800h), then wait for keys;
// Esc ends the program with 3.
int pattern_program(int, char**)
{
    dos_atexit(cleanup_mark);
    bios_set_mode(0x09);
    uint8_t* screen = mem_ptr(0x1800);
    for (int y = 0; y < 200; y++) {
        for (int x = 0; x < 320; x += 2) {
            const int at = (y & 3) * 0x2000 + (y >> 2) * 160 + x / 2;
            screen[at] = uint8_t(pattern_colour(x, y) << 4 | pattern_colour(x + 1, y));
        }
    }
    for (;;) {
        if (bios_key_wait() >> 8 == 1)
            return 3;
    }
}

// The rows that changing_program changes, one at a time: the top and bottom rows, a band,
// and rows whose window rows blend with a neighbour's at 720 pixels high.
constexpr int kChangedRows[] = {0, 37, 38, 39, 40, 41, 120, 121, 199};
bool g_changes_at_once = false;  // changing_program draws its last picture at once

int changed_colour(int x, int y)
{
    for (const int row : kChangedRows)
        if (row == y)
            return (pattern_colour(x, y) + 7) & 15;
    return pattern_colour(x, y);
}

// One mode 09h row of `colour` into the screen.
void pattern_row(int y, int (*colour)(int, int))
{
    uint8_t* screen = mem_ptr(0x1800);
    for (int x = 0; x < 320; x += 2)
        screen[(y & 3) * 0x2000 + (y >> 2) * 160 + x / 2] =
            uint8_t(colour(x, y) << 4 | colour(x + 1, y));
}

// The pattern, then after a second each of kChangedRows changed a few retraces apart, as
// a game changes a few rows at a time; or (g_changes_at_once) the last picture at once.
int changing_program(int, char**)
{
    bios_set_mode(0x09);
    for (int y = 0; y < 200; y++)
        pattern_row(y, g_changes_at_once ? changed_colour : pattern_colour);
    uint32_t at = machine_retraces() + 60;
    for (const int row : kChangedRows) {
        while (!g_changes_at_once && machine_retraces() < at)
            cpu_halt();
        pattern_row(row, changed_colour);
        at += 3;
    }
    for (;;) {
        if (bios_key_wait() >> 8 == 1)
            return 3;
    }
}

// The text screen: every character code with a spread of attributes, cursor hidden.
uint8_t text_char(int column, int row)
{
    return uint8_t((row * 80 + column) & 0x7F);
}

uint8_t text_attr(int column, int row)
{
    const uint8_t fg = uint8_t((column + row) % 15 + 1);
    const uint8_t bg = uint8_t((column / 10 + row) & 7);
    return uint8_t(bg << 4 | (fg == bg ? 15 - fg : fg));
}

int g_text_columns = 80;  // 80 (mode 03h) or 40 (mode 01h)

int text_program(int, char**)
{
    dos_atexit(cleanup_mark);
    bios_set_mode(g_text_columns == 80 ? 0x03 : 0x01);
    bios_cursor_shape(0x2000);
    uint8_t* text = mem_ptr(0xB800);
    for (int row = 0; row < 25; row++) {
        for (int column = 0; column < g_text_columns; column++) {
            text[(row * g_text_columns + column) * 2] = text_char(column, row);
            text[(row * g_text_columns + column) * 2 + 1] = text_attr(column, row);
        }
    }
    for (;;)
        bios_key_wait();
}

int text_colour(int x, int y)
{
    const int column = x / 8, row = y / 8;
    const uint8_t glyph_row = rom_font[text_char(column, row)][y % 8];
    const uint8_t attr = text_attr(column, row);
    return (glyph_row >> (7 - x % 8)) & 1 ? attr & 15 : (attr >> 4) & 7;
}

// Writes each key word it reads to KEYS.TXT, one a line, until Esc.
int key_logger_program(int, char**)
{
    bios_set_mode(0x03);
    bios_cursor_shape(0x2000);
    for (;;) {
        const uint16_t word = bios_key_wait();
        if (std::FILE* f = std::fopen("KEYS.TXT", "a")) {
            std::fprintf(f, "%04X\n", word);
            std::fclose(f);
        }
        if (word >> 8 == 1)
            return 0;
    }
}

// A program paced as the game is: its own retrace interrupt counts retraces, each pass
// halts until the next interrupt, takes the waiting keys, logs each with its retrace count
// and the machine's time, and paints a band for it, and moves a dot along the bottom row
// every retrace.
uint16_t g_retraces = 0;
std::FILE* g_log = nullptr;

void recorder_retrace()
{
    g_retraces++;
    port_out(0x20, 0x20);
}

void recorder_cleanup()
{
    if (g_log)
        std::fclose(g_log);
    g_log = nullptr;
    cleanup_mark();
}

int recorder_program(int, char**)
{
    dos_atexit(recorder_cleanup);
    g_retraces = 0;
    g_log = std::fopen("LOG.TXT", "w");
    std::fprintf(g_log, "ticks at start %u\n", unsigned(peek16(0x40, 0x6C)));
    bios_set_mode(0x09);
    uint8_t* screen = mem_ptr(0x1800);
    cpu_cli();
    dos_vector_set(0x0D, recorder_retrace);
    port_out(0x21, port_in(0x21) & 0xDF);
    cpu_sti();
    int keys = 0;
    for (;;) {
        uint16_t word = 0;
        while (bios_key_peek(&word)) {
            word = bios_key_wait();
            std::fprintf(g_log, "%u %04X %llu\n", unsigned(g_retraces), unsigned(word),
                         static_cast<unsigned long long>(machine_time()));
            std::fflush(g_log);
            const uint8_t colour = uint8_t((word ^ word >> 8) & 15);
            for (int y = keys * 10 % 190; y < keys * 10 % 190 + 10; y++)
                std::memset(screen + (y & 3) * 0x2000 + (y >> 2) * 160, colour * 0x11, 160);
            keys++;
            if (word >> 8 == 1)
                return 0;
        }
        const int x = g_retraces % 320;
        uint8_t* row = screen + 3 * 0x2000 + (199 >> 2) * 160;
        std::memset(row, 0, 160);
        row[x / 2] = x & 1 ? 0x0F : 0xF0;
        cpu_halt();
    }
}

void wait_retraces(uint32_t n)
{
    const uint32_t start = machine_retraces();
    while (machine_retraces() - start < n)
        cpu_halt();
}

// The sound chip routed to the output, and channel 0 at divider 28 (3,579,545 / 32 / 28 =
// 3995 Hz), attenuation 2.
void tone_on()
{
    port_out(0x61, port_in(0x61) | 0x60);
    port_out(0xC0, 0x8C);  // tone 0, low four bits of 28
    port_out(0xC0, 0x01);  // its high six bits
    port_out(0xC0, 0x92);  // attenuation 2
}

void tone_off()
{
    port_out(0xC0, 0x9F);
}

// The tone for a second and a half, then silence.
int tone_program(int, char**)
{
    tone_on();
    wait_retraces(90);
    tone_off();
    return 0;
}

// Joystick 1 as the program sees it on the game port: fire the one-shots and count the
// reads while each axis's bit is set (up to 200 reads: "no stick" never falls).
struct PortStick {
    int x, y;
    bool button1, button2;
};

PortStick port_stick()
{
    port_out(0x201, 0);
    PortStick stick{200, 200, false, false};
    for (int n = 0; n < 200; n++) {
        const uint8_t value = port_in(0x201);
        if (!(value & 1) && stick.x == 200)
            stick.x = n;
        if (!(value & 2) && stick.y == 200)
            stick.y = n;
        stick.button1 = !(value & 0x10);
        stick.button2 = !(value & 0x20);
    }
    return stick;
}

void log_stick(std::FILE* f, const char* what)
{
    const PortStick s = port_stick();
    std::fprintf(f, "%s %d %d %d %d\n", what, s.x, s.y, s.button1 ? 1 : 0, s.button2 ? 1 : 0);
}

// A pad plugged in while the program runs (SDL's virtual game controller, worked from the
// program's side of the test), moved, and unplugged again.
int pad_program(int, char**)
{
    std::FILE* f = std::fopen("STICK.TXT", "w");
    wait_retraces(5);
    log_stick(f, "before");
    const int index = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    SDL_Joystick* pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!pad) {
        std::fprintf(f, "no virtual pad: %s\n", SDL_GetError());
        std::fclose(f);
        return 1;
    }
    wait_retraces(3);
    log_stick(f, "centre");
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    wait_retraces(3);
    log_stick(f, "right-up-A");
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
    wait_retraces(3);
    log_stick(f, "left-down-B");
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(index);
    wait_retraces(3);
    log_stick(f, "unplugged");
    std::fclose(f);
    return 0;
}

// Five changes of the mode 09h screen, ten retraces apart, in a second and a half.
int five_changes_program(int, char**)
{
    bios_set_mode(0x09);
    uint8_t* screen = mem_ptr(0x1800);
    wait_retraces(10);
    for (int change = 1; change <= 5; change++) {
        screen[change * 100] = uint8_t(change * 0x11);
        wait_retraces(10);
    }
    wait_retraces(40);
    return 0;
}

std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

class WindowOnX : public ::testing::Test {
protected:
    static void SetUpTestSuite() { xvfb_start(); }
    static void TearDownTestSuite() { xvfb_stop(); }
    void SetUp() override
    {
        if (g_display.empty()) {
            if (!g_skip_reason.empty())
                GTEST_SKIP() << g_skip_reason;
            FAIL() << "Xvfb did not start";
        }
    }
    void TearDown() override
    {
        if (child_.pid > 0)
            window_wait(child_, 0ms);
    }

    // The window, once it shows the picture `ok` accepts; 0 on failure.
    Window window_showing(XConnection& x, const std::function<bool(const XwdImage&)>& ok,
                          XwdImage* image)
    {
        Window w = 0;
        const bool shown = wait_for([&] {
            w = x.find("Nethop");  // SDL may replace its first window while it sets up
            return w && capture(child_.dir, w, image, &capture_error_) && ok(*image);
        });
        return shown ? w : 0;
    }

    // Expect the window to show `colour` (a src_w x src_h picture) over the rectangle at
    // (x0, y0), w x h, of the 960x720 window; then close it and expect a clean end.
    void shown_then_closed(int x0, int y0, int w, int h, int src_w, int src_h,
                           const std::function<int(int, int)>& colour)
    {
        XConnection x;
        ASSERT_NE(x.get(), nullptr);
        XwdImage image;
        std::string first;
        int bad = 0;
        const auto matches = [&](const XwdImage& im) {
            if (im.width != kWindowW || im.height != kWindowH)
                return false;
            bad = compare(im, x0, y0, w, h, src_w, src_h, colour, &first);
            return bad == 0;
        };
        const Window shown = window_showing(x, matches, &image);
        EXPECT_NE(shown, 0u) << bad << " pixels differ; first: " << first;
        if (shown)
            x.close_window(shown);
        EXPECT_EQ(window_wait(child_), 0);
    }

    std::string capture_error_;

    Child child_;
};

TEST_F(WindowOnX, TheWindowShowsTheMode09hScreenAt43WithSharpPixels)
{
    child_ = window_start(pattern_program);
    XConnection x;
    ASSERT_NE(x.get(), nullptr);
    XwdImage image;
    std::string first;
    const auto matches = [&](const XwdImage& im) {
        return im.width == kWindowW && im.height == kWindowH &&
               compare(im, 0, 0, kWindowW, kWindowH, 320, 200, pattern_colour, &first) == 0;
    };
    const Window w = window_showing(x, matches, &image);
    ASSERT_NE(w, 0u) << "the window never showed the pattern; first difference: " << first
                     << " (capture " << image.width << "x" << image.height << ", " << capture_error_
                     << ")";
    // Every column three pixels wide at 960: the capture's pixels repeat in threes.
    for (int sx = 0; sx < 320; sx += 7)
        for (int dx = 0; dx < 3; dx++)
            EXPECT_EQ(std::memcmp(pixel(image, sx * 3 + dx, 361), pixel(image, sx * 3, 361), 3), 0)
                << "column " << sx;

    // Made wider, it keeps 4:3 between black bars.
    x.resize(w, 980, 600);
    const auto pillarboxed = [&](const XwdImage& im) {
        return im.width == 980 && im.height == 600 &&
               compare(im, 90, 0, 800, 600, 320, 200, pattern_colour, &first) == 0 &&
               outside_not_black(im, 90, 0, 800, 600) == 0;
    };
    EXPECT_NE(window_showing(x, pillarboxed, &image), 0u)
        << "capture " << image.width << "x" << image.height << "; first difference: " << first
        << "; outside the picture not black at " << outside_not_black(image, 90, 0, 800, 600)
        << " places";

    // Closing the window ends the program through its clean-ups.
    x.close_window(w);
    EXPECT_EQ(window_wait(child_), 0);
    EXPECT_TRUE(exists(child_.dir + "/CLEANUP.TXT"));
}

// The window remakes only the rows that changed: a picture changed a few rows at a time
// shows exactly as the same picture drawn at once, the blended edges between rows too.
TEST_F(WindowOnX, APictureChangedRowByRowShowsAsTheSamePictureDrawnAtOnce)
{
    XwdImage images[2];
    for (const bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "at once" : "row by row");
        g_changes_at_once = at_once;
        child_ = window_start(changing_program);
        XConnection x;
        ASSERT_NE(x.get(), nullptr);
        std::string first;
        const auto changed = [&](const XwdImage& im) {
            return im.width == kWindowW && im.height == kWindowH &&
                   compare(im, 0, 0, kWindowW, kWindowH, 320, 200, changed_colour, &first) == 0;
        };
        const Window w = window_showing(x, changed, &images[at_once]);
        EXPECT_NE(w, 0u) << "first difference: " << first;
        if (w)
            x.close_window(w);
        EXPECT_EQ(window_wait(child_), 0);
    }
    ASSERT_EQ(images[0].rgb.size(), images[1].rgb.size());
    int differ = 0, first_y = -1;
    for (int y = 0; y < kWindowH; y++) {
        if (std::memcmp(pixel(images[0], 0, y), pixel(images[1], 0, y), kWindowW * 3) != 0) {
            differ++;
            first_y = first_y < 0 ? y : first_y;
        }
    }
    EXPECT_EQ(differ, 0) << "window rows differ, the first at y " << first_y;
}

// Alt+Enter with no window manager (a bare X server, a kiosk): the window covers the
// screen and the picture is drawn whole at 4:3 in it, and back to its old size after.
TEST_F(WindowOnX, FullScreenWithoutAWindowManagerCoversTheScreenWithTheWholePicture)
{
    XTest xtest;
    if (!xtest.load())
        GTEST_SKIP() << "libXtst.so.6 not found";
    HostOptions options;
    options.scale = HostScale::stretch;
    child_ = window_start(pattern_program, options);
    XConnection x;
    ASSERT_NE(x.get(), nullptr);
    XwdImage image;
    std::string first;
    const auto whole = [&](const XwdImage& im) {
        const SDL_Rect r =
            window_picture_place(im.width, im.height, 320, 200, HostScale::stretch);
        return im.width > 0 && compare(im, r.x, r.y, r.w, r.h, 320, 200, pattern_colour, &first) == 0 &&
               outside_not_black(im, r.x, r.y, r.w, r.h) == 0;
    };
    const Window w = window_showing(x, whole, &image);
    ASSERT_NE(w, 0u) << "first difference: " << first;
    x.focus(w);
    struct Step {
        const char* name;
        int w, h;
    };
    for (const Step step : {Step{"full screen", 1024, 768}, Step{"back", kWindowW, kWindowH}}) {
        SCOPED_TRACE(step.name);
        x.type(xtest, XK_Return, false, XK_Alt_L);
        const auto sized = [&](const XwdImage& im) {
            return im.width == step.w && im.height == step.h && whole(im);
        };
        EXPECT_NE(window_showing(x, sized, &image), 0u)
            << "capture " << image.width << "x" << image.height << "; first difference: " << first;
    }
    x.type(xtest, XK_Escape);
    EXPECT_EQ(window_wait(child_), 3);
}

// How much of each source row of one column of the mode 09h pattern the window shows,
// walking down window column x from y0 to y1: a pixel of a row's colour counts 1 for it,
// a pixel between two rows' colours is split between them by where it lies. Empty when a
// pixel is neither (a row missing or a colour not the pattern's); `pure` gets each row's
// whole pixels, `blended` the most pixels between two rows.
std::vector<double> row_heights(const XwdImage& image, int x, int sx, int y0, int y1,
                                std::vector<int>* pure, int* blended)
{
    std::vector<double> height(200, 0.0);
    pure->assign(200, 0);
    *blended = 0;
    int sy = 0, between = 0;
    for (int y = y0; y < y1; y++) {
        const uint8_t* p = pixel(image, x, y);
        const uint8_t* a = kPalette[pattern_colour(sx, sy)];
        if (std::memcmp(p, a, 3) == 0) {
            height[sy] += 1;
            (*pure)[sy]++;
            between = 0;
            continue;
        }
        if (sy + 1 >= 200)
            return {};
        const uint8_t* b = kPalette[pattern_colour(sx, sy + 1)];
        if (std::memcmp(p, b, 3) == 0) {
            sy++;
            height[sy] += 1;
            (*pure)[sy]++;
            between = 0;
            continue;
        }
        // A blend of a and b: where it lies on the channel that differs most.
        int c = 0;
        for (int k = 1; k < 3; k++)
            if (std::abs(b[k] - a[k]) > std::abs(b[c] - a[c]))
                c = k;
        const double t = double(p[c] - a[c]) / (b[c] - a[c]);
        if (t < -0.02 || t > 1.02)
            return {};
        for (int k = 0; k < 3; k++)
            if (std::abs(p[k] - (a[k] + (b[k] - a[k]) * t)) > 8)
                return {};
        height[sy] += 1 - t;
        height[sy + 1] += t;
        *blended = std::max(*blended, ++between);
        sy++;
    }
    return sy == 199 ? height : std::vector<double>{};
}

// 200 rows in 720 pixels: sharp gives every row its 3.6 pixels, two or three whole and
// the rest in the one blended pixel at an edge; integer gives every row three, centred.
TEST_F(WindowOnX, EveryRowOfThePictureHasTheSameHeightSharpAndInteger)
{
    struct Case {
        HostScale scale;
        int y0, y1;    // the picture's rows in the window
        double height;
        int blended;   // at most, between two rows
    };
    for (const Case c : {Case{HostScale::sharp, 0, 720, 3.6, 1},
                         Case{HostScale::integer, 60, 660, 3.0, 0}}) {
        SCOPED_TRACE(c.scale == HostScale::sharp ? "sharp" : "integer");
        HostOptions options;
        options.scale = c.scale;
        child_ = window_start(pattern_program, options);
        XConnection x;
        ASSERT_NE(x.get(), nullptr);
        XwdImage image;
        std::vector<int> pure;
        int blended = 0;
        std::string why;
        const auto rows_even = [&](const XwdImage& im) {
            if (im.width != kWindowW || im.height != kWindowH)
                return false;
            for (int sx = 1; sx < 320; sx += 21) {
                const std::vector<double> h =
                    row_heights(im, sx * 3 + 1, sx, c.y0, c.y1, &pure, &blended);
                if (h.empty()) {
                    why = "column " + std::to_string(sx) + " is not the pattern's rows";
                    return false;
                }
                for (int sy = 0; sy < 200; sy++) {
                    if (std::abs(h[sy] - c.height) > 0.1 || blended > c.blended ||
                        pure[sy] < int(c.height) - 1) {
                        why = "column " + std::to_string(sx) + " row " + std::to_string(sy) +
                              ": " + std::to_string(h[sy]) + " pixels, " +
                              std::to_string(pure[sy]) + " whole, " + std::to_string(blended) +
                              " blended";
                        return false;
                    }
                }
            }
            return outside_not_black(im, 0, c.y0, kWindowW, c.y1 - c.y0) == 0;
        };
        const Window w = window_showing(x, rows_even, &image);
        EXPECT_NE(w, 0u) << why;
        if (w)
            x.close_window(w);
        EXPECT_EQ(window_wait(child_), 0);
    }
}

TEST_F(WindowOnX, TheWindowShowsThe80And40ColumnTextScreensInTheRomFont)
{
    for (const int columns : {80, 40}) {
        SCOPED_TRACE(testing::Message() << columns << " columns");
        g_text_columns = columns;
        // Nearest pixel, so each character cell's centre is the font's pixel exactly (80
        // columns at 960 are 1.5 pixels each; sharp blends every other one).
        HostOptions options;
        options.scale = HostScale::stretch;
        child_ = window_start(text_program, options);
        shown_then_closed(0, 0, kWindowW, kWindowH, columns * 8, 200, text_colour);
        EXPECT_TRUE(exists(child_.dir + "/CLEANUP.TXT"));
    }
    g_text_columns = 80;
}

TEST_F(WindowOnX, TypedKeysReachTheProgramAsPcKeyWordsAndHotkeysDoNot)
{
    XTest xtest;
    if (!xtest.load())
        GTEST_SKIP() << "libXtst.so.6 not found";
    child_ = window_start(key_logger_program);
    XConnection x;
    ASSERT_NE(x.get(), nullptr);
    XwdImage image;
    const Window w = window_showing(
        x, [](const XwdImage&) { return true; }, &image);
    ASSERT_NE(w, 0u) << capture_error_;
    x.focus(w);
    // Type only once a probe key (b) has reached the program. SDL reads which modifiers
    // are down when the focus reaches the window; on a busy machine that comes late, and
    // the Alt and Ctrl pressed below were taken as held around the first keys.
    const std::string keys = child_.dir + "/KEYS.TXT";
    ASSERT_TRUE(wait_for(
        [&] {
            x.type(xtest, XK_b);
            return wait_for([&] { return !read_lines(keys).empty(); }, 1s);
        },
        30s));
    ASSERT_TRUE(wait_for([&] {
        const size_t n = read_lines(keys).size();
        std::this_thread::sleep_for(300ms);
        return read_lines(keys).size() == n;
    })) << "the probes still coming in";
    const size_t probes = read_lines(keys).size();
    x.type(xtest, XK_a);
    x.type(xtest, XK_a, true);
    x.type(xtest, XK_1);
    x.type(xtest, XK_Left);
    x.type(xtest, XK_F12);                      // screenshot: never a key
    x.type(xtest, XK_Return, false, XK_Alt_L);  // full screen: never a key
    x.type(xtest, XK_space);
    x.type(xtest, XK_Pause, false, XK_Control_L);  // Ctrl-Break: the BIOS stores 0000h
    ASSERT_TRUE(wait_for([&] { return read_lines(keys).size() >= probes + 6; }));
    // A French keyboard: the key in the US Q place types a, the 1 key types & and, with
    // Shift, 1.
    const bool french = find_program("setxkbmap").size() &&
                        std::system(("setxkbmap -display " + g_display + " fr").c_str()) == 0;
    if (french) {
        std::this_thread::sleep_for(300ms);
        x.type_keycode(xtest, 24);  // the US Q place
        x.type_keycode(xtest, 10);  // the 1 key
        x.type_keycode(xtest, 10, true);
        ASSERT_TRUE(wait_for([&] { return read_lines(keys).size() >= probes + 9; }));
        std::system(("setxkbmap -display " + g_display + " us").c_str());
        std::this_thread::sleep_for(300ms);
    }
    x.type(xtest, XK_Escape);
    EXPECT_EQ(window_wait(child_), 0);
    std::vector<std::string> want(probes, "3062");
    want.insert(want.end(), {"1E61", "1E41", "0231", "4B00", "3920", "0000"});
    if (french)
        want.insert(want.end(), {"1E61", "0826", "0231"});
    want.push_back("011B");
    EXPECT_EQ(read_lines(keys), want);
    EXPECT_TRUE(exists(child_.dir + "/nethop-000.png")) << "F12 saved no screenshot";
    if (!french)
        std::printf("note: setxkbmap could not switch to a French layout; its part was not run\n");
}

TEST_F(WindowOnX, ARecordedWindowSessionReplayedHeadlessGivesTheSameRun)
{
    XTest xtest;
    if (!xtest.load())
        GTEST_SKIP() << "libXtst.so.6 not found";
    HostOptions options;
    child_ = window_start(recorder_program, [&] {
        options.record = temp_dir() + "/session.txt";
        return options;
    }());
    XConnection x;
    ASSERT_NE(x.get(), nullptr);
    XwdImage image;
    const Window w = window_showing(
        x, [](const XwdImage&) { return true; }, &image);
    ASSERT_NE(w, 0u) << capture_error_;
    x.focus(w);
    const auto pause = [] { std::this_thread::sleep_for(120ms); };
    x.type(xtest, XK_a);
    pause();
    x.type(xtest, XK_b, true);
    pause();
    x.type(xtest, XK_F12);
    pause();
    x.type(xtest, XK_Right);
    x.type(xtest, XK_2);
    pause();
    x.type(xtest, XK_F12);
    pause();
    x.type(xtest, XK_space);
    pause();
    x.type(xtest, XK_F12);
    pause();
    x.close_window(w);
    ASSERT_EQ(window_wait(child_), 0);
    const std::string window_dir = child_.dir;

    // The script: the rules it plays under, the start's time of day, then what the window
    // delivered.
    const std::vector<std::string> script = read_lines(options.record);
    ASSERT_GE(script.size(), 2u);
    EXPECT_EQ(script[0].rfind("# nethop ", 0), 0u) << script[0];
    EXPECT_NE(script[0].find(", rules "), std::string::npos) << script[0];
    EXPECT_EQ(script[1].rfind("clock ", 0), 0u) << script[1];
    std::string all;
    for (const std::string& line : script)
        all += line + "\n";
    for (const char* event : {" key a", " key B", " key Right arrow", " key 2", " key Space",
                              " shot nethop-000.png", " shot nethop-002.png", " close"})
        EXPECT_NE(all.find(event), std::string::npos) << event << " not in\n" << all;
    // Keys typed while the program waited entered when they came, inside a retrace; the
    // log's machine times below show the replay took them at the same times. On a busy
    // machine the window may get the processor only after the next retrace has started,
    // and then takes a key at that start: how many came inside is said, not required
    // (tests/replay/keys_inside_retrace.txt replays such keys in every run).
    int inside = 0;
    for (const std::string& line : script)
        inside += std::regex_search(line, std::regex("^@[0-9]+\\+[1-9][0-9]* key ")) ? 1 : 0;
    std::printf("keys taken inside a retrace: %d of 5\n", inside);

    child_ = headless_start(recorder_program, options.record);
    ASSERT_EQ(window_wait(child_), 0);
    const std::string headless_dir = child_.dir;

    const std::vector<std::string> log = read_lines(window_dir + "/LOG.TXT");
    EXPECT_EQ(log.size(), 6u);  // the start and five keys
    EXPECT_EQ(read_lines(headless_dir + "/LOG.TXT"), log);
    for (const char* shot : {"nethop-000.png", "nethop-001.png", "nethop-002.png"}) {
        const std::string window_png = file_bytes(window_dir + "/" + shot);
        EXPECT_FALSE(window_png.empty()) << shot;
        EXPECT_TRUE(window_png == file_bytes(headless_dir + "/" + shot))
            << shot << " differs between the window and the headless replay";
    }
    EXPECT_TRUE(exists(headless_dir + "/CLEANUP.TXT"));
}

// Shift+F12 saves the session so far as a replay (input only, a header line first), which
// replays headless to the same run: the same keys at the same retraces, the same picture.
TEST_F(WindowOnX, AReplaySavedWithShiftF12ReplaysHeadlessToTheSamePicturesAndFiles)
{
    XTest xtest;
    if (!xtest.load())
        GTEST_SKIP() << "libXtst.so.6 not found";
    HostOptions options;
    // The recording says at which retrace F12's screenshot was taken.
    child_ = window_start(recorder_program, [&] {
        options.record = temp_dir() + "/session.txt";
        return options;
    }());
    XConnection x;
    ASSERT_NE(x.get(), nullptr);
    XwdImage image;
    const Window w = window_showing(
        x, [](const XwdImage&) { return true; }, &image);
    ASSERT_NE(w, 0u) << capture_error_;
    x.focus(w);
    const auto pause = [] { std::this_thread::sleep_for(120ms); };
    x.type(xtest, XK_a);
    pause();
    x.type(xtest, XK_Right);
    pause();
    x.type(xtest, XK_F12);
    pause();
    x.type(xtest, XK_2);
    pause();
    x.type(xtest, XK_F12, true);  // the replay, up to here
    const std::string saved = child_.dir + "/nethop-replay-000.txt";
    ASSERT_TRUE(wait_for([&] { return exists(saved); })) << "Shift+F12 saved no replay";
    pause();
    x.type(xtest, XK_space);  // after the save: not in the replay
    pause();
    x.close_window(w);
    ASSERT_EQ(window_wait(child_), 0);
    const std::string window_dir = child_.dir;

    const std::vector<std::string> replay = read_lines(saved);
    ASSERT_GE(replay.size(), 6u);
    EXPECT_NE(replay[0].find(", rules "), std::string::npos) << replay[0];
    EXPECT_EQ(replay[1].rfind("# nethop replay, saved ", 0), 0u) << replay[1];
    EXPECT_NE(replay[1].find("; command: nethop"), std::string::npos) << replay[1];
    EXPECT_EQ(replay[2].rfind("clock ", 0), 0u) << replay[2];
    std::string all;
    for (const std::string& line : replay)
        all += line + "\n";
    for (const char* event : {" key a", " key Right arrow", " key 2"})
        EXPECT_NE(all.find(event), std::string::npos) << event << " not in\n" << all;
    for (const char* absent : {" key Space", " shot ", " close"})
        EXPECT_EQ(all.find(absent), std::string::npos) << absent << " in\n" << all;

    // The replay with the recording's shot line added, played headless.
    std::string shot_line;
    for (const std::string& line : read_lines(options.record)) {
        if (line.find(" shot nethop-000.png") != std::string::npos)
            shot_line = line;
    }
    ASSERT_FALSE(shot_line.empty());
    const std::string played = temp_dir() + "/played.txt";
    {
        std::ofstream out(played);
        // The shot's retrace goes among the events in order; keys of the same retrace
        // come first, as the window delivered them before F12 took its picture.
        const unsigned shot_at = unsigned(std::stoul(shot_line.substr(1)));
        bool placed = false;
        for (const std::string& line : replay) {
            if (!placed && line[0] == '@' && unsigned(std::stoul(line.substr(1))) > shot_at) {
                out << shot_line << "\n";
                placed = true;
            }
            out << line << "\n";
        }
        if (!placed)
            out << shot_line << "\n";
    }
    child_ = headless_start(recorder_program, played);
    window_wait(child_);  // ends when the program waits for a key no event brings
    const std::string headless_dir = child_.dir;
    const std::vector<std::string> log = read_lines(window_dir + "/LOG.TXT");
    ASSERT_GE(log.size(), 5u);  // the start, a, Right, 2, Space
    EXPECT_EQ(read_lines(headless_dir + "/LOG.TXT"),
              std::vector<std::string>(log.begin(), log.begin() + 4));
    const std::string window_png = file_bytes(window_dir + "/nethop-000.png");
    EXPECT_FALSE(window_png.empty());
    EXPECT_TRUE(window_png == file_bytes(headless_dir + "/nethop-000.png"))
        << "the picture differs between the window and the replay";
}

TEST_F(WindowOnX, TheSoundChipPlaysOnTheAudioDevice)
{
    // SDL's "disk" driver is a device that writes what it plays (16-bit mono, 44100 Hz).
    g_audio_driver = "disk";
    g_audio_file = temp_dir() + "/audio.raw";
    child_ = window_start(tone_program);
    const int code = window_wait(child_);
    g_audio_driver = "dummy";
    ASSERT_EQ(code, 0);
    const std::string raw = file_bytes(g_audio_file);
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    // The tone's stretches between quiet runs (SDL's disk device takes samples a little
    // faster than 44100 a second, so the queue runs dry now and then): each must be the
    // tone, and together they must last the tone's time.
    size_t heard = 0, longest_start = 0, longest = 0;
    const auto quiet = [&](size_t i) { return std::abs(samples[i]) < 200; };
    for (size_t i = 0; i < samples.size();) {
        while (i < samples.size() && quiet(i))
            i++;
        const size_t start = i;
        size_t end = i, quiet_run = 0;
        for (; i < samples.size() && quiet_run < 20; i++) {
            quiet_run = quiet(i) ? quiet_run + 1 : 0;
            if (!quiet(i))
                end = i + 1;
        }
        heard += end - start;
        if (end - start > longest) {
            longest = end - start;
            longest_start = start;
        }
    }
    EXPECT_GT(heard, 44100u) << "less than a second of tone reached the device";
    ASSERT_GT(longest, 4410u) << "no tenth of a second of uninterrupted tone";
    int crossings = 0;
    for (size_t i = longest_start + 1; i < longest_start + longest; i++)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    const double hz = crossings / 2.0 / (double(longest) / 44100.0);
    EXPECT_NEAR(hz, 3995.0, 20.0);
}

#ifdef NHTEST_BINARY
// The built nhtest run in the window with the command `word`, its standard output in
// OUT.TXT of its folder, its sound going to SDL's audio device.
Child nhtest_start(const char* word)
{
    Child child = child_fork();
    if (child.pid == 0) {
        setenv("DISPLAY", g_display.c_str(), 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_AUDIODRIVER", g_audio_driver.c_str(), 1);
        if (!g_audio_file.empty())
            setenv("SDL_DISKAUDIOFILE", g_audio_file.c_str(), 1);
        if (!g_audio_delay.empty())
            setenv("SDL_DISKAUDIODELAY", g_audio_delay.c_str(), 1);
        const int out = open("OUT.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("ERR.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0 || err < 0 || dup2(err, 2) < 0)
            _exit(122);
        execl(NHTEST_BINARY, "nhtest", word, static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// Stretches of sound between silences (20 quiet samples end one): start and length.
std::vector<std::pair<size_t, size_t>> loud_stretches(const std::vector<int16_t>& samples)
{
    std::vector<std::pair<size_t, size_t>> stretches;
    const auto quiet = [&](size_t i) { return std::abs(samples[i]) < 200; };
    for (size_t i = 0; i < samples.size();) {
        while (i < samples.size() && quiet(i))
            i++;
        const size_t start = i;
        size_t end = i, quiet_run = 0;
        for (; i < samples.size() && quiet_run < 20; i++) {
            quiet_run = quiet(i) ? quiet_run + 1 : 0;
            if (!quiet(i))
                end = i + 1;
        }
        if (end > start)
            stretches.push_back({start, end - start});
    }
    return stretches;
}

// The pitch of n samples from `start`, from their crossings of 0 both ways; a crossing
// counts only once the wave is well past 0 on the other side, so that the ringing where
// a tone starts or a piece is cut is none. 0 when fewer than three.
double crossings_pitch(const std::vector<int16_t>& samples, size_t start, size_t n)
{
    int crossings = 0, side = 0;
    size_t first = 0, last = 0, candidate = 0;
    for (size_t i = start + 1; i < start + n && i < samples.size(); i++) {
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            candidate = i;
        const int now = samples[i] > 1000 ? 1 : samples[i] < -1000 ? -1 : 0;
        if (now == 0 || now == side)
            continue;
        if (side != 0 && candidate != 0) {
            if (crossings++ == 0)
                first = candidate;
            last = candidate;
        }
        side = now;
    }
    return crossings < 3 ? 0 : (crossings - 1) / 2.0 / (double(last - first) / 44100.0);
}

TEST_F(WindowOnX, NhtestSoundsPlaysTheThreeEffectsOnTheAudioDevice)
{
    const std::string audio_dir = temp_dir();
    g_audio_driver = "disk";
    g_audio_file = audio_dir + "/audio.raw";
    // The disk device keeps time by sleeping a buffer's length between writes; on a busy
    // machine its sleeps run long and it falls behind real time, which a sound card never
    // does, until the window drops sound to keep the delay down. A little faster than
    // real time (11 ms for 11.6 ms of samples) it does not fall behind; it runs dry now
    // and then instead, which cuts a tone into pieces but loses none of it.
    g_audio_delay = "11";
    child_ = nhtest_start("sounds");
    const int code = window_wait(child_, 20s);
    g_audio_driver = "dummy";
    g_audio_file.clear();
    g_audio_delay.clear();
    // Both folders go however the test ends.
    struct Forget {
        std::vector<std::string> dirs;
        ~Forget()
        {
            for (const std::string& dir : dirs)
                std::filesystem::remove_all(dir);
        }
    } forget{{audio_dir, child_.dir}};
    EXPECT_EQ(code, 0);
    EXPECT_NE(file_bytes(child_.dir + "/OUT.TXT").find("\nSOUNDS PASS: "), std::string::npos)
        << file_bytes(child_.dir + "/OUT.TXT");
    const std::string raw = file_bytes(audio_dir + "/audio.raw");
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    // The device may run dry now and then and cut a tone into pieces (see the tone test
    // above): take the pieces of the high chirp and of the low drops, and the pitch over
    // each retrace's worth of samples in them.
    constexpr size_t RETRACE = 736;  // samples in a retrace
    double high = 0, low = 0;        // seconds heard of each
    std::vector<double> chirp;       // the bounce's pitch, a retrace at a time
    std::vector<double> drops;       // the drops' pitch, a retrace at a time
    for (const auto& [start, n] : loud_stretches(samples)) {
        const bool is_high = crossings_pitch(samples, start, n) > 1000;
        if (is_high) {
            EXPECT_EQ(low, 0) << "the bounce comes before the drops";
            high += n / 44100.0;
        } else {
            low += n / 44100.0;
        }
        // Past a piece's first retrace's worth: a tone's first half period after silence
        // runs out the divider the channel had before.
        for (size_t at = start + RETRACE; at + RETRACE / 2 <= start + n; at += RETRACE) {
            const double hz = crossings_pitch(samples, at, std::min(RETRACE, start + n - at));
            (is_high ? chirp : drops).push_back(hz);
        }
    }
    // Starved of the CPU for long (a busy machine), the disk device falls behind real time
    // and the window leaves sound out to keep it in step, which it says; what it left out
    // may be missing from either effect.
    double left_out = 0;
    const std::string err = file_bytes(child_.dir + "/ERR.TXT");
    const char* said = "nethop: the sound device fell behind: ";
    if (err.find(said) != std::string::npos)
        left_out = std::atof(err.c_str() + err.find(said) + std::strlen(said));
    std::printf("heard: bounce %.3f s, drops %.3f s, left out %.2f s; bounce Hz per retrace:",
                high, low, left_out);
    for (double hz : chirp)
        std::printf(" %.0f", hz);
    std::printf("\n");
    // The exact pitches and lengths are measured from the headless WAV (tests/sound). Here
    // every retrace of sound must reach the device, also just after SDL's disk device
    // opens, when more than three retraces wait in its queue: the bounce's pitches
    // between 1045 Hz (divider 107) and 3995 Hz (28), spanning more than an octave;
    // nearly every retrace of the drops at 130.8 Hz (855).
    // A piece's first retrace is left out, so each time the device ran dry in the chirp
    // costs one of its 17 retraces here.
    const size_t left_retraces = size_t(std::ceil(left_out * 59.92));
    ASSERT_GE(chirp.size() + left_retraces, 13u);
    for (double hz : chirp)
        EXPECT_TRUE(hz > 1000 && hz < 4100) << hz;
    const auto [lowest, highest] = std::minmax_element(chirp.begin(), chirp.end());
    EXPECT_GT(*highest / *lowest, 2.0);
    ASSERT_GE(drops.size() + left_retraces, 80u);
    const auto near = std::count_if(drops.begin(), drops.end(),
                                    [](double hz) { return std::abs(hz - 130.8) < 1.3; });
    EXPECT_GE(double(near), 0.9 * drops.size());
    EXPECT_LE(high, 17.5 / 59.92);  // the bounce's 17 retraces
    EXPECT_GE(high + left_out, 16.5 / 59.92);
    EXPECT_LE(low, 160 / 59.92);  // 51 + 108 of the drops
    EXPECT_GE(low + left_out, 158 / 59.92);
}
#endif

// A device that takes sound at a third of real time: the window leaves sound out rather
// than let the delay grow, and says how much when it closes.
TEST_F(WindowOnX, SoundLeftOutForASlowDeviceIsSaid)
{
    const std::string audio_dir = temp_dir();
    g_audio_driver = "disk";
    g_audio_file = audio_dir + "/audio.raw";
    g_audio_delay = "35";  // 35 ms for 11.6 ms of samples
    child_ = nhtest_start("sounds");
    const int code = window_wait(child_, 20s);
    g_audio_driver = "dummy";
    g_audio_file.clear();
    g_audio_delay.clear();
    std::filesystem::remove_all(audio_dir);
    EXPECT_EQ(code, 0);
    const std::string err = file_bytes(child_.dir + "/ERR.TXT");
    const char* said = "nethop: the sound device fell behind: ";
    // After SDL's own warnings about its disk device.
    const size_t at = err.find(said);
    ASSERT_NE(at, std::string::npos) << err;
    // About three seconds of sound, of which the device took less than half.
    EXPECT_GT(std::atof(err.c_str() + at + std::strlen(said)), 1.0) << err;
    EXPECT_NE(err.find(" s of sound left out to keep it in step\n"), std::string::npos) << err;
}

// Two tones with more than two seconds of silence between them, then silence again.
int tones_apart_program(int, char**)
{
    for (uint32_t silence : {150u, 300u}) {
        tone_on();
        wait_retraces(30);
        tone_off();
        wait_retraces(silence);
    }
    return 0;
}

// No device: said once on standard error, however often there is sound, and nothing else;
// the program runs on in silence. Every way SDL has none: no driver at all, a driver
// whose device cannot be opened (the disk driver with a file in no folder), and ALSA with
// no sound card (a configuration that names none), whose library would say so in lines
// of its own.
TEST_F(WindowOnX, WithoutAnAudioDeviceTheProgramRunsInSilenceAndSaysSoOnce)
{
    const std::string no_card = temp_dir() + "/asound.conf";
    std::ofstream(no_card) << "# no card, no default device\n";
    struct Case {
        const char* driver;
        const char* file;  // the disk driver's
    };
    for (const Case& c : {Case{"none", ""}, Case{"disk", "/nonexistent-folder/audio.raw"},
                          Case{"alsa", ""}}) {
        SCOPED_TRACE(c.driver);
        g_audio_driver = c.driver;
        g_audio_file = c.file;
        child_ = window_start(tones_apart_program, HostOptions{}, [&] {
            if (!std::freopen("ERR.TXT", "w", stderr))
                _exit(122);
            std::setvbuf(stderr, nullptr, _IONBF, 0);
            setenv("ALSA_CONFIG_PATH", no_card.c_str(), 1);
        });
        const int code = window_wait(child_, 20s);
        g_audio_driver = "dummy";
        g_audio_file.clear();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(file_bytes(child_.dir + "/ERR.TXT"),
                  "nethop: no sound device: playing silently\n");
    }
}

// The device closes after two seconds of silence: a waiting program does not pay for its
// thread. Measured on the machine's timeline, in retraces, which a busy host cannot
// stretch: each tone opens the device, and 120 retraces (two seconds) after its last
// sound was heard the device is closed, long before the silence after it ends.
TEST_F(WindowOnX, TheAudioDeviceClosesAfterTwoSecondsOfSilence)
{
    g_audio_driver = "disk";
    g_audio_file = temp_dir() + "/audio.raw";
    // Tones at retraces 0 to 30 and 180 to 210, with 150 and then 300 retraces of silence.
    child_ = window_start(tones_apart_program);
    const int code = window_wait(child_, 20s);
    g_audio_driver = "dummy";
    const std::string file = g_audio_file;
    g_audio_file.clear();
    EXPECT_EQ(code, 0);
    const std::vector<std::string> lines = read_lines(child_.dir + "/AUDIO.TXT");
    ASSERT_EQ(lines.size(), 2u) << "opened for each tone, closed between them";
    const uint32_t tone_start[2] = {0, 180}, tone_end[2] = {30, 210};
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(lines[i]);
        unsigned opened = 0, heard = 0, closed = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%u %u %u", &opened, &heard, &closed), 3);
        // A retrace's sound goes to the device at the next retrace's start.
        EXPECT_GE(opened, tone_start[i]);
        EXPECT_LE(opened, tone_start[i] + 1);
        EXPECT_GE(heard, tone_end[i]);
        EXPECT_LE(heard, tone_end[i] + 1);
        EXPECT_GE(closed, heard + 119) << "two seconds of silence (120 retraces), within one";
        EXPECT_LE(closed, heard + 120);
        std::printf("device open from retrace %u, last heard at %u, closed at %u\n", opened,
                    heard, closed);
    }
    std::filesystem::remove_all(std::filesystem::path(file).parent_path());
}

TEST_F(WindowOnX, AGameControllerPluggedInIsJoystick1AndUnpluggedIsNoStick)
{
    HostOptions options;
    options.record = temp_dir() + "/session.txt";
    child_ = window_start(pad_program, options);
    ASSERT_EQ(window_wait(child_), 0) << "see " << child_.dir << "/STICK.TXT";
    // The PCjr's scale: X 3 .. 38 .. 74, Y 2 .. 36 .. 71; a button reads 0 while held.
    // clang-format off
    const std::vector<std::string> want = {
        "before 200 200 0 0",      "centre 38 36 0 0",     "right-up-A 74 2 1 0",
        "left-down-B 3 71 0 1",    "unplugged 200 200 0 0",
    };
    // clang-format on
    EXPECT_EQ(read_lines(child_.dir + "/STICK.TXT"), want);
    // What the pad did is in the recording, as the script's stick events.
    std::string all;
    for (const std::string& line : read_lines(options.record))
        all += line + "\n";
    for (const char* event :
         {" stick 0 0", " stick 100 -100 1", " stick -100 100 2", " stick none"})
        EXPECT_NE(all.find(event), std::string::npos) << event << " not in\n" << all;
}

TEST_F(WindowOnX, TheWindowDrawsOnlyWhenTheShownScreenChanges)
{
    child_ = window_start(five_changes_program);
    ASSERT_EQ(window_wait(child_), 0);
    const std::vector<std::string> lines = read_lines(child_.dir + "/REDRAWS.TXT");
    ASSERT_EQ(lines.size(), 1u);
    // Some 100 retraces: the first picture (mode 09h set), five changes, and at most a
    // couple more that the X server asked for (the window's first exposure).
    const int redraws = std::atoi(lines[0].c_str());
    EXPECT_GE(redraws, 6);
    EXPECT_LE(redraws, 8);
}

// ---- The set-up screens in the window ------------------------------------------------

// The 80x25 text page a screen shows at retrace `at`, run headless in this process.
std::vector<uint8_t> text_page_shown(int (*screen)(), uint32_t at)
{
    static int (*chosen)() = nullptr;
    static std::vector<uint8_t> page;
    static uint32_t when = 0;
    chosen = screen;
    when = at;
    page.clear();
    EXPECT_TRUE(machine_boot("pcjr"));
    machine_console_stdout(false);
    MachineHost host{nullptr,
                     [](void*, uint32_t number) {
                         if (number == when) {
                             const MachineDisplay d = machine_display();
                             page.assign(d.memory, d.memory + 4000);
                             machine_close();
                         }
                     },
                     [](void*) { return 1; }};
    machine_set_host(host);
    char name[] = "nethop";
    char* argv[] = {name, nullptr};
    machine_run([](int, char**) { return chosen(); }, 1, argv);
    machine_set_host(MachineHost{});
    (void)console_take();
    return page;
}

int keys_screen_program(int, char**)
{
    return keys_screen();
}
int calibration_screen_program(int, char**)
{
    return calibration_screen();
}
int stick_diagnostic_program(int, char**)
{
    return stick_diagnostic();
}
// The options screen opened from the demo, over the game's own set-up.
int options_from_demo()
{
    play_reset();
    if (game_startup() != 0)
        return 1;
    state_init(&play_current()->state);
    return options_screen(play_current());
}
int options_program(int, char**)
{
    return options_from_demo();
}

TEST_F(WindowOnX, TheSetUpScreensShowTheirRowsInTheirColours)
{
    const struct {
        const char* what;
        ProgramEntry window_entry;
        int (*screen)();
        int first_row, last_row;  // rows that hold still (STICK's read count and time move)
    } cases[] = {
        {"KEYS", keys_screen_program, keys_screen, 0, 24},
        {"CALIBRATE without a stick", calibration_screen_program, calibration_screen, 0, 24},
        {"STICK without a stick", stick_diagnostic_program, stick_diagnostic, 0, 9},
        {"the options screen in the demo", options_program, options_from_demo, 0, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> page = text_page_shown(c.screen, 120);
        ASSERT_EQ(page.size(), 4000u);
        const auto colour = [&](int x, int y) {
            const int column = x / 8, row = c.first_row + y / 8;
            const uint8_t character = page[(row * 80 + column) * 2];
            const uint8_t attr = page[(row * 80 + column) * 2 + 1];
            const uint8_t glyph_row = rom_font[character & 0x7F][y % 8];
            return (glyph_row >> (7 - x % 8)) & 1 ? attr & 15 : (attr >> 4) & 7;
        };
        HostOptions options;  // nearest pixel: each 640-wide cell's centre is exact
        options.scale = HostScale::stretch;
        child_ = window_start(c.window_entry, options);
        const int rows = c.last_row - c.first_row + 1;
        shown_then_closed(0, c.first_row * kWindowH / 25, kWindowW, rows * kWindowH / 25, 640,
                          rows * 8, colour);
    }
}

}  // namespace

// A signal ends a window run as closing the window does, with the files whole: the WAV
// finished, the recording ending with the close; the code is 128 + the signal.
TEST_F(WindowOnX, AHangupEndsTheWindowRunWithItsFilesWhole)
{
    HostOptions options;
    options.wav = "v.wav";
    options.record = "rec.txt";
    child_ = window_start(pattern_program, options, [] { host_process_start(); });
    XConnection x;
    ASSERT_NE(x.get(), nullptr);
    XwdImage image;
    ASSERT_NE(window_showing(
                  x, [](const XwdImage&) { return true; }, &image),
              0u)
        << capture_error_;
    kill(child_.pid, SIGHUP);
    const std::string dir = child_.dir;
    EXPECT_EQ(window_wait(child_), 128 + SIGHUP);
    EXPECT_TRUE(exists(dir + "/CLEANUP.TXT"));
    const std::string wav = file_bytes(dir + "/v.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(uint8_t(wav[40]) | uint8_t(wav[41]) << 8 | uint8_t(wav[42]) << 16,
              int(wav.size() - 44));
    const std::vector<std::string> rec = read_lines(dir + "/rec.txt");
    ASSERT_GE(rec.size(), 2u);
    EXPECT_NE(rec[0].find(", rules "), std::string::npos) << rec[0];
    EXPECT_EQ(rec[1].rfind("clock ", 0), 0u);
    EXPECT_NE(rec.back().find(" close"), std::string::npos) << rec.back();
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// The X display going away under a running window (here another client kills it, as a
// logout or a dropped remote display would) ends the run as SIGHUP does: clean-ups run,
// the WAV and the recording are finished, nothing temporary is left, the code is 129.
TEST_F(WindowOnX, TheDisplayGoingAwayEndsTheRunAsAHangupDoes)
{
    HostOptions options;
    options.wav = "w.wav";
    options.record = "rec.txt";
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    child_ = window_start(pattern_program, options, [&] {
        host_process_start();
        dup2(err[1], 2);
    });
    close(err[1]);
    XConnection x;
    ASSERT_NE(x.get(), nullptr);
    XwdImage image;
    // The program's picture: the run is under way, not a window still being set up.
    const Window w = window_showing(
        x,
        [](const XwdImage& shown) {
            return std::any_of(shown.rgb.begin(), shown.rgb.end(), [](uint8_t v) { return v; });
        },
        &image);
    ASSERT_NE(w, 0u) << capture_error_;
    XKillClient(x.get(), w);
    XFlush(x.get());
    const std::string dir = child_.dir;
    EXPECT_EQ(window_wait(child_), 128 + SIGHUP);
    std::string said;
    char chunk[4096];
    for (ssize_t n; (n = read(err[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, size_t(n));
    close(err[0]);
    EXPECT_NE(said.find("nethop: the X display went away; ending the run as SIGHUP does\n"),
              std::string::npos)
        << said;
    EXPECT_TRUE(exists(dir + "/CLEANUP.TXT")) << "the program's clean-ups ran";
    const std::string wav = file_bytes(dir + "/w.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(uint8_t(wav[40]) | uint8_t(wav[41]) << 8 | uint8_t(wav[42]) << 16,
              int(wav.size() - 44));
    const std::vector<std::string> rec = read_lines(dir + "/rec.txt");
    ASSERT_GE(rec.size(), 2u);
    EXPECT_NE(rec[0].find(", rules "), std::string::npos) << rec[0];
    EXPECT_EQ(rec[1].rfind("clock ", 0), 0u);
    EXPECT_NE(rec.back().find(" close"), std::string::npos) << rec.back();
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// F12 goes on past nethop-999.png to nethop-1000.png.
TEST_F(WindowOnX, F12GoesOnPastNethop999)
{
    XTest xtest;
    if (!xtest.load())
        GTEST_SKIP() << "libXtst.so.6 not found";
    child_ = window_start(key_logger_program, HostOptions{}, [] {
        for (int n = 0; n < 1000; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "nethop-%03d.png", n);
            std::ofstream{name};
        }
    });
    XConnection x;
    ASSERT_NE(x.get(), nullptr);
    XwdImage image;
    const Window w = window_showing(
        x, [](const XwdImage&) { return true; }, &image);
    ASSERT_NE(w, 0u) << capture_error_;
    x.focus(w);
    x.type(xtest, XK_F12);
    const std::string dir = child_.dir;
    EXPECT_TRUE(wait_for([&] { return exists(dir + "/nethop-1000.png"); }));
    x.type(xtest, XK_Escape);
    EXPECT_EQ(window_wait(child_), 0);
    EXPECT_EQ(file_bytes(dir + "/nethop-999.png"), "") << "an old file replaced";
}

// A recording that cannot be written whole (a full disk) is said with its cause, and the
// run's exit code says so too.
TEST_F(WindowOnX, ARecordingOnAFullDiskIsReportedAndFailsTheRun)
{
    HostOptions options;
    options.record = "rec.txt";
    int err[2];
    ASSERT_EQ(pipe(err), 0);  // standard error through a pipe: no file limit applies there
    child_ = window_start(pattern_program, options, [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small = {20, 20};  // the clock line fits, the close does not
        setrlimit(RLIMIT_FSIZE, &small);
        dup2(err[1], 2);
    });
    close(err[1]);
    XConnection x;
    ASSERT_NE(x.get(), nullptr);
    XwdImage image;
    const Window w = window_showing(
        x, [](const XwdImage&) { return true; }, &image);
    ASSERT_NE(w, 0u) << capture_error_;
    x.close_window(w);
    const std::string dir = child_.dir;
    EXPECT_EQ(window_wait(child_), 4);
    std::string said;
    char chunk[4096];
    for (ssize_t n; (n = read(err[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, size_t(n));
    close(err[0]);
    EXPECT_NE(said.find("nethop: could not finish the recording rec.txt: File too large\n"),
              std::string::npos)
        << said;
    EXPECT_FALSE(exists(dir + "/rec.txt")) << "nothing half-written";
}

namespace {

// The game, which at its end writes the text screen it left to SCREEN.TXT, a row a line
// (nothing when the screen is not the 80-column text screen).
void screen_write()
{
    std::FILE* f = std::fopen("SCREEN.TXT", "w");
    if (!f)
        return;
    const MachineDisplay d = machine_display();
    if (d.mode == 0x03) {
        for (int row = 0; row < 25; row++) {
            for (int column = 0; column < 80; column++)
                std::fputc(d.memory[(row * 80 + column) * 2], f);
            std::fputc('\n', f);
        }
    }
    std::fclose(f);
}
int game_program(int, char**)
{
    dos_atexit(screen_write);
    play_reset();
    return play_loop();
}

// A player who looks away during a game finds it waiting on its options screen: the
// window gives the game Esc when it loses the focus, recorded, so that the recording
// replayed headless ends on the same screen. Every time: a player back in the game (Esc
// again) who looks away once more finds it paused again. In the demo, and with
// --no-pause, nothing is typed.
TEST_F(WindowOnX, FocusTakenAwayDuringAGamePausesItButNotTheDemo)
{
    XTest xtest;
    if (!xtest.load())
        GTEST_SKIP() << "libXtst.so.6 not found";
    struct Case {
        const char* what;
        bool start_game;
        bool no_pause;
        bool paused;
        int looks_away;
    };
    for (const Case& c : {Case{"a game", true, false, true, 1},
                          Case{"a game, looked away twice", true, false, true, 2},
                          Case{"the demo", false, false, false, 1},
                          Case{"a game with --no-pause", true, true, false, 1}}) {
        SCOPED_TRACE(c.what);
        HostOptions options;
        options.record = temp_dir() + "/session.txt";
        options.no_pause = c.no_pause;
        child_ = window_start(game_program, options);
        XConnection x;
        ASSERT_NE(x.get(), nullptr);
        XwdImage image;
        const Window w = window_showing(
            x, [](const XwdImage&) { return true; }, &image);
        ASSERT_NE(w, 0u) << capture_error_;
        x.focus(w);
        std::this_thread::sleep_for(1500ms);  // the title is up
        if (c.start_game)
            x.type(xtest, XK_space);
        std::this_thread::sleep_for(1500ms);
        for (int look = 0; look < c.looks_away; look++) {
            if (look > 0) {
                // Back, and into the game again with Esc, as the options screen says.
                x.focus(w);
                std::this_thread::sleep_for(500ms);
                x.type(xtest, XK_Escape);
                std::this_thread::sleep_for(1500ms);
            }
            x.focus_elsewhere();
            std::this_thread::sleep_for(1500ms);
        }
        x.close_window(w);
        ASSERT_EQ(window_wait(child_), 0);
        const std::string screen = file_bytes(child_.dir + "/SCREEN.TXT");
        std::string all;
        int escapes = 0;
        for (const std::string& line : read_lines(options.record)) {
            all += line + "\n";
            escapes += line.find(" key Esc") != std::string::npos;
        }
        EXPECT_EQ(all.find(" key Space") != std::string::npos, c.start_game) << all;
        if (c.paused) {
            EXPECT_NE(screen.find("PCjr Nethop - options"), std::string::npos) << screen;
            EXPECT_NE(screen.find("The game is paused."), std::string::npos) << screen;
            // One Esc for each look away, and the player's own in between.
            EXPECT_EQ(escapes, 2 * c.looks_away - 1) << all;
            // The recording holds the pause: replayed headless, the same screen.
            child_ = headless_start(game_program, options.record);
            ASSERT_EQ(window_wait(child_), 0);
            EXPECT_EQ(file_bytes(child_.dir + "/SCREEN.TXT"), screen);
        } else {
            EXPECT_EQ(screen.find("options"), std::string::npos) << screen;
            EXPECT_EQ(all.find(" key Esc"), std::string::npos) << all;
        }
    }
}

#ifdef NETHOP_BINARY
// The built nethop run in the window with `args`, its standard error in ERR.TXT of its
// folder; `lib` (when not empty) is put first on LD_LIBRARY_PATH.
Child nethop_start(const std::vector<std::string>& args, const std::string& lib = "")
{
    Child child = child_fork();
    if (child.pid == 0) {
        setenv("DISPLAY", g_display.c_str(), 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_AUDIODRIVER", g_audio_driver.c_str(), 1);
        if (!lib.empty())
            setenv("LD_LIBRARY_PATH", lib.c_str(), 1);
        const int err = open("ERR.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0)
            _exit(122);
        std::vector<std::string> all = {"nethop"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(NETHOP_BINARY, argv.data());
        _exit(127);
    }
    return child;
}

// The sonames this build loads FFmpeg's libraries by, each after those it needs (none
// without video).
std::vector<std::string> ffmpeg_sonames()
{
    std::vector<std::string> names;
    std::stringstream list(NETHOP_FFMPEG_SONAMES);
    for (std::string soname; std::getline(list, soname, ',');)
        names.push_back(soname);
    return names;
}

// How many of FFmpeg's libraries a process has mapped.
int ffmpeg_mapped(pid_t pid)
{
    const std::string maps = file_bytes("/proc/" + std::to_string(pid) + "/maps");
    int mapped = 0;
    for (const std::string& soname : ffmpeg_sonames())
        mapped += maps.find("/" + soname) != std::string::npos;
    return mapped;
}

bool has_text(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// The window starts without FFmpeg's libraries; F11 loads them for its capture and F11
// again writes the video. Where they cannot be loaded (an empty file found first on
// LD_LIBRARY_PATH), the first F11 says so with the packages to install, a second says
// nothing more, and the run's exit code says that a file was not written.
TEST_F(WindowOnX, TheWindowLoadsFfmpegOnlyForF11sCaptureAndSaysOnceWhenItCannot)
{
    XTest xtest;
    if (!xtest.load())
        GTEST_SKIP() << "libXtst.so.6 not found";
    const std::vector<std::string> sonames = ffmpeg_sonames();
    if (sonames.empty())
        GTEST_SKIP() << "built without video";
    for (const bool loadable : {true, false}) {
        SCOPED_TRACE(loadable ? "FFmpeg installed" : sonames.back() + " unloadable");
        std::string lib;
        if (!loadable) {
            lib = temp_dir();
            std::ofstream(lib + "/" + sonames.back());
        }
        child_ = nethop_start({"scene"}, lib);
        const std::string dir = child_.dir;
        const std::string err = dir + "/ERR.TXT";
        XConnection x;
        ASSERT_NE(x.get(), nullptr);
        XwdImage image;
        const Window w = window_showing(
            x, [](const XwdImage&) { return true; }, &image);
        ASSERT_NE(w, 0u) << capture_error_;
        EXPECT_EQ(ffmpeg_mapped(child_.pid), 0) << "at the start";
        x.focus(w);
        x.type(xtest, XK_F11);
        const std::string said = loadable ? "nethop: recording video nethop-000.mp4 (F11 stops)\n"
                                          : "nethop: cannot write nethop-000.mp4: FFmpeg's "
                                            "libraries cannot be loaded (";
        EXPECT_TRUE(wait_for([&] { return has_text(file_bytes(err), said); }, 20s))
            << file_bytes(err);
        // The ones that opened before the broken one stay mapped (what they allocated as they
        // loaded stays theirs); the broken one never is.
        if (loadable) {
            EXPECT_EQ(ffmpeg_mapped(child_.pid), int(sonames.size())) << "after F11";
        } else {
            EXPECT_LT(ffmpeg_mapped(child_.pid), int(sonames.size())) << "after F11";
        }
        // F11 again, then a screenshot: once it is saved, F11 has been taken.
        x.type(xtest, XK_F11);
        x.type(xtest, XK_F12);
        EXPECT_TRUE(wait_for([&] { return exists(dir + "/nethop-000.png"); }, 20s));
        x.close_window(w);
        EXPECT_EQ(window_wait(child_, 20s), loadable ? 0 : 4);
        const std::string text = file_bytes(err);
        if (loadable) {
            EXPECT_TRUE(has_text(text, "nethop: video nethop-000.mp4 (")) << text;
            std::error_code error;
            EXPECT_GT(std::filesystem::file_size(dir + "/nethop-000.mp4", error), 0u);
        } else {
            EXPECT_EQ(count_of(text, said), 1) << text;
            EXPECT_TRUE(has_text(text, "); install the Debian packages lib")) << text;
            EXPECT_FALSE(exists(dir + "/nethop-000.mp4"));
        }
    }
}
#endif

}  // namespace
