#include "server/hall.h"

#include <httplib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>
#include <vector>

#include "server/board.h"
#include "server/claim.h"
#include "server/site.h"

using nlohmann::json;

namespace {

int64_t now_seconds()
{
    return int64_t(std::time(nullptr));
}

// "2026-12-18T10:00:00Z"
std::string iso_time(int64_t when)
{
    const std::time_t t = std::time_t(when);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The database connections the requests share, opened as they are needed up to a bound.
class BoardPool {
public:
    BoardPool(std::string db, unsigned most) : db_(std::move(db)), most_(most) {}

    class Lease {
    public:
        Lease(BoardPool* pool, std::unique_ptr<Board> board) : pool_(pool), board_(std::move(board)) {}
        ~Lease() { pool_->give_back(std::move(board_)); }
        Board* operator->() { return board_.get(); }

    private:
        BoardPool* pool_;
        std::unique_ptr<Board> board_;
    };

    // Throws when no connection can be had.
    Lease take()
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return !idle_.empty() || open_ < most_; });
        if (!idle_.empty()) {
            std::unique_ptr<Board> board = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(board));
        }
        open_++;
        lock.unlock();
        std::string error;
        std::unique_ptr<Board> board = board_open(db_, false, &error);
        if (!board) {
            std::lock_guard again(mutex_);
            open_--;
            freed_.notify_one();
            throw std::runtime_error(error);
        }
        return Lease(this, std::move(board));
    }

private:
    void give_back(std::unique_ptr<Board> board)
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(board));
        freed_.notify_one();
    }

    std::string db_;
    unsigned most_;
    unsigned open_ = 0;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Board>> idle_;
};

// The boards as last read, each kept a second: a board changes only when a proof ends, and
// most requests read the same few tables. This server's own proofs clear it at once;
// another server's show within the second. When a board is due, one request reads it again
// while the others are answered with the board they find: a stampede of requests to the
// database every second would hold them all behind it (PostgreSQL's answers wait for the
// database's processes to get a core).
class BoardCache {
public:
    using Key = std::tuple<int, int, int>;  // rules, starting wave, lives
    // The board to answer with, or nullptr when this request must read it (and keep() it,
    // or say it missed()). A board never read yet is read by one request while the others
    // wait for it.
    std::shared_ptr<const std::string> find(const Key& key)
    {
        std::unique_lock lock(mutex_);
        auto it = tables_.find(key);
        if (it == tables_.end()) {
            if (tables_.size() >= 1024)
                tables_.clear();
            tables_[key] = Table{{}, nullptr, true};
            return nullptr;
        }
        if (!it->second.body) {
            kept_.wait_for(lock, std::chrono::seconds(5), [&] {
                it = tables_.find(key);
                return it == tables_.end() || it->second.body != nullptr;
            });
            // Its reading failed, or is slow: this request reads it too.
            return it == tables_.end() ? nullptr : it->second.body;
        }
        Table& t = it->second;
        if (std::chrono::steady_clock::now() - t.read <= std::chrono::seconds(1) || t.reading)
            return t.body;
        t.reading = true;
        return nullptr;
    }
    void keep(const Key& key, std::shared_ptr<const std::string> body)
    {
        std::lock_guard lock(mutex_);
        tables_[key] = Table{std::chrono::steady_clock::now(), std::move(body), false};
        kept_.notify_all();
    }
    // The reading failed: the next request tries.
    void missed(const Key& key)
    {
        std::lock_guard lock(mutex_);
        const auto it = tables_.find(key);
        if (it != tables_.end() && !it->second.body)
            tables_.erase(it);
        else if (it != tables_.end())
            it->second.reading = false;
        kept_.notify_all();
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        tables_.clear();
        kept_.notify_all();
    }

private:
    struct Table {
        std::chrono::steady_clock::time_point read;
        std::shared_ptr<const std::string> body;
        bool reading = false;  // a request is reading it again
    };
    std::mutex mutex_;
    std::condition_variable kept_;
    std::map<Key, Table> tables_;
};

// What the workers and the requests share: when to look at the queue again, and when to stop.
struct Signals {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t submitted = 0;
    bool stopping = false;
    int stop_pipe[2] = {-1, -1};  // readable once stopping: running proofs end at once
    BoardCache boards;
};

// One worker: prove the oldest waiting replay, keep the decision, again; wait when the queue
// is empty (a submission here wakes it; another server's is seen within a second).
void work(const HallOptions& options, const std::string& work_root, Signals* signals, unsigned number)
{
    std::unique_ptr<Board> board;
    int64_t last_forget = 0;
    while (true) {
        uint64_t seen;
        {
            std::lock_guard lock(signals->mutex);
            if (signals->stopping)
                return;
            seen = signals->submitted;
        }
        bool proved_one = false;
        Job job;
        bool holding = false;
        try {
            if (!board) {
                std::string error;
                board = board_open(options.db, false, &error);
                if (!board)
                    throw std::runtime_error(error);
            }
            // One worker forgets the counts of minutes gone.
            if (number == 0 && now_seconds() - last_forget >= 60) {
                last_forget = now_seconds();
                board->forget_counts(last_forget / 60 - 1);
            }
            if (board->claim(&job)) {
                holding = true;
                std::fprintf(stderr, "nethop-server: proving %s\n", job.id.c_str());
                const Proof proof = prove(options.nethop, work_root, job.body, options.proof,
                                          signals->stop_pipe[0]);
                if (proof.outcome == Proof::Outcome::failed) {
                    holding = false;
                    board->release(job);
                    {
                        std::lock_guard lock(signals->mutex);
                        if (signals->stopping)
                            return;
                    }
                    std::fprintf(stderr, "nethop-server: %s waits: %s\n", job.id.c_str(), proof.reason.c_str());
                } else {
                    board->finish(job, proof, now_seconds());
                    holding = false;
                    if (proof.outcome == Proof::Outcome::proved) {
                        signals->boards.clear();
                        std::fprintf(stderr, "nethop-server: %s proved: start wave %d, lives %d: score %u, wave %u\n",
                                     job.id.c_str(), proof.entry.start_wave, proof.entry.lives,
                                     proof.entry.score, proof.entry.wave);
                    } else {
                        std::fprintf(stderr, "nethop-server: %s refused: %s\n", job.id.c_str(), proof.reason.c_str());
                    }
                    proved_one = true;
                }
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "nethop-server: the queue: %s\n", e.what());
            // A job taken and not decided goes back to the queue (PostgreSQL's is given
            // back with the connection anyway).
            if (holding) {
                try {
                    board->release(job);
                } catch (const std::exception&) {
                }
            }
            board.reset();
        }
        if (proved_one)
            continue;
        std::unique_lock lock(signals->mutex);
        signals->changed.wait_for(lock, std::chrono::seconds(1),
                                  [&] { return signals->stopping || signals->submitted != seen; });
    }
}

json error_body(const std::string& message)
{
    return json{{"error", message}};
}

// A JSON answer made already.
void send_text(httplib::Response& res, int status, const std::string& body)
{
    res.status = status;
    // Names and reasons are data: a browser never takes the answer as a page.
    res.set_content(body, "application/json");
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
}

void send_json(httplib::Response& res, int status, const json& body)
{
    send_text(res, status, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

json record_json(const Record& r, bool with_replay)
{
    json claim = {{"score", r.claim.score}, {"wave", r.claim.wave}, {"name", r.claim.name}};
    if (r.claim.table_known) {
        claim["start_wave"] = r.claim.start_wave;
        claim["lives"] = r.claim.lives;
    }
    json out = {{"id", r.claim.id}, {"status", r.status}, {"rules", r.claim.rules},
                {"claim", claim}, {"received", iso_time(r.claim.received)}};
    if (r.status == "refused")
        out["reason"] = r.reason;
    if (r.status != "waiting")
        out["decided"] = iso_time(r.decided);
    if (r.status == "proved")
        out["entry"] = {{"start_wave", r.entry.start_wave}, {"lives", r.entry.lives},
                        {"score", r.entry.score}, {"wave", r.entry.wave}, {"name", r.entry.name}};
    if (with_replay)
        out["replay"] = r.claim.body;
    return out;
}

bool small_number(const std::string& text, int min, int max, int* value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoi(text);
    return *value >= min && *value <= max;
}

// Remove the proofs' folders ("nethop-server-PID-XXXXXX") of servers whose process is gone.
void work_folders_sweep(const std::string& temporary)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temporary, ec)) {
        const std::string name = entry.path().filename().string();
        unsigned long pid = 0;
        char rest[16];
        if (std::sscanf(name.c_str(), "nethop-server-%lu-%15s", &pid, rest) != 2 || pid == 0 ||
            !entry.is_directory(ec))
            continue;
        if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

}  // namespace

int hall_serve(const HallOptions& options)
{
    // The signals that stop the server are taken by one thread of its own; every thread
    // started from here on inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string version, error;
    int rules = 0;
    if (!nethop_ask(options.nethop, options.proof, &version, &rules, &error)) {
        std::fprintf(stderr, "nethop-server: %s\n", error.c_str());
        return 1;
    }
    const BoardPlace place = board_place(options.db);
    {
        std::unique_ptr<Board> first = board_open(options.db, true, &error);
        if (!first || (!place.shared && !board_sqlite_own(options.db, &error))) {
            std::fprintf(stderr, "nethop-server: %s\n", error.c_str());
            return 1;
        }
    }
    Site site;
    if (!site_load(options.site, &site, &error)) {
        std::fprintf(stderr, "nethop-server: %s\n", error.c_str());
        return 1;
    }
    // The proofs' folders live under one of the server's own, removed at the end; those of
    // servers that were killed (their process is gone) are removed at the next start.
    const char* tmp = std::getenv("TMPDIR");
    const std::string temporary = tmp && *tmp ? tmp : "/tmp";
    work_folders_sweep(temporary);
    std::string work_root = temporary + "/nethop-server-" + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(work_root.data())) {
        std::fprintf(stderr, "nethop-server: cannot make a folder for the proofs: %s\n", std::strerror(errno));
        return 1;
    }

    BoardPool pool(options.db, options.connections);
    Signals signals;
    if (pipe2(signals.stop_pipe, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "nethop-server: pipe: %s\n", std::strerror(errno));
        return 1;
    }

    httplib::Server server;
    const unsigned threads = options.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(options.body_max);
    // A connection is closed only when idle: the library listens with a backlog of 5, so
    // closing busy ones makes their clients reconnect into a full queue (a second lost).
    server.set_keep_alive_max_count(1000000);
    // Headers and body go out in separate writes: without this, Nagle and the delayed
    // acknowledgement hold each answer ~40 ms.
    server.set_tcp_nodelay(true);
    // Our own socket options: SO_REUSEADDR for a quick restart, but not the library's
    // SO_REUSEPORT, with which a second server on the same port would silently share it.
    int listening = -1;
    server.set_socket_options([&listening](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = sock;
    });
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Server", "nethop-server"}});
    const size_t body_max = options.body_max;
    const httplib::Server::HandlerWithResponse on_error = [body_max](const httplib::Request&,
                                                                     httplib::Response& res) {
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        std::string message = "the request cannot be served (HTTP " + std::to_string(res.status) + ")";
        if (res.status == 413)
            message = "the replay is larger than the " + std::to_string(body_max) + " bytes taken";
        else if (res.status == 404)
            message = "nothing here";
        send_json(res, res.status, error_body(message));
        return httplib::Server::HandlerResponse::Handled;
    };
    server.set_error_handler(on_error);
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "nethop-server: %s\n", what.c_str());
        send_json(res, 503, error_body("the board cannot be reached; try again later"));
    });

    const json info = {{"program", "nethop"}, {"version", version}, {"rules", rules},
                       {"max_body", options.body_max}, {"per_minute", options.per_minute}};
    server.Get("/api/info", [&](const httplib::Request&, httplib::Response& res) {
        send_json(res, 200, info);
    });

    server.Post("/api/scores", [&](const httplib::Request& req, httplib::Response& res) {
        const int64_t now = now_seconds();
        const int64_t count = pool.take()->count_submission(req.remote_addr, now / 60);
        if (count > int64_t(options.per_minute)) {
            const int64_t retry = 60 - now % 60;
            res.set_header("Retry-After", std::to_string(retry));
            send_json(res, 429, {{"error", "too many submissions from this address: at most " +
                                               std::to_string(options.per_minute) +
                                               " a minute; try again in " + std::to_string(retry) + " s"},
                                 {"retry_after", retry}});
            return;
        }
        SubmittedClaim claim;
        std::string why;
        if (!claim_read(req.body, &claim, &why)) {
            send_json(res, 422, error_body(why));
            return;
        }
        if (claim.rules != rules) {
            send_json(res, 422, error_body("recorded by " +
                                           (claim.version.empty() ? std::string("an earlier nethop")
                                                                  : "nethop " + claim.version) +
                                           ", rules " + std::to_string(claim.rules) + "; this is nethop " +
                                           version + ", rules " + std::to_string(rules)));
            return;
        }
        Submission s;
        s.id = claim_id(req.body);
        s.body = req.body;
        s.address = req.remote_addr;
        s.received = now;
        s.rules = claim.rules;
        s.table_known = claim.table_known;
        s.start_wave = claim.start_wave;
        s.lives = claim.lives;
        s.score = claim.score;
        s.wave = claim.wave;
        s.name = claim.name;
        Record record;
        const bool added = pool.take()->submit(s, &record);
        if (added) {
            std::lock_guard lock(signals.mutex);
            signals.submitted++;
            signals.changed.notify_one();
        }
        res.set_header("Location", "/api/scores/" + record.claim.id);
        send_json(res, added ? 202 : 200, record_json(record, false));
    });

    server.Get(R"(/api/scores/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1];
        std::optional<Record> record;
        if (claim_id_valid(id))
            record = pool.take()->find(id);
        if (!record) {
            send_json(res, 404, error_body("no submission has this id"));
            return;
        }
        send_json(res, 200, record_json(*record, true));
    });

    server.Get("/api/scores", [&](const httplib::Request& req, httplib::Response& res) {
        int wave = 0, lives = 0, asked_rules = rules;
        if (!small_number(req.get_param_value("wave"), 1, 3, &wave) ||
            !small_number(req.get_param_value("lives"), 1, 5, &lives) ||
            (req.has_param("rules") && !small_number(req.get_param_value("rules"), 1, 999999999, &asked_rules))) {
            send_json(res, 400, error_body("a table is wave=1..3&lives=1..5 (and rules=N for older rules)"));
            return;
        }
        const BoardCache::Key key{asked_rules, wave, lives};
        std::shared_ptr<const std::string> body = signals.boards.find(key);
        if (!body) {
            std::vector<BoardLine> lines;
            try {
                lines = pool.take()->best(asked_rules, wave, lives);
            } catch (...) {
                signals.boards.missed(key);
                throw;
            }
            json entries = json::array();
            for (const BoardLine& line : lines)
                entries.push_back({{"id", line.id}, {"name", line.name}, {"score", line.score},
                                   {"wave", line.wave}, {"when", iso_time(line.when)}});
            const json board = {{"wave", wave}, {"lives", lives}, {"rules", asked_rules}, {"entries", entries}};
            body = std::make_shared<const std::string>(board.dump(-1, ' ', false, json::error_handler_t::replace));
            signals.boards.keep(key, body);
        }
        send_text(res, 200, *body);
    });

    server.Get(R"(/api/.*)", [](const httplib::Request&, httplib::Response& res) {
        send_json(res, 404, error_body("no such call: the API is /api/info and /api/scores"));
    });

    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        const SiteFile* file = site_find(site, req.path);
        if (!file) {
            res.status = 404;
            res.set_content("Not found\n", "text/plain; charset=utf-8");
            return;
        }
        res.set_header("ETag", file->etag);
        res.set_header("Cache-Control", "no-cache");
        res.set_header("Vary", "Accept-Encoding");
        if (req.get_header_value("If-None-Match") == file->etag) {
            res.status = 304;
            return;
        }
        const bool gzip = !file->gzipped.empty() &&
                          req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
        // Sent as a provider of known length, which the library leaves as it is: the
        // library's own compression (made again for every request) would pack it twice.
        const std::string& bytes = gzip ? file->gzipped : file->body;
        if (gzip)
            res.set_header("Content-Encoding", "gzip");
        res.set_content_provider(bytes.size(), file->type,
                                 [&bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(bytes.data() + offset, length);
                                 });
    });

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(options.host);
        if (port < 0) {
            std::fprintf(stderr, "nethop-server: cannot listen on %s\n", options.host.c_str());
            return 1;
        }
    } else if (!server.bind_to_port(options.host, options.port)) {
        std::fprintf(stderr, "nethop-server: cannot listen on %s:%d (%s)\n", options.host.c_str(),
                     options.port, std::strerror(errno));
        return 1;
    }

    // The library listens with a backlog of 5: connections arriving together past it would
    // wait a second for their retry. Listening again sets the queue's length.
    if (listening >= 0)
        listen(listening, SOMAXCONN);

    std::vector<std::thread> workers;
    for (unsigned i = 0; i < options.workers; i++)
        workers.emplace_back(work, std::cref(options), std::cref(work_root), &signals, i);
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        {
            std::lock_guard lock(signals.mutex);
            signals.stopping = true;
            signals.changed.notify_all();
        }
        if (write(signals.stop_pipe[1], "x", 1) < 0) {
        }
        server.stop();
    });

    const bool v6 = options.host.find(':') != std::string::npos;
    std::printf("nethop-server: the hall of fame at http://%s%s%s:%d/ (board %s; nethop %s, rules %d; "
                "%u proofs at a time%s)\n",
                v6 ? "[" : "", options.host.c_str(), v6 ? "]" : "", port, place.name.c_str(),
                version.c_str(), rules, options.workers, site.files.empty() ? "; no page, the API alone" : "");
    std::fflush(stdout);
    server.listen_after_bind();

    // listen ends only once the stopper has stopped it.
    stopper.join();
    for (std::thread& w : workers)
        w.join();
    std::error_code ec;
    std::filesystem::remove_all(work_root, ec);
    return 0;
}
