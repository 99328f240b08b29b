// Replays: a session's input kept so that it can be played again (--script), proved
// (--verify) or shared. What both ends need: the rules line, the checks before a replay
// plays, what a run entered by the program's own word, and the window's replay files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"

struct Script;

// A replay names the rules it was recorded under: a whole number raised whenever a change
// makes any recorded game play differently (a step's period, a rule of the model, a
// screen's timing). The regression sessions hold the number they were recorded with.
constexpr int REPLAY_RULES = 1;
// The most a replay may hold, and the latest machine time its last input may come at.
constexpr size_t REPLAY_BYTES_MAX = size_t(1) << 20;
constexpr uint32_t REPLAY_RETRACES_MAX = 2157228;  // ten hours at 59.923 a second

// "# nethop 1.0.0, rules 1": the first line of every replay the program writes.
std::string replay_rules_line();
// The rules a replay's text names (its first line); one without the line is rules 1, from
// before replays named them (*version left empty).
int replay_rules_of(const std::string& text, std::string* version);
// Empty when the replay was made under this program's rules, else why it cannot be played:
// "recorded by nethop 1.0.0, rules 1; this is nethop 1.1.0, rules 2".
std::string replay_rules_refusal(const std::string& text);
// Check a replay before anything plays it: at most REPLAY_BYTES_MAX, this program's rules,
// every line well formed, its last input within ten hours. False with the reason.
bool replay_check(const std::string& text, Script* script, std::string* why);
// The retrace of a script's last input (a text line's last character included).
uint32_t replay_last_input(const Script& script);

// One line of a high-score table.
struct ReplayScore {
    unsigned score = 0, wave = 0;
    std::string name;
    bool operator==(const ReplayScore&) const = default;
};
// An entry a game made: its table, its place (1 to 10) and its line.
struct ReplayEntry {
    int start_wave = 0, lives = 0;
    size_t place = 0;
    ReplayScore line;
};
// The entry the program said a game made (an entered word).
ReplayEntry replay_entry_of(const PcScore& said);
// "start wave 1, lives 5: score 12, wave 2, name "Zoe", place 1"
std::string replay_entry_text(const ReplayEntry& entry);
// "high score: start wave 1, ..., place 1, retrace 3420": an entry at the retrace the
// program said it.
std::string replay_score_line(const ReplayEntry& entry, uint32_t retrace);
// The last entry the run's games made, by the program's word; false when none did.
bool replay_last_entry(const std::vector<MachineScore>& words, ReplayEntry* entry);

// What a replay claims its run enters: a kept replay's entry (its table known), or a saved
// replay's or a share link's last game (score, wave and name).
struct ReplayClaim {
    bool table_known = false;
    int start_wave = 0, lives = 0;
    ReplayScore line;
};
// The claim a replay's header lines make; false when they make none.
bool replay_claim_read(const std::string& text, ReplayClaim* claim);
// What a proof says of a run: a line for each entry it made, then whether it made the
// claim (the last entry must be the claimed one; entries in the files the run started with
// never count, as only the program's own word is heard). 0 when proved or when nothing was
// claimed, 1 when the run made something else or nothing. --verify prints it; the page shows it.
int replay_judge(const std::string& text, const std::vector<MachineScore>& words,
                 std::string* lines);

// "no high score: ...": the run made no entry.
std::string replay_no_score_line();
// The header a saved replay starts with: the rules line, then a comment line of when it was
// saved (UTC), the command that ran, and the last game's score, wave and name when a game
// ended with an entry. No line end after it.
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
// The whole text of a replay file (a regular file of at most `limit` bytes: EFBIG past it);
// false with errno.
bool replay_text_read(const char* path, std::string* text, size_t limit = REPLAY_BYTES_MAX);
