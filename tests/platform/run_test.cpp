// Running the program: clean-ups on every way out, the ends the headless front end
// forces, session scripts as keyboard input, Ctrl-Break, and determinism.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/scratch.h"

namespace {

std::vector<std::string> trail;  // what the program and its clean-ups did, in order

void cleanup_first()
{
    trail.push_back("first");
}
void cleanup_second()
{
    trail.push_back("second");
}
// A clean-up that still talks to the machine, as text_mode_restore does.
void cleanup_text_mode()
{
    bios_set_mode(0x03);
    dos_printf("restored\n");
    trail.push_back("text mode");
}

void register_cleanups()
{
    dos_atexit(cleanup_first);
    dos_atexit(cleanup_second);
    dos_atexit(cleanup_text_mode);
}

// A scratch file of this test's own, in the folder the test runs in (Run's fixture).
std::string temp_path(const std::string& name)
{
    return name;
}

std::string write_file(const std::string& name, const std::string& text)
{
    const std::string path = temp_path(name);
    std::ofstream(path) << text;
    return path;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Boot as nethop does and run a program headless with the given script and options.
int run(int (*entry)(int, char**), const std::string& script = "", uint32_t until = 0,
        const std::string& wav = "")
{
    HostOptions options;
    options.headless = true;
    options.until = until;
    options.wav = wav;
    if (!script.empty())
        options.script = write_file("nethop_run_test.script", script);
    std::string error;
    EXPECT_TRUE(host_machine_start(options, &error)) << error;
    machine_console_stdout(false);
    char name[] = "NETHOP";
    char* argv[] = {name, nullptr};
    return headless_run(options, entry, 1, argv);
}

const std::vector<std::string> CLEANED = {"text mode", "second", "first"};

// Each test runs in a scratch folder of its own under the build tree, removed after it.
struct Run : ::testing::Test {
    ScratchDir scratch{"run"};
    std::filesystem::path old_dir = std::filesystem::current_path();
    void SetUp() override
    {
        trail.clear();
        std::filesystem::current_path(scratch.path);
    }
    void TearDown() override { std::filesystem::current_path(old_dir); }
};

TEST_F(Run, ANormalReturnRunsTheCleanupsInReverseOrder)
{
    const int code = run([](int, char**) {
        register_cleanups();
        return 4;
    });
    EXPECT_EQ(code, 4);
    EXPECT_EQ(trail, CLEANED);
    EXPECT_EQ(machine_end_reason(), MachineEnd::none);
    EXPECT_EQ(console_take(), "restored\n");
}

TEST_F(Run, DosExitEndsTheProgramFromAnyDepthAndRunsTheCleanups)
{
    const int code = run([](int, char**) -> int {
        register_cleanups();
        dos_exit(5);
    });
    EXPECT_EQ(code, 5);
    EXPECT_EQ(trail, CLEANED);
}

int halt_forever(int, char**)
{
    register_cleanups();
    for (;;)
        cpu_halt();
}

TEST_F(Run, ACloseEventEndsTheProgramAtThatRetraceWithItsCleanups)
{
    const int code = run(halt_forever, "@10 close\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(machine_end_reason(), MachineEnd::close);
    EXPECT_EQ(machine_retraces(), 10u);
    EXPECT_EQ(trail, CLEANED);
}

// An hour of machine time is 215,723.4 retraces: a run given its end runs to it past the
// hour, as far as it is told (the hour guards only runs with no end).
TEST_F(Run, UntilEndsTheProgramAtItsRetraceEvenPastTheHour)
{
    for (uint32_t until : {25u, 215723u, 215724u, 2200000u}) {
        SCOPED_TRACE(until);
        trail.clear();
        EXPECT_EQ(run(halt_forever, "", until), 0);
        EXPECT_EQ(machine_end_reason(), MachineEnd::until);
        EXPECT_EQ(machine_retraces(), until);
        EXPECT_EQ(trail, CLEANED);
    }
}

TEST_F(Run, WithNothingToEndItAProgramStopsAfterAnHourOfMachineTime)
{
    const int code = run(halt_forever);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(machine_end_reason(), MachineEnd::hour);
    EXPECT_GE(machine_time(), 3600 * MACHINE_CRYSTAL_HZ);
    EXPECT_LT(machine_time(), 3601 * MACHINE_CRYSTAL_HZ);
    EXPECT_EQ(trail, CLEANED);
}

int read_keys_forever(int, char**)
{
    register_cleanups();
    for (;;) {
        const uint16_t word = bios_key_wait();
        char text[32];
        std::snprintf(text, sizeof text, "%u:%04X", unsigned(machine_retraces()), word);
        trail.push_back(text);
    }
}

TEST_F(Run, AProgramWaitingForAKeyNoEventWillBringIsEnded)
{
    const int code = run(read_keys_forever, "@5 key Esc\n");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(machine_end_reason(), MachineEnd::starved);
    const std::vector<std::string> expected = {"5:011B", "text mode", "second", "first"};
    EXPECT_EQ(trail, expected);
}

TEST_F(Run, ALaterCloseKeepsAKeyWaitAliveUntilItComes)
{
    run(read_keys_forever, "@3 key a\n@40 close\n");
    EXPECT_EQ(machine_end_reason(), MachineEnd::close);
    EXPECT_EQ(machine_retraces(), 40u);
}

TEST_F(Run, ScriptKeysReachInterrupt16hAtTheirRetraces)
{
    run(read_keys_forever,
        "# keys the game uses, by name and by character\n"
        "@0 key Left arrow\n"
        "@2 key A\n"
        "@2 key Space\n"
        "@4 text 1q\n"
        "@9 key Shift+Keypad 4\n"  // Shift gives the digit while Num Lock is off

        "@10 key Ctrl+c\n"
        "@11 key Enter\n");
    // clang-format off
    const std::vector<std::string> expected = {
        "0:4B00", "2:1E41", "2:3920", "4:0231", "5:1071", "9:4B34", "10:2E03", "11:1C0D",
        "text mode", "second", "first"};
    EXPECT_EQ(trail, expected);
}

int ignore_breaks_and_wait(int, char**)
{
    register_cleanups();
    dos_signal(DOS_SIGINT, DOS_SIG_IGN);
    dos_signal(DOS_SIGBREAK, DOS_SIG_IGN);
    for (int i = 0; i < 20; i++) {
        cpu_halt();
        dos_key_waiting();
    }
    // clang-format on
    trail.push_back("survived");
    return 0;
}

TEST_F(Run, CtrlBreakIsIgnoredWhileTheProgramIgnoresIt)
{
    const int code = run(ignore_breaks_and_wait, "@2 key Ctrl+Scroll Lock\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(trail.front(), "survived");
}

int wait_with_default_break(int, char**)
{
    register_cleanups();
    for (int i = 0; i < 20; i++) {
        cpu_halt();
        dos_key_waiting();
    }
    trail.push_back("survived");
    return 0;
}

TEST_F(Run, CtrlBreakByDefaultEndsTheProgramAsDosDoes)
{
    const int code = run(wait_with_default_break, "@2 key Ctrl+Scroll Lock\n");
    EXPECT_EQ(code, 3);
    EXPECT_EQ(trail, CLEANED);
    EXPECT_EQ(console_take(), "^C\nrestored\n");
}

// A program whose picture, sound and text depend on its keys and on time.
int busy_program(int, char**)
{
    bios_set_mode(0x09);
    port_out(0x61, 0x60);
    uint8_t colour = 1;
    for (int frame = 0; frame < 120; frame++) {
        uint16_t word = 0;
        if (bios_key_peek(&word)) {
            bios_key_wait();
            colour = uint8_t(word & 15);
            port_out(0xC0, uint8_t(0x80 | (word & 15)));
            port_out(0xC0, uint8_t(word >> 10));
            port_out(0xC0, 0x92);
            dos_printf("key %04X at %u\n", word, unsigned(machine_retraces()));
        }
        uint8_t* screen = mem_ptr(0x1800);
        screen[(frame * 37) % 0x8000] = uint8_t(colour * 17);
        cpu_halt();
    }
    bios_set_mode(0x03);
    dos_printf("done\n");
    for (;;)
        cpu_halt();
}

struct Outputs {
    std::string console, graphics_shot, text_shot, wav;
};

Outputs busy_run()
{
    const std::string wav = temp_path("wav");
    const std::string graphics = temp_path("g.png");
    const std::string text = temp_path("t.png");
    run(busy_program,
        "clock 12:00:00\n@3 key a\n@20 text xyz\n@40 shot " + graphics +
            "\n@70 key Enter\n@200 shot " + text + "\n@230 close\n",
        0, wav);
    Outputs out{console_take(), read_file(graphics), read_file(text), read_file(wav)};
    std::remove(graphics.c_str());
    std::remove(text.c_str());
    std::remove(wav.c_str());
    return out;
}

TEST_F(Run, TheSameScriptGivesByteIdenticalOutputScreenshotsAndWav)
{
    const Outputs a = busy_run();
    const Outputs b = busy_run();
    EXPECT_NE(a.console.find("key 1E61 at 3"), std::string::npos) << a.console;
    EXPECT_NE(a.console.find("done"), std::string::npos);
    EXPECT_GT(a.graphics_shot.size(), 100u);
    EXPECT_EQ(a.graphics_shot.substr(1, 3), "PNG");
    EXPECT_GT(a.text_shot.size(), 100u);
    EXPECT_GT(a.wav.size(), 44u + 2 * 44100 * 3);
    EXPECT_EQ(a.console, b.console);
    EXPECT_EQ(a.graphics_shot, b.graphics_shot);
    EXPECT_EQ(a.text_shot, b.text_shot);
    EXPECT_EQ(a.wav, b.wav);
}

TEST_F(Run, AScriptClockLineSetsTheBiosTimeOfDay)
{
    run([](int, char**) { return 0; }, "clock 12:00:00\n");
    EXPECT_NEAR(double(uint32_t(peek16(0x40, 0x6C)) | uint32_t(peek16(0x40, 0x6E)) << 16),
                0x1800B0 / 2.0, 1.0);
}

}  // namespace

namespace {

// A tone, then busy platform calls until some way into a frame, then the end.
int tone_then_end_mid_frame(int, char**)
{
    port_out(0x61, 0x60);
    for (uint8_t b : {0x8C, 0x01, 0x90})
        port_out(0xC0, b);
    while (machine_retraces() < 20 ||
           machine_time() % MACHINE_FRAME_PERIODS < MACHINE_FRAME_PERIODS / 2)
        cpu_interrupts_enabled();
    return 0;
}

}  // namespace

// One fault alone: the WAV holds the sound up to the run's very end, not only up to the
// last retrace start before it.
TEST_F(Run, TheWavHoldsTheSoundToTheEndOfARunThatEndsMidFrame)
{
    const std::string wav = temp_path("end.wav");
    EXPECT_EQ(run(tone_then_end_mid_frame, "", 0, wav), 0);
    const uint64_t end = machine_time();
    ASSERT_GT(end % MACHINE_FRAME_PERIODS, MACHINE_FRAME_PERIODS / 4) << "ends well inside a frame";
    const std::string bytes = read_file(wav);
    ASSERT_GE(bytes.size(), 44u);
    const double expected = double(end) * machine_sound_rate() / double(MACHINE_CRYSTAL_HZ);
    EXPECT_NEAR(double(bytes.size() - 44) / 2, expected, 1.0);
}

namespace {

// With Ctrl-C and Ctrl-Break ignored, read three codes through DOS's console input.
int ignore_breaks_and_read(int, char**)
{
    dos_signal(DOS_SIGINT, DOS_SIG_IGN);
    dos_signal(DOS_SIGBREAK, DOS_SIG_IGN);
    for (int i = 0; i < 3; i++) {
        const int code = dos_getch();
        trail.push_back(std::to_string(code) + "@" + std::to_string(machine_retraces()));
    }
    trail.push_back(dos_key_waiting() ? "more" : "none");
    return 0;
}

}  // namespace

// Ctrl-Break is the break DOS takes, not a key: console input skips its empty key word,
// and the next key, with the second code of a key without a character, reads as it is.
TEST_F(Run, CtrlBreakIgnoredLeavesNoKeyForConsoleInput)
{
    const int code = run(ignore_breaks_and_read,
                         "@2 key Ctrl+Scroll Lock\n@3 key Ctrl+c\n@5 key t\n@6 key F1\n");
    EXPECT_EQ(code, 0);
    const std::vector<std::string> expected = {"116@5", "0@6", "59@6", "none"};
    EXPECT_EQ(trail, expected);
}
