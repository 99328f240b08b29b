// Session scripts: the parser for --script and the line writer for --record.
#include "platform/host/script.h"

#include "platform/machine/keymap.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr size_t kMaxScriptBytes = 64u << 20;

// Blanks separate words: space and tab.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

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
bool printable(char c) { return c >= 32 && c <= 126; }

// Bytes a script line may not hold; the tab is a blank, bytes from 128 up may be names.
bool is_control(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return (u < 32 && u != '\t') || u == 127;
}

// A piece of the line for an error message, with unprintable bytes as \xNN.
std::string quoted(std::string_view s)
{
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
    return out + "\"";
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

// Everything of an event's line after "@N ": false with the reason when malformed.
bool parse_event(std::string_view body, ScriptEvent* ev, std::string* why)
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
        // Exactly one blank separates the word from the characters; the rest is typed.
        if (rest.empty() || !is_blank(rest.front()) || rest.size() < 2) {
            *why = "text needs characters to type";
            return false;
        }
        rest.remove_prefix(1);
        for (char c : rest) {
            uint8_t scan;
            bool shift;
            if (!printable(c) || !us_char_key(c, &scan, &shift)) {
                *why = "text holds a character that cannot be typed: " + quoted(std::string(1, c));
                return false;
            }
        }
        ev->text.assign(rest);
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
            *why = "stick position " + quoted(x) + " " + quoted(y) + " is not two whole numbers from -100 to 100";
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
    if (word == "shot") {
        ev->kind = ScriptKind::Shot;
        std::string_view file = rest_argument(rest);
        if (!file.empty() && file.front() == '#')
            file = {};  // a comment: names do not start with '#'

        if (file.empty()) {
            *why = "shot needs a file name";
            return false;
        }
        ev->file.assign(file);
        return true;
    }
    if (word == "close") {
        ev->kind = ScriptKind::Close;
        return no_more("close");
    }
    if (word.empty())
        *why = "event missing after the retrace number";
    else
        *why = "unknown event " + quoted(word) + " (key, text, stick, shot or close)";
    return false;
}

} // namespace

// Line by line; the first fault ends the parse, and the script is left empty.
bool script_parse(std::string_view text, Script* script, std::string* error)
{
    *script = Script{};
    uint32_t line_no = 0;
    bool seen_event = false;
    while (!text.empty()) {
        ++line_no;
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        std::string why;
        std::string_view body = line;
        size_t control = 0;
        while (control < line.size() && !is_control(line[control]))
            ++control;
        if (control < line.size()) {
            *error = "line " + std::to_string(line_no) + ": control character " +
                     quoted(line.substr(control, 1)) + " in the line";
            *script = Script{};
            return false;
        }
        while (!body.empty() && is_blank(body.front()))
            body.remove_prefix(1);
        if (body.empty() || body.front() == '#')
            continue;
        if (body.substr(0, 6) == "clock " || body.substr(0, 6) == "clock\t" || body == "clock") {
            std::string_view rest = body.substr(5);
            std::string_view value = next_word(&rest);
            uint32_t seconds = 0;
            if (seen_event || script->has_clock)
                why = "clock must be the first line, before any event";
            else if (!parse_clock(value, &seconds))
                why = "clock needs a time of day as HH:MM:SS, not " + quoted(value);
            else if (!next_word(&rest).empty())
                why = "unexpected text after the clock";
            if (why.empty()) {
                script->has_clock = true;
                script->clock = seconds;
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
            ScriptEvent ev;
            if (!parse_uint(body.substr(0, digits), UINT32_MAX, &retrace))
                why = "retrace number after @ missing or above 4294967295";
            else if (digits < body.size() && !is_blank(body[digits]))
                why = "blank expected after @" + std::string(body.substr(0, digits));
            else if (parse_event(body.substr(digits), &ev, &why)) {
                ev.retrace = static_cast<uint32_t>(retrace);
                if (!script->events.empty() && ev.retrace < script->events.back().retrace) {
                    why = "retrace " + std::to_string(ev.retrace) + " comes before retrace " +
                          std::to_string(script->events.back().retrace) + " of an earlier event";
                } else {
                    script->events.push_back(std::move(ev));
                    seen_event = true;
                    continue;
                }
            }
        }
        *error = "line " + std::to_string(line_no) + ": " + why;
        *script = Script{};
        return false;
    }
    return true;
}

// The whole file at once; scripts are small, and a huge one is refused.
bool script_load(const char* path, Script* script, std::string* error)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[65536];
    size_t n;
    bool too_big = false;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, n);
        if (text.size() > kMaxScriptBytes) {
            too_big = true;
            break;
        }
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || too_big) {
        *error = std::string("cannot read ") + path + (too_big ? ": larger than 64 MB" : ": read error");
        return false;
    }
    return script_parse(text, script, error);
}

// Keys are written as the character they type where one does, else by name.
bool script_format_event(const ScriptEvent& ev, std::string* line)
{
    // Appended piecewise: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string out = "@";
    out += std::to_string(ev.retrace);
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
        if (ev.text.empty())
            return false;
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
    case ScriptKind::StickNone:
        *line = out + "stick none";
        return true;
    case ScriptKind::Shot:
        if (rest_argument(ev.file) != ev.file || ev.file.empty() || ev.file.front() == '#' ||
            std::any_of(ev.file.begin(), ev.file.end(), is_control))
            return false;
        *line = out + "shot " + ev.file;
        return true;
    case ScriptKind::Close:
        *line = out + "close";
        return true;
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
