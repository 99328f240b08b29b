// The replays of the high scores, kept beside NETHOP.HI.
#include "platform/host/kept.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/machine.h"

namespace {

// The files the program reads at its start, which a replay needs to go the same way.
constexpr const char* STARTING_FILES[] = {"NETHOP.CFG", "NETHOP.HI"};
constexpr const char* HEADER_START = "# nethop high score: ";
constexpr const char* GAME_START = "# game start at retrace ";
constexpr const char* FILE_LINE = "# file ";

struct Kept {
    Session* session = nullptr;
    std::string starting;  // the "# file" lines of the files the run started with
    // The session's length when an entry that had to wait for another run's save was
    // made: its replay ends there, however much later the save comes.
    std::vector<std::pair<PcScore, size_t>> waiting;
    bool (*front)(const char* path) = nullptr;
    bool (*gone)(const char* path) = nullptr;
};
Kept kept;

// The name a DOS name has on the disk: itself, or the same name in other case.
std::string on_disk(const char* name)
{
    struct stat st {};
    if (lstat(name, &st) == 0 || errno != ENOENT)
        return name;
    std::string found = name;
    if (DIR* dir = opendir(".")) {
        while (const dirent* entry = readdir(dir)) {
            if (strcasecmp(entry->d_name, name) == 0) {
                found = entry->d_name;
                break;
            }
        }
        closedir(dir);
    }
    return found;
}

// Up to `limit` bytes of a regular file; false when there is none or it cannot be read.
bool file_read(const std::string& path, std::string* bytes, size_t limit)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bytes->clear();
    char chunk[16384];
    while (ok && bytes->size() < limit) {
        const ssize_t n = read(fd, chunk, std::min(sizeof chunk, limit - bytes->size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes->append(chunk, size_t(n));
    }
    close(fd);
    return ok;
}

// A line of a file as a comment can hold it: no control characters, so every byte that
// is not plain printable ASCII, and the backslash, is written \xNN.
std::string escaped(const std::string& line)
{
    std::string out;
    for (const char c : line) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u >= 127 || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(u));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            hex_digit(text[i + 2]) >= 0 && hex_digit(text[i + 3]) >= 0) {
            out += char(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The "# file" lines of the files the program will read, as they are now: each line of
// a file with its line end, "ends:" for a last line without one (an empty file too).
std::string starting_files()
{
    std::string lines;
    for (const char* name : STARTING_FILES) {
        std::string bytes;
        if (!file_read(on_disk(name), &bytes, size_t(DOS_FILE_READ_MAX)))
            continue;
        size_t at = 0;
        while (at < bytes.size()) {
            const size_t nl = bytes.find('\n', at);
            if (nl == std::string::npos)
                break;
            lines +=
                std::string(FILE_LINE) + name + ": " + escaped(bytes.substr(at, nl - at)) + "\n";
            at = nl + 1;
        }
        if (at < bytes.size() || bytes.empty())
            lines += std::string(FILE_LINE) + name + " ends: " + escaped(bytes.substr(at)) + "\n";
    }
    return lines;
}

// The session's text with the game's start marked before the first event after it.
std::string marked(const std::string& session, uint64_t start)
{
    const uint32_t retrace = uint32_t(start / MACHINE_FRAME_PERIODS);
    const std::string mark = GAME_START + std::to_string(retrace) + "\n";
    std::string out;
    bool placed = false;
    size_t at = 0;
    while (at < session.size()) {
        const size_t nl = session.find('\n', at);
        const size_t end = nl == std::string::npos ? session.size() : nl + 1;
        const std::string line = session.substr(at, end - at);
        unsigned long n = 0, part = 0;
        int used = 0;
        if (!placed && line.size() > 1 && line[0] == '@' &&
            std::sscanf(line.c_str(), "@%lu%n", &n, &used) == 1) {
            if (line[size_t(used)] == '+')
                std::sscanf(line.c_str() + used + 1, "%lu", &part);
            if (uint64_t(n) * MACHINE_FRAME_PERIODS + part > start) {
                out += mark;
                placed = true;
            }
        }
        out += line;
        at = end;
    }
    if (!placed)
        out += mark;
    return out;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Hand a kept replay file to the front end's keeper (the page stores it).
void front_keep(const std::string& path)
{
    if (kept.front && !kept.front(path.c_str()))
        std::fprintf(stderr, "nethop: could not keep %s: %s\n", path.c_str(), std::strerror(errno));
}

// Tell the front end's remover that a kept replay left its name.
void front_gone(const std::string& path)
{
    if (kept.gone && !kept.gone(path.c_str()))
        std::fprintf(stderr, "nethop: could not forget %s: %s\n", path.c_str(), std::strerror(errno));
}

// Write a kept replay whole under its name.
bool replay_write(const std::string& path, const std::string& text)
{
    AtomicFile out;
    if (atomic_file_open(&out, path.c_str())) {
        if (std::fwrite(text.data(), 1, text.size(), out.file) != text.size())
            atomic_file_fail(&out, errno);
        if (atomic_file_commit(&out, true)) {
            front_keep(path);
            return true;
        }
    }
    std::fprintf(stderr, "nethop: could not keep the replay of the high score as %s: %s\n",
                 path.c_str(), std::strerror(out.error));
    return false;
}

// The table number of a starting wave and lives, or 0 outside the tables.
int book_table_of(int start_wave, int lives)
{
    if (start_wave < 1 || start_wave > 3 || lives < 1 || lives > 5)
        return 0;
    return (start_wave - 1) * 5 + (5 - lives) + 1;
}

// One table's files made to follow its entries as the program said them: each entry takes
// the file of the same entry (in order, so equal entries keep theirs), this run's new entry
// (at said.place, in its own table) gets the session's first session_length bytes, and
// every other file goes.
void table_follow(int table, const PcScore& said, uint64_t start, size_t session_length)
{
    int start_wave = 0, lives = 0;
    kept_table_setting(table, &start_wave, &lives);
    const PcScoreLine* lines = said.tables[table - 1];
    KeptEntry held[KEPT_PLACES];
    bool present[KEPT_PLACES] = {}, readable[KEPT_PLACES] = {}, used[KEPT_PLACES] = {};
    for (int p = 0; p < KEPT_PLACES; p++) {
        const std::string name = kept_name(table, p + 1);
        present[p] = exists(name);
        std::string head;
        if (present[p] && file_read(name, &head, 512))
            readable[p] = kept_header_read(head, &held[p]);
    }
    const size_t count = std::min<size_t>(said.counts[table - 1], KEPT_PLACES);
    const int ours =
        table == book_table_of(said.start_wave, said.lives) ? int(said.place) - 1 : -1;
    std::vector<int> from(count, -1);
    for (size_t i = 0; i < count; i++) {
        if (int(i) == ours)
            continue;
        const KeptEntry want{start_wave, lives,
                             ReplayScore{lines[i].score, lines[i].wave, lines[i].name}};
        for (int p = 0; p < KEPT_PLACES; p++) {
            if (!used[p] && readable[p] && held[p] == want) {
                from[i] = p;
                used[p] = true;
                break;
            }
        }
    }

    for (int p = 0; p < KEPT_PLACES; p++) {
        if (!present[p] || used[p])
            continue;
        if (unlink(kept_name(table, p + 1).c_str()) != 0)
            std::fprintf(stderr, "nethop: could not remove %s: %s\n",
                         kept_name(table, p + 1).c_str(), std::strerror(errno));
        else
            front_gone(kept_name(table, p + 1));
    }
    // Entries only move down, so the lowest goes first and each name it takes is free; a
    // file that would go up (a table edited by hand) waits under a name of its own.
    struct Move {
        std::string from, to;
    };
    std::vector<Move> moves;
    for (size_t i = 0; i < count; i++) {
        if (from[i] >= 0 && size_t(from[i]) != i)
            moves.push_back({kept_name(table, from[i] + 1), kept_name(table, int(i) + 1)});
    }
    while (!moves.empty()) {
        size_t pick = moves.size();
        for (size_t m = 0; m < moves.size() && pick == moves.size(); m++) {
            bool target_waits = false;
            for (const Move& other : moves)
                target_waits = target_waits || other.from == moves[m].to;
            if (!target_waits)
                pick = m;
        }
        if (pick == moves.size()) {
            const std::string aside = moves[0].from + ".mov";
            if (std::rename(moves[0].from.c_str(), aside.c_str()) != 0) {
                std::fprintf(stderr, "nethop: could not move %s: %s\n", moves[0].from.c_str(),
                             std::strerror(errno));
                moves.erase(moves.begin());
                continue;
            }
            front_gone(moves[0].from);
            moves[0].from = aside;
            continue;
        }
        const Move m = moves[pick];
        moves.erase(moves.begin() + long(pick));
        if (std::rename(m.from.c_str(), m.to.c_str()) != 0) {
            std::fprintf(stderr, "nethop: could not move %s to %s: %s\n", m.from.c_str(),
                         m.to.c_str(), std::strerror(errno));
            continue;
        }
        front_keep(m.to);
        front_gone(m.from);
    }
    if (ours >= 0 && size_t(ours) < count) {
        const KeptEntry entry{start_wave, lives, replay_entry_of(said).line};
        replay_write(kept_name(table, ours + 1), replay_rules_line() + "\n" + kept_header(entry) +
                                                     kept.starting +
                                                     marked(kept.session->kept.substr(0, session_length), start));
    }
}

// The machine's keeper while a run goes on: the front end's keeper sees every save.
bool file_saved(const char* path)
{
    return kept.front ? kept.front(path) : true;
}

// The program said a game's entry went into NETHOP.HI; it still holds the folder's lock, so
// no other run changes the tables or the files meanwhile.
void score_heard(const MachineScore& word)
{
    uint64_t start = 0;
    if (!word.said.entered || !kept.session || !machine_game_begun(&start) ||
        book_table_of(word.said.start_wave, word.said.lives) == 0)
        return;
    const auto same = [&](const PcScore& a) {
        return a.start_wave == word.said.start_wave && a.lives == word.said.lives &&
               a.line.score == word.said.line.score && a.line.wave == word.said.line.wave &&
               std::strcmp(a.line.name, word.said.line.name) == 0;
    };
    if (word.said.waiting) {
        kept.waiting.emplace_back(word.said, kept.session->kept.size());
        return;
    }
    if (!word.said.saved)
        return;
    size_t length = kept.session->kept.size();
    for (auto it = kept.waiting.begin(); it != kept.waiting.end(); ++it) {
        if (same(it->first)) {
            length = it->second;
            kept.waiting.erase(it);
            break;
        }
    }
    for (int table = 1; table <= KEPT_TABLES; table++)
        table_follow(table, word.said, start, length);
}

}  // namespace

std::string kept_name(int table, int place)
{
    char name[16];
    std::snprintf(name, sizeof name, "HI%02d-%02d.RPL", table, place);
    return name;
}

void kept_table_setting(int table, int* start_wave, int* lives)
{
    *start_wave = (table - 1) / 5 + 1;
    *lives = 5 - (table - 1) % 5;
}

std::string kept_header(const KeptEntry& e)
{
    char line[160];
    std::snprintf(line, sizeof line, "%sstart wave %d, lives %d; score %u, wave %u, name \"%s\"\n",
                  HEADER_START, e.start_wave, e.lives, e.line.score, e.line.wave,
                  e.line.name.c_str());
    return line;
}

bool kept_header_read(const std::string& text, KeptEntry* e)
{
    // After the rules line, or first in a replay kept before replays named their rules.
    std::string version;
    size_t at = 0;
    if (text.compare(0, std::strlen(HEADER_START), HEADER_START) != 0) {
        replay_rules_of(text, &version);
        const size_t nl = text.find('\n');
        if (version.empty() || nl == std::string::npos)
            return false;
        at = nl + 1;
    }
    const size_t n = std::strlen(HEADER_START);
    if (text.compare(at, n, HEADER_START) != 0)
        return false;
    const size_t nl = text.find('\n', at);
    std::string line = text.substr(at + n, nl == std::string::npos ? std::string::npos : nl - at - n);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    int used = 0;
    KeptEntry got;
    if (std::sscanf(line.c_str(), "start wave %d, lives %d; score %u, wave %u, name \"%n",
                    &got.start_wave, &got.lives, &got.line.score, &got.line.wave, &used) != 4 ||
        used == 0 || line.size() < size_t(used) + 1 || line.back() != '"')
        return false;
    got.line.name = line.substr(size_t(used), line.size() - size_t(used) - 1);
    *e = got;
    return true;
}

bool kept_game_start(const std::string& text, uint32_t* retrace)
{
    const std::string key = std::string("\n") + GAME_START;
    const size_t at = text.find(key);
    unsigned long n = 0;
    if (at == std::string::npos || std::sscanf(text.c_str() + at + key.size(), "%lu", &n) != 1 ||
        n > 0xFFFFFFFFul)
        return false;
    *retrace = uint32_t(n);
    return true;
}

bool kept_files_place(const std::string& text)
{
    std::map<std::string, std::string> files;
    size_t at = 0;
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, std::strlen(FILE_LINE), FILE_LINE) != 0)
            continue;
        for (const char* name : STARTING_FILES) {
            const std::string whole = std::string(FILE_LINE) + name + ": ";
            const std::string last = std::string(FILE_LINE) + name + " ends: ";
            if (line.compare(0, whole.size(), whole) == 0)
                files[name] += unescaped(line.substr(whole.size())) + "\n";
            else if (line.compare(0, last.size(), last) == 0)
                files[name] += unescaped(line.substr(last.size()));
        }
    }
    for (const auto& [name, bytes] : files) {
        AtomicFile out;
        if (!atomic_file_open(&out, name.c_str())) {
            errno = out.error;
            return false;
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), out.file) != bytes.size())
            atomic_file_fail(&out, errno);
        if (!atomic_file_commit(&out, true)) {
            errno = out.error;
            return false;
        }
    }
    return true;
}

void kept_run_begin(Session* session)
{
    kept.session = session;
    session->keep = true;
    kept.starting = starting_files();
    machine_set_file_keeper(file_saved);
    machine_set_score_hearer(score_heard);
}

void kept_run_end()
{
    machine_set_file_keeper(nullptr);
    machine_set_score_hearer(nullptr);
    kept.session = nullptr;
    kept.waiting.clear();
    kept.starting.clear();
}

const std::string& kept_starting()
{
    return kept.starting;
}

void kept_front_keeper(bool (*keep)(const char* path))
{
    kept.front = keep;
}

void kept_front_remover(bool (*gone)(const char* path))
{
    kept.gone = gone;
}
