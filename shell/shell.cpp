// Entry and command dispatch.
#include "shell/shell.h"

#include <cctype>

#include "game/play.h"
#include "input/calibrate.h"
#include "input/keys_screen.h"
#include "input/keys_selftest.h"
#include "input/stick_diag.h"
#include "platform/pc.h"
#include "tools/bench.h"
#include "tools/blittest.h"
#include "tools/bounce.h"
#include "tools/colorbars.h"
#include "tools/game_check.h"
#include "tools/hiscore_check.h"
#include "tools/jrbounce.h"
#include "tools/scene_viewer.h"
#include "tools/sounds.h"
#include "video/retrace.h"

namespace {

// The game's play loop, run by the word "play" and by an empty command line.
constexpr int (*PLAY)() = play_loop;

void usage_print()
{
    dos_printf("Usage: NETHOP            the game\n");
    dos_printf("       NETHOP [KEYS | CALIBRATE | STICK | COLORBARS | BOUNCE | SPRITES [C] |\n");
    dos_printf("               SCENE [TITLE] [ORIG] | BLITTEST | BENCH | JRBOUNCE]\n");
    dos_printf("       (NHTEST adds SOUNDS, HISCORE and GAME [seed [passes]]; its KEYS is a\n");
    dos_printf("       self-test)\n");
    dos_printf("SCENE keys: T title/play, O original colors, S save a dump, Esc quit.\n");
    dos_printf("KEYS and CALIBRATE write NETHOP.CFG; in the game Esc opens the options.\n");
    dos_printf("BOUNCE and SPRITES use the single video buffer with a RAM back buffer\n");
    dos_printf("(any 640 KB PCjr); JRBOUNCE is the jrConfig /V64 double-buffer fallback.\n");
}

// The diagnostics: their routines with the flags they read.
int run_jrbounce(const ShellFlags&)
{
    return jrbounce_run();
}
int run_colorbars(const ShellFlags&)
{
    return colorbars_run();
}
int run_bounce(const ShellFlags&)
{
    return bounce_demo();
}
int run_blittest(const ShellFlags&)
{
    return blitter_test();
}
int run_sprites(const ShellFlags& flags)
{
    return bounce_sprite_demo(flags.sprites_c);
}
int run_scene(const ShellFlags& flags)
{
    return scene_viewer(flags.scene_title, flags.scene_orig);
}
int run_bench(const ShellFlags&)
{
    return drawing_benchmark();
}
int run_calibrate(const ShellFlags&)
{
    return calibrate_command();
}
#ifdef NETHOP_TEST_BUILD
// nhtest's KEYS checks the key translation instead of running the screen.
int run_keys(const ShellFlags&)
{
    return keys_selftest();
}
#else
int run_keys(const ShellFlags&)
{
    return keys_command();
}
#endif
int run_stick(const ShellFlags&)
{
    return stick_diagnostic();
}
#ifdef NETHOP_TEST_BUILD
int run_sounds(const ShellFlags&)
{
    return sounds_selftest();
}
int run_hiscore(const ShellFlags&)
{
    return hiscore_check();
}
// GAME [seed [passes]]: arguments that are not plain numbers in range give the usage.
int run_game(const ShellFlags& flags)
{
    uint32_t seed = 0;
    uint32_t passes = 0;
    // GAME takes a seed and a count of games, nothing more.
    if (flags.args > 2 || game_check_args(flags.arg2, flags.arg3, &seed, &passes) != 0) {
        usage_print();
        return 1;
    }
    return game_check(seed, passes);
}
#endif

int run_play(const ShellFlags&)
{
    return PLAY();
}

// The command words, in --help's order. Adding a word is adding its row here (and its
// routine's library in CMakeLists.txt), then its line in the README's and the manual
// page's command tables, which a test holds to this table. The last row ends the table.
constexpr ShellCommand COMMANDS[] = {
    {"play", "", "the game", run_play, false},
    {"keys", "", "assign the game's keys", run_keys, false},
    {"calibrate", "", "calibrate the joystick", run_calibrate, false},
    {"stick", "", "the joystick diagnostic", run_stick, false},
    {"colorbars", "", "the colour-bar test pattern", run_colorbars, false},
    {"bounce", "", "a square bouncing through the RAM back buffer", run_bounce, false},
    {"sprites", "[c]", "babies bouncing over the scene", run_sprites, false},
    {"jrbounce", "", "the double-buffered demo in jrConfig's video window", run_jrbounce, false},
    {"scene", "[title] [orig]", "the play or title scene", run_scene, false},
    {"blittest", "", "every blitter against a pixel model", run_blittest, false},
    {"bench", "", "the drawing benchmark (with --realtime)", run_bench, false},
#ifdef NETHOP_TEST_BUILD
    // nhtest, the test build: this file compiled a second time with NETHOP_TEST_BUILD
    // (shell/CMakeLists.txt). Its words.
    {"sounds", "", "the sound driver's self-test", run_sounds, true},
    {"hiscore", "", "the high-score book's self-test", run_hiscore, true},
    {"game", "[seed [games]]", "the game model's self-test", run_game, true},
#endif
    {nullptr, nullptr, nullptr, nullptr, false},
};

// The date and time of the build, from the compiler, in the form "Nov 10 2026 21:12:41"
// (__DATE__ pads a one-digit day with a space; collapse it).
constexpr auto build_stamp_make()
{
    struct Stamp {
        char text[24];
    } stamp{};
    constexpr char raw[] = __DATE__ " " __TIME__;
    int n = 0;
    for (int i = 0; raw[i] != '\0' && n < 23; i++) {
        if (raw[i] == ' ' && n > 0 && stamp.text[n - 1] == ' ')
            continue;
        stamp.text[n++] = raw[i];
    }
    stamp.text[n] = '\0';
    return stamp;
}

constexpr auto BUILD_STAMP = build_stamp_make();

// Whole-word comparison without regard to case; `lower` is in lower case.
bool word_is(const char* word, const char* lower)
{
    for (; *word && *lower; word++, lower++) {
        if (std::tolower(static_cast<unsigned char>(*word)) != *lower)
            return false;
    }
    return *word == '\0' && *lower == '\0';
}

// The DOS critical-error handler: fail the call, never ask the user.
int critical_fail(unsigned, unsigned)
{
    return 3;
}

}  // namespace

// The build stamp fixed when this file was compiled.
const char* shell_build_stamp()
{
    return BUILD_STAMP.text;
}

// SPRITES reads its second argument; SCENE reads every argument from the second on.
ShellFlags shell_flags(int argc, char** argv)
{
    const int args = argc > 2 ? argc - 2 : 0;
    ShellFlags flags{0, 0, 0, argc > 2 ? argv[2] : nullptr, argc > 3 ? argv[3] : nullptr, args};
    if (argc > 2 && word_is(argv[2], "c"))
        flags.sprites_c = 1;
    for (int i = 2; i < argc; i++) {
        if (word_is(argv[i], "title"))
            flags.scene_title = 1;
        if (word_is(argv[i], "orig"))
            flags.scene_orig = 1;
    }
    return flags;
}

const ShellCommand* shell_commands()
{
    return COMMANDS;
}

// The table's row for a word, in table order.
const ShellCommand* shell_command_find(const char* word)
{
    for (const ShellCommand& command : COMMANDS) {
        if (command.word && word_is(word, command.word))
            return &command;
    }
    return nullptr;
}

// Install the critical-error handler, run the routine of the command word, and return
// its result; every path but the game's ends with the build and load lines.
int shell_main(int argc, char** argv)
{
    const char* word = argc > 1 ? argv[1] : "";
    dos_set_critical_handler(critical_fail);
    if ((word[0] == '\0' || word_is(word, "play")))
        return PLAY();
    int result = 1;
    if (const ShellCommand* command = shell_command_find(word))
        result = command->run(shell_flags(argc, argv));
    else
        usage_print();
    dos_printf("Build: %s\n", shell_build_stamp());
    load_report();
    return result;
}
