// Session scripts: timed input for the machine, one event a line ("@N EVENT", or
// "@N+P EVENT" for P crystal periods into retrace N), read for --script and written for
// --record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class ScriptKind : uint8_t { Key, Text, Stick, StickNone, Jitter, Shot, Close };

// One event, delivered at the start of retrace `retrace`, or `part` crystal periods after
// it (0 < part < MACHINE_FRAME_PERIODS) where the front end took it inside the retrace.
struct ScriptEvent {
    uint32_t retrace = 0;
    uint32_t part = 0;
    ScriptKind kind = ScriptKind::Key;
    uint8_t scan = 0;     // Key: the scan code
    uint8_t mods = 0;     // Key: KEYMOD_SHIFT, KEYMOD_CTRL, KEYMOD_ALT
    std::string text;     // Text: the characters, one a retrace from `retrace` on
    int8_t stick_x = 0;   // Stick: -100 (left) .. 100 (right), percent of the travel
    int8_t stick_y = 0;   // Stick: -100 (up) .. 100 (down)
    uint8_t buttons = 0;  // Stick: bit 0 button 1 held, bit 1 button 2 held
    uint8_t jitter_x = 0;  // Jitter: how far the stick's readings wander either way, in
    uint8_t jitter_y = 0;  // the game port's counts (0 to SCRIPT_JITTER_MAX); 0 holds still
    std::string file;     // Shot: the PNG's path, as the script gives it
};

constexpr uint8_t SCRIPT_BUTTON_1 = 1;
constexpr uint8_t SCRIPT_BUTTON_2 = 2;
// The most a stick's reading may wander: half the travel from the centre to an end.
constexpr int SCRIPT_JITTER_MAX = 18;

struct Script {
    bool has_clock = false;
    uint32_t clock = 0;  // the time of day the machine starts at, seconds since midnight
    std::vector<ScriptEvent> events;  // in retrace order; the same retrace in file order
};

// Parse a script's text (a UTF-8 byte-order mark at its start is skipped). On a malformed
// line: false and "line N: what is wrong".
bool script_parse(std::string_view text, Script* script, std::string* error);
// Read and parse a script file; false and a message when it cannot be read or is malformed.
bool script_load(const char* path, Script* script, std::string* error);

// A script being played: the file's text, checked whole before the run, and its events
// read as their retraces come rather than stored one by one, so a run's memory stays near
// the file's size however many lines or characters it holds.
struct ScriptTyping {
    uint32_t retrace;  // when the next character is typed
    uint32_t part;     // ... and how far into that retrace, each retrace the same
    size_t at, left;   // the characters still to type, in the player's text
};
struct ScriptPlayer {
    std::string text;  // the file, as read
    bool has_clock = false;
    uint32_t clock = 0;  // seconds since midnight
    size_t read_at = 0;  // the next line not yet read
    uint32_t line_no = 0;
    bool ahead = false;  // `next` holds the next event line
    ScriptEvent next;
    size_t next_at = 0, next_size = 0;  // its text, in `text`
    std::vector<ScriptTyping> typing;   // text lines being typed, in file order
};
// One delivered event: a line's event, or for a text line one character of it.
using ScriptDeliver = void (*)(void* context, const ScriptEvent& event, char character);

// Read a script file and check every line; false and a message when it cannot be read or
// a line is malformed ("line N: ...").
bool script_player_open(const char* path, ScriptPlayer* player, std::string* error);
// The same from text already in memory.
bool script_player_start(std::string text, ScriptPlayer* player, std::string* error);
// Deliver, in order, everything due at or before the start of `retrace` not yet
// delivered: at each time the text lines being typed (one character each), then that
// time's lines.
void script_player_retrace(ScriptPlayer* player, uint32_t retrace, ScriptDeliver deliver,
                           void* context);
// The same up to machine time `time` (crystal periods since boot: retrace N starts at
// N * MACHINE_FRAME_PERIODS).
void script_player_until(ScriptPlayer* player, uint64_t time, ScriptDeliver deliver,
                         void* context);
// Machine time of the next event not yet delivered; UINT64_MAX when none is left.
uint64_t script_player_due(ScriptPlayer* player);
// True while anything is left to deliver.
bool script_player_more(ScriptPlayer* player);
// The line (without a newline) that parses back to the event; false when the event cannot
// be written as one (a character that cannot be typed, a name the format cannot hold).
bool script_format_event(const ScriptEvent& event, std::string* line);
// The "clock HH:MM:SS" line for a time of day in seconds since midnight.
std::string script_format_clock(uint32_t seconds);
