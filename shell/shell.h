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
    int args;          // how many arguments follow the command word
};

// One command word: everything about it is this row. The routine's result is the exit
// code. --help lists the rows of nethop's words, and a test holds the README's and the
// manual page's command tables to the table.
struct ShellCommand {
    const char* word;     // lower case, compared whole and without regard to case
    const char* args;     // its arguments as --help shows them ("" for none)
    const char* summary;  // --help's line
    int (*run)(const ShellFlags& flags);
    bool test_build;      // a word of nhtest only (the README's nhtest table)
};

// The program's entry, given its own command line (argv[0] the program's name).
int shell_main(int argc, char** argv);
// The build stamp: month abbreviation, day, year and time ("Nov 10 2026 21:12:41").
const char* shell_build_stamp();
// The flags for the arguments after the command word (argv[1]).
ShellFlags shell_flags(int argc, char** argv);
// The command table, in --help's order; its last row has a null word.
const ShellCommand* shell_commands();
// The command of a word (case-insensitive, whole word), or nullptr when the table has none.
const ShellCommand* shell_command_find(const char* word);
