// The board in PostgreSQL, shared by any number of servers. The queue is the submissions
// table itself: a server claims the oldest waiting row with FOR UPDATE SKIP LOCKED and
// holds that row lock, in an open transaction, for as long as the proof runs; the decision
// is written and the lock given up in one commit. A server that dies mid-proof loses its
// connection, the database rolls its transaction back, and the row waits for another
// server with nothing left to clean up; a row decided is never claimed again.
#include <libpq-fe.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "server/board.h"

namespace {

// One lock number for the migrations of every server sharing the database.
constexpr const char* MIGRATION_LOCK = "SELECT pg_advisory_xact_lock(4215170001)";

const char* const MIGRATIONS[] = {
    // 1: the submissions (queue, decisions and entries) and the counts per address and minute.
    "CREATE TABLE submissions ("
    "  seq BIGSERIAL PRIMARY KEY,"
    "  id TEXT NOT NULL UNIQUE,"
    "  body TEXT NOT NULL,"
    "  address TEXT NOT NULL,"
    "  received BIGINT NOT NULL,"
    "  rules INTEGER NOT NULL,"
    "  c_table_known INTEGER NOT NULL,"
    "  c_start_wave INTEGER NOT NULL, c_lives INTEGER NOT NULL,"
    "  c_score INTEGER NOT NULL, c_wave INTEGER NOT NULL, c_name TEXT NOT NULL,"
    "  status TEXT NOT NULL DEFAULT 'waiting' CHECK (status IN ('waiting', 'proved', 'refused')),"
    "  reason TEXT NOT NULL DEFAULT '',"
    "  decided BIGINT NOT NULL DEFAULT 0,"
    "  e_start_wave INTEGER NOT NULL DEFAULT 0, e_lives INTEGER NOT NULL DEFAULT 0,"
    "  e_score INTEGER NOT NULL DEFAULT 0, e_wave INTEGER NOT NULL DEFAULT 0,"
    "  e_name TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX submissions_board ON submissions (rules, e_start_wave, e_lives, e_score DESC, seq)"
    "  WHERE status = 'proved';"
    "CREATE INDEX submissions_queue ON submissions (seq) WHERE status = 'waiting';"
    "CREATE TABLE counts (address TEXT NOT NULL, minute BIGINT NOT NULL, n BIGINT NOT NULL,"
    "  PRIMARY KEY (address, minute));",
};
static_assert(sizeof MIGRATIONS / sizeof MIGRATIONS[0] == BOARD_SCHEMA);

constexpr const char* RECORD_COLUMNS =
    "id, body, address, received, rules, c_table_known, c_start_wave, c_lives, c_score, c_wave,"
    " c_name, status, reason, decided, e_start_wave, e_lives, e_score, e_wave, e_name";

// The statements every connection prepares: name, text.
const std::pair<const char*, std::string> STATEMENTS[] = {
    {"insert", "INSERT INTO submissions (id, body, address, received, rules, c_table_known,"
               " c_start_wave, c_lives, c_score, c_wave, c_name)"
               " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"
               " ON CONFLICT (id) DO NOTHING"},
    {"find", std::string("SELECT ") + RECORD_COLUMNS + " FROM submissions WHERE id = $1"},
    {"best", "SELECT id, e_name, e_score, e_wave, received FROM submissions"
             " WHERE status = 'proved' AND rules = $1 AND e_start_wave = $2 AND e_lives = $3"
             " ORDER BY e_score DESC, seq LIMIT 10"},
    {"count", "INSERT INTO counts (address, minute, n) VALUES ($1, $2, 1)"
              " ON CONFLICT (address, minute) DO UPDATE SET n = counts.n + 1 RETURNING n"},
    {"forget", "DELETE FROM counts WHERE minute < $1"},
    {"claim", "SELECT id, body FROM submissions WHERE status = 'waiting'"
              " ORDER BY seq LIMIT 1 FOR UPDATE SKIP LOCKED"},
    {"finish", "UPDATE submissions SET status = $2, reason = $3, decided = $4,"
               " e_start_wave = $5, e_lives = $6, e_score = $7, e_wave = $8, e_name = $9"
               " WHERE id = $1 AND status = 'waiting'"},
};

// A result freed on every way out.
struct Result {
    explicit Result(PGresult* r) : r(r) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* r;
    int rows() const { return PQntuples(r); }
    std::string text(int row, int col) const { return std::string(PQgetvalue(r, row, col), size_t(PQgetlength(r, row, col))); }
    int64_t integer(int row, int col) const { return std::strtoll(PQgetvalue(r, row, col), nullptr, 10); }
};

class PgBoard final : public Board {
public:
    explicit PgBoard(PGconn* conn) : conn_(conn) {}
    ~PgBoard() override { PQfinish(conn_); }

    bool prepare(std::string* error)
    {
        for (const auto& [name, sql] : STATEMENTS) {
            Result r(PQprepare(conn_, name, sql.c_str(), 0, nullptr));
            if (PQresultStatus(r.r) != PGRES_COMMAND_OK) {
                *error = PQerrorMessage(conn_);
                return false;
            }
        }
        return true;
    }

    bool submit(const Submission& s, Record* now) override
    {
        const Result r = run("insert", {s.id, s.body, s.address, std::to_string(s.received),
                                        std::to_string(s.rules), s.table_known ? "1" : "0",
                                        std::to_string(s.start_wave), std::to_string(s.lives),
                                        std::to_string(s.score), std::to_string(s.wave), s.name});
        const bool added = std::atoi(PQcmdTuples(r.r)) == 1;
        const std::optional<Record> found = find(s.id);
        if (!found)
            throw std::runtime_error("a submission just kept is not there");
        *now = *found;
        return added;
    }

    std::optional<Record> find(const std::string& id) override
    {
        const Result r = run("find", {id});
        if (r.rows() == 0)
            return std::nullopt;
        Record rec;
        rec.claim.id = r.text(0, 0);
        rec.claim.body = r.text(0, 1);
        rec.claim.address = r.text(0, 2);
        rec.claim.received = r.integer(0, 3);
        rec.claim.rules = int(r.integer(0, 4));
        rec.claim.table_known = r.integer(0, 5) != 0;
        rec.claim.start_wave = int(r.integer(0, 6));
        rec.claim.lives = int(r.integer(0, 7));
        rec.claim.score = unsigned(r.integer(0, 8));
        rec.claim.wave = unsigned(r.integer(0, 9));
        rec.claim.name = r.text(0, 10);
        rec.status = r.text(0, 11);
        rec.reason = r.text(0, 12);
        rec.decided = r.integer(0, 13);
        rec.entry.start_wave = int(r.integer(0, 14));
        rec.entry.lives = int(r.integer(0, 15));
        rec.entry.score = unsigned(r.integer(0, 16));
        rec.entry.wave = unsigned(r.integer(0, 17));
        rec.entry.name = r.text(0, 18);
        return rec;
    }

    std::vector<BoardLine> best(int rules, int start_wave, int lives) override
    {
        const Result r = run("best", {std::to_string(rules), std::to_string(start_wave), std::to_string(lives)});
        std::vector<BoardLine> lines;
        for (int i = 0; i < r.rows(); i++) {
            BoardLine line;
            line.id = r.text(i, 0);
            line.name = r.text(i, 1);
            line.score = unsigned(r.integer(i, 2));
            line.wave = unsigned(r.integer(i, 3));
            line.when = r.integer(i, 4);
            lines.push_back(std::move(line));
        }
        return lines;
    }

    int64_t count_submission(const std::string& address, int64_t minute) override
    {
        const Result r = run("count", {address, std::to_string(minute)});
        return r.integer(0, 0);
    }

    bool claim(Job* job) override
    {
        command("BEGIN");
        try {
            const Result r = run("claim", {});
            if (r.rows() == 0) {
                command("COMMIT");
                return false;
            }
            job->id = r.text(0, 0);
            job->body = r.text(0, 1);
            return true;
        } catch (...) {
            rollback();
            throw;
        }
    }

    void finish(const Job& job, const Proof& proof, int64_t now) override
    {
        const bool proved = proof.outcome == Proof::Outcome::proved;
        try {
            run("finish", {job.id, proved ? "proved" : "refused", proved ? std::string() : proof.reason,
                           std::to_string(now), std::to_string(proof.entry.start_wave),
                           std::to_string(proof.entry.lives), std::to_string(proof.entry.score),
                           std::to_string(proof.entry.wave), proof.entry.name});
            command("COMMIT");
        } catch (...) {
            rollback();
            throw;
        }
    }

    void release(const Job&) override { rollback(); }

    void forget_counts(int64_t minute) override { run("forget", {std::to_string(minute)}); }

private:
    // A prepared statement with text parameters; throws with the database's message.
    Result run(const char* name, const std::vector<std::string>& params)
    {
        reconnect();
        std::vector<const char*> values;
        for (const std::string& p : params)
            values.push_back(p.c_str());
        Result r(PQexecPrepared(conn_, name, int(values.size()), values.data(), nullptr, nullptr, 0));
        const ExecStatusType status = PQresultStatus(r.r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error(PQerrorMessage(conn_));
        return Result(std::exchange(r.r, nullptr));
    }
    // Transaction control: fixed words, no data.
    void command(const char* sql)
    {
        reconnect();
        Result r(PQexec(conn_, sql));
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK)
            throw std::runtime_error(PQerrorMessage(conn_));
    }
    void rollback()
    {
        if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
            PQclear(PQexec(conn_, "ROLLBACK"));
    }
    // A connection lost (the database restarted) is made again, with its statements, outside
    // a transaction; inside one, the caller's step fails and its transaction is gone anyway.
    void reconnect()
    {
        if (PQstatus(conn_) == CONNECTION_OK)
            return;
        PQreset(conn_);
        std::string error;
        if (PQstatus(conn_) != CONNECTION_OK || !prepare(&error))
            throw std::runtime_error("the database cannot be reached: " + std::string(PQerrorMessage(conn_)));
    }

    PGconn* conn_;
};

bool command(PGconn* conn, const char* sql, std::string* error)
{
    Result r(PQexec(conn, sql));
    const ExecStatusType status = PQresultStatus(r.r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return true;
    *error = PQerrorMessage(conn);
    return false;
}

bool migrate(PGconn* conn, std::string* error)
{
    if (!command(conn, "BEGIN", error))
        return false;
    // Servers starting together: one migrates, the others wait and find it done.
    bool ok = command(conn, MIGRATION_LOCK, error) &&
              command(conn, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", error);
    int version = 0;
    if (ok) {
        Result r(PQexec(conn, "SELECT version FROM schema_version"));
        if (PQresultStatus(r.r) != PGRES_TUPLES_OK) {
            *error = PQerrorMessage(conn);
            ok = false;
        } else if (r.rows() > 0) {
            version = int(r.integer(0, 0));
        } else {
            ok = command(conn, "INSERT INTO schema_version (version) VALUES (0)", error);
        }
    }
    if (ok && version > BOARD_SCHEMA) {
        *error = "the board was made by a later server (schema " + std::to_string(version) +
                 "; this server knows up to " + std::to_string(BOARD_SCHEMA) + ")";
        ok = false;
    }
    for (int v = version + 1; ok && v <= BOARD_SCHEMA; v++)
        ok = command(conn, MIGRATIONS[v - 1], error);
    if (ok && version < BOARD_SCHEMA) {
        const std::string v = std::to_string(BOARD_SCHEMA);
        const char* values[] = {v.c_str()};
        Result r(PQexecParams(conn, "UPDATE schema_version SET version = $1", 1, nullptr, values,
                              nullptr, nullptr, 0));
        ok = PQresultStatus(r.r) == PGRES_COMMAND_OK;
        if (!ok)
            *error = PQerrorMessage(conn);
    }
    std::string ignored;
    if (!ok) {
        command(conn, "ROLLBACK", &ignored);
        return false;
    }
    return command(conn, "COMMIT", error);
}

}  // namespace

std::unique_ptr<Board> board_pg_open(const std::string& uri, bool create, std::string* error)
{
    PGconn* conn = PQconnectdb(uri.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        *error = std::string("PostgreSQL: ") + PQerrorMessage(conn);
        PQfinish(conn);
        return nullptr;
    }
    // The notices of CREATE ... IF NOT EXISTS are not the server's log's business.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    if (create && !migrate(conn, error)) {
        *error = "PostgreSQL: " + *error;
        PQfinish(conn);
        return nullptr;
    }
    auto board = std::make_unique<PgBoard>(conn);
    if (!board->prepare(error)) {
        *error = "PostgreSQL: " + *error + " (is it a board of this server?)";
        return nullptr;
    }
    return board;
}
