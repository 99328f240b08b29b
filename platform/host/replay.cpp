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

ReplayBook replay_book_read(const char* path)
{
    ReplayBook book;
    std::string text;
    if (!replay_text_read(path, &text))
        return book;
    std::vector<ReplayScore>* table = nullptr;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        int wave = 0, lives = 0;
        if (std::sscanf(line.c_str(), "[wave %d lives %d]", &wave, &lives) == 2) {
            table = &book[{wave, lives}];
            continue;
        }
        ReplayScore e;
        int used = 0;
        if (table && std::sscanf(line.c_str(), "%u %u%n", &e.score, &e.wave, &used) == 2) {
            if (size_t(used) < line.size())
                e.name = line.substr(size_t(used) + 1);
            table->push_back(e);
        }
    }
    return book;
}

// An entry goes in above the first line that is not the same as before; everything below
// it moves down one place, so that line is the new one.
std::vector<ReplayEntry> replay_book_added(const ReplayBook& before, const ReplayBook& now)
{
    std::vector<ReplayEntry> added;
    static const std::vector<ReplayScore> empty;
    for (const auto& [key, table] : now) {
        const auto old = before.find(key);
        const std::vector<ReplayScore>& was = old == before.end() ? empty : old->second;
        size_t i = 0;
        while (i < table.size() && i < was.size() && table[i] == was[i])
            i++;
        if (i < table.size())
            added.push_back(ReplayEntry{key.first, key.second, i + 1, table[i]});
    }
    return added;
}

std::string replay_entry_text(const ReplayEntry& e)
{
    char text[160];
    std::snprintf(text, sizeof text, "start wave %d, lives %d: score %u, wave %u, name \"%s\", place %zu",
                  e.start_wave, e.lives, e.line.score, e.line.wave, e.line.name.c_str(), e.place);
    return text;
}

std::string replay_score_line(const ReplayEntry& entry, uint32_t retrace)
{
    return "high score: " + replay_entry_text(entry) + ", retrace " + std::to_string(retrace);
}

std::string replay_no_score_line()
{
    return "no high score: the replay ended before a game's score went into its table";
}

std::string replay_header(std::time_t when, const std::string& command,
                          const ReplayEntry* last_entry)
{
    std::tm utc{};
    gmtime_r(&when, &utc);
    // snprintf, not strftime: the page's build would carry strftime's locale machinery.
    char date[48];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d UTC", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string line = std::string("# nethop replay, saved ") + date + "; command: " + command;
    if (last_entry) {
        char game[120];
        std::snprintf(game, sizeof game, "; last game: score %u, wave %u, name \"%s\"",
                      last_entry->line.score, last_entry->line.wave,
                      last_entry->line.name.c_str());
        line += game;
    }
    // A name could hold anything printable, but never a line end: the header stays a line.
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return line;
}

bool replay_save(const std::string& text, std::string* name)
{
    for (int n = 0; n < 1000; n++) {
        char candidate[40];
        std::snprintf(candidate, sizeof candidate, "nethop-replay-%03d.txt", n);
        // The name is claimed first, so a file that appeared meanwhile is never replaced;
        // the text then goes in through the whole-file writer.
        const int fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        close(fd);
        AtomicFile out;
        if (!atomic_file_open(&out, candidate)) {
            const int err = out.error;
            unlink(candidate);
            errno = err;
            return false;
        }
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
    return path.empty() || path[0] == '/' ? path : start + "/" + path;
}

bool replay_text_read(const char* path, std::string* text)
{
    // Non-blocking, so that a FIFO cannot hold the open; only a regular file is read.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    int err = fstat(fd, &st) != 0    ? errno
              : S_ISDIR(st.st_mode)  ? EISDIR
              : !S_ISREG(st.st_mode) ? EINVAL
                                     : 0;
    text->clear();
    char chunk[16384];
    while (err == 0) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        text->append(chunk, size_t(n));
        if (text->size() > (64u << 20))
            err = EFBIG;
    }
    close(fd);
    errno = err;
    return err == 0;
}
