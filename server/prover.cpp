/*
 * Proves a replay by running the game program on it in a child process with resource limits, then
 * reading the verdict from how it ended and what it printed. prove makes a temporary folder,
 * writes the replay there, has run_limited run the program, and passes the resulting Child to
 * judge, which turns it into a Proof; the folder is then removed. nethop_ask puts the same runner
 * and limits to a --version call, to learn the program's version and replay rules. Each call has
 * its own pipes and child, and each proof its own folder.
 */
#include "server/prover.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <vector>

namespace {

// What the proof may print before it is cut off: its lines are a handful.
constexpr size_t OUTPUT_MAX = 64 * 1024;
// The most any file the proof writes may grow to (its high-score book and kept replay).
constexpr rlim_t FILE_SIZE_MAX = 16u << 20;

// How a run went. With started false, error says why and status means nothing. past_wall, cut_off
// and stopped record why the parent ended the run; the kill that follows can show in status as
// SIGKILL, so they have to be looked at before it.
struct Child {
    int status = 0;
    bool started = false;
    bool past_wall = false;
    bool cut_off = false;
    bool stopped = false;
    std::string out, err, error;
    double cpu_seconds = 0;
};

void limit(int resource, rlim_t value, rlim_t hard)
{
    const rlimit r{value, hard};
    setrlimit(resource, &r);
}

// Run argv[0] with `env` in `folder` under the limits, collecting its output. Everything
// the child needs is made before fork: the server has threads, so the child only makes
// async-signal-safe calls until it becomes the program.
Child run_limited(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& folder, const ProofLimits& limits, int stop_fd)
{
    Child child;
    // These hold pointers into the strings of args and env, which must stay unchanged until
    // execve. Filling the vectors allocates memory, so it cannot wait until after the fork.
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int out[2], err[2];
    // Close-on-exec keeps a child forked by another thread from carrying these ends into its
    // program. A stray write end there would hold back the end of file that the loop below waits
    // for.
    if (pipe2(out, O_CLOEXEC) != 0) {
        child.error = std::string("pipe: ") + std::strerror(errno);
        return child;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        child.error = std::string("pipe: ") + std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return child;
    }
    const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child gets a process group of its own, so that one kill can reach whatever it
        // starts. The parent makes the same call, so the group exists whichever of the two runs
        // first.
        setpgid(0, 0);
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        // SIGXCPU at the limit; SIGKILL a second later for a proof that would not end.
        limit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 1);
        // Megabytes become bytes by the shift: 512 gives 536870912. With 0 the child keeps the
        // limit it inherited.
        if (limits.memory_mb > 0)
            limit(RLIMIT_AS, rlim_t(limits.memory_mb) << 20, rlim_t(limits.memory_mb) << 20);
        limit(RLIMIT_NOFILE, limits.files, limits.files);
        // A write past this size raises SIGXFSZ, which ends a program that does not handle it;
        // judge then reports the signal.
        limit(RLIMIT_FSIZE, FILE_SIZE_MAX, FILE_SIZE_MAX);
        limit(RLIMIT_CORE, 0, 0);
        // dup2 leaves close-on-exec off in the copies, so 0, 1 and 2 stay open in the program
        // while the originals close.
        if (null_in < 0 || dup2(null_in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0)
            _exit(127);
        // Closes everything from 3 up, including descriptors opened elsewhere in the server
        // without close-on-exec.
        syscall(SYS_close_range, 3u, ~0u, 0u);
        // Signals the server blocks or ignores for its own handling are the program's again.
        sigset_t none;
        // The signal mask and ignored signals carry over through execve, while handlers are reset
        // by it, so only these need undoing.
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and buffered output copied
        // from the server; 127 is the code judge takes for a program that did not start.
        _exit(127);
    }
    // While the parent held a write end, its read would never see the end of the output.
    close(out[1]);
    close(err[1]);
    if (null_in >= 0)
        close(null_in);
    if (pid < 0) {
        child.error = std::string("fork: ") + std::strerror(errno);
        close(out[0]);
        close(err[0]);
        return child;
    }
    child.started = true;
    // This may fail because the child has already become the program, but by then it has made the
    // call itself.
    setpgid(pid, pid);
    // A pidfd turns readable when the process ends, so one poll can wait for the exit together
    // with the pipes.
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.wall_seconds);
    bool out_open = true, err_open = true, exited = pidfd < 0;
    // Until the child has ended and its output is read, or the wall clock runs out.
    while (out_open || err_open || !exited) {
        // Worked out again on every turn, so a child that keeps printing cannot stretch its time.
        // An hour, the most main accepts, is 3600000 ms and fits poll's int.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            child.past_wall = true;
            break;
        }
        // poll passes over a negative descriptor and leaves its revents 0, so the four places stay
        // fixed as pipes close. A stop_fd of -1 therefore means that nothing can stop the run
        // early.
        pollfd fds[4] = {{out_open ? out[0] : -1, POLLIN, 0},
                         {err_open ? err[0] : -1, POLLIN, 0},
                         {exited ? -1 : pidfd, POLLIN, 0},
                         {stop_fd, POLLIN, 0}};
        if (poll(fds, 4, int(left)) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Nothing is read from stop_fd, so it stays ready for other runs that poll it.
        if (fds[3].revents != 0) {
            child.stopped = true;
            break;
        }
        for (int k = 0; k < 2; k++) {
            // Any event counts, not just POLLIN: a closed pipe may report only a hangup, and the
            // read then returns 0 and marks it closed.
            if (fds[k].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t got = read(fds[k].fd, chunk, sizeof chunk);
            std::string& into = k == 0 ? child.out : child.err;
            // The size is tested before the append, so a stream can end a little above the limit:
            // 65535 bytes held plus a chunk of 4096 makes 69631. Only output arriving after that
            // sets cut_off.
            if (got > 0 && into.size() < OUTPUT_MAX) {
                into.append(chunk, size_t(got));
            } else if (got > 0) {
                child.cut_off = true;
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                (k == 0 ? out_open : err_open) = false;
            }
        }
        if (fds[2].revents != 0)
            exited = true;
        // Once the child has ended, what it left in the pipes is read, but nothing it may
        // have started is waited for.
        if (exited && (out_open || err_open)) {
            // A zero timeout asks only whether something is waiting now. If so, the loop goes
            // round to read it; if not, a process that still holds the pipe open cannot delay the
            // end.
            pollfd rest[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
            if (poll(rest, 2, 0) <= 0)
                break;
        }
        if (child.cut_off)
            break;
    }
    // The whole process group goes: the proof and anything it started.
    kill(-pid, SIGKILL);
    rusage usage{};
    // The wait comes after the kill because the process id cannot be reused until the child is
    // reaped, so the kill cannot hit a stranger. A child that had already ended keeps its own exit
    // status.
    while (wait4(pid, &child.status, 0, &usage) < 0 && errno == EINTR) {
    }
    child.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    close(out[0]);
    close(err[0]);
    if (pidfd >= 0)
        close(pidfd);
    return child;
}

// Splits at newlines, which are dropped. A last line without one still counts, and a final newline
// adds no empty line: "a\nb\n" gives a and b.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// "high score: start wave 1, lives 5: score 15, wave 2, name "Ann", place 1, retrace 3420"
bool score_line_read(const std::string& line, ProvedEntry* entry)
{
    // Compiled once and then only read. The digit counts bound the numbers, 99999 at most, so the
    // conversions below cannot overflow or throw. The name may hold quotes, since the whole line
    // has to match; place and retrace must be there but are not kept.
    static const std::regex form(
        R"re(high score: start wave (\d), lives (\d): score (\d{1,5}), wave (\d{1,5}), name "(.*)", place (\d+), retrace (\d+))re");
    std::smatch m;
    if (!std::regex_match(line, m, form))
        return false;
    entry->start_wave = std::stoi(m[1]);
    entry->lives = std::stoi(m[2]);
    entry->score = unsigned(std::stoul(m[3]));
    entry->wave = unsigned(std::stoul(m[4]));
    entry->name = m[5];
    return true;
}

std::string first_line(const std::string& text)
{
    const size_t nl = text.find('\n');
    return nl == std::string::npos ? text : text.substr(0, nl);
}

// For example "10 s of CPU, 30 s in all, 512 MB, 64 open files"; the memory part is left out when
// there is no such limit.
std::string limits_text(const ProofLimits& limits)
{
    std::string text = std::to_string(limits.cpu_seconds) + " s of CPU, " +
                       std::to_string(limits.wall_seconds) + " s in all";
    if (limits.memory_mb > 0)
        text += ", " + std::to_string(limits.memory_mb) + " MB";
    return text + ", " + std::to_string(limits.files) + " open files";
}

// What the proof's ending says of the replay.
Proof judge(const Child& child, const std::string& replay_path, const ProofLimits& limits)
{
    Proof proof;
    // A stop says nothing about the replay, so this returns before the outcome is set to refused.
    if (child.stopped) {
        proof.reason = "the server stopped during the proof";
        return proof;
    }
    proof.outcome = Proof::Outcome::refused;
    if (child.past_wall) {
        proof.reason = "too slow: the proof ran past its limit of " +
                       std::to_string(limits.wall_seconds) + " s";
        return proof;
    }
    if (child.cut_off) {
        proof.reason = "the proof printed more than a proof ever does, and was stopped";
        return proof;
    }
    if (WIFSIGNALED(child.status)) {
        const int sig = WTERMSIG(child.status);
        // SIGXCPU comes at the soft CPU limit and SIGKILL at the hard one a second later. The time
        // used tells that SIGKILL from others: under a limit of 10 s, one after 2 s is reported as
        // a plain signal.
        if (sig == SIGXCPU || (sig == SIGKILL && child.cpu_seconds >= limits.cpu_seconds))
            proof.reason = "too slow: the proof ran past its limit of " +
                           std::to_string(limits.cpu_seconds) + " s of CPU";
        else
            proof.reason = std::string("the proof stopped on signal ") + strsignal(sig) +
                           " (its limits: " + limits_text(limits) + ")";
        return proof;
    }
    const int code = WEXITSTATUS(child.status);
    // The child's own code for a failed set-up or execve. The replay is not to blame, so the
    // outcome is failed and not refused.
    if (code == 127) {
        proof.outcome = Proof::Outcome::failed;
        proof.reason = "the proof's program could not be started";
        return proof;
    }
    const std::vector<std::string> lines = lines_of(child.out);
    if (code == 0) {
        bool proved = false, entered = false;
        for (const std::string& line : lines) {
            ProvedEntry entry;
            if (score_line_read(line, &entry)) {
                proof.entry = entry;
                entered = true;
            }
            // Matched only at the start of the line, so "not proved: " does not count. Both this
            // line and the score line are needed, in either order.
            if (line.compare(0, 8, "proved: ") == 0)
                proved = true;
        }
        if (proved && entered) {
            proof.outcome = Proof::Outcome::proved;
            return proof;
        }
        proof.reason = "the replay claims no entry";
        return proof;
    }
    if (code == 1) {
        for (const std::string& line : lines) {
            if (line.compare(0, 12, "not proved: ") == 0)
                proof.reason = line;
        }
        if (proof.reason.empty())
            proof.reason = "not proved";
        return proof;
    }
    // 2: refused before it played, said on standard error as "nethop: FILE: reason".
    std::string said = first_line(child.err);
    // Takes the temporary path out of the reason: "nethop: FILE: reason" becomes "reason", and a
    // message without the path loses just "nethop: ".
    const std::string prefix = "nethop: " + replay_path + ": ";
    if (said.compare(0, prefix.size(), prefix) == 0)
        said.erase(0, prefix.size());
    else if (said.compare(0, 8, "nethop: ") == 0)
        said.erase(0, 8);
    // Other exit codes come this way too, so a silent end with 3 reads "the proof ended with code
    // 3".
    if (said.empty())
        said = "the proof ended with code " + std::to_string(code);
    proof.reason = said;
    return proof;
}

}  // namespace

// work_root must already exist, and nethop should be an absolute path: the child changes folder
// before execve, which does not search PATH. A failure on the way is returned as the Proof's
// reason.
Proof prove(const std::string& nethop, const std::string& work_root, const std::string& text,
            const ProofLimits& limits, int stop_fd)
{
    Proof proof;
    std::string pattern = work_root + "/proof-XXXXXX";
    // mkdtemp writes the name it chose over the six X's, so it needs the string's own buffer; the
    // folder is open to this user alone.
    if (!mkdtemp(pattern.data())) {
        proof.reason = "cannot make the proof's folder: " + std::string(std::strerror(errno));
        return proof;
    }
    const std::string folder = pattern;
    const std::string replay = folder + "/replay.txt";
    const std::string run = folder + "/run";
    const std::string tmp = folder + "/tmp";
    std::error_code ec;
    bool ready = std::filesystem::create_directory(run, ec) && std::filesystem::create_directory(tmp, ec);
    if (ready) {
        FILE* f = std::fopen(replay.c_str(), "wb");
        ready = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // Buffered bytes may reach the disk only at the close, so a full disk can first show here.
        if (f && std::fclose(f) != 0)
            ready = false;
    }
    if (!ready) {
        proof.reason = "cannot write the replay for its proof: " + std::string(std::strerror(errno));
    } else {
        // This is the program's whole environment; nothing of the server's is passed on. Its
        // working folder, HOME and TMPDIR all lie in the proof's folder, so what it writes there
        // goes when that is removed.
        const Child child = run_limited({nethop, "--headless", "--verify=" + replay},
                                        {"TMPDIR=" + tmp, "HOME=" + run, "PATH=/usr/bin:/bin", "LC_ALL=C"},
                                        run, limits, stop_fd);
        if (!child.started)
            proof.reason = child.error;
        else
            proof = judge(child, replay, limits);
    }
    // By now run_limited has killed the process group and reaped the child. An error in removing
    // the folder does not change the proof.
    std::filesystem::remove_all(folder, ec);
    return proof;
}

// Expects the version as the last word of the first line and the rules on the second: "nethop 1.4"
// and "replay rules 3" give "1.4" and 3.
bool nethop_ask(const std::string& nethop, const ProofLimits& limits, std::string* version, int* rules,
                std::string* error)
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
        *error = std::strerror(errno);
        return false;
    }
    // The limits are those of a proof, so a setting too tight for the program to start shows here.
    // There is no stop descriptor; the wall limit bounds the wait.
    const Child child = run_limited({nethop, "--version"}, {"PATH=/usr/bin:/bin", "LC_ALL=C"}, cwd,
                                    limits, -1);
    const std::vector<std::string> lines = lines_of(child.out);
    const std::string want = "replay rules ";
    if (!child.started || !WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0 ||
        lines.size() < 2 || lines[1].compare(0, want.size(), want) != 0) {
        // Its own words say why: not found, not a nethop, or unable to start under the limits.
        const std::string said = first_line(child.err);
        *error = nethop + ": not a nethop that proves replays under the proofs' limits" +
                 (said.empty() ? std::string(" (its --version says no replay rules)") : " (" + said + ")");
        return false;
    }
    *version = lines[0].substr(lines[0].rfind(' ') + 1);
    *rules = std::atoi(lines[1].c_str() + want.size());
    // atoi gives 0 when no number follows, so 0 counts as no rules.
    return *rules > 0;
}
