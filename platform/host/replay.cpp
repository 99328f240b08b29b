// The high scores a replay enters, and the window's replay files.
#include "platform/host/replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "platform/atomic_file.h"
#include "platform/host/script.h"

namespace {

// This is also the beginning of the kept and saved lines below, so matching it does not prove a
// rules line; replay_rules_of checks further. Files already written carry these texts, and
// changing one stops them from being recognised.
constexpr const char* RULES_START = "# nethop ";
constexpr const char* RULES_MID = ", rules ";
constexpr const char* KEPT_START = "# nethop high score: ";
constexpr const char* SAVED_START = "# nethop replay, saved ";
// Ends with "score " so that the search is more exact. replay_claim_read skips only the part
// before that word, because line_read needs it.
constexpr const char* LAST_GAME = "; last game: score ";

// The text's lines up to `count`, without their line ends.
std::vector<std::string> first_lines(const std::string& text, size_t count)
{
    // Stops once count lines are found, so a long replay is not split whole for its header.
    // "a\r\nb\n" gives "a" and "b": one carriage return is dropped from each line, and a final
    // line end adds no empty line.
    std::vector<std::string> lines;
    size_t at = 0;
    while (lines.size() < count && at < text.size()) {
        const size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

// "score 15, wave 2, name "Ann"" as the headers write it (the name runs to the line's last
// quote, so it may hold quotes itself).
bool line_read(const std::string& text, ReplayScore* line)
{
    unsigned score = 0, wave = 0;
    int used = 0;
    // sscanf does not count %n in its result, so 2 means only that both numbers were read. used
    // stays 0 unless the text up to the opening quote matched as well. The size test makes the
    // closing quote a different character from the opening one.
    if (std::sscanf(text.c_str(), "score %u, wave %u, name \"%n", &score, &wave, &used) != 2 ||
        used == 0 || text.size() < size_t(used) + 1 || text.back() != '"')
        return false;
    line->score = score;
    line->wave = wave;
    // For the line score 15, wave 2, name "Ann" used is 24 and the size is 28, so three characters
    // are taken from position 24.
    line->name = text.substr(size_t(used), text.size() - size_t(used) - 1);
    return true;
}

// Writes the form line_read reads. Quotes in the name are not escaped, which works because the
// reader takes the last quote as the end.
std::string line_text(const ReplayScore& line)
{
    return "score " + std::to_string(line.score) + ", wave " + std::to_string(line.wave) +
           ", name \"" + line.name + "\"";
}

// A saved replay's claim names no table, so the start wave and lives are shown only when they are
// known.
std::string claim_text(const ReplayClaim& claim)
{
    std::string text;
    if (claim.table_known)
        text = "start wave " + std::to_string(claim.start_wave) + ", lives " +
               std::to_string(claim.lives) + ": ";
    return text + line_text(claim.line);
}

}  // namespace

std::string replay_rules_line()
{
    return std::string(RULES_START) + NETHOP_VERSION + RULES_MID + std::to_string(REPLAY_RULES);
}

// Returns 1, with an empty version, for a text that has no well-formed rules line. The version is
// set only when the whole line has passed.
int replay_rules_of(const std::string& text, std::string* version)
{
    version->clear();
    const std::vector<std::string> lines = first_lines(text, 1);
    if (lines.empty())
        return 1;
    std::string line = lines[0];
    // A byte-order mark, as a script may start with one.
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        line.erase(0, 3);
    // The number is looked for from the right, after the last ", rules ". When mid equals n there
    // is nothing between the two markers, so there is no version and the line is refused.
    const size_t n = std::strlen(RULES_START);
    const size_t mid = line.rfind(RULES_MID);
    if (line.compare(0, n, RULES_START) != 0 || mid == std::string::npos || mid <= n)
        return 1;
    const std::string number = line.substr(mid + std::strlen(RULES_MID));
    // Nine digits at most keep the value within an int for atoi below. Anything after the digits,
    // even a space, disqualifies the line.
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos)
        return 1;
    const std::string named = line.substr(n, mid - n);
    // "# nethop high score: ..." and "# nethop replay, saved ..." are not rules lines.
    if (named.find_first_of(" ;:") != std::string::npos)
        return 1;
    *version = named;
    return std::atoi(number.c_str());
}

// An empty result means the replay may be played. Only the rules number decides, and it has to be
// equal: higher and lower numbers are both refused, while a different version with the same rules
// is accepted.
std::string replay_rules_refusal(const std::string& text)
{
    std::string version;
    const int rules = replay_rules_of(text, &version);
    if (rules == REPLAY_RULES)
        return "";
    return "recorded by " + (version.empty() ? std::string("an earlier nethop") : "nethop " + version) +
           ", rules " + std::to_string(rules) + "; this is nethop " + NETHOP_VERSION +
           ", rules " + std::to_string(REPLAY_RULES);
}

uint32_t replay_last_input(const Script& script)
{
    uint32_t last = 0;
    for (const ScriptEvent& e : script.events) {
        // A Shot event does not count as input, so one placed after the last input does not move
        // the result.
        if (e.kind == ScriptKind::Shot)
            continue;
        // Held in 64 bits so that adding a text's length cannot wrap round; the result is cut to
        // the 32-bit maximum below.
        uint64_t at = e.retrace;
        // A text takes one retrace for each character: "abc" at retrace 100 has its last one at
        // 102.
        if (e.kind == ScriptKind::Text && !e.text.empty())
            at += e.text.size() - 1;
        if (at > last)
            last = at > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(at);
    }
    return last;
}

// The checks run in order of size, rules, syntax and length. A replay with other rules is thus
// refused for that reason before its script is parsed. When only the length check fails, the
// script has already been filled, so callers have to go by the result.
bool replay_check(const std::string& text, Script* script, std::string* why)
{
    if (text.size() > REPLAY_BYTES_MAX) {
        *why = "too large for a replay (" + std::to_string(text.size()) +
               " bytes; at most 1 MiB, " + std::to_string(REPLAY_BYTES_MAX) + " bytes)";
        return false;
    }
    const std::string refusal = replay_rules_refusal(text);
    if (!refusal.empty()) {
        *why = refusal;
        return false;
    }
    if (!script_parse(text, script, why))
        return false;
    const uint32_t last = replay_last_input(*script);
    if (last > REPLAY_RETRACES_MAX) {
        *why = "its last input comes at retrace " + std::to_string(last) +
               ", past ten hours of machine time (retrace " +
               std::to_string(REPLAY_RETRACES_MAX) + ")";
        return false;
    }
    return true;
}

// The entered and waiting marks are not carried over, so callers test them before converting.
ReplayEntry replay_entry_of(const PcScore& said)
{
    ReplayEntry e;
    e.start_wave = said.start_wave;
    e.lives = said.lives;
    e.place = said.place;
    e.line.score = said.line.score;
    e.line.wave = said.line.wave;
    e.line.name = said.line.name;
    return e;
}

std::string replay_entry_text(const ReplayEntry& e)
{
    return "start wave " + std::to_string(e.start_wave) + ", lives " + std::to_string(e.lives) +
           ": " + line_text(e.line) + ", place " + std::to_string(e.place);
}

std::string replay_score_line(const ReplayEntry& entry, uint32_t retrace)
{
    return "high score: " + replay_entry_text(entry) + ", retrace " + std::to_string(retrace);
}

std::string replay_no_score_line()
{
    return "no high score: the replay ended before a game's score went into its table";
}

bool replay_last_entry(const std::vector<MachineScore>& words, ReplayEntry* entry)
{
    // The loop runs to the end on purpose, as a later entry replaces an earlier one. With none,
    // the caller's entry stays as it was.
    bool found = false;
    for (const MachineScore& w : words) {
        // An entry that waited for another run's save is said again when it is saved.
        if (w.said.entered && !w.said.waiting) {
            *entry = replay_entry_of(w.said);
            found = true;
        }
    }
    return found;
}

// False means either no claim or one that cannot be read, and the caller's claim is then
// untouched.
bool replay_claim_read(const std::string& text, ReplayClaim* claim)
{
    // The claim is in the header: the rules line, then the kept or saved replay's line.
    for (const std::string& line : first_lines(text, 2)) {
        ReplayClaim got;
        if (line.compare(0, std::strlen(KEPT_START), KEPT_START) == 0) {
            int used = 0;
            const std::string rest = line.substr(std::strlen(KEPT_START));
            // As in line_read, used shows whether the text after the second number matched. "start
            // wave 1, lives 5; " is skipped this way, and the rest goes to line_read from the word
            // score.
            if (std::sscanf(rest.c_str(), "start wave %d, lives %d; %n", &got.start_wave,
                            &got.lives, &used) != 2 ||
                used == 0 || !line_read(rest.substr(size_t(used)), &got.line))
                return false;
            got.table_known = true;
            *claim = got;
            return true;
        }
        if (line.compare(0, std::strlen(SAVED_START), SAVED_START) == 0) {
            // The command comes earlier on the same line, so searching from the right passes over
            // the same words in it. A replay saved without a finished game has no such part and
            // makes no claim.
            const size_t at = line.rfind(LAST_GAME);
            if (at == std::string::npos || !line_read(line.substr(at + std::strlen("; last game: ")), &got.line))
                return false;
            *claim = got;
            return true;
        }
    }
    return false;
}

// Returns 1 only when a readable claim differs from what the run made. Both a proved claim and a
// replay without a claim give 0. The lines are rebuilt on each call.
int replay_judge(const std::string& text, const std::vector<MachineScore>& words,
                 std::string* lines)
{
    lines->clear();
    ReplayEntry last;
    bool entered = false;
    for (const MachineScore& w : words) {
        if (!w.said.entered || w.said.waiting)
            continue;
        // Each entry gets its own line, but only the last one is held against the claim.
        last = replay_entry_of(w.said);
        entered = true;
        *lines += replay_score_line(last, w.retrace) + "\n";
    }
    ReplayClaim claim;
    if (!replay_claim_read(text, &claim)) {
        if (!entered)
            *lines += replay_no_score_line() + "\n";
        return 0;
    }
    // The score line has to match, and the start wave and lives too when the claim gives them. The
    // place is left out, since a claim does not hold one.
    const bool made = entered && last.line == claim.line &&
                      (!claim.table_known ||
                       (last.start_wave == claim.start_wave && last.lives == claim.lives));
    if (made) {
        *lines += "proved: the replay's claim, " + claim_text(claim) + ", is the entry its run made\n";
        return 0;
    }
    *lines += "not proved: the replay claims " + claim_text(claim) + "; its run made " +
              (entered ? replay_entry_text(last) : std::string("no entry")) + "\n";
    return 1;
}

// Builds two lines, the rules and then the saved line, which is where replay_claim_read looks for
// them. The result has no line end after the second.
std::string replay_header(std::time_t when, const std::string& command,
                          const ReplayEntry* last_entry)
{
    // The time is split as UTC, so the header does not depend on the host's time zone. tm counts
    // years from 1900 and months from 0, hence the additions below.
    std::tm utc{};
    gmtime_r(&when, &utc);
    // snprintf, not strftime: the page's build would carry strftime's locale machinery.
    char date[48];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d UTC", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string line = std::string(SAVED_START) + date + "; command: " + command;
    if (last_entry) {
        // With both numbers at ten digits this holds a name of 64 characters. snprintf would cut a
        // longer one, and its closing quote, which line_read requires, would be lost.
        char game[120];
        std::snprintf(game, sizeof game, "; last game: score %u, wave %u, name \"%s\"",
                      last_entry->line.score, last_entry->line.wave,
                      last_entry->line.name.c_str());
        line += game;
    }
    // A name could hold anything printable, but never a line end: the header stays a line.
    for (char& c : line) {
        // A carriage return is replaced as well as a newline, in the command as in the name.
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return replay_rules_line() + "\n" + line;
}

// Uses the first free name from 000 to 999 in the current folder. On failure errno holds the
// reason and the caller's name is not changed.
bool replay_save(const std::string& text, std::string* name)
{
    for (int n = 0; n < 1000; n++) {
        char candidate[40];
        std::snprintf(candidate, sizeof candidate, "nethop-replay-%03d.txt", n);
        // The name is claimed first, so a file that appeared meanwhile is never replaced;
        // the text then goes in through the whole-file writer.
        const int fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            // Only a taken name moves on to the next number; another error, such as a folder that
            // cannot be written, would be the same for them all.
            if (errno == EEXIST)
                continue;
            return false;
        }
        // The descriptor served only to create the empty file that holds the name; the writer
        // opens its own.
        close(fd);
        AtomicFile out;
        if (!atomic_file_open(&out, candidate)) {
            const int err = out.error;
            // Removes the empty file that held the name. The error is kept first because unlink
            // may change errno.
            unlink(candidate);
            errno = err;
            return false;
        }
        // A short write is noted in the writer, so that the commit below reports it and the same
        // clean-up serves both cases.
        if (std::fwrite(text.data(), 1, text.size(), out.file) != text.size())
            atomic_file_fail(&out, errno);
        if (!atomic_file_commit(&out, true)) {
            const int err = out.error;
            unlink(candidate);
            errno = err;
            return false;
        }
        *name = candidate;
        return true;
    }
    errno = EEXIST;
    return false;
}

std::string replay_path_absolute(const std::string& path, const std::string& start)
{
    // An empty path stays empty, so an option that was not given does not turn into the folder
    // itself. "a.txt" with start "/runs" gives "/runs/a.txt".
    return path.empty() || path[0] == '/' ? path : start + "/" + path;
}

bool replay_text_read(const char* path, std::string* text, size_t limit)
{
    // Non-blocking, so that a FIFO cannot hold the open; only a regular file is read.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // The type is taken from the open descriptor, not from the path, so it describes the very file
    // that is read below. A nonzero err skips the loop.
    int err = fstat(fd, &st) != 0    ? errno
              : S_ISDIR(st.st_mode)  ? EISDIR
              : !S_ISREG(st.st_mode) ? EINVAL
                                     : 0;
    text->clear();
    char chunk[16384];
    while (err == 0) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is tried again; it is not an error or the end of the
        // file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        text->append(chunk, size_t(n));
        // Exactly limit bytes are accepted. The test follows each chunk, so a refused text can
        // exceed the limit by up to 16384 bytes, and the caller should not use it.
        if (text->size() > limit)
            err = EFBIG;
    }
    close(fd);
    // Set after close, which may change errno itself. On success this leaves errno at 0.
    errno = err;
    return err == 0;
}
