/*
 * Checks the text scripts that drive a run: lines such as "@5 key a" are parsed into events,
 * events are written back as lines, and a player hands them out as machine time advances. The
 * parser tests go through two helpers, one for a line that must be accepted and one for text that
 * must be refused with an exact message. The format tests rely on the parser to read back what was
 * written. The player tests share one list, filled by a callback and cleared before each new
 * player runs.
 */
#include "platform/host/script.h"

#include "platform/machine.h"
#include "platform/machine/keymap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so
// cannot stand in a function that returns one. After a failure the caller gets a default event, so
// its own checks still run instead of indexing an empty vector.
ScriptEvent parse_one(const std::string& line)
{
    Script s;
    std::string error;
    EXPECT_TRUE(script_parse(line, &s, &error)) << line << ": " << error;
    EXPECT_EQ(s.events.size(), 1u) << line;
    return s.events.empty() ? ScriptEvent{} : s.events[0];
}

// Also checks that a refused script leaves no events behind, even when the lines before the bad
// one were good, as in "@5 key a" followed by "@4 key b".
std::string parse_error(const std::string& text)
{
    Script s;
    std::string error;
    EXPECT_FALSE(script_parse(text, &s, &error)) << text;
    EXPECT_TRUE(s.events.empty());
    return error;
}

// The round-trip test sees only what is compared here: a field added to ScriptEvent must be added
// to this list too, or its loss in writing or parsing goes unnoticed.
bool same_event(const ScriptEvent& a, const ScriptEvent& b)
{
    return a.retrace == b.retrace && a.part == b.part && a.kind == b.kind && a.scan == b.scan && a.mods == b.mods &&
           a.text == b.text && a.stick_x == b.stick_x && a.stick_y == b.stick_y &&
           a.buttons == b.buttons && a.jitter_x == b.jitter_x && a.jitter_y == b.jitter_y &&
           a.file == b.file;
}

}  // namespace

// A typed character carries its own Shift: "A" is scan 30 with Shift, "a" is scan 30 without.
// Named modifiers add to that, so "Ctrl+C" holds both Ctrl and Shift while "Ctrl+c" holds Ctrl
// alone. In "Alt++" the first plus joins and the second is the key, scan 13 with Shift.
TEST(ScriptParse, KeysAreCharactersTypedOnAUsKeyboardOrNames)
{
    struct {
        // In "# # the key is #" the first '#' is the key and the second starts the comment. Outer
        // blanks, tabs between the words and a trailing carriage return are all accepted.
        const char* line;
        uint32_t retrace;
        // Two names can give one scan: "Left arrow" and "Keypad 4" are both 75, so an event does
        // not remember which was written.
        uint8_t scan;
        uint8_t mods;
    } cases[] = {
        {"@5 key a", 5, 30, 0},
        {"@5 key A", 5, 30, KEYMOD_SHIFT},
        {"@0 key 1", 0, 2, 0},
        {"@0 key !", 0, 2, KEYMOD_SHIFT},
        {"@7 key #", 7, 4, KEYMOD_SHIFT},
        {"@7 key # # the key is #", 7, 4, KEYMOD_SHIFT},
        {"@7 key +", 7, 13, KEYMOD_SHIFT},
        {"@9 key Esc", 9, 1, 0},
        {"@9 key Enter", 9, 28, 0},
        {"@9 key Space", 9, 57, 0},
        {"@9 key Backspace", 9, 14, 0},
        {"@9 key Left arrow", 9, 75, 0},
        {"@9 key Left arrow   # move left", 9, 75, 0},
        {"@9 key Right arrow", 9, 77, 0},
        {"@9 key Down arrow", 9, 80, 0},
        {"@9 key End", 9, 79, 0},
        {"@9 key PgDn", 9, 81, 0},
        {"@9 key F1", 9, 59, 0},
        {"@9 key Keypad 5", 9, 76, 0},
        {"@9 key Keypad 4", 9, 75, 0},
        {"@9 key Shift+Tab", 9, 15, KEYMOD_SHIFT},
        {"@9 key Ctrl+c", 9, 46, KEYMOD_CTRL},
        {"@9 key Ctrl+C", 9, 46, KEYMOD_CTRL | KEYMOD_SHIFT},
        {"@9 key Alt+x", 9, 45, KEYMOD_ALT},
        {"@9 key Ctrl+Alt+Del", 9, 83, KEYMOD_CTRL | KEYMOD_ALT},
        {"@9 key Alt++", 9, 13, KEYMOD_ALT | KEYMOD_SHIFT},
        {"  @4294967295\tkey\tz  ", 4294967295u, 44, 0},
        {"@3 key z\r", 3, 44, 0},
    };
    for (const auto& c : cases) {
        ScriptEvent ev = parse_one(c.line);
        EXPECT_EQ(ev.kind, ScriptKind::Key) << c.line;
        EXPECT_EQ(ev.retrace, c.retrace) << c.line;
        EXPECT_EQ(ev.scan, c.scan) << c.line;
        EXPECT_EQ(ev.mods, c.mods) << c.line;
    }
}

TEST(ScriptParse, TextSticksShotsAndClose)
{
    // The '#' follows '!' with no blank between, so it is typed, and the two blanks at the end
    // stay part of the text.
    ScriptEvent t = parse_one("@10 text Hello, world!#1  ");
    EXPECT_EQ(t.kind, ScriptKind::Text);
    EXPECT_EQ(t.text, "Hello, world!#1  ") << "the rest of the line is typed as it stands";
    // One blank ends the word "text"; a second one already belongs to what is typed.
    EXPECT_EQ(parse_one("@10 text  two").text, " two");
    // A '#' after a blank starts a comment here as on every line: it is not typed.
    EXPECT_EQ(parse_one("@5 text x # S would save").text, "x");
    // A tab counts as a blank before '#', and it is dropped together with the comment.
    EXPECT_EQ(parse_one("@5 text x\t# S").text, "x");

    // Buttons follow the position in either order and are combined as bits, so "2 1" gives the
    // same value as "1 2" would.
    ScriptEvent s = parse_one("@20 stick -100 35 2 1");
    EXPECT_EQ(s.kind, ScriptKind::Stick);
    EXPECT_EQ(s.stick_x, -100);
    EXPECT_EQ(s.stick_y, 35);
    EXPECT_EQ(s.buttons, SCRIPT_BUTTON_1 | SCRIPT_BUTTON_2);
    ScriptEvent s2 = parse_one("@20 stick +100 0 # right");
    EXPECT_EQ(s2.stick_x, 100);
    EXPECT_EQ(s2.buttons, 0);
    EXPECT_EQ(parse_one("@21 stick none").kind, ScriptKind::StickNone);
    // 18 is the largest jitter accepted; the table of refused lines below holds 19.
    const ScriptEvent j = parse_one("@22 jitter 18 0 # a worn X axis");
    EXPECT_EQ(j.kind, ScriptKind::Jitter);
    EXPECT_EQ(j.jitter_x, 18);
    EXPECT_EQ(j.jitter_y, 0);

    // A file name may hold blanks, so it runs to the comment and not to the first blank; the blank
    // before '#' is not part of it.
    ScriptEvent shot = parse_one("@30 shot title screen.png # the title");
    EXPECT_EQ(shot.kind, ScriptKind::Shot);
    EXPECT_EQ(shot.file, "title screen.png");
    // The .png ending is matched in either case, and the name keeps the case it was written in.
    EXPECT_EQ(parse_one("@30 shot TITLE.PNG").file, "TITLE.PNG");
    EXPECT_EQ(parse_one("@40 close").kind, ScriptKind::Close);
}

// What a text line types, where its last character falls, and a file saved with a mark.
TEST(ScriptParse, TextUpToTheLastRetraceAndAByteOrderMarkAtTheStart)
{
    EXPECT_EQ(parse_one("@4294967295 text x").text, "x") << "one character at the last retrace";
    // Text takes one retrace a character, so n characters from retrace R end at R + n - 1: here
    // 4294967294 + 2 - 1 = 4294967295, which just fits.
    EXPECT_EQ(parse_one("@4294967294 text xy").text, "xy");
    const ScriptEvent marked = parse_one("\xEF\xBB\xBF@5 key a # saved by an editor with a mark");
    EXPECT_EQ(marked.retrace, 5u);
    EXPECT_EQ(marked.scan, 30);
    Script s;
    std::string error;
    // The literal is split after the mark because 'c' is a hex digit: joined, "\xBFc" would be
    // read as one longer escape. The '@' above is no hex digit and needs no split.
    ASSERT_TRUE(script_parse("\xEF\xBB\xBF"
                             "clock 12:00:00\n@1 key a\n",
                             &s, &error))
        << error;
    EXPECT_TRUE(s.has_clock);
}

TEST(ScriptParse, ClockCommentsBlankLinesAndOrder)
{
    Script s;
    std::string error;
    // The clock may follow comments and blank lines; what it must not follow is an event or
    // another clock.
    ASSERT_TRUE(script_parse("# demo\n\nclock 23:59:58\n@0 key a\n@0 key b\n  # note\n@3 close\n",
                             &s, &error))
        << error;
    EXPECT_TRUE(s.has_clock);
    // Seconds since midnight: 82800 + 3540 + 58 = 86398.
    EXPECT_EQ(s.clock, 23u * 3600 + 59 * 60 + 58);
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events[0].scan, 30) << "same retrace: file order";
    EXPECT_EQ(s.events[1].scan, 48);
    EXPECT_EQ(s.events[2].retrace, 3u);

    // The same Script is parsed into again on purpose: the clock and events of the earlier text
    // must not survive. The last line needs no newline, and an empty text is a valid script
    // without events.
    ASSERT_TRUE(script_parse("@1 key a", &s, &error));
    EXPECT_FALSE(s.has_clock);
    ASSERT_TRUE(script_parse("", &s, &error));
    EXPECT_TRUE(s.events.empty());
}

TEST(ScriptParse, MalformedLinesAreRefusedWithTheirLineNumber)
{
    // Order is judged by retrace and then by the time inside it: 5+99 after 5+100 is refused, and
    // so is a plain 5 after 5+1, since no "+" means 0. The text limit is counted to the last
    // character: seven from 4294967290 would end at 4294967296, one too far.
    struct {
        // A std::string and not a char pointer, because one case holds a zero byte. Its length of
        // 16 counts the 10 characters before that byte, the byte itself, "junk" and the literal's
        // own terminator.
        std::string text;
        // Compared as a whole, so a change to the wording or a limit in a message must be made
        // here too.
        std::string error;
        // clang-format off
    } cases[] = {
        {"@5 jump", "line 1: unknown event \"jump\" (key, text, stick, jitter, shot or close)"},
        {"# c\n@5 key Foo", "line 2: unknown key \"Foo\""},
        {"@5 key", "line 1: key needs a key"},
        {"@5 key Ctrl+Ctrl+a", "line 1: modifier repeated in key \"Ctrl+Ctrl+a\""},
        {"@5", "line 1: event missing after the retrace number"},
        {"5 key a", "line 1: expected @N and an event, or a comment"},
        {"@ key a", "line 1: retrace number after @ missing or above 4294967295"},
        {"@4294967296 key a", "line 1: retrace number after @ missing or above 4294967295"},
        {"@5x key a", "line 1: blank expected after @5"},
        {"@5 key a\n@4 key b", "line 2: retrace 4 comes before retrace 5 of an earlier event"},
        {"@5+ key a", "line 1: time in the retrace after + missing or above 238943 (crystal periods)"},
        {"@5+238944 key a", "line 1: time in the retrace after + missing or above 238943 (crystal periods)"},
        {"@5+-1 key a", "line 1: time in the retrace after + missing or above 238943 (crystal periods)"},
        {"@+5 key a", "line 1: retrace number after @ missing or above 4294967295"},
        {"@5+1x key a", "line 1: blank expected after @5+1"},
        {"@5+1+2 key a", "line 1: blank expected after @5+1"},
        {"@5+100 key a\n@5+99 key b", "line 2: retrace 5+99 comes before retrace 5+100 of an earlier event"},
        {"@5+1 key a\n@5 key b", "line 2: retrace 5 comes before retrace 5+1 of an earlier event"},
        {"@5 text", "line 1: text needs characters to type"},
        {"@5 text ", "line 1: text needs characters to type"},
        {"@5 text caf\xC3\xA9", "line 1: text holds a character that cannot be typed: \"\\xC3\""},
        {"@5 stick 101 0", "line 1: stick position \"101\" \"0\" is not two whole numbers from -100 to 100"},
        {"@5 stick 10", "line 1: stick needs X and Y (-100 to 100) or none"},
        {"@5 stick 1 2 3", "line 1: stick button \"3\" is not 1 or 2, or is repeated"},
        {"@5 stick 1 2 1 1", "line 1: stick button \"1\" is not 1 or 2, or is repeated"},
        {"@5 stick none 1", "line 1: unexpected \"1\" after stick none"},
        {"@5 jitter", "line 1: jitter needs X and Y, how far the stick's readings wander (0 to 18)"},
        {"@5 jitter 3", "line 1: jitter needs X and Y, how far the stick's readings wander (0 to 18)"},
        {"@5 jitter 19 0", "line 1: jitter needs X and Y, how far the stick's readings wander (0 to 18)"},
        {"@5 jitter -1 0", "line 1: jitter needs X and Y, how far the stick's readings wander (0 to 18)"},
        {"@5 jitter 1 2 3", "line 1: unexpected \"3\" after jitter"},
        {"@5 shot", "line 1: shot needs a file name"},
        {"@5 shot   # nothing", "line 1: shot needs a file name"},
        {"@5 shot #1.png", "line 1: shot needs a file name"},
        {"@5 text # all comment", "line 1: text needs characters to type"},
        {"@4294967295 text xS", "line 1: text would be typed past retrace 4294967295"},
        {"@4294967290 text 1234567", "line 1: text would be typed past retrace 4294967295"},
        {"@5 shot ../notes.txt",
         "line 1: shot needs a plain file name in the current folder, not \"../notes.txt\""},
        {"@5 shot shots/a.png",
         "line 1: shot needs a plain file name in the current folder, not \"shots/a.png\""},
        {"@5 shot /etc/passwd",
         "line 1: shot needs a plain file name in the current folder, not \"/etc/passwd\""},
        {"@5 shot ..", "line 1: shot needs a plain file name in the current folder, not \"..\""},
        // A shared script writes pictures only, never the game's files or itself.
        {"@5 shot NETHOP.HI", "line 1: shot writes only a name ending in .png, not \"NETHOP.HI\""},
        {"@5 shot NETHOP.CFG", "line 1: shot writes only a name ending in .png, not \"NETHOP.CFG\""},
        {"@1 key a\n@5 shot session.txt",
         "line 2: shot writes only a name ending in .png, not \"session.txt\""},
        {"@5 shot .png", "line 1: shot writes only a name ending in .png, not \".png\""},
        {"@5 shot a.png.txt", "line 1: shot writes only a name ending in .png, not \"a.png.txt\""},
        // A huge bad line is echoed only in part.
        {"@5 " + std::string(1 << 20, 'j'),
         "line 1: unknown event \"" + std::string(80, 'j') + "...\" (key, text, stick, jitter, shot or close)"},
        // A byte-order mark is skipped at the start only.
        {"\xEF\xBB\xBF@5 key a\n\xEF\xBB\xBF@6 key b", "line 2: expected @N and an event, or a comment"},
        {"@5 text #1", "line 1: text needs characters to type"},
        {"@5 close now", "line 1: unexpected \"now\" after close"},
        {"@1 key a\nclock 12:00:00", "line 2: clock must be the first line, before any event"},
        {"clock 12:00:00\nclock 12:00:00", "line 2: clock must be the first line, before any event"},
        {"clock 24:00:00", "line 1: clock needs a time of day as HH:MM:SS, not \"24:00:00\""},
        {"clock 12:5:00", "line 1: clock needs a time of day as HH:MM:SS, not \"12:5:00\""},
        {"clock", "line 1: clock needs a time of day as HH:MM:SS, not \"\""},
        {"clock 1:00:00 x", "line 1: unexpected text after the clock"},
        {"@1 key a\n@2 shot a\rb.png", "line 2: control character \"\\x0D\" in the line"},
        {std::string("@2 key Esc\0junk", 16), "line 1: control character \"\\x00\" in the line"},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// "+P" is the time inside the retrace, in crystal periods: 0 (the retrace's start, as
// without it) up to the period before the next retrace starts.
TEST(ScriptParse, AnEventCanComeAtATimeInsideItsRetrace)
{
    // The keys b and c fall at the same time, as "+0" equals no "+" at all, and keep their file
    // order. 238943 is the last period of a retrace.
    const std::string text = "@0+1 key a\n@5 key b\n@5+0 key c\n@5+100 text de\n@5+100 key f\n"
                             "@5+238943 stick 1 2\n@6+7 close\n";
    Script s;
    std::string error;
    ASSERT_TRUE(script_parse(text, &s, &error)) << error;
    // Retrace and part of each expected event. A text line is one event however many characters it
    // has, so "de" takes a single entry; it is the player that splits it.
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 1},   {5, 0},      {5, 0}, {5, 100},
                                                             {5, 100}, {5, 238943}, {6, 7}};
    ASSERT_EQ(s.events.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(s.events[i].retrace, want[i].first) << i;
        EXPECT_EQ(s.events[i].part, want[i].second) << i;
    }
    EXPECT_EQ(s.events[3].text, "de");
}

TEST(ScriptFormat, EveryEventWrittenParsesBackToTheSameEvent)
{
    std::vector<ScriptEvent> events;
    // Every key with every mix of Shift, Ctrl and Alt.
    for (int scan = 1; scan <= KEY_SCAN_MAX; ++scan)
        for (uint8_t mods = 0; mods < 8; ++mods) {
            ScriptEvent e;
            // The index serves as a rising retrace. It must not pass 9999, where the events after
            // the loop begin, or the parser would refuse the joined text as out of order.
            e.retrace = static_cast<uint32_t>(events.size());
            e.scan = static_cast<uint8_t>(scan);
            e.mods = mods;
            events.push_back(e);
        }
    ScriptEvent e;
    e.retrace = 9999;
    e.kind = ScriptKind::Text;
    // Both the '#' without a blank before it and the blank at the end must survive the round trip.
    e.text = "Hi, there!#~ ";
    events.push_back(e);
    // Cleared between kinds because a line carries only the fields of its own kind: a text left
    // over in a stick event would not be written, and the comparison would then fail.
    e = {};
    e.retrace = 10000;
    e.kind = ScriptKind::Stick;
    e.stick_x = -100;
    e.stick_y = 100;
    e.buttons = SCRIPT_BUTTON_2;
    events.push_back(e);
    e.stick_x = 0;
    e.stick_y = -7;
    e.buttons = 0;
    events.push_back(e);
    e = {};
    e.retrace = 10001;
    e.kind = ScriptKind::StickNone;
    events.push_back(e);
    e.kind = ScriptKind::Shot;
    // File names take more than text lines do: a tab and bytes outside ASCII are kept here, while
    // a text line with the same two bytes is refused.
    e.file = "a b#c\t\xC3\xA9.png";
    events.push_back(e);
    e = {};
    e.retrace = 10001;
    // From here the events share retrace 10001 with parts 1, 2 and then the last valid one, rising
    // so that the parser accepts their order.
    e.part = 1;
    e.scan = 30;
    events.push_back(e);
    e = {};
    e.retrace = 10001;
    e.part = 2;
    e.kind = ScriptKind::Jitter;
    e.jitter_x = 7;
    e.jitter_y = SCRIPT_JITTER_MAX;
    events.push_back(e);
    e = {};
    e.retrace = 10001;
    e.part = MACHINE_FRAME_PERIODS - 1;
    e.kind = ScriptKind::Stick;
    events.push_back(e);
    e = {};
    e.retrace = 4294967295u;
    e.part = 5;
    e.kind = ScriptKind::Close;
    events.push_back(e);

    // The clock line must come first, as the parser refuses it after an event.
    std::string text = script_format_clock(12 * 3600 + 34 * 60 + 56) + "\n";
    for (const ScriptEvent& ev : events) {
        std::string line;
        ASSERT_TRUE(script_format_event(ev, &line)) << ev.scan << " " << int(ev.mods);
        text += line + "\n";
    }
    Script back;
    std::string error;
    ASSERT_TRUE(script_parse(text, &back, &error)) << error;
    EXPECT_TRUE(back.has_clock);
    EXPECT_EQ(back.clock, 12u * 3600 + 34 * 60 + 56);
    ASSERT_EQ(back.events.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        std::string line;
        // Written again only to name the event in a failure message; the loop above has already
        // checked that it can be written.
        script_format_event(events[i], &line);
        EXPECT_TRUE(same_event(back.events[i], events[i])) << line;
    }
}

TEST(ScriptFormat, WritesReadableLinesAndRefusesWhatCannotBeRead)
{
    std::string line;
    ScriptEvent e;
    e.retrace = 12;
    e.scan = 30;
    e.mods = KEYMOD_SHIFT;
    ASSERT_TRUE(script_format_event(e, &line));
    // Shift is folded into the character where there is one, so the line says "A" and not a
    // modifier with "a".
    EXPECT_EQ(line, "@12 key A");
    e.scan = 75;
    e.mods = 0;
    ASSERT_TRUE(script_format_event(e, &line));
    // Of the two names that parse to scan 75, this is the one written.
    EXPECT_EQ(line, "@12 key Left arrow");
    e.scan = 57;
    ASSERT_TRUE(script_format_event(e, &line));
    EXPECT_EQ(line, "@12 key Space");
    EXPECT_EQ(script_format_clock(0), "clock 00:00:00");
    // A time inside the retrace only where there is one, so older scripts read the same.
    e.part = 119472;
    ASSERT_TRUE(script_format_event(e, &line));
    EXPECT_EQ(line, "@12+119472 key Space");
    // One past the last valid part: this time is already the start of retrace 13.
    e.part = MACHINE_FRAME_PERIODS;
    EXPECT_FALSE(script_format_event(e, &line)) << "past the retrace";
    e.part = 0;

    e.scan = 0;
    EXPECT_FALSE(script_format_event(e, &line)) << "scan 0 has no name";
    e.scan = 30;
    e.mods = KEYMOD_NUM_LOCK;
    EXPECT_FALSE(script_format_event(e, &line)) << "locks are not part of a key event";
    e = {};
    e.kind = ScriptKind::Text;
    EXPECT_FALSE(script_format_event(e, &line)) << "empty text";
    // A newline would end the script line and leave "b" to be read as a line of its own.
    e.text = "a\nb";
    EXPECT_FALSE(script_format_event(e, &line));
    // "#a" is refused although its '#' comes first, because the blank after the word "text" stands
    // before it in the written line.
    for (const char* comment : {"a #b", "#a", "a\t#"}) {
        e.text = comment;
        EXPECT_FALSE(script_format_event(e, &line)) << comment << " reads back as a comment";
    }
    e = {};
    e.kind = ScriptKind::Shot;
    EXPECT_FALSE(script_format_event(e, &line)) << "empty file name";
    e.file = "a #b.png";
    EXPECT_FALSE(script_format_event(e, &line)) << "reads back as a comment";
    e.file = "#1.png";
    EXPECT_FALSE(script_format_event(e, &line)) << "reads back as a comment";
    e.file = "a\x01b.png";
    EXPECT_FALSE(script_format_event(e, &line)) << "control character";
    // A leading blank is refused in a file name, though in a text line it is typed.
    e.file = " lead.png";
    EXPECT_FALSE(script_format_event(e, &line));
    for (const char* name : {"shots/a.png", "..", ".", "NETHOP.HI"}) {
        e.file = name;
        EXPECT_FALSE(script_format_event(e, &line)) << name << " is not a plain PNG name";
    }
}

TEST(ScriptLoad, ReadsAFileAndReportsAMissingOne)
{
    const char* path = "script_test_load.txt";
    {
        // Binary mode keeps the carriage returns exactly as given, and the inner block closes the
        // stream so that its contents are in the file before script_load opens it.
        std::ofstream f(path, std::ios::binary);
        f << "clock 01:02:03\r\n@1 key Esc\r\n@2 close\r\n";
    }
    Script s;
    std::string error;
    ASSERT_TRUE(script_load(path, &s, &error)) << error;
    // 3600 + 120 + 3 = 3723.
    EXPECT_EQ(s.clock, 3723u);
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].scan, 1);
    std::remove(path);
    EXPECT_FALSE(script_load("no/such/script.txt", &s, &error));
    // The part after the path is the system's own text for a missing file.
    EXPECT_EQ(error, "cannot read no/such/script.txt: No such file or directory");
}

namespace {

// What a player delivered, one "retrace:what" string each.
std::vector<std::string> played;

// The callback given to the player. The character has a meaning for text events only, where the
// event's retrace is that of the character and not of its line: 'b' of "@5 text abc" is noted as
// "6:'b'". The part is left out when it is 0.
void note(void*, const ScriptEvent& e, char character)
{
    std::string what;
    switch (e.kind) {
    case ScriptKind::Text: what = std::string("'") + character + "'"; break;
    case ScriptKind::Key: what = "key " + std::to_string(e.scan); break;
    case ScriptKind::Shot: what = "shot " + e.file; break;
    case ScriptKind::Close: what = "close"; break;
    // Stick, StickNone and Jitter all end up as "stick", so these notes cannot tell them apart.
    default: what = "stick"; break;
    }
    played.push_back(std::to_string(e.retrace) + (e.part ? "+" + std::to_string(e.part) : "") +
                     ":" + what);
}

}  // namespace

// The player reads lines as they come due and types text lines a character a retrace; at
// each retrace the texts already being typed come first, then that retrace's lines in
// file order, as if every character had been a line of its own.
TEST(ScriptPlayer, DeliversTextAndLinesInTheOrderOfTheirRetracesAndLines)
{
    const std::string text = "\xEF\xBB\xBF# overlapping text\n@5 text abc\n@6 key x\n@6 text yz\n"
                             "@7 shot s.png\n@9 close\n# nothing more\n";
    // "abc" from retrace 5 and "yz" from 6 overlap. At 6 the running 'b' comes before the new
    // lines, key x (scan 45) and then 'y'; at 7 both running texts, 'c' and 'z', come before the
    // shot.
    const std::vector<std::string> expected = {"5:'a'", "6:'b'", "6:key 45",     "6:'y'",
                                               "7:'c'", "7:'z'", "7:shot s.png", "9:close"};
    // Retrace by retrace, as a run calls it; and all at once, as a late first call would.
    for (const std::vector<uint32_t>& calls :
         {std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::vector<uint32_t>{100}}) {
        ScriptPlayer p;
        std::string error;
        ASSERT_TRUE(script_player_start(text, &p, &error)) << error;
        played.clear();
        for (uint32_t r : calls) {
            // The close at 9 keeps the script unfinished up to and including the call for 9; only
            // later calls may find nothing left.
            EXPECT_TRUE(script_player_more(&p) || r > 9);
            script_player_retrace(&p, r, note, nullptr);
        }
        EXPECT_EQ(played, expected);
        EXPECT_FALSE(script_player_more(&p)) << "trailing comments bring nothing";
    }
    ScriptPlayer bad;
    std::string error;
    // The order error in the second line is reported at the start, before any event is delivered,
    // with the message the parser gives.
    EXPECT_FALSE(script_player_start("@1 key a\n@0 key b\n", &bad, &error));
    EXPECT_EQ(error, "line 2: retrace 0 comes before retrace 1 of an earlier event");
}

// The clock line stands before the first event; the player skips it, so the events of
// retrace 0 are delivered at retrace 0 (where a stick plugged in at the start is seen by
// the program's start-up), as in a script without a clock.
TEST(ScriptPlayer, AClockLineHoldsNoEventBack)
{
    // The third head is split after the mark for the same reason as above: the 'c' of "clock"
    // would join the hex escape.
    for (const char* head : {"clock 12:00:00\n", "# no clock\n", "\xEF\xBB\xBF" "clock 00:00:01\n"}) {
        const std::string text = std::string(head) + "# start\n@0 stick 0 0\n@0 key a\n@1 key b\n";
        ScriptPlayer p;
        std::string error;
        ASSERT_TRUE(script_player_start(text, &p, &error)) << error;
        played.clear();
        script_player_retrace(&p, 0, note, nullptr);
        EXPECT_EQ(played, (std::vector<std::string>{"0:stick", "0:key 30"})) << head;
        script_player_retrace(&p, 1, note, nullptr);
        // The list is not cleared between the two calls, so three means exactly one more event,
        // key b.
        EXPECT_EQ(played.size(), 3u) << head;
    }
}

// Events inside a retrace come at their machine time (retrace N starts at N frames): a
// retrace's start does not bring them, the player's due time names them, and a text line
// started inside a retrace types at that time in each retrace after it.
TEST(ScriptPlayer, DeliversEventsInsideARetraceAtTheirTime)
{
    // 64 bits wide, because the machine time of a late retrace far exceeds 32 bits.
    constexpr uint64_t F = MACHINE_FRAME_PERIODS;
    const std::string text = "@5 key a\n@5+100 key b\n@5+100 text cd\n@6 key e\n@8+5 close\n";
    ScriptPlayer p;
    std::string error;
    ASSERT_TRUE(script_player_start(text, &p, &error)) << error;
    played.clear();
    script_player_retrace(&p, 5, note, nullptr);
    EXPECT_EQ(played, std::vector<std::string>{"5:key 30"});
    // The next due time is what a caller can run up to without missing an event: 5 frames of
    // 238944 periods plus 100 is 1194820.
    EXPECT_EQ(script_player_due(&p), 5 * F + 100);
    script_player_until(&p, 5 * F + 99, note, nullptr);
    EXPECT_EQ(played.size(), 1u) << "nothing before its time";
    // The limit is inclusive: one period earlier brought nothing, this call brings both the key
    // and the first character of the text.
    script_player_until(&p, 5 * F + 100, note, nullptr);
    EXPECT_EQ(played, (std::vector<std::string>{"5:key 30", "5+100:key 48", "5+100:'c'"}));
    // The nearer of two waiting events wins: key e at the start of retrace 6 comes before 'd', due
    // 100 periods into it.
    EXPECT_EQ(script_player_due(&p), 6 * F);
    script_player_retrace(&p, 6, note, nullptr);
    EXPECT_EQ(script_player_due(&p), 6 * F + 100);
    // A late call brings everything due before it, in time order.
    script_player_retrace(&p, 9, note, nullptr);
    EXPECT_EQ(played, (std::vector<std::string>{"5:key 30", "5+100:key 48", "5+100:'c'", "6:key 18",
                                                "6+100:'d'", "8+5:close"}));
    EXPECT_FALSE(script_player_more(&p));
    // With nothing left the due time is the largest value, later than any real event.
    EXPECT_EQ(script_player_due(&p), UINT64_MAX);
}
