// The replay of every high score, kept beside NETHOP.HI: one file a table place, named as
// DOS would, HITT-PP.RPL (TT the table's number 01 to 15 in the order of the file and the
// screens, PP the place 01 to 10), so HI01-01.RPL is the best game of starting wave 1 with
// five lives. The program knows nothing of them: each time it saves NETHOP.HI (under the
// folder's lock, which it holds until the save is done), the host reads the tables again
// and makes the files follow them: an entry pushed down takes its file along, one pushed
// off the table loses it, and the new entry gets the session's input so far as its replay.
//
// A kept replay is a session script (--script, --verify and --watch play it). Its first
// line names the entry; then come the files the run started with (NETHOP.CFG and
// NETHOP.HI, which decide the game's keys, starting wave and lives and whether earlier
// games asked for a name), each line as "# file NAME: LINE", so that --verify and --watch
// play it from an empty folder as it was played; then the session from the machine's
// start, for the game depends on everything before it (the generator is seeded once, at
// the program's start), with the line "# game start at retrace N" where the game began.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/replay.h"
#include "platform/host/session.h"

constexpr int KEPT_TABLES = 15;
constexpr int KEPT_PLACES = 10;

// The file of table `table` (1 to 15), place `place` (1 to 10): "HI01-01.RPL".
std::string kept_name(int table, int place);
// The starting wave and lives of table number `table` (1 to 15).
void kept_table_setting(int table, int* start_wave, int* lives);

// What a kept replay's first line says it is the replay of.
struct KeptEntry {
    int start_wave = 0, lives = 0;
    ReplayScore line;
    bool operator==(const KeptEntry&) const = default;
};
// The first line of a kept replay for an entry.
std::string kept_header(const KeptEntry& entry);
// Read a kept replay's first line; false when the text does not start with one.
bool kept_header_read(const std::string& text, KeptEntry* entry);
// The retrace of the "# game start at retrace N" line, or false when there is none.
bool kept_game_start(const std::string& text, uint32_t* retrace);
// Put the files a kept replay started with ("# file NAME: LINE") into the current folder,
// whole (the folder is a fresh one of --verify or --watch). False with errno when one
// could not be written.
bool kept_files_place(const std::string& text);

// A run's side. Before the program starts: note the files it will read, and watch its saves
// of NETHOP.HI for the session's sake. After it ends: stop.
void kept_run_begin(Session* session);
void kept_run_end();
// The "# file NAME: LINE" lines of the files this run started with (empty outside a run):
// a replay that carries them plays from an empty folder as it was played.
const std::string& kept_starting();
// The front end's own keeper of saved files (machine_set_file_keeper's meaning), called after
// the kept replays have followed a save, and for each kept replay written or moved; nullptr
// for none.
void kept_front_keeper(bool (*keep)(const char* path));
// The front end's own remover: called for each kept replay removed, or moved away from its
// name (after the keeper was called for its new name), so a copy the front end keeps (the
// page's, in IndexedDB) follows; nullptr for none.
void kept_front_remover(bool (*gone)(const char* path));
