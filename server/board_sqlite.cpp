// The board in one SQLite file, in WAL mode so that reads never wait for the proofs'
// writes. One server owns the file (board_sqlite_own): its claims on the queue are marks in
// the rows that the next start of the server clears, since only a dead run can have left them.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <map>

#include "server/board.h"

namespace {

// Schema versions, each reached from the one before by its statements.
const char* const MIGRATIONS[] = {
    // 1: the submissions (queue, decisions and entries) and the counts per address and minute.
    "CREATE TABLE submissions ("
    "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  id TEXT NOT NULL UNIQUE,"
    "  body TEXT NOT NULL,"
    "  address TEXT NOT NULL,"
    "  received INTEGER NOT NULL,"
    "  rules INTEGER NOT NULL,"
    "  c_table_known INTEGER NOT NULL,"
    "  c_start_wave INTEGER NOT NULL, c_lives INTEGER NOT NULL,"
    "  c_score INTEGER NOT NULL, c_wave INTEGER NOT NULL, c_name TEXT NOT NULL,"
    "  status TEXT NOT NULL DEFAULT 'waiting' CHECK (status IN ('waiting', 'proved', 'refused')),"
    "  reason TEXT NOT NULL DEFAULT '',"
    "  decided INTEGER NOT NULL DEFAULT 0,"
    "  e_start_wave INTEGER NOT NULL DEFAULT 0, e_lives INTEGER NOT NULL DEFAULT 0,"
    "  e_score INTEGER NOT NULL DEFAULT 0, e_wave INTEGER NOT NULL DEFAULT 0,"
    "  e_name TEXT NOT NULL DEFAULT '',"
    "  claimed INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX submissions_board ON submissions (rules, e_start_wave, e_lives, e_score DESC, seq)"
    "  WHERE status = 'proved';"
    "CREATE INDEX submissions_queue ON submissions (seq) WHERE status = 'waiting';"
    "CREATE TABLE counts (address TEXT NOT NULL, minute INTEGER NOT NULL, n INTEGER NOT NULL,"
    "  PRIMARY KEY (address, minute));",
};
// migrate reads MIGRATIONS[v - 1] for each v up to BOARD_SCHEMA, so a step added without raising
// the constant, or the reverse, must not compile.
static_assert(sizeof MIGRATIONS / sizeof MIGRATIONS[0] == BOARD_SCHEMA);

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(int at, int64_t v) { sqlite3_bind_int64(stmt_, at, v); return *this; }
    Statement& bind(int at, const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once. finish binds temporaries that are
        // gone before step runs, so a plain pointer would dangle.
        sqlite3_bind_text(stmt_, at, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW or SQLITE_DONE (or an error code).
    int step() { return sqlite3_step(stmt_); }
    int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col)
    {
        // Null stands for an SQL NULL. The pointer holds only until the next step or reset, hence
        // the copy.
        const unsigned char* t = sqlite3_column_text(stmt_, col);
        return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(stmt_, col))) : "";
    }
    void reset() { sqlite3_reset(stmt_); sqlite3_clear_bindings(stmt_); }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Resets the statement on every way out, so its read locks never outlive the call.
struct Use {
    explicit Use(Statement& s) : s(s) {}
    ~Use() { s.reset(); }
    Statement& s;
};

// The order is a contract with record_of, which reads by position, from id at 0 to e_name at 18. A
// column put in the middle moves every later index there.
constexpr const char* RECORD_COLUMNS =
    "id, body, address, received, rules, c_table_known, c_start_wave, c_lives, c_score, c_wave,"
    " c_name, status, reason, decided, e_start_wave, e_lives, e_score, e_wave, e_name";

Record record_of(Statement& s)
{
    Record r;
    r.claim.id = s.text(0);
    r.claim.body = s.text(1);
    r.claim.address = s.text(2);
    r.claim.received = s.integer(3);
    r.claim.rules = int(s.integer(4));
    r.claim.table_known = s.integer(5) != 0;
    r.claim.start_wave = int(s.integer(6));
    r.claim.lives = int(s.integer(7));
    r.claim.score = unsigned(s.integer(8));
    r.claim.wave = unsigned(s.integer(9));
    r.claim.name = s.text(10);
    r.status = s.text(11);
    r.reason = s.text(12);
    r.decided = s.integer(13);
    r.entry.start_wave = int(s.integer(14));
    r.entry.lives = int(s.integer(15));
    r.entry.score = unsigned(s.integer(16));
    r.entry.wave = unsigned(s.integer(17));
    r.entry.name = s.text(18);
    return r;
}

// One connection with its queries prepared once and run again by each call. Statements keep their
// bindings and position between bind and step, so two threads must not use one board at the same
// time.
class SqliteBoard final : public Board {
public:
    // Takes over db, even when a statement below fails to prepare. claim_ finds and marks its row
    // in one UPDATE, and SQLite lets one writer in at a time, so two workers cannot get the same
    // row. finish_ asks for status 'waiting', so a decision once made is not overwritten.
    explicit SqliteBoard(sqlite3* db)
        : db_(db),
          insert_(db, "INSERT INTO submissions (id, body, address, received, rules, c_table_known,"
                      " c_start_wave, c_lives, c_score, c_wave, c_name)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
                      " ON CONFLICT (id) DO NOTHING"),
          find_(db, (std::string("SELECT ") + RECORD_COLUMNS + " FROM submissions WHERE id = ?1").c_str()),
          best_(db, "SELECT id, e_name, e_score, e_wave, received FROM submissions"
                    " WHERE status = 'proved' AND rules = ?1 AND e_start_wave = ?2 AND e_lives = ?3"
                    " ORDER BY e_score DESC, seq LIMIT 10"),
          count_(db, "INSERT INTO counts (address, minute, n) VALUES (?1, ?2, 1)"
                     " ON CONFLICT (address, minute) DO UPDATE SET n = n + 1 RETURNING n"),
          forget_(db, "DELETE FROM counts WHERE minute < ?1"),
          claim_(db, "UPDATE submissions SET claimed = 1 WHERE seq ="
                     " (SELECT seq FROM submissions WHERE status = 'waiting' AND claimed = 0"
                     "  ORDER BY seq LIMIT 1) RETURNING id, body"),
          finish_(db, "UPDATE submissions SET status = ?2, reason = ?3, decided = ?4,"
                      " e_start_wave = ?5, e_lives = ?6, e_score = ?7, e_wave = ?8, e_name = ?9,"
                      " claimed = 0 WHERE id = ?1 AND status = 'waiting'"),
          release_(db, "UPDATE submissions SET claimed = 0 WHERE id = ?1")
    {
    }
    bool ready() const
    {
        return insert_.ok() && find_.ok() && best_.ok() && count_.ok() && forget_.ok() &&
               claim_.ok() && finish_.ok() && release_.ok();
    }

    // True only for a new row. A replay sent again keeps its first row, and *now then holds that
    // row with its earlier address, time and perhaps decision.
    bool submit(const Submission& s, Record* now) override
    {
        bool added;
        {
            Use u(insert_);
            insert_.bind(1, s.id).bind(2, s.body).bind(3, s.address).bind(4, s.received)
                .bind(5, s.rules).bind(6, s.table_known ? 1 : 0).bind(7, s.start_wave)
                .bind(8, s.lives).bind(9, s.score).bind(10, s.wave).bind(11, s.name);
            if (insert_.step() != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(db_));
            // A conflict on id also ends in SQLITE_DONE; the change count tells the two apart, 1
            // for a new row and 0 for a known one. Read it before another write on this
            // connection.
            added = sqlite3_changes(db_) == 1;
        }
        const std::optional<Record> r = find(s.id);
        if (!r)
            throw std::runtime_error("a submission just kept is not there");
        *now = *r;
        return added;
    }

    std::optional<Record> find(const std::string& id) override
    {
        Use u(find_);
        find_.bind(1, id);
        const int rc = find_.step();
        if (rc == SQLITE_ROW)
            return record_of(find_);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return std::nullopt;
    }

    // Highest scores first, and of equal ones the earlier submission: 50 at seq 7, 50 at seq 3 and
    // 40 at seq 1 come out as seq 3, 7, 1.
    std::vector<BoardLine> best(int rules, int start_wave, int lives) override
    {
        Use u(best_);
        best_.bind(1, rules).bind(2, start_wave).bind(3, lives);
        std::vector<BoardLine> lines;
        int rc;
        while ((rc = best_.step()) == SQLITE_ROW) {
            BoardLine line;
            line.id = best_.text(0);
            line.name = best_.text(1);
            line.score = unsigned(best_.integer(2));
            line.wave = unsigned(best_.integer(3));
            line.when = best_.integer(4);
            lines.push_back(std::move(line));
        }
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return lines;
    }

    int64_t count_submission(const std::string& address, int64_t minute) override
    {
        Use u(count_);
        count_.bind(1, address).bind(2, minute);
        // The first call in a minute gives 1, the third 3. SQLite makes the change before it
        // returns a row, so one step is enough; the reset in Use then ends the statement, whose
        // open transaction would hold off other writers.
        if (count_.step() != SQLITE_ROW)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return count_.integer(0);
    }

    bool claim(Job* job) override
    {
        Use u(claim_);
        const int rc = claim_.step();
        if (rc == SQLITE_DONE)
            return false;
        if (rc != SQLITE_ROW)
            throw std::runtime_error(sqlite3_errmsg(db_));
        job->id = claim_.text(0);
        job->body = claim_.text(1);
        return true;
    }

    // Only for a decided proof: any outcome but proved is written as refused, so a failed one must
    // go to release, as the workers do.
    void finish(const Job& job, const Proof& proof, int64_t now) override
    {
        const bool proved = proof.outcome == Proof::Outcome::proved;
        Use u(finish_);
        finish_.bind(1, job.id).bind(2, std::string(proved ? "proved" : "refused"))
            .bind(3, proved ? std::string() : proof.reason).bind(4, now)
            .bind(5, proof.entry.start_wave).bind(6, proof.entry.lives)
            .bind(7, proof.entry.score).bind(8, proof.entry.wave).bind(9, proof.entry.name);
        if (finish_.step() != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

    // The row keeps its status and seq, so a released job returns to its old place, ahead of
    // everything submitted after it.
    void release(const Job& job) override
    {
        Use u(release_);
        release_.bind(1, job.id);
        if (release_.step() != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

    // Counts of the given minute itself stay. At second 6000 the worker is in minute 100 and
    // passes 99, so 98 and older go while the current and previous minute remain.
    void forget_counts(int64_t minute) override
    {
        Use u(forget_);
        forget_.bind(1, minute);
        if (forget_.step() != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

private:
    // The connection outlives its statements: members go in reverse order of declaration.
    struct Closer {
        sqlite3* db;
        ~Closer() { sqlite3_close(db); }
    };
    sqlite3* db_;
    // db_ must be declared before this, as it is read here, and the statements after:
    // sqlite3_close refuses with SQLITE_BUSY while one of them is not finalized.
    Closer closer_{db_};
    Statement insert_, find_, best_, count_, forget_, claim_, finish_, release_;
};

bool exec(sqlite3* db, const char* sql, std::string* error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    *error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// Brings the file to BOARD_SCHEMA in one transaction, so a failure half way leaves the old schema
// whole. A new file counts as version 0 and starts at MIGRATIONS[0]; a file already at
// BOARD_SCHEMA runs no step.
bool migrate(sqlite3* db, std::string* error)
{
    // IMMEDIATE takes the write lock before the version is read; otherwise two openers could both
    // read 0 and both create the tables.
    if (!exec(db, "BEGIN IMMEDIATE", error))
        return false;
    bool ok = exec(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", error);
    int version = 0;
    if (ok) {
        Statement read(db, "SELECT version FROM schema_version");
        if (read.step() == SQLITE_ROW)
            version = int(read.integer(0));
        else
            ok = exec(db, "INSERT INTO schema_version (version) VALUES (0)", error);
    }
    if (ok && version > BOARD_SCHEMA) {
        *error = "the board was made by a later server (schema " + std::to_string(version) +
                 "; this server knows up to " + std::to_string(BOARD_SCHEMA) + ")";
        ok = false;
    }
    for (int v = version + 1; ok && v <= BOARD_SCHEMA; v++)
        ok = exec(db, MIGRATIONS[v - 1], error);
    if (ok && version < BOARD_SCHEMA) {
        Statement set(db, "UPDATE schema_version SET version = ?1");
        set.bind(1, BOARD_SCHEMA);
        ok = set.step() == SQLITE_DONE;
        if (!ok)
            *error = sqlite3_errmsg(db);
    }
    // Takes the rollback's message, so that *error keeps the first failure.
    std::string ignored;
    if (!ok) {
        exec(db, "ROLLBACK", &ignored);
        return false;
    }
    return exec(db, "COMMIT", error);
}

}  // namespace

// Only create runs the migrations. Opened without it, a file must hold the tables already, or
// ready() turns it down.
std::unique_ptr<Board> board_sqlite_open(const std::string& path, bool create, std::string* error)
{
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's own lock on the connection. The request pool lends a board to
    // one holder at a time, and each worker opens its own.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        *error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return nullptr;
    }
    // Set before the first statement: a write that meets another connection's lock then waits up
    // to 10 seconds instead of failing at once.
    sqlite3_busy_timeout(db, 10000);
    // WAL: readers never wait for the writer; FULL: a commit is on the disk when it returns.
    if (!exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON", error) ||
        (create && !migrate(db, error))) {
        *error = path + ": " + *error;
        sqlite3_close(db);
        return nullptr;
    }
    // From here the board closes db, so the failure below must not close it again.
    auto board = std::make_unique<SqliteBoard>(db);
    if (!board->ready()) {
        *error = path + ": " + sqlite3_errmsg(db) + " (is it a board of this server?)";
        return nullptr;
    }
    return board;
}

// Call it after board_sqlite_open with create, since the file is not created here, and before any
// worker claims a job. The lock comes first inside too: clearing marks without it could free jobs
// that a running server is still proving.
bool board_sqlite_own(const std::string& path, std::string* error)
{
    // The lock lives as long as the process: the descriptor is never closed.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = path + ": " + (fd < 0 ? std::strerror(errno) : "another server keeps its board in this file");
        if (fd >= 0)
            close(fd);
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        *error = path + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 10000);
    const bool ok = exec(db, "UPDATE submissions SET claimed = 0 WHERE claimed = 1", error);
    sqlite3_close(db);
    return ok;
}
