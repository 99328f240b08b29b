// The program on its own execution context: a thread that runs the machine and the
// program (host_run, as the other front ends do) and hands the turn back at each retrace
// start, so the program's loops stay as they are. Only one side runs at a time: the front
// end's calls (retro_run and the rest) wait while the program has the turn, and the
// program waits, inside the machine's retrace hook, while the front end has it. So the
// front end reads the picture and sound and delivers input while the machine stands still
// at a retrace start, as the window does in its hook.
//
// While the program has the turn the process's current folder is the program's folder
// (DOS's current folder, where NETHOP.CFG, NETHOP.HI and the kept replays are); the front
// end's is given back before it runs again.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/run.h"

// How a run starts.
struct ProgramStart {
    int folder = -1;         // the program's folder, an open descriptor the run keeps
    std::string replay;      // a state's replay to play first, or empty
    uint32_t until = 0;      // with a replay: the retrace to play it to
    uint32_t clock = 0;      // without a replay: the time of day to start at
};

// Start a run on a freshly booted machine and play it to its first stop: retrace 0,
// before the program starts, or with a replay the retrace it names. False when no
// context could be made (said in `error`); the folder is closed then.
bool program_start(const ProgramStart& start, std::string* error);
// True while a run has been started and not stopped.
bool program_started();
// True once the program has ended (Quit, or a replay that ended before its retrace).
bool program_ended();
// Let the program run to the next retrace start (nothing once it has ended).
void program_resume();
// End the run: the program ends as for a closed window, its clean-ups run, its context
// goes and its folder is closed. Nothing once no run was started.
void program_stop();
// The retrace the program stands at.
uint32_t program_retrace();
// The run: its session (to deliver input while the program stands) and its input so far.
HostRun* program_run();
// The "# file" lines of the files the run started with.
const std::string& program_starting();
// Move the run to another folder once no file is being written (a restored state has
// caught up in a scratch folder and goes on in the player's); true once moved.
bool program_move(int folder);
// The run's folder descriptor.
int program_folder();
