// Session scripts: the parser for --script and the line writer for --record.
#include "platform/host/script.h"

#include "platform/machine.h"
#include "platform/machine/keymap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr size_t kMaxScriptBytes = 64u << 20;

// Blanks separate words: space and tab.
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Without blanks at either end.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// An argument that runs to the end of the line: a '#' after a blank starts a comment, so
// "#" is still a key and "a#b.png" still a name.
std::string_view rest_argument(std::string_view s)
{
    s = trim(s);
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i] == '#' && is_blank(s[i - 1]))
            return trim(s.substr(0, i));
    return s;
}

// Splits off the next blank-separated word; empty at the end or at a comment.
std::string_view next_word(std::string_view* s)
{
    while (!s->empty() && is_blank(s->front()))
        s->remove_prefix(1);
    if (s->empty() || s->front() == '#')
        return {};
    size_t end = 0;
    while (end < s->size() && !is_blank((*s)[end]))
        ++end;
    std::string_view word = s->substr(0, end);
    s->remove_prefix(end);
    return word;
}

// Decimal digits only, no sign, at most limit.
bool parse_uint(std::string_view s, uint64_t limit, uint64_t* value)
{
    if (s.empty() || s.size() > 20)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > limit)
            return false;
    }
    *value = v;
    return true;
}

// A whole number from -100 to 100, with an optional sign.
bool parse_percent(std::string_view s, int8_t* value)
{
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    uint64_t v = 0;
    if (!parse_uint(s, 100, &v))
        return false;
    *value = static_cast<int8_t>(negative ? -static_cast<int>(v) : static_cast<int>(v));
    return true;
}

// Prefix test ignoring letter case, for the modifier prefixes.
bool starts_with_nocase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// Characters a US keyboard types: ASCII 32 to 126.
bool printable(char c)
{
    return c >= 32 && c <= 126;
}

// A character a US keyboard types, from a table made once: a long text line is checked
// character by character.
bool typeable(char c)
{
    static const std::array<bool, 128> table = [] {
        std::array<bool, 128> t{};
        for (int i = 32; i <= 126; ++i) {
            uint8_t scan;
            bool shift;
            t[size_t(i)] = us_char_key(static_cast<char>(i), &scan, &shift);
        }
        return t;
    }();
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 128 && table[u];
}

// Bytes a script line may not hold; the tab is a blank, bytes from 128 up may be names.
bool is_control(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return (u < 32 && u != '\t') || u == 127;
}

// Longest piece of a line an error message echoes.
constexpr size_t kEchoMax = 80;

// A piece of the line for an error message, with unprintable bytes as \xNN, cut after
// kEchoMax characters so that a huge line is not echoed whole.
std::string quoted(std::string_view s)
{
    const bool cut = s.size() > kEchoMax;
    if (cut)
        s = s.substr(0, kEchoMax);
    std::string out = "\"";
    for (char c : s) {
        if (printable(c)) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out + (cut ? "...\"" : "\"");
}

// A shot's name is a plain file name in the current folder: no folder part, so a shared
// script cannot write anywhere else.
bool plain_file_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// A shot's name ends in ".png" (in any case), so that a shared script cannot write over
// the game's files or itself.
bool png_file_name(std::string_view name)
{
    constexpr std::string_view PNG = ".png";
    if (name.size() <= PNG.size())
        return false;
    for (size_t i = 0; i < PNG.size(); ++i) {
        char c = name[name.size() - PNG.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != PNG[i])
            return false;
    }
    return true;
}

// The characters of a text line: up to a '#' that follows a blank (the blank that
// separates them from "text" included), which starts a comment, as on every line.
std::string_view text_argument(std::string_view chars)
{
    for (size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] == '#' && (i == 0 || is_blank(chars[i - 1]))) {
            size_t end = i;
            while (end > 0 && is_blank(chars[end - 1]))
                --end;
            return chars.substr(0, end);
        }
    }
    return chars;
}

// A key: optional Shift+/Ctrl+/Alt+ prefixes, then one character or a key's name.
bool parse_key(std::string_view key_text, ScriptEvent* ev, std::string* why)
{
    static constexpr struct {
        const char* prefix;
        uint8_t mod;
    } kPrefixes[] = {{"Shift+", KEYMOD_SHIFT}, {"Ctrl+", KEYMOD_CTRL}, {"Alt+", KEYMOD_ALT}};
    std::string_view rest = key_text;
    uint8_t mods = 0;
    for (bool found = true; found;) {
        found = false;
        for (const auto& p : kPrefixes) {
            size_t n = std::strlen(p.prefix);
            if (rest.size() > n && starts_with_nocase(rest, p.prefix)) {
                if (mods & p.mod) {
                    *why = "modifier repeated in key " + quoted(key_text);
                    return false;
                }
                mods |= p.mod;
                rest.remove_prefix(n);
                found = true;
            }
        }
    }
    if (rest.empty()) {
        *why = "key needs a key";
        return false;
    }
    uint8_t scan = 0;
    bool shift = false;
    if (rest.size() == 1 && printable(rest[0]) && us_char_key(rest[0], &scan, &shift)) {
        if (shift)
            mods |= KEYMOD_SHIFT;
    } else {
        int s = key_scan_by_name(std::string(rest).c_str());
        if (s < 0) {
            *why = "unknown key " + quoted(rest);
            return false;
        }
        scan = static_cast<uint8_t>(s);
    }
    ev->scan = scan;
    ev->mods = mods;
    return true;
}

// HH:MM:SS (one or two hour digits) into seconds since midnight.
bool parse_clock(std::string_view s, uint32_t* seconds)
{
    size_t c1 = s.find(':');
    size_t c2 = c1 == std::string_view::npos ? c1 : s.find(':', c1 + 1);
    if (c2 == std::string_view::npos)
        return false;
    std::string_view h = s.substr(0, c1), m = s.substr(c1 + 1, c2 - c1 - 1), sec = s.substr(c2 + 1);
    uint64_t hv, mv, sv;
    if (h.size() < 1 || h.size() > 2 || m.size() != 2 || sec.size() != 2)
        return false;
    if (!parse_uint(h, 23, &hv) || !parse_uint(m, 59, &mv) || !parse_uint(sec, 59, &sv))
        return false;
    *seconds = static_cast<uint32_t>(hv * 3600 + mv * 60 + sv);
    return true;
}

// Everything of an event's line after "@N ": false with the reason when malformed. The
// text of a text line or the name of a shot is left in *arg, a view into body.
bool parse_event(std::string_view body, ScriptEvent* ev, std::string_view* arg, std::string* why)
{
    std::string_view rest = body;
    std::string_view word = next_word(&rest);
    auto no_more = [&](const char* what) {
        std::string_view extra = next_word(&rest);
        if (extra.empty())
            return true;
        *why = "unexpected " + quoted(extra) + " after " + what;
        return false;
    };
    if (word == "key") {
        ev->kind = ScriptKind::Key;
        return parse_key(rest_argument(rest), ev, why);
    }
    if (word == "text") {
        ev->kind = ScriptKind::Text;
        // Exactly one blank separates the word from the characters; the rest is typed, up
        // to a comment.
        if (!rest.empty() && is_blank(rest.front()))
            rest = text_argument(rest.substr(1));
        else
            rest = {};
        if (rest.empty()) {
            *why = "text needs characters to type";
            return false;
        }
        for (char c : rest) {
            if (!typeable(c)) {
                *why = "text holds a character that cannot be typed: " + quoted(std::string(1, c));
                return false;
            }
        }
        *arg = rest;
        return true;
    }
    if (word == "stick") {
        std::string_view x = next_word(&rest);
        if (x == "none") {
            ev->kind = ScriptKind::StickNone;
            return no_more("stick none");
        }
        ev->kind = ScriptKind::Stick;
        std::string_view y = next_word(&rest);
        if (x.empty() || y.empty()) {
            *why = "stick needs X and Y (-100 to 100) or none";
            return false;
        }
        if (!parse_percent(x, &ev->stick_x) || !parse_percent(y, &ev->stick_y)) {
            *why = "stick position " + quoted(x) + " " + quoted(y) +
                   " is not two whole numbers from -100 to 100";
            return false;
        }
        ev->buttons = 0;
        for (std::string_view b = next_word(&rest); !b.empty(); b = next_word(&rest)) {
            uint8_t bit = b == "1" ? SCRIPT_BUTTON_1 : b == "2" ? SCRIPT_BUTTON_2 : 0;
            if (bit == 0 || (ev->buttons & bit)) {
                *why = "stick button " + quoted(b) + " is not 1 or 2, or is repeated";
                return false;
            }
            ev->buttons |= bit;
        }
        return true;
    }
    if (word == "jitter") {
        ev->kind = ScriptKind::Jitter;
        std::string_view x = next_word(&rest), y = next_word(&rest);
        uint64_t jx = 0, jy = 0;
        if (x.empty() || y.empty() || !parse_uint(x, SCRIPT_JITTER_MAX, &jx) ||
            !parse_uint(y, SCRIPT_JITTER_MAX, &jy)) {
            *why = "jitter needs X and Y, how far the stick's readings wander (0 to " +
                   std::to_string(SCRIPT_JITTER_MAX) + ")";
            return false;
        }
        ev->jitter_x = uint8_t(jx);
        ev->jitter_y = uint8_t(jy);
        return no_more("jitter");
    }
    if (word == "shot") {
        ev->kind = ScriptKind::Shot;
        std::string_view file = rest_argument(rest);
        if (!file.empty() && file.front() == '#')
            file = {};  // a comment: names do not start with '#'

        if (file.empty()) {
            *why = "shot needs a file name";
            return false;
        }
        if (!plain_file_name(file)) {
            *why = "shot needs a plain file name in the current folder, not " + quoted(file);
            return false;
        }
        if (!png_file_name(file)) {
            *why = "shot writes only a name ending in .png, not " + quoted(file);
            return false;
        }
        *arg = file;
        return true;
    }
    if (word == "close") {
        ev->kind = ScriptKind::Close;
        return no_more("close");
    }
    if (word.empty())
        *why = "event missing after the retrace number";
    else
        *why = "unknown event " + quoted(word) + " (key, text, stick, jitter, shot or close)";
    return false;
}

// Reads a script's lines one at a time: events in order, the clock line, and the first
// fault as "line N: reason".
struct Walker {
    std::string_view text;
    size_t at = 0;  // the next line's offset in text
    uint32_t line_no = 0;
    bool seen_event = false;
    bool has_clock = false;
    uint32_t clock = 0;
    uint32_t last_retrace = 0;
    uint32_t last_part = 0;
};

// A retrace as a script writes it: "N", or "N+P" with a time inside it.
std::string stamp(uint32_t retrace, uint32_t part)
{
    std::string out = std::to_string(retrace);
    if (part != 0) {
        out += '+';
        out += std::to_string(part);
    }
    return out;
}

// A UTF-8 byte-order mark, which some editors put at the start of a text file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Walker walker_start(std::string_view text)
{
    Walker w;
    w.text = text;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        w.at = kByteOrderMark.size();
    return w;
}

// The next event, its text or file name in *arg (a view into the text): 1; 0 at the end;
// -1 with *error for a malformed line.
int walker_next(Walker* w, ScriptEvent* ev, std::string_view* arg, std::string* error)
{
    while (w->at < w->text.size()) {
        ++w->line_no;
        const size_t nl = w->text.find('\n', w->at);
        std::string_view line = w->text.substr(
            w->at, nl == std::string_view::npos ? std::string_view::npos : nl - w->at);
        w->at = nl == std::string_view::npos ? w->text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        std::string why;
        std::string_view body = line;
        size_t control = 0;
        while (control < line.size() && !is_control(line[control]))
            ++control;
        if (control < line.size()) {
            *error = "line " + std::to_string(w->line_no) + ": control character " +
                     quoted(line.substr(control, 1)) + " in the line";
            return -1;
        }
        while (!body.empty() && is_blank(body.front()))
            body.remove_prefix(1);
        if (body.empty() || body.front() == '#')
            continue;
        if (body.substr(0, 6) == "clock " || body.substr(0, 6) == "clock\t" || body == "clock") {
            std::string_view rest = body.substr(5);
            std::string_view value = next_word(&rest);
            uint32_t seconds = 0;
            if (w->seen_event || w->has_clock)
                why = "clock must be the first line, before any event";
            else if (!parse_clock(value, &seconds))
                why = "clock needs a time of day as HH:MM:SS, not " + quoted(value);
            else if (!next_word(&rest).empty())
                why = "unexpected text after the clock";
            if (why.empty()) {
                w->has_clock = true;
                w->clock = seconds;
                continue;
            }
        } else if (body.front() != '@') {
            why = "expected @N and an event, or a comment";
        } else {
            body.remove_prefix(1);
            size_t digits = 0;
            while (digits < body.size() && body[digits] >= '0' && body[digits] <= '9')
                ++digits;
            uint64_t retrace = 0;
            uint64_t part = 0;
            // "+P": P crystal periods into the retrace, where the front end took the input.
            size_t end = digits;
            if (end < body.size() && body[end] == '+') {
                ++end;
                while (end < body.size() && body[end] >= '0' && body[end] <= '9')
                    ++end;
            }
            *ev = ScriptEvent{};
            *arg = {};
            if (!parse_uint(body.substr(0, digits), UINT32_MAX, &retrace))
                why = "retrace number after @ missing or above 4294967295";
            else if (end > digits &&
                     !parse_uint(body.substr(digits + 1, end - digits - 1),
                                 MACHINE_FRAME_PERIODS - 1, &part))
                why = "time in the retrace after + missing or above " +
                      std::to_string(MACHINE_FRAME_PERIODS - 1) + " (crystal periods)";
            else if (end < body.size() && !is_blank(body[end]))
                why = "blank expected after @" + std::string(body.substr(0, end));
            else if (parse_event(body.substr(end), ev, arg, &why)) {
                ev->retrace = static_cast<uint32_t>(retrace);
                ev->part = static_cast<uint32_t>(part);
                if (w->seen_event && (ev->retrace < w->last_retrace ||
                                      (ev->retrace == w->last_retrace && ev->part < w->last_part))) {
                    why = "retrace " + stamp(ev->retrace, ev->part) + " comes before retrace " +
                          stamp(w->last_retrace, w->last_part) + " of an earlier event";
                } else if (ev->kind == ScriptKind::Text && retrace + arg->size() - 1 > UINT32_MAX) {
                    why = "text would be typed past retrace 4294967295";
                } else {
                    w->seen_event = true;
                    w->last_retrace = ev->retrace;
                    w->last_part = ev->part;
                    return 1;
                }
            }
        }
        *error = "line " + std::to_string(w->line_no) + ": " + why;
        return -1;
    }
    return 0;
}

// The whole file, up to kMaxScriptBytes; false with a message that says why not.
bool file_read(const char* path, std::string* text, std::string* error)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return false;
    }
    char chunk[65536];
    size_t n;
    bool too_big = false;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        text->append(chunk, n);
        if (text->size() > kMaxScriptBytes) {
            too_big = true;
            break;
        }
    }
    const int read_error = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (too_big) {
        *error = std::string("cannot read ") + path + ": larger than 64 MB";
        return false;
    }
    if (read_error != 0) {
        *error = std::string("cannot read ") + path + ": " + std::strerror(read_error);
        return false;
    }
    return true;
}

}  // namespace

// Line by line; the first fault ends the parse, and the script is left empty.
bool script_parse(std::string_view text, Script* script, std::string* error)
{
    *script = Script{};
    Walker w = walker_start(text);
    ScriptEvent ev;
    std::string_view arg;
    int got;
    while ((got = walker_next(&w, &ev, &arg, error)) > 0) {
        if (ev.kind == ScriptKind::Text)
            ev.text.assign(arg);
        else if (ev.kind == ScriptKind::Shot)
            ev.file.assign(arg);
        script->events.push_back(std::move(ev));
    }
    if (got < 0) {
        *script = Script{};
        return false;
    }
    script->has_clock = w.has_clock;
    script->clock = w.clock;
    return true;
}

bool script_load(const char* path, Script* script, std::string* error)
{
    std::string text;
    return file_read(path, &text, error) && script_parse(text, script, error);
}

bool script_player_start(std::string text, ScriptPlayer* player, std::string* error)
{
    *player = ScriptPlayer{};
    // Every line is checked now, so a bad script is refused before the run; the events
    // are read again as they come.
    Walker check = walker_start(text);
    ScriptEvent ev;
    std::string_view arg;
    int got;
    while ((got = walker_next(&check, &ev, &arg, error)) > 0) {
    }
    if (got < 0)
        return false;
    player->text = std::move(text);
    player->has_clock = check.has_clock;
    player->clock = check.clock;
    player->read_at = walker_start(player->text).at;
    return true;
}

bool script_player_open(const char* path, ScriptPlayer* player, std::string* error)
{
    std::string text;
    return file_read(path, &text, error) && script_player_start(std::move(text), player, error);
}

namespace {

// Read the player's next event line, if it has none waiting.
void player_read_ahead(ScriptPlayer* p)
{
    if (p->ahead)
        return;
    Walker w = walker_start(p->text);
    w.at = p->read_at;
    w.line_no = p->line_no;
    // The order was checked when the script was opened. seen_event stays false so that the
    // clock line, always first, is passed over: read as after an event it would be a
    // fault, the read would give nothing, and retrace 0's events would come a retrace late.
    w.last_retrace = 0;
    std::string_view arg;
    std::string ignored;
    p->ahead = walker_next(&w, &p->next, &arg, &ignored) > 0;
    p->read_at = w.at;
    p->line_no = w.line_no;
    p->next_at = p->ahead ? size_t(arg.data() - p->text.data()) : 0;
    p->next_size = p->ahead ? arg.size() : 0;
    if (p->ahead && p->next.kind == ScriptKind::Shot)
        p->next.file.assign(arg);
}

// Machine time of retrace `retrace` plus `part` periods.
uint64_t event_time(uint32_t retrace, uint32_t part)
{
    return uint64_t(retrace) * MACHINE_FRAME_PERIODS + part;
}

}  // namespace

uint64_t script_player_due(ScriptPlayer* p)
{
    player_read_ahead(p);
    uint64_t due = p->ahead ? event_time(p->next.retrace, p->next.part) : UINT64_MAX;
    for (const ScriptTyping& t : p->typing)
        due = std::min(due, event_time(t.retrace, t.part));
    return due;
}

// Time by time, in the order of the file's lines: the texts being typed began on earlier
// lines than any line still to come.
void script_player_until(ScriptPlayer* p, uint64_t time, ScriptDeliver deliver, void* context)
{
    ScriptEvent typed;
    typed.kind = ScriptKind::Text;
    for (;;) {
        const uint64_t due = script_player_due(p);
        if (due > time)
            return;
        for (ScriptTyping& t : p->typing) {
            if (event_time(t.retrace, t.part) != due)
                continue;
            typed.retrace = t.retrace;
            typed.part = t.part;
            deliver(context, typed, p->text[t.at]);
            ++t.at;
            --t.left;
            ++t.retrace;
        }
        std::erase_if(p->typing, [](const ScriptTyping& t) { return t.left == 0; });
        while (p->ahead && event_time(p->next.retrace, p->next.part) == due) {
            p->ahead = false;
            if (p->next.kind == ScriptKind::Text) {
                typed.retrace = p->next.retrace;
                typed.part = p->next.part;
                deliver(context, typed, p->text[p->next_at]);
                if (p->next_size > 1)
                    p->typing.push_back(
                        {p->next.retrace + 1, p->next.part, p->next_at + 1, p->next_size - 1});
            } else {
                deliver(context, p->next, 0);
            }
            player_read_ahead(p);
        }
    }
}

void script_player_retrace(ScriptPlayer* p, uint32_t retrace, ScriptDeliver deliver, void* context)
{
    script_player_until(p, event_time(retrace, 0), deliver, context);
}

bool script_player_more(ScriptPlayer* p)
{
    player_read_ahead(p);
    return p->ahead || !p->typing.empty();
}

// Keys are written as the character they type where one does, else by name.
bool script_format_event(const ScriptEvent& ev, std::string* line)
{
    // Appended piecewise: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string.
    if (ev.part >= MACHINE_FRAME_PERIODS)
        return false;
    std::string out = "@";
    out += stamp(ev.retrace, ev.part);
    out += ' ';
    switch (ev.kind) {
    case ScriptKind::Key: {
        if (ev.mods & ~(KEYMOD_SHIFT | KEYMOD_CTRL | KEYMOD_ALT))
            return false;
        out += "key ";
        if (ev.mods & KEYMOD_CTRL)
            out += "Ctrl+";
        if (ev.mods & KEYMOD_ALT)
            out += "Alt+";
        bool shift = (ev.mods & KEYMOD_SHIFT) != 0;
        for (int c = 33; c <= 126; ++c) {
            uint8_t scan;
            bool needs_shift;
            if (us_char_key(static_cast<char>(c), &scan, &needs_shift) && scan == ev.scan &&
                needs_shift == shift) {
                *line = out + static_cast<char>(c);
                return true;
            }
        }
        const char* name = ev.scan == 55 ? "Keypad *" : key_name_by_scan(ev.scan);
        if (!name)
            return false;
        *line = out + (shift ? "Shift+" : "") + name;
        return true;
    }
    case ScriptKind::Text:
        if (ev.text.empty() || text_argument(ev.text) != ev.text)
            return false;  // nothing, or what would read back as a comment
        for (char c : ev.text) {
            uint8_t scan;
            bool shift;
            if (!printable(c) || !us_char_key(c, &scan, &shift))
                return false;
        }
        *line = out + "text " + ev.text;
        return true;
    case ScriptKind::Stick:
        if (ev.stick_x < -100 || ev.stick_x > 100 || ev.stick_y < -100 || ev.stick_y > 100 ||
            (ev.buttons & ~(SCRIPT_BUTTON_1 | SCRIPT_BUTTON_2)))
            return false;
        out += "stick " + std::to_string(ev.stick_x) + " " + std::to_string(ev.stick_y);
        if (ev.buttons & SCRIPT_BUTTON_1)
            out += " 1";
        if (ev.buttons & SCRIPT_BUTTON_2)
            out += " 2";
        *line = out;
        return true;
    case ScriptKind::StickNone: *line = out + "stick none"; return true;
    case ScriptKind::Jitter:
        if (ev.jitter_x > SCRIPT_JITTER_MAX || ev.jitter_y > SCRIPT_JITTER_MAX)
            return false;
        *line = out + "jitter " + std::to_string(ev.jitter_x) + " " + std::to_string(ev.jitter_y);
        return true;
    case ScriptKind::Shot:
        if (rest_argument(ev.file) != ev.file || !plain_file_name(ev.file) ||
            !png_file_name(ev.file) || ev.file.front() == '#' ||
            std::any_of(ev.file.begin(), ev.file.end(), is_control))
            return false;
        *line = out + "shot " + ev.file;
        return true;
    case ScriptKind::Close: *line = out + "close"; return true;
    }
    return false;
}

// Hours, minutes and seconds, two digits each.
std::string script_format_clock(uint32_t seconds)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "clock %02u:%02u:%02u", seconds / 3600 % 24, seconds / 60 % 60,
                  seconds % 60);
    return buf;
}
