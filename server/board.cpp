#include "server/board.h"

namespace {

bool is_postgresql(const std::string& db)
{
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

}  // namespace

BoardPlace board_place(const std::string& db)
{
    BoardPlace place;
    place.shared = is_postgresql(db);
    if (!place.shared) {
        place.name = db;
        return place;
    }
    // postgresql://user:password@host/... shown without its password.
    const size_t scheme = db.find("://") + 3;
    const size_t at = db.find('@', scheme);
    const size_t colon = db.find(':', scheme);
    place.name = at != std::string::npos && colon != std::string::npos && colon < at
                     ? db.substr(0, colon) + db.substr(at)
                     : db;
    return place;
}

std::unique_ptr<Board> board_open(const std::string& db, bool migrate, std::string* error)
{
    return is_postgresql(db) ? board_pg_open(db, migrate, error) : board_sqlite_open(db, migrate, error);
}
