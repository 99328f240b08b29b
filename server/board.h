// The hall of fame's storage: the submissions (the queue of replays waiting for their
// proof, and what each proof decided) and the boards made of the proved ones. Two kinds:
// SQLite (one file, one server) and PostgreSQL (any number of servers sharing the queue).
// One Board is one database connection, used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/prover.h"

// A replay as it arrived.
struct Submission {
    std::string id;        // claim_id of the body
    std::string body;
    std::string address;   // the sender's address, for the limit per minute
    int64_t received = 0;  // Unix seconds
    int rules = 0;         // the rules the replay names
    bool table_known = false;
    int start_wave = 0, lives = 0;  // the claimed table, when the replay names it
    unsigned score = 0, wave = 0;
    std::string name;
};

// A submission as it stands.
struct Record {
    Submission claim;
    std::string status;  // "waiting", "proved" or "refused"
    std::string reason;  // why it was refused
    int64_t decided = 0;
    ProvedEntry entry;   // when proved
};

// One line of a board.
struct BoardLine {
    std::string id, name;
    unsigned score = 0, wave = 0;
    int64_t when = 0;  // when it was received
};

// A replay taken from the queue for its proof.
struct Job {
    std::string id, body;
};

class Board {
public:
    virtual ~Board() = default;
    // Keep a new submission as waiting, or find the one with the same id. True when it was new.
    virtual bool submit(const Submission& submission, Record* now) = 0;
    virtual std::optional<Record> find(const std::string& id) = 0;
    // The best ten proved entries of a table under a rules number, best first (among equal
    // scores the one received first stands higher, as in the game's tables).
    virtual std::vector<BoardLine> best(int rules, int start_wave, int lives) = 0;
    // Count one submission from `address` in the minute `minute` (Unix seconds / 60); the
    // count so far in that minute.
    virtual int64_t count_submission(const std::string& address, int64_t minute) = 0;
    // Take the oldest waiting submission that no one is proving: false when there is none.
    // The Board holds it until finish() or release().
    virtual bool claim(Job* job) = 0;
    // The proof's decision, kept in the same step that gives up the claim.
    virtual void finish(const Job& job, const Proof& proof, int64_t now) = 0;
    // Give the job back unproved (the server could not run its proof).
    virtual void release(const Job& job) = 0;
    // Forget the counts of minutes before `minute`.
    virtual void forget_counts(int64_t minute) = 0;
};

// What opening a board found out.
struct BoardPlace {
    bool shared = false;  // PostgreSQL: other servers may share it
    std::string name;     // for messages: the file, or the database without its password
};

// Open (and create or migrate, on `migrate`) the board named by `db`: a file name for
// SQLite, or a postgresql:// URI. nullptr with a message when it cannot be opened.
std::unique_ptr<Board> board_open(const std::string& db, bool migrate, std::string* error);
BoardPlace board_place(const std::string& db);

// The schema this server writes; a database of a later one is refused.
constexpr int BOARD_SCHEMA = 1;

// The kinds (board_sqlite.cpp, board_pg.cpp).
std::unique_ptr<Board> board_sqlite_open(const std::string& path, bool migrate, std::string* error);
std::unique_ptr<Board> board_pg_open(const std::string& uri, bool migrate, std::string* error);
// SQLite boards belong to one server: it holds the file's lock from start to end, and on
// start takes back what its previous run was proving. False with a message when another
// server holds it.
bool board_sqlite_own(const std::string& path, std::string* error);
