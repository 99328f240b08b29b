// The program's entry: the command word, the one routine it selects, the usage text, the
// build and load lines, and the exit code.
#pragma once

// What the command line's further arguments say to the routines that read them.
struct ShellFlags {
    int sprites_c;     // SPRITES C
    int scene_title;   // SCENE ... TITLE ...
    int scene_orig;    // SCENE ... ORIG ...
    const char* arg2;  // the second and third arguments, or nullptr (the test build's
    const char* arg3;  // GAME reads its seed and passes there)
};

// One command word and the routine it runs; the routine's result is the exit code.
struct ShellCommand {
    const char* word;  // lower case, compared whole and without regard to case
    int (*run)(const ShellFlags& flags);
};

// The program's entry, given its own command line (argv[0] the program's name).
int shell_main(int argc, char** argv);
// The build stamp: month abbreviation, day, year and time ("Nov 10 2026 21:12:41").
const char* shell_build_stamp();
// The flags for the arguments after the command word (argv[1]).
ShellFlags shell_flags(int argc, char** argv);
// The command of a word (case-insensitive, whole word), or nullptr when the table has none.
const ShellCommand* shell_command_find(const char* word);
