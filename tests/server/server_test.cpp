// The hall of fame's API, run as its users meet it: a real nethop-server on a free port of
// the loopback, with its board in SQLite or in a PostgreSQL cluster of its own, proving
// replays made by the real nethop. Each behaviour runs on both kinds of board.
#include <sqlite3.h>

#include <map>
#include <set>

#include "tests/server/server_run.h"

namespace {

// What the tests send: replays of one short game (one_game.txt: wave 1, five lives, score
// 15, wave 2, name "Ann"), made by the program itself once for the whole run.
struct Replays {
    std::string kept;    // HI01-01.RPL as the game keeps it
    std::string markup;  // the same game with the name typed as "<b>Ann</b>"
    std::string saved;   // a saved replay (no table in its claim) of the same session
};

std::string make_kept(const std::string& session, const std::string& folder)
{
    std::filesystem::create_directories(folder);
    file_write(folder + "/session.txt", session);
    run_program({NETHOP_BINARY, "--headless", "--script=session.txt"}, folder);
    return file_text(folder + "/HI01-01.RPL");
}

const Replays& replays()
{
    static const Replays made = [] {
        Replays r;
        const std::string folder = scratch_folder_make("server-replays");
        const std::string session = file_text(NETHOP_REPLAYS "/one_game.txt");
        r.kept = make_kept(session, folder + "/kept");
        std::string marked = session;
        const size_t at = marked.find("text Ann");
        marked.replace(at, 8, "text <b>Ann</b>");
        r.markup = make_kept(marked, folder + "/markup");
        r.saved = "# nethop 1.0.0, rules 1\n# nethop replay, saved 2026-01-02 03:04:05 UTC; command: "
                  "nethop; last game: score 15, wave 2, name \"Ann\"\n" + session;
        return r;
    }();
    return made;
}

// The same game under another id: a comment makes the bytes differ, not the run.
std::string copy_of(const std::string& replay, int n)
{
    return replay + (replay.back() == '\n' ? "" : "\n") + "# copy " + std::to_string(n) + "\n";
}

json body_of(const httplib::Result& r)
{
    return r ? json::parse(r->body, nullptr, false) : json();
}

// Send a replay; the answer's status and body.
std::pair<int, json> send(httplib::Client& c, const std::string& replay)
{
    const auto r = c.Post("/api/scores", replay, "text/plain");
    return {r ? r->status : 0, body_of(r)};
}

// Poll a submission until it is no longer waiting (or a minute passed); its last state.
json decided(httplib::Client& c, const std::string& id)
{
    json state;
    for (int i = 0; i < 600; i++) {
        state = body_of(c.Get("/api/scores/" + id));
        if (state.is_object() && state.value("status", "") != "waiting")
            return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return state;
}

json board(httplib::Client& c, int wave, int lives, const std::string& more = "")
{
    return body_of(c.Get("/api/scores?wave=" + std::to_string(wave) + "&lives=" +
                         std::to_string(lives) + more));
}

// How often each id appears after `what` in a server's log ("proving ID", "ID proved").
std::map<std::string, int> log_count(const std::string& log, const std::string& before, const std::string& after)
{
    std::map<std::string, int> counts;
    size_t at = 0;
    while ((at = log.find(before, at)) != std::string::npos) {
        at += before.size();
        const std::string id = log.substr(at, 32);
        if (log.compare(at + 32, after.size(), after) == 0)
            counts[id]++;
    }
    return counts;
}

PgCluster& cluster()
{
    static PgCluster pg;
    return pg;
}

// The board's kind for each run of the tests.
class Hall : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { replays(); }
    static void TearDownTestSuite()
    {
        cluster().stop();
        pg_tried_ = false;
    }

    void SetUp() override
    {
        // The cluster is started for the first test that needs it (each test runs in a
        // process of its own under ctest).
        if (GetParam() == "postgresql") {
            if (!pg_tried_) {
                pg_tried_ = true;
                pg_ready_ = cluster().start(&pg_why_);
            }
            ASSERT_TRUE(pg_ready_) << pg_why_;
        }
        ASSERT_FALSE(replays().kept.empty());
        static int databases = 0;
        db_ = GetParam() == "postgresql" ? cluster().database("hall_" + std::to_string(++databases))
                                         : scratch_ / "hall.sqlite";
    }

    // The options of a server on this test's board, with `more`.
    std::vector<std::string> usual(std::vector<std::string> more = {}) const
    {
        std::vector<std::string> args = {"--db=" + db_, "--site=", "--nethop=" NETHOP_BINARY,
                                         "--workers=2", "--per-minute=100000"};
#if NETHOP_SANITIZED
        // The sanitizers reserve terabytes of address space: no memory limit for them.
        args.push_back("--proof-memory=0");
#endif
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Start a server with the usual options and `more`.
    void start(ServerRun& server, std::vector<std::string> more = {})
    {
        const std::vector<std::string> args = usual(std::move(more));
        ASSERT_TRUE(server.start(scratch_.path, args, scratch_ / ("server-" + std::to_string(++servers_) + ".log")))
            << server.first_line() << server.log();
    }

    ScratchDir scratch_{"server"};
    std::string db_;
    int servers_ = 0;
    static inline bool pg_tried_ = false;
    static inline bool pg_ready_ = false;
    static inline std::string pg_why_;
};

TEST_P(Hall, AProvedReplayJoinsItsTableAndTheInfoNamesTheProgramsRules)
{
    ServerRun server;
    start(server);
    auto c = server.client();

    const json info = body_of(c.Get("/api/info"));
    EXPECT_EQ(info["version"], "1.0.0");
    EXPECT_EQ(info["rules"], 1);

    const auto [status, sent] = send(c, replays().kept);
    EXPECT_EQ(status, 202);
    EXPECT_EQ(sent["status"], "waiting");
    const std::string id = sent["id"];
    EXPECT_EQ(id.size(), 32u);

    const json state = decided(c, id);
    EXPECT_EQ(state["status"], "proved") << state.dump();
    EXPECT_EQ(state["entry"], json({{"start_wave", 1}, {"lives", 5}, {"score", 15}, {"wave", 2}, {"name", "Ann"}}));
    EXPECT_EQ(state["replay"], replays().kept);
    EXPECT_EQ(state["rules"], 1);

    const json table = board(c, 1, 5);
    ASSERT_EQ(table["entries"].size(), 1u) << table.dump();
    const json& line = table["entries"][0];
    EXPECT_EQ(line["id"], id);
    EXPECT_EQ(line["name"], "Ann");
    EXPECT_EQ(line["score"], 15);
    EXPECT_EQ(line["wave"], 2);
    EXPECT_EQ(line["when"].get<std::string>().size(), 20u);  // 2026-12-18T10:00:00Z
    // Other tables stay empty.
    EXPECT_TRUE(board(c, 1, 4)["entries"].empty());
    EXPECT_TRUE(board(c, 2, 5)["entries"].empty());
}

TEST_P(Hall, TheSameReplaySentAgainGetsTheSameIdAndMakesOneEntry)
{
    ServerRun server;
    start(server);
    auto c = server.client();
    const auto [first, a] = send(c, replays().kept);
    const auto [again, b] = send(c, replays().kept);
    EXPECT_EQ(first, 202);
    EXPECT_EQ(again, 200);
    EXPECT_EQ(a["id"], b["id"]);
    EXPECT_EQ(decided(c, a["id"])["status"], "proved");
    const auto [later, d] = send(c, replays().kept);
    EXPECT_EQ(later, 200);
    EXPECT_EQ(d["id"], a["id"]);
    EXPECT_EQ(d["status"], "proved");
    EXPECT_EQ(board(c, 1, 5)["entries"].size(), 1u);
    EXPECT_EQ(log_count(server.log(), "proving ", "\n")[a["id"]], 1);
}

TEST_P(Hall, ASavedReplaysLastGameJoinsTheTableItsRunPlayed)
{
    ServerRun server;
    start(server);
    auto c = server.client();
    const auto [status, sent] = send(c, replays().saved);
    EXPECT_EQ(status, 202);
    EXPECT_EQ(sent["claim"].count("start_wave"), 0u);  // a saved replay does not name its table
    const json state = decided(c, sent["id"]);
    EXPECT_EQ(state["status"], "proved") << state.dump();
    EXPECT_EQ(state["entry"]["start_wave"], 1);
    EXPECT_EQ(state["entry"]["lives"], 5);
    EXPECT_EQ(board(c, 1, 5)["entries"][0]["id"], sent["id"]);
}

TEST_P(Hall, WhatNoProofCouldAcceptIsRefusedAtOnceAndNothingIsKept)
{
    ServerRun server;
    start(server);
    auto c = server.client();
    const std::string& kept = replays().kept;
    auto with_name = [&](const std::string& name) {
        std::string r = kept;
        const size_t at = r.find("name \"Ann\"");
        return r.replace(at, 10, "name \"" + name + "\"");
    };
    std::string binary = kept;
    binary[40] = '\0';
    binary[41] = '\x01';
    const struct {
        const char* what;
        std::string body;
        int status;
        std::string reason;
    } cases[] = {
        {"over the size limit", kept + std::string(70000, '#'), 413, "larger than the 65536 bytes"},
        {"garbage bytes", binary, 422, "bytes that are not text"},
        {"broken UTF-8", kept + "# \xC3\x28\n", 422, "bytes that are not text"},
        {"text that claims nothing", "hello\nworld\n", 422, "claims no entry"},
        {"a session script without a claim", file_text(NETHOP_REPLAYS "/one_game.txt"), 422, "claims no entry"},
        {"other rules", "# nethop 1.2.0, rules 2" + kept.substr(kept.find('\n')), 422,
         "recorded by nethop 1.2.0, rules 2; this is nethop 1.0.0, rules 1"},
        {"a name outside the alphabet", with_name("Ann\xC3\xA9"), 422, "outside the game's alphabet"},
        {"a name with a tab", with_name("A\tnn"), 422, "outside the game's alphabet"},
        {"a name too long", with_name("ABCDEFGHIJKLMNOPQRSTU"), 422, "longer than the game's 20 characters"},
        {"a name with a leading space", with_name(" Ann"), 422, "starts or ends with a space"},
        {"a table the game lacks", [&] {
             std::string r = kept;
             return r.replace(r.find("lives 5;"), 8, "lives 9;");
         }(), 422, "a table the game does not have"},
        {"a score the game never makes", [&] {
             std::string r = kept;
             return r.replace(r.find("score 15"), 8, "score 70000");
         }(), 422, "never makes"},
    };
    for (const auto& k : cases) {
        const auto [status, answer] = send(c, k.body);
        EXPECT_EQ(status, k.status) << k.what;
        EXPECT_NE(answer.value("error", "").find(k.reason), std::string::npos) << k.what << ": " << answer.dump();
        EXPECT_EQ(answer.count("id"), 0u) << k.what;
    }
    EXPECT_TRUE(board(c, 1, 5)["entries"].empty());
    EXPECT_EQ(server.log().find("proving "), std::string::npos);
    // The server is unaffected: the real replay still proves.
    EXPECT_EQ(decided(c, send(c, kept).second["id"])["status"], "proved");
}

TEST_P(Hall, AReplayItsProofRefusesShowsTheReasonAndStaysOffTheBoard)
{
    ServerRun server;
    start(server, {"--proof-cpu=1"});
    auto c = server.client();
    const std::string& kept = replays().kept;
    std::string forged = kept;
    forged.replace(forged.find("score 15"), 8, "score 16");
    std::string bad_line = copy_of(kept, 1) + "@4000 jump\n";
    // Input near the end of ten hours: the proof plays it all, past a second of CPU.
    std::string slow = copy_of(kept, 2) + "@2150000 key Space\n";
    const struct {
        const char* what;
        std::string body;
        std::string reason;
    } cases[] = {
        {"a forged claim", forged,
         "not proved: the replay claims start wave 1, lives 5: score 16, wave 2, name \"Ann\"; "
         "its run made start wave 1, lives 5: score 15, wave 2, name \"Ann\", place 1"},
        {"a malformed line", bad_line, "jump"},
        {"past the proof's limits", slow, "too slow: the proof ran past its limit of 1 s of CPU"},
    };
    for (const auto& k : cases) {
        const auto [status, sent] = send(c, k.body);
        EXPECT_EQ(status, 202) << k.what;
        const json state = decided(c, sent["id"]);
        EXPECT_EQ(state["status"], "refused") << k.what;
        EXPECT_NE(state.value("reason", "").find(k.reason), std::string::npos) << k.what << ": " << state.dump();
        EXPECT_EQ(state.count("entry"), 0u);
    }
    EXPECT_TRUE(board(c, 1, 5)["entries"].empty());
    // Nothing the proofs wrote is left in the server's folder.
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "NETHOP.HI"));
    EXPECT_EQ(decided(c, send(c, kept).second["id"])["status"], "proved");
}

TEST_P(Hall, MarkupInANameIsKeptAsTextAndServedAsData)
{
    ServerRun server;
    start(server);
    auto c = server.client();
    const auto [status, sent] = send(c, replays().markup);
    EXPECT_EQ(status, 202);
    EXPECT_EQ(decided(c, sent["id"])["status"], "proved");
    const auto r = c.Get("/api/scores?wave=1&lives=5");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(json::parse(r->body)["entries"][0]["name"], "<b>Ann</b>");
}

TEST_P(Hall, TooManySubmissionsFromOneAddressGet429WithARetryTime)
{
    ServerRun server;
    start(server, {"--per-minute=3"});
    auto c = server.client();
    // All four in one minute of the clock, which the limit counts by.
    while (std::time(nullptr) % 60 > 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(send(c, copy_of(replays().kept, i)).first, 202) << i;
    const auto r = c.Post("/api/scores", copy_of(replays().kept, 3), "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429);
    const int retry = std::atoi(r->get_header_value("Retry-After").c_str());
    EXPECT_GE(retry, 1);
    EXPECT_LE(retry, 60);
    const json answer = json::parse(r->body);
    EXPECT_EQ(answer["retry_after"], retry);
    EXPECT_NE(answer["error"].get<std::string>().find("at most 3 a minute"), std::string::npos);
    // Reads are not limited.
    EXPECT_EQ(c.Get("/api/info")->status, 200);
}

TEST_P(Hall, AServerKilledMidBurstRestartsAndLosesNothing)
{
    ServerRun first;
    start(first);
    auto c = first.client();
    std::vector<std::string> ids;
    for (int i = 0; i < 24; i++) {
        const auto [status, sent] = send(c, copy_of(replays().kept, i));
        ASSERT_EQ(status, 202);
        ids.push_back(sent["id"]);
    }
    // Killed once some are proved and the rest wait or are being proved.
    for (int i = 0; i < 300 && log_count(first.log(), "nethop-server: ", " proved:").size() < 4; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Its proofs' folder is left behind, until the next server's start removes it.
    const std::string folder = "nethop-server-" + std::to_string(first.pid()) + "-";
    auto left = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(scratch_.path))
            n += e.path().filename().string().rfind(folder, 0) == 0;
        return n;
    };
    first.stop(SIGKILL);
    EXPECT_EQ(left(), 1);
    const auto decided_before = log_count(first.log(), "nethop-server: ", " proved:");
    EXPECT_GE(decided_before.size(), 4u);
    EXPECT_LT(decided_before.size(), ids.size()) << "the burst was over before the kill";

    ServerRun second;
    start(second);
    EXPECT_EQ(left(), 0);
    auto c2 = second.client();
    for (const std::string& id : ids)
        EXPECT_EQ(decided(c2, id)["status"], "proved") << id;
    // Nothing decided before the kill is proved again.
    const auto decided_after = log_count(second.log(), "nethop-server: ", " proved:");
    for (const auto& [id, n] : decided_before)
        EXPECT_EQ(decided_after.count(id), 0u) << id;
    EXPECT_EQ(decided_before.size() + decided_after.size(), ids.size());
    EXPECT_EQ(board(c2, 1, 5)["entries"].size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Boards, Hall, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// PostgreSQL lets servers share a board: the queue in the database, each replay proved once.
class SharedHall : public Hall {};

TEST_P(SharedHall, TwoServersProveABurstEachOnce)
{
    ServerRun a, b;
    start(a);
    start(b);
    auto ca = a.client(), cb = b.client();
    std::vector<std::string> ids;
    for (int i = 0; i < 30; i++) {
        const auto [status, sent] = send(i % 2 ? cb : ca, copy_of(replays().kept, i));
        ASSERT_EQ(status, 202);
        ids.push_back(sent["id"]);
    }
    for (const std::string& id : ids)
        EXPECT_EQ(decided(ca, id)["status"], "proved") << id;
    auto proving_a = log_count(a.log(), "proving ", "\n"), proving_b = log_count(b.log(), "proving ", "\n");
    for (const std::string& id : ids)
        EXPECT_EQ(proving_a[id] + proving_b[id], 1) << id;
    // Both took part, and each sees the same board.
    EXPECT_GT(proving_a.size(), 0u);
    EXPECT_GT(proving_b.size(), 0u);
    EXPECT_EQ(board(ca, 1, 5), board(cb, 1, 5));
}

INSTANTIATE_TEST_SUITE_P(Boards, SharedHall, ::testing::Values("postgresql"),
                         [](const auto& info) { return info.param; });

// An SQLite board belongs to one server, and its entries of older rules stay readable.
class SqliteHall : public Hall {};

TEST_P(SqliteHall, ASecondServerOnTheSameFileIsTurnedAway)
{
    ServerRun first, second;
    start(first);
    EXPECT_FALSE(second.start(scratch_.path, usual(), scratch_ / "second.log"));
    EXPECT_NE(second.log().find("another server keeps its board in this file"), std::string::npos)
        << second.log();
}

TEST_P(SqliteHall, ASecondServerOnTheSamePortIsTurnedAway)
{
    ServerRun first, second;
    start(first);
    std::vector<std::string> args = usual({"--listen=127.0.0.1:" + std::to_string(first.port())});
    args[0] = "--db=" + (scratch_ / "other.sqlite");
    EXPECT_FALSE(second.start(scratch_.path, args, scratch_ / "second.log"));
    EXPECT_NE(second.log().find("cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos)
        << second.log();
    EXPECT_EQ(first.client().Get("/api/info")->status, 200);
}

TEST_P(SqliteHall, EntriesOfOtherRulesStayReadableUnderTheirNumber)
{
    {
        ServerRun server;
        start(server);
        auto c = server.client();
        EXPECT_EQ(decided(c, send(c, replays().kept).second["id"])["status"], "proved");
        server.stop();
    }
    // An entry kept under rules 2, as a program of those rules would have left it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE submissions SET rules = 2, e_name = 'Other' WHERE status = 'proved'",
                           nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ServerRun server;
    start(server);
    auto c = server.client();
    EXPECT_TRUE(board(c, 1, 5)["entries"].empty());
    const json other = board(c, 1, 5, "&rules=2");
    EXPECT_EQ(other["rules"], 2);
    ASSERT_EQ(other["entries"].size(), 1u) << other.dump();
    EXPECT_EQ(other["entries"][0]["name"], "Other");
    EXPECT_EQ(c.Get("/api/scores/" + other["entries"][0]["id"].get<std::string>()).value().status, 200);
    EXPECT_EQ(c.Get("/api/scores?wave=1&lives=5&rules=x")->status, 400);
    EXPECT_EQ(c.Get("/api/scores?wave=4&lives=5")->status, 400);
}

TEST_P(SqliteHall, ThePageIsServedWithItsTypesAndCompressedForABrowserThatTakesIt)
{
    const std::string site = scratch_ / "site";
    std::filesystem::create_directories(site);
    const std::string page = "<!doctype html><title>Nethop</title>" + std::string(2000, ' ') + "<p>page</p>\n";
    file_write(site + "/index.html", page);
    file_write(site + "/nethop-page.js", "console.log('page');\n" + std::string(1000, '/') + "\n");
    file_write(site + "/nethop.wasm", std::string("\0asm\1\0\0\0", 8));
    ServerRun server;
    start(server, {"--site=" + site});
    auto c = server.client();
    const struct {
        const char* path;
        const char* type;
        bool compressed;
    } cases[] = {
        {"/", "text/html; charset=utf-8", true},
        {"/index.html", "text/html; charset=utf-8", true},
        {"/nethop-page.js", "text/javascript; charset=utf-8", true},
        {"/nethop.wasm", "application/wasm", false},  // too small to gain from it
    };
    for (const auto& k : cases) {
        httplib::Client raw("127.0.0.1", server.port());
        raw.set_decompress(false);
        const auto plain = raw.Get(k.path);
        const auto zipped = raw.Get(k.path, {{"Accept-Encoding", "gzip"}});
        ASSERT_TRUE(plain && zipped) << k.path;
        EXPECT_EQ(plain->status, 200) << k.path;
        EXPECT_EQ(plain->get_header_value("Content-Type"), k.type) << k.path;
        EXPECT_FALSE(plain->has_header("Content-Encoding")) << k.path;
        EXPECT_EQ(zipped->get_header_value("Content-Encoding"), k.compressed ? "gzip" : "") << k.path;
        if (k.compressed) {
            EXPECT_LT(zipped->body.size(), plain->body.size()) << k.path;
        }
        // The browser's view: unpacked, the same bytes.
        const auto unpacked = c.Get(k.path, {{"Accept-Encoding", "gzip"}});
        EXPECT_EQ(unpacked->body, plain->body) << k.path;
        // Revalidated by its tag.
        const auto again = raw.Get(k.path, {{"If-None-Match", plain->get_header_value("ETag")}});
        EXPECT_EQ(again->status, 304) << k.path;
    }
    EXPECT_EQ(c.Get("/")->body, page);
    EXPECT_EQ(c.Get("/missing.js")->status, 404);
    EXPECT_EQ(c.Get("/../CMakeLists.txt")->status, 404);
    EXPECT_EQ(c.Get("/api/nothing")->status, 404);
    EXPECT_EQ(c.Get("/api/info")->get_header_value("Content-Type"), "application/json");
}

INSTANTIATE_TEST_SUITE_P(Boards, SqliteHall, ::testing::Values("sqlite"),
                         [](const auto& info) { return info.param; });

}  // namespace
