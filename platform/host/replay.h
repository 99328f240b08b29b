// Replays: a session's input kept so that it can be played again (--script), proved
// (--verify) or shared. What both ends need: the high scores a run enters, found from the
// high-score file the program saves, and the window's replay files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One line of a high-score table.
struct ReplayScore {
    unsigned score = 0, wave = 0;
    std::string name;
    bool operator==(const ReplayScore&) const = default;
};
// The tables of NETHOP.HI by (starting wave, lives), best first.
using ReplayBook = std::map<std::pair<int, int>, std::vector<ReplayScore>>;
// A new entry: its table, its place (1 to 10) and its line.
struct ReplayEntry {
    int start_wave = 0, lives = 0;
    size_t place = 0;
    ReplayScore line;
};

// Read the high-score file in the form the program writes it ("[wave W lives L]" headers,
// "score wave name" lines); a missing file is an empty book.
ReplayBook replay_book_read(const char* path);
// The entries of `now` that `before` did not have (the program adds one a save).
std::vector<ReplayEntry> replay_book_added(const ReplayBook& before, const ReplayBook& now);
// "start wave 1, lives 5: score 12, wave 2, name "Zoe", place 1"
std::string replay_entry_text(const ReplayEntry& entry);
// What a proved replay says: a line for each entry the run made, at the retrace the book
// was saved ("high score: ..., retrace 3420"), or, with none, that the replay ended before
// any game's score went into its table. --verify prints it; the page shows it.
std::string replay_score_line(const ReplayEntry& entry, uint32_t retrace);
std::string replay_no_score_line();

// The comment line a kept replay starts with: when it was saved (UTC), the command that
// ran, and the last game's score, wave and name when a game ended with an entry.
std::string replay_header(std::time_t when, const std::string& command,
                          const ReplayEntry* last_entry);
// Save a replay's text as nethop-replay-NNN.txt in the current folder, the first number
// not taken (a file already there is never replaced); its name, or false with errno.
bool replay_save(const std::string& text, std::string* name);

// A fresh, empty folder under $TMPDIR (PREFIX-XXXXXX) made the current one, for a replay to play in without
// touching the player's files: true with its path and the folder left (*start); false with
// a message.
bool replay_folder_enter(const char* prefix, std::string* folder, std::string* start,
                         std::string* error);
// Back to `start` and the fresh folder removed with all the run left in it.
void replay_folder_leave(const std::string& folder, const std::string& start);
// A path that names the same file from any folder.
std::string replay_path_absolute(const std::string& path, const std::string& start);
// The whole text of a replay file (a regular file, at most a few megabytes); false with
// errno.
bool replay_text_read(const char* path, std::string* text);
