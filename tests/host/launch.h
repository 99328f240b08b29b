// The nethop binary started as a user starts it, with what a careless or hostile user
// might give it: a file size limit, a closed or full standard output, no display, another
// user, a signal while it runs. What it printed, its exit code or signal, its peak memory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/scratch.h"

#ifndef NETHOP_BINARY
#error "define NETHOP_BINARY as the path of the nethop binary under test"
#endif

// How to start one run.
struct Launch {
    Launch(std::vector<std::string> args_, std::string script_ = "")
        : args(std::move(args_)), script(std::move(script_))
    {}
    std::vector<std::string> args;     // after the binary's name
    std::string script;                // written as session.txt when not empty
    rlim_t file_size = RLIM_INFINITY;  // RLIMIT_FSIZE, as a full disk
    enum class Out { captured, closed, full } out = Out::captured;
    bool as_nobody = false;              // run as the unprivileged user 65534
    std::vector<std::string> unset_env;  // e.g. DISPLAY
    std::vector<std::pair<std::string, std::string>> set_env;
    // Called while it runs (with its process id); the launcher then waits for its end.
    std::function<void(pid_t)> meanwhile;
    // Killed (and the test failed) after this: a guard against a hang, long enough for a
    // video encode on a machine whose cores are both busy.
    std::chrono::seconds limit{240};
};

// What one run gave.
struct Outcome {
    int code = -1;   // exit code, or -1
    int signal = 0;  // the signal that ended it, or 0
    std::string out, err;
    long peak_kb = 0;  // the largest resident size it reached
};

// A run folder (the program's current folder) beside the captured output.
struct RunPlace {
    ScratchDir scratch{"host-e2e"};
    std::string dir = scratch / "run";
    RunPlace() { std::filesystem::create_directory(dir); }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    // What the run folder holds.
    std::set<std::string> listing() const
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    }
};

inline std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A WAV file whose header agrees with its length.
inline bool whole_wav(const std::string& path)
{
    const std::string b = file_text(path);
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0)
        return false;
    const auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
               uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
    };
    return le32(40) == b.size() - 44 && le32(4) == b.size() - 8;
}

inline void file_put(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string binary()
{
    if (const char* other = std::getenv("NETHOP_E2E_BINARY"))
        return other;
    return NETHOP_BINARY;
}

// Start, wait, collect. Standard output and error go to files beside the run folder.
inline Outcome launch(const RunPlace& place, const Launch& how)
{
    const std::string out_path = place.scratch / "stdout.txt";
    const std::string err_path = place.scratch / "stderr.txt";
    if (!how.script.empty())
        file_put(place.at("session.txt"), how.script);
    // The other user runs a copy beside the run folder, started as "../nethop" from it: the
    // build may lie where that user cannot enter (a clone in root's home), and a path
    // counted from the current folder needs no right to the folders above.
    std::string program = binary();
    if (how.as_nobody) {
        chmod(place.dir.c_str(), 0777);
        chmod(place.scratch.path.c_str(), 0711);
        std::error_code error;
        std::filesystem::copy_file(program, place.scratch / "nethop",
                                   std::filesystem::copy_options::overwrite_existing, error);
        chmod((place.scratch / "nethop").c_str(), 0755);
        program = "../nethop";
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(place.dir.c_str()) != 0)
            _exit(120);
        const int null = open("/dev/null", O_RDONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int out = how.out == Launch::Out::full
                            ? open("/dev/full", O_WRONLY)
                            : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(null, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd : {null, out, err})
            if (fd > 2)
                close(fd);
        if (how.out == Launch::Out::closed)
            close(1);
        for (const auto& name : how.unset_env)
            unsetenv(name.c_str());
        for (const auto& [name, value] : how.set_env)
            setenv(name.c_str(), value.c_str(), 1);
        // The child starts with the signals a shell would give it.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE})
            std::signal(sig, SIG_DFL);
        const rlimit size = {how.file_size, how.file_size};
        setrlimit(RLIMIT_FSIZE, &size);
        if (how.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(121);
        std::vector<std::string> args = {program};
        args.insert(args.end(), how.args.begin(), how.args.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Outcome o;
    if (pid < 0)
        return o;
    if (how.meanwhile)
        how.meanwhile(pid);
    const auto end = std::chrono::steady_clock::now() + how.limit;
    int status = 0;
    rusage usage{};
    pid_t done = 0;
    while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done != pid) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        ADD_FAILURE() << "the run did not end within " << how.limit.count() << " s";
    }
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    o.peak_kb = usage.ru_maxrss;
    o.out = file_text(out_path);
    o.err = file_text(err_path);
    return o;
}

// Wait until a path exists (a file the run is writing); false after the time.
inline bool appears(const std::string& path,
                    std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Wait until the file at path holds more than `bytes`; false after `limit`.
inline bool grows_past(const std::string& path, uintmax_t bytes,
                       std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        if (!error && size > bytes)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
