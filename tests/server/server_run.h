// The hall of fame's server and its database as the tests meet them: real processes. A
// server started on a free port of the loopback (its first line says which), its log kept;
// a PostgreSQL cluster of Debian's made in a scratch folder, on a free port, as an
// unprivileged user when the tests run as root (PostgreSQL refuses to run as root).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch.h"

using nlohmann::json;

inline std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void file_write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Run a program to its end with its output to `log`; its exit code (-1 when it did not exit).
inline int run_program(const std::vector<std::string>& args, const std::string& folder,
                       const std::string& log = "/dev/null")
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(126);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port of the loopback that was free a moment ago.
inline int free_port()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// One nethop-server process.
class ServerRun {
public:
    // Start it in `folder` with `args` (its --listen is added); false when it did not say
    // where it listens.
    bool start(const std::string& folder, const std::vector<std::string>& args, const std::string& log)
    {
        log_ = log;
        int out[2];
        if (pipe(out) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0)
                _exit(126);
            // Its proofs' folders in the test's scratch folder, whatever becomes of it.
            setenv("TMPDIR", folder.c_str(), 1);
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(out[1], 1);
            dup2(fd, 2);
            close(out[0]);
            std::vector<std::string> all = {NETHOP_SERVER_BINARY, "--listen=127.0.0.1:0"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (const std::string& a : all)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        // Its first line: "nethop-server: the hall of fame at http://127.0.0.1:PORT/ (...)".
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
            char c[256];
            const ssize_t n = read(out[0], c, sizeof c);
            if (n <= 0)
                break;
            line.append(c, size_t(n));
        }
        close(out[0]);
        first_line_ = line;
        const size_t at = line.find("127.0.0.1:");
        if (at == std::string::npos)
            return false;
        port_ = std::atoi(line.c_str() + at + 10);
        return port_ > 0;
    }
    // End it with `sig` and wait for it; its exit status.
    int stop(int sig = SIGTERM)
    {
        if (pid_ <= 0)
            return -1;
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    // Stopped as a person stops it, so that it removes its proofs' folder.
    ~ServerRun() { stop(SIGTERM); }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& first_line() const { return first_line_; }
    std::string log() const { return file_text(log_); }
    httplib::Client client() const
    {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(30, 0);
        return c;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string log_, first_line_;
};

// A PostgreSQL cluster of its own, started for a test suite and stopped after it.
class PgCluster {
public:
    bool start(std::string* why)
    {
        // Debian's server programs are not on the PATH: the newest installed.
        for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql")) {
            const std::string candidate = e.path().string() + "/bin";
            if (access((candidate + "/initdb").c_str(), X_OK) == 0 && candidate > bin_)
                bin_ = candidate;
        }
        if (bin_.empty()) {
            *why = "no PostgreSQL server under /usr/lib/postgresql (scripts/setup.sh installs it)";
            return false;
        }
        // Under /tmp, not the build tree: the unprivileged user must reach it.
        char pattern[] = "/tmp/nethop-pg-XXXXXX";
        if (!mkdtemp(pattern)) {
            *why = "mkdtemp";
            return false;
        }
        folder_ = pattern;
        data_ = folder_ + "/data";
        if (getuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody || chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                *why = "cannot give the cluster's folder to nobody";
                return false;
            }
            as_ = {"runuser", "-u", "nobody", "--"};
        }
        port_ = free_port();
        const std::string log = folder_ + "/log";
        if (as(bin_ + "/initdb", {"-D", data_, "-U", "nethop", "--auth=trust", "-E", "UTF8",
                                  "--no-sync", "--no-instructions"}, "/dev/null") != 0) {
            *why = "initdb failed";
            return false;
        }
        const std::string opts = "-p " + std::to_string(port_) + " -k " + folder_ +
                                 " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200";
        if (as(bin_ + "/pg_ctl", {"-D", data_, "-l", log, "-o", opts, "-w", "-t", "60", "start"},
               "/dev/null") != 0) {
            *why = "pg_ctl start failed: " + file_text(log);
            return false;
        }
        started_ = true;
        return true;
    }
    void stop()
    {
        if (started_)
            as(bin_ + "/pg_ctl", {"-D", data_, "-m", "immediate", "-w", "stop"}, "/dev/null");
        started_ = false;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
        folder_.clear();
    }
    ~PgCluster() { stop(); }

    // A new empty database; its URI.
    std::string database(const std::string& name)
    {
        PGconn* c = PQconnectdb(uri("postgres").c_str());
        const std::string sql = "CREATE DATABASE " + name;  // a fixed name of the test's own
        PQclear(PQexec(c, sql.c_str()));
        PQfinish(c);
        return uri(name);
    }
    std::string uri(const std::string& db) const
    {
        return "postgresql://nethop@127.0.0.1:" + std::to_string(port_) + "/" + db;
    }

private:
    int as(const std::string& program, std::vector<std::string> args, const std::string& log)
    {
        std::vector<std::string> all = as_;
        all.push_back(program);
        all.insert(all.end(), args.begin(), args.end());
        return run_program(all, folder_, log);
    }

    std::string bin_, folder_, data_;
    std::vector<std::string> as_;
    int port_ = 0;
    bool started_ = false;
};
