// Both files as a user's folder may hold them: unreadable, odd kinds, other line ends, a
// byte-order mark, damaged lines, lower-case names, two runs saving into one folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "input/keys.h"
#include "input/stick.h"
#include "platform/pc.h"
#include "store/book.h"
#include "store/settings.h"
#include "store_fixture.h"

namespace {

using namespace std::chrono_literals;
using store_test::CHILD_CANNOT;

constexpr const char* HI = "NETHOP.HI";
constexpr const char* CFG = "NETHOP.CFG";

class StoreFiles : public store_test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        settings_reset();
        book_report_reset();
    }
    void TearDown() override
    {
        settings_reset();
        TempDirTest::TearDown();
    }

    // The entries of one table as "score wave name" lines.
    static std::string table_text(const HighScoreBook& book, int start_wave, int lives)
    {
        std::string text;
        const HighScoreTable* t = book_table(&book, start_wave, lives);
        for (int i = 0; i < t->count; ++i)
            text += std::to_string(t->entries[i].score) + " " + std::to_string(t->entries[i].wave) +
                    " " + t->entries[i].name + "\n";
        return text;
    }

    // Add an entry as another run would: its own process, its own book.
    static int other_run_enters(uint16_t score, const char* name)
    {
        return child_run([&] {
            static HighScoreBook book;
            book_load(&book, HI);
            int place = -1;
            return book_enter(&book, HI, 1, 1, score, 1, name, &place) == 1 ? 0 : 1;
        });
    }

    HighScoreBook book_{};
};

// ---- Files that are there but cannot be read -------------------------------------------

struct Unreadable {
    const char* what;
    int error;                         // what the report says
    void (*make)(const std::string&);  // puts it at the name
    bool as_nobody;                    // needs a process that permissions bind
};

const Unreadable UNREADABLE[] = {
    {"a folder", EISDIR, [](const std::string& n) { mkdir(n.c_str(), 0755); }, false},
    {"a FIFO", EINVAL, [](const std::string& n) { mkfifo(n.c_str(), 0644); }, false},
    {"an endless device", EINVAL,
     [](const std::string& n) { (void)!symlink("/dev/zero", n.c_str()); }, false},
    {"a file of mode 0200", EACCES,
     [](const std::string& n) {
         std::ofstream(n) << "[wave 1 lives 1]\n500 3 Precious\nsound 0\nlives 2\n";
         chmod(n.c_str(), 0200);
     },
     true},
};

// In a child that permissions bind (root becomes "nobody"); CHILD_CANNOT when it cannot.
int as_user(bool nobody, const std::function<int()>& body)
{
    return child_run([&] {
        if (nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return CHILD_CANNOT;
        return body();
    });
}

// Only "no such file" means no scores and default settings: a file that is there but
// cannot be read (and a FIFO or device, which is never read, so nothing blocks or runs on)
// is reported so, and neither save puts anything over it.
TEST_F(StoreFiles, AFileThatIsThereButCannotBeReadIsReportedAndNeverSavedOver)
{
    for (const Unreadable& c : UNREADABLE) {
        SCOPED_TRACE(c.what);
        for (const char* name : {HI, CFG}) {
            SCOPED_TRACE(name);
            c.make(name);
            if (c.as_nobody)
                chmod(dir_.c_str(), 0777);
            struct stat before {};
            ASSERT_EQ(lstat(name, &before), 0);
            const bool book = std::strcmp(name, HI) == 0;
            const int result = as_user(c.as_nobody, [&] {
                // 1: nothing read; 2: the read said why; 4: the save refused; 8: said why.
                int seen = 0;
                if (book) {
                    static HighScoreBook b;
                    seen |= book_load(&b, HI) == 0 ? 1 : 0;
                    seen |= book_report()->read_error == c.error ? 2 : 0;
                    int place = -1;
                    seen |= book_enter(&b, HI, 1, 1, 9, 1, "New", &place) == 0 ? 4 : 0;
                    seen |= book_report()->read_error == c.error && !book_report()->saved ? 8 : 0;
                    seen |= b.tables[4].count == 1 ? 16 : 0;  // kept in memory for the run
                } else {
                    seen |= settings_load(CFG) == 0 && settings_current()->lives == 5 ? 1 : 0;
                    seen |= settings_report()->read_error == c.error ? 2 : 0;
                    settings_current()->start_wave = 3;
                    seen |= settings_save(CFG) == 0 ? 4 : 0;
                    seen |= settings_report()->read_error == c.error ? 8 : 0;
                    seen |= settings_current()->start_wave == 3 ? 16 : 0;
                }
                return seen;
            });
            if (result == CHILD_CANNOT)
                GTEST_SKIP() << "cannot become an unprivileged user here";
            EXPECT_EQ(result, 31);
            struct stat after {};
            ASSERT_EQ(lstat(name, &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
            EXPECT_EQ(after.st_mtime, before.st_mtime) << "written";
            if (c.as_nobody) {
                chmod(name, 0600);
                EXPECT_EQ(read_file(name), "[wave 1 lives 1]\n500 3 Precious\nsound 0\nlives 2\n");
            }
            EXPECT_EQ(listing(), std::set<std::string>{name}) << "nothing left beside it";
            std::filesystem::remove_all(name);
        }
    }
}

TEST_F(StoreFiles, TheReportSaysWhyInLinesThatFitTheGameScreen)
{
    struct Case {
        StoreReport report;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {{EACCES, 0, 0, 0, 0, 0},
         "NETHOP.HI cannot be read:",
         "Permission denied; it is left as it was"},
        {{EINVAL, 0, 0, 0, 0, 0},
         "NETHOP.HI cannot be read:",
         "not a regular file; it is left as it was"},
        {{0, 0, 0, ENOSPC, 0, 0}, "NETHOP.HI could not be saved:", "No space left on device"},
        {{0, 2, 1, 0, 1, 0}, "NETHOP.HI had damaged lines: the old", "file is kept as NETHOP.HI.bak"},
        {{0, 0, 0, 0, 0, 1}, "Another Nethop is saving NETHOP.HI:",
         "yours is saved as soon as it is done"},
        {{0, 0, 1, 0, 0, 0}, "", ""},
    };
    for (const Case& c : cases) {
        char lines[2][REPORT_LINE_MAX + 1];
        EXPECT_EQ(store_report_lines(&c.report, HI, lines), c.first[0] ? 2 : 0);
        EXPECT_STREQ(lines[0], c.first);
        EXPECT_STREQ(lines[1], c.second);
    }
}

// ---- Line ends, a byte-order mark, names in lower case ----------------------------------

// An editor's byte-order mark, or line ends of another system, change nothing read.
TEST_F(StoreFiles, EveryLineEndAndAByteOrderMarkReadTheSame)
{
    const std::string book_lines[] = {"[wave 1 lives 1]", "500 3 Precious", "[wave 2 lives 3]",
                                      "9 2 Other"};
    const std::string cfg_lines[] = {"sound 0", "start_wave 3", "lives 2", "key_left 30"};
    const char* bom = "\xEF\xBB\xBF";
    for (const char* end : {"\n", "\r\n", "\r"}) {
        for (const bool with_bom : {false, true}) {
            SCOPED_TRACE(std::string(with_bom ? "BOM, " : "") + (end[0] == '\n' ? "LF"
                                                                 : end[1]       ? "CRLF"
                                                                                : "CR"));
            std::string hi = with_bom ? bom : "", cfg = with_bom ? bom : "";
            for (const std::string& l : book_lines)
                hi += l + end;
            for (const std::string& l : cfg_lines)
                cfg += l + end;
            write_file(HI, hi);
            write_file(CFG, cfg);
            EXPECT_EQ(book_load(&book_, HI), 2);
            EXPECT_EQ(table_text(book_, 1, 1), "500 3 Precious\n");
            EXPECT_EQ(table_text(book_, 2, 3), "9 2 Other\n");
            EXPECT_EQ(book_report()->dropped, 0);
            settings_load(CFG);
            EXPECT_EQ(settings_current()->sound, 0);
            EXPECT_EQ(settings_current()->start_wave, 3);
            EXPECT_EQ(settings_current()->lives, 2);
            EXPECT_EQ(keymap_current()->scan[0], 30);
            EXPECT_EQ(settings_report()->dropped, 0);
        }
    }
}

// DOS names know no case: a file named in lower case is the game's file, read and saved
// under its own name, with no second file beside it.
TEST_F(StoreFiles, NamesInLowerCaseAreTheGamesFiles)
{
    write_file("nethop.hi", "[wave 1 lives 1]\n500 3 Precious\n");
    write_file("nethop.cfg", "lives 2\n");
    EXPECT_EQ(book_load(&book_, HI), 1);
    EXPECT_EQ(settings_load(CFG), 0);
    EXPECT_EQ(settings_current()->lives, 2);
    int place = -1;
    ASSERT_EQ(book_enter(&book_, HI, 1, 1, 7, 1, "Zoe", &place), 1);
    settings_current()->sound = 0;
    ASSERT_EQ(settings_save(CFG), 1);
    EXPECT_EQ(listing(), (std::set<std::string>{"nethop.cfg", "nethop.hi"}));
    EXPECT_EQ(read_file("nethop.hi"), "[wave 1 lives 1]\n500 3 Precious\n7 1 Zoe\n");
    EXPECT_NE(read_file("nethop.cfg").find("lives 2\n"), std::string::npos);
    EXPECT_NE(read_file("nethop.cfg").find("sound 0\n"), std::string::npos);
    // The exact name wins where both are there.
    write_file(HI, "[wave 1 lives 1]\n3 1 Exact\n");
    EXPECT_EQ(book_load(&book_, HI), 1);
    EXPECT_EQ(table_text(book_, 1, 1), "3 1 Exact\n");
}

// ---- Damaged files: the .bak copy -------------------------------------------------------

// Before a save replaces a file with lines the reader could not use, the file is kept
// whole as NAME.bak, once: the save after it replaces a clean file and keeps nothing.
TEST_F(StoreFiles, ADamagedFileIsKeptAsBakBeforeTheSaveThatReplacesIt)
{
    struct Case {
        const char* what;
        const char* hi;
        const char* cfg;
    };
    const Case cases[] = {
        {"a typo", "[wave 1 lives 1]\n500 3 Precious\n5OO 3 Typo\n", "lives 2\nsuond 0\n"},
        {"a header out of range", "[wave 1 lives 1]\n500 3 Precious\n[wave 7 lives 1]\n9 1 X\n",
         "lives 2\nkey_jump 30\n"},
        {"a line too long",
         "[wave 1 lives 1]\n500 3 Precious\n9 1 Name of eighty characters "
         "............................................\n",
         "lives 2\nkey_left 300\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(HI, c.hi);
        write_file(CFG, c.cfg);
        book_load(&book_, HI);
        EXPECT_GT(book_report()->dropped, 0);
        int place = -1;
        ASSERT_EQ(book_enter(&book_, HI, 1, 1, 7, 1, "Zoe", &place), 1);
        EXPECT_EQ(book_report()->kept_copy, 1);
        EXPECT_EQ(read_file("NETHOP.HI.bak"), c.hi);
        EXPECT_EQ(read_file(HI), "[wave 1 lives 1]\n500 3 Precious\n7 1 Zoe\n");
        settings_load(CFG);
        EXPECT_GT(settings_report()->dropped, 0);
        settings_current()->start_wave = 2;
        ASSERT_EQ(settings_save(CFG), 1);
        EXPECT_EQ(settings_report()->kept_copy, 1);
        EXPECT_EQ(read_file("NETHOP.CFG.bak"), c.cfg);
        // Once: the next saves find clean files and leave the copies alone.
        write_file("NETHOP.HI.bak", "first copy");
        write_file("NETHOP.CFG.bak", "first copy");
        ASSERT_EQ(book_enter(&book_, HI, 1, 1, 8, 1, "Ann", &place), 1);
        EXPECT_EQ(book_report()->kept_copy, 0);
        settings_current()->lives = 3;
        ASSERT_EQ(settings_save(CFG), 1);
        EXPECT_EQ(settings_report()->kept_copy, 0);
        EXPECT_EQ(read_file("NETHOP.HI.bak"), "first copy");
        EXPECT_EQ(read_file("NETHOP.CFG.bak"), "first copy");
        EXPECT_EQ(listing(), (std::set<std::string>{HI, CFG, "NETHOP.HI.bak", "NETHOP.CFG.bak"}));
        std::filesystem::remove("NETHOP.HI.bak");
        std::filesystem::remove("NETHOP.CFG.bak");
    }
}

// Each damaged file is kept under a name of its own, so that the next one never replaces
// it: NAME.bak, then NAME.bk1 to NAME.bk9. With all ten taken the oldest copy (by its
// file's time) is replaced; a name that comes free is taken first. The note names the copy.
TEST_F(StoreFiles, EachDamagedFileIsKeptUnderANameOfItsOwnTenAtMost)
{
    const char* copy_names[] = {".bak", ".bk1", ".bk2", ".bk3", ".bk4",
                                ".bk5", ".bk6", ".bk7", ".bk8", ".bk9"};
    for (const char* file : {HI, CFG}) {
        SCOPED_TRACE(file);
        const bool hi = std::strcmp(file, HI) == 0;
        const auto damaged = [&](int n) {
            return std::string(hi ? "[wave 1 lives 1]\n500 3 Precious\n" : "lives 2\n") +
                   "damage " + std::to_string(n) + "\n";
        };
        // Damaged on day n, saved over: the copy it became, as its number and as the note says.
        const auto damage_and_save = [&](int n) {
            write_file(file, damaged(n));
            const timespec day[2] = {{1700000000 + n * 86400, 0}, {1700000000 + n * 86400, 0}};
            EXPECT_EQ(utimensat(AT_FDCWD, file, day, 0), 0);
            int place = -1;
            const int saved = hi ? book_enter(&book_, HI, 1, 1, uint16_t(7 + n), 1, "Zoe", &place)
                                 : settings_save(CFG);
            EXPECT_EQ(saved, 1);
            const StoreReport* report = hi ? book_report() : settings_report();
            char lines[2][REPORT_LINE_MAX + 1];
            store_report_lines(report, file, lines);
            return std::make_pair(report->kept_copy, std::string(lines[1]));
        };
        const auto copy = [&](int i) { return std::string(file) + copy_names[i]; };
        // Day n's damage went to copy i (0 .bak to 9 .bk9).
        const auto expect_kept = [&](int n, int i) {
            SCOPED_TRACE("damage " + std::to_string(n));
            EXPECT_EQ(damage_and_save(n),
                      std::make_pair(i + 1, "file is kept as " + copy(i)));
            EXPECT_EQ(read_file(copy(i)), damaged(n));
        };
        for (int n = 0; n < 10; ++n)
            expect_kept(n, n);
        expect_kept(10, 0);  // all taken: day 0's copy is the oldest
        expect_kept(11, 1);
        std::set<std::string> all{file};
        for (int i = 0; i < 10; ++i) {
            all.insert(copy(i));
            EXPECT_EQ(read_file(copy(i)), damaged(i < 2 ? 10 + i : i)) << copy(i);
        }
        EXPECT_EQ(listing(), all) << "ten copies at most";
        // The oldest by its time, wherever it stands in the names' order.
        const timespec long_ago[2] = {{1600000000, 0}, {1600000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, copy(5).c_str(), long_ago, 0), 0);
        expect_kept(12, 5);
        // A name that comes free is taken before any copy is replaced.
        std::filesystem::remove(copy(3));
        expect_kept(13, 3);
        EXPECT_EQ(listing(), all);
        for (const std::string& name : all)
            std::filesystem::remove(name);
    }
}

// What the writer puts there is never counted as damage: a saved file read back keeps
// every line, so a second save makes no copy.
TEST_F(StoreFiles, WhatTheWriterWritesIsNeverDamage)
{
    *keymap_current() = KeyMap{{0x2C, 0x2D, 0x1E, 0x1F, 0x20, 0x1C}};
    *calibration_current() = StickCalibration{3, 38, 74, 2, 36, 71, 18, 0, 1, 0};
    calibration_derive(calibration_current());
    ASSERT_EQ(settings_write(CFG), 1);
    settings_load(CFG);
    EXPECT_EQ(settings_report()->dropped, 0);
    table_insert(book_table(&book_, 2, 3), 5, 1, "");
    table_insert(book_table(&book_, 1, 5), 9, 2, "Two words");
    ASSERT_EQ(book_save(&book_, HI), 1);
    EXPECT_EQ(book_load(&book_, HI), 2);
    EXPECT_EQ(book_report()->dropped, 0);
}

// ---- Size and kind -----------------------------------------------------------------------

// A file far larger than any the game writes is read only up to DOS's bound, as a damaged
// file: the good lines before the bound count, and the title comes at once.
TEST_F(StoreFiles, AHugeFileIsReadOnlyUpToTheBoundAsADamagedFile)
{
    std::string hi = "[wave 1 lives 1]\n500 3 Precious\n";
    hi += std::string(size_t(DOS_FILE_READ_MAX), 'x');
    write_file(HI, hi);
    const int fd = open(HI, O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);  // 1 GB, sparse
    close(fd);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(book_load(&book_, HI), 1);
    EXPECT_EQ(table_text(book_, 1, 1), "500 3 Precious\n");
    EXPECT_GT(book_report()->dropped, 0);
    EXPECT_EQ(book_report()->read_error, 0);
    RecordProperty("load_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count()));
}

// ---- Two runs on one folder --------------------------------------------------------------

// Each run loaded the book when it started; an entry the other saved since is kept.
TEST_F(StoreFiles, TwoRunsSavingIntoOneFolderKeepEachOthersEntries)
{
    write_file(HI, "[wave 1 lives 1]\n500 3 Precious\n");
    book_load(&book_, HI);  // this run starts
    ASSERT_EQ(other_run_enters(2, "Alice"), 0);
    int place = -1;
    ASSERT_EQ(book_enter(&book_, HI, 1, 1, 1, 1, "Bob", &place), 1);
    EXPECT_EQ(place, 2);
    EXPECT_EQ(read_file(HI), "[wave 1 lives 1]\n500 3 Precious\n2 1 Alice\n1 1 Bob\n");
    EXPECT_EQ(table_text(book_, 1, 1), "500 3 Precious\n2 1 Alice\n1 1 Bob\n")
        << "the run shows what is on disk";
}

// A run that holds the folder's lock briefly is waited for: its save lands before ours reads.
TEST_F(StoreFiles, ASaveWaitsForTheRunThatHoldsTheLockBriefly)
{
    write_file(HI, "[wave 1 lives 1]\n500 3 Precious\n");
    book_load(&book_, HI);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t other = fork();
    if (other == 0) {
        const int lock = dos_file_lock(HI);
        (void)!write(ready[1], "x", 1);
        std::this_thread::sleep_for(30ms);  // a slow disk
        write_file(HI, "[wave 1 lives 1]\n500 3 Precious\n2 1 Alice\n");
        dos_file_unlock(lock);
        _exit(lock >= 0 ? 0 : 1);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    int place = -1;
    ASSERT_EQ(book_enter(&book_, HI, 1, 1, 1, 1, "Bob", &place), 1);
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(HI), "[wave 1 lives 1]\n500 3 Precious\n2 1 Alice\n1 1 Bob\n");
    close(ready[0]);
    close(ready[1]);
}

namespace {

// Another run that holds the folder's lock and stops there (as one stopped with SIGSTOP
// in the middle of a save would): it goes on, saving `then` and letting the lock go, when
// the pipe it waits on is written; killed, its lock goes with it.
struct Holder {
    pid_t pid = -1;
    int go[2] = {-1, -1};
    Holder(const char* file, std::string then)
    {
        int ready[2];
        if (pipe(ready) != 0 || pipe(go) != 0)
            return;
        std::fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            const int lock = dos_file_lock(file);
            (void)!write(ready[1], "x", 1);
            char c;
            (void)!read(go[0], &c, 1);
            if (!then.empty())
                std::ofstream(file, std::ios::binary | std::ios::trunc) << then;
            dos_file_unlock(lock);
            _exit(lock >= 0 ? 0 : 1);
        }
        // Our copy of the write end closed, so a holder that died is seen, not waited for.
        close(ready[1]);
        char c;
        (void)!read(ready[0], &c, 1);
        close(ready[0]);
    }
    // Let it save and go; its exit code.
    int finish()
    {
        (void)!write(go[1], "x", 1);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Holder()
    {
        // A test that stopped early must not leave the holder waiting for ever.
        if (pid > 0 && kill(pid, SIGKILL) == 0)
            waitpid(pid, nullptr, 0);
        close(go[0]);
        close(go[1]);
    }
};

}  // namespace

// A save never writes while another run holds the lock: the entry shows in this run's
// table at once, waits in memory, and goes into the file as the other run left it as soon
// as the lock is free. Nothing of either run is lost.
TEST_F(StoreFiles, AnEntryWaitsInMemoryWhileAnotherRunHoldsTheLockThenIsSavedMerged)
{
    write_file(HI, "[wave 1 lives 1]\n500 3 Precious\n");
    book_load(&book_, HI);
    Holder other(HI, "[wave 1 lives 1]\n500 3 Precious\n2 1 Alice\n");
    int place = -1;
    EXPECT_EQ(book_enter(&book_, HI, 1, 1, 7, 1, "Bob", &place), 0);
    EXPECT_EQ(book_report()->waiting, 1);
    EXPECT_EQ(place, 1);
    EXPECT_EQ(table_text(book_, 1, 1), "500 3 Precious\n7 1 Bob\n") << "shown at once";
    EXPECT_EQ(read_file(HI), "[wave 1 lives 1]\n500 3 Precious\n") << "written without the lock";
    EXPECT_EQ(book_pending_save(0), 0) << "saved while the lock is held";
    EXPECT_EQ(book_pending_count(), 1);
    EXPECT_EQ(other.finish(), 0);
    EXPECT_EQ(read_file(HI), "[wave 1 lives 1]\n500 3 Precious\n2 1 Alice\n");
    EXPECT_EQ(book_pending_save(0), 1);
    EXPECT_EQ(book_pending_count(), 0);
    EXPECT_EQ(read_file(HI), "[wave 1 lives 1]\n500 3 Precious\n7 1 Bob\n2 1 Alice\n");
    EXPECT_EQ(table_text(book_, 1, 1), "500 3 Precious\n7 1 Bob\n2 1 Alice\n");
}

// Still held when the program ends: the waiting entries are written beside the book under
// a name of their own (the first NETHOPnn.HI not taken), never over the holder's file.
TEST_F(StoreFiles, EntriesStillWaitingAtTheEndAreSetAsideUnderANameOfTheirOwn)
{
    write_file(HI, "[wave 1 lives 1]\n500 3 Precious\n");
    write_file("NETHOP01.HI", "[wave 2 lives 2]\n3 1 Old\n");
    book_load(&book_, HI);
    Holder other(HI, "");
    int place = -1;
    EXPECT_EQ(book_enter(&book_, HI, 1, 1, 7, 1, "Bob", &place), 0);
    EXPECT_EQ(book_enter(&book_, HI, 2, 3, 9, 2, "Cy", &place), 0);
    EXPECT_EQ(book_pending_save(1), 0);
    EXPECT_EQ(book_pending_count(), 0);
    EXPECT_EQ(read_file("NETHOP02.HI"), "[wave 1 lives 1]\n7 1 Bob\n[wave 2 lives 3]\n9 2 Cy\n");
    EXPECT_EQ(read_file("NETHOP01.HI"), "[wave 2 lives 2]\n3 1 Old\n") << "another's, untouched";
    EXPECT_EQ(other.finish(), 0);
    EXPECT_EQ(read_file(HI), "[wave 1 lives 1]\n500 3 Precious\n");
    std::remove("NETHOP01.HI");
    std::remove("NETHOP02.HI");
}

// The settings too: never written without the lock, saved merged once it is free, set
// aside as NETHOPnn.CFG when it never is.
TEST_F(StoreFiles, SettingsWaitWhileAnotherRunHoldsTheLock)
{
    write_file(CFG, "sound 1\nstart_wave 1\nlives 4\n");
    settings_load(CFG);
    {
        Holder other(CFG, "sound 0\nstart_wave 1\nlives 4\n");
        settings_current()->lives = 2;
        EXPECT_EQ(settings_save(CFG), 0);
        EXPECT_EQ(settings_report()->waiting, 1);
        EXPECT_EQ(read_file(CFG), "sound 1\nstart_wave 1\nlives 4\n");
        EXPECT_EQ(other.finish(), 0);
        EXPECT_EQ(settings_pending_save(0), 1);
        const std::string cfg = read_file(CFG);
        EXPECT_NE(cfg.find("sound 0\n"), std::string::npos) << cfg;
        EXPECT_NE(cfg.find("lives 2\n"), std::string::npos) << cfg;
    }
    {
        Holder other(CFG, "");
        settings_current()->lives = 3;
        EXPECT_EQ(settings_save(CFG), 0);
        EXPECT_EQ(settings_pending_save(1), 0);
        EXPECT_NE(read_file("NETHOP01.CFG").find("lives 3\n"), std::string::npos);
        EXPECT_EQ(other.finish(), 0);
        EXPECT_NE(read_file(CFG).find("lives 2\n"), std::string::npos) << "the holder's file stays";
        std::remove("NETHOP01.CFG");
    }
}

// Settings: the change this run made is saved, the rest stays as the other run saved it.
TEST_F(StoreFiles, TwoRunsChangingSettingsKeepEachOthersChanges)
{
    write_file(CFG, "sound 1\nstart_wave 1\nlives 4\n");
    settings_load(CFG);  // this run starts
    ASSERT_EQ(child_run([] {
                  settings_load(CFG);
                  settings_current()->sound = 0;
                  *keymap_current() = KeyMap{{0x2C, 0x2D, 0x1E, 0x1F, 0x20, 0x1C}};
                  return settings_save(CFG) == 1 ? 0 : 1;
              }),
              0);
    settings_current()->start_wave = 2;
    ASSERT_EQ(settings_save(CFG), 1);
    const std::string cfg = read_file(CFG);
    for (const char* line : {"sound 0\n", "start_wave 2\n", "lives 4\n", "key_left 44\n"})
        EXPECT_NE(cfg.find(line), std::string::npos) << line << " missing from\n" << cfg;
    EXPECT_EQ(settings_current()->sound, 0) << "this run now holds what is on disk";
    // This run's own earlier change is not undone by the other run's old value.
    settings_current()->lives = 1;
    ASSERT_EQ(settings_save(CFG), 1);
    EXPECT_NE(read_file(CFG).find("start_wave 2\n"), std::string::npos);
    EXPECT_NE(read_file(CFG).find("lives 1\n"), std::string::npos);
}

// Every value the save merges, changed by the other run while this one changed one of
// them (or none): each of the other run's changes survives this run's save, and this
// run's own change wins over the other's for its value. Read back as the next run reads.
TEST_F(StoreFiles, TwoRunsKeepEveryValueTheOtherChanged)
{
    struct Side {
        int16_t sound, start_wave, lives;
        StickCalibration calibration;
        KeyMap keys;
    };
    // What the file holds first, what the other run saves, what this run changes.
    const Side start{1, 1, 5, {10, 20, 30, 10, 20, 30, 15, 0, 0, 0}, {{75, 77, 2, 3, 4, 57}}};
    const Side other{0, 3, 2, {3, 38, 74, 2, 36, 71, 18, 0, 1, 0}, {{0x2C, 0x2D, 0x1E, 0x1F, 0x20, 0x1C}}};
    const Side mine{0, 2, 1, {5, 40, 80, 4, 30, 60, 10, 1, 0, 0}, {{0x10, 0x11, 0x12, 0x13, 0x14, 0x39}}};
    enum Value { SOUND, START_WAVE, LIVES, CALIBRATION, KEYS, VALUES, NONE = VALUES };
    const char* names[] = {"sound", "start wave", "lives", "calibration", "keys", "nothing"};
    const auto put = [](int value, const Side& side) {
        Settings* settings = settings_current();
        switch (value) {
        case SOUND: settings->sound = side.sound; break;
        case START_WAVE: settings->start_wave = side.start_wave; break;
        case LIVES: settings->lives = side.lives; break;
        case CALIBRATION:
            *calibration_current() = side.calibration;
            calibration_derive(calibration_current());
            break;
        case KEYS: *keymap_current() = side.keys; break;
        default: break;
        }
    };
    const auto holds = [](int value, const Side& side) {
        const Settings* settings = settings_current();
        const StickCalibration& a = *calibration_current();
        const StickCalibration& b = side.calibration;
        switch (value) {
        case SOUND: return (settings->sound != 0) == (side.sound != 0);
        case START_WAVE: return settings->start_wave == side.start_wave;
        case LIVES: return settings->lives == side.lives;
        case CALIBRATION:
            return a.x_low == b.x_low && a.x_center == b.x_center && a.x_high == b.x_high &&
                   a.y_low == b.y_low && a.y_center == b.y_center && a.y_high == b.y_high &&
                   a.deadzone == b.deadzone && a.invert_x == b.invert_x &&
                   a.invert_y == b.invert_y;
        case KEYS: return std::memcmp(keymap_current(), &side.keys, sizeof side.keys) == 0;
        default: return false;
        }
    };
    for (int changed = 0; changed <= NONE; ++changed) {
        SCOPED_TRACE(std::string("this run changed ") + names[changed]);
        settings_reset();
        for (int v = 0; v < VALUES; ++v)
            put(v, start);
        ASSERT_EQ(settings_write(CFG), 1);
        settings_reset();
        settings_load(CFG);  // this run starts
        for (int v = 0; v < VALUES; ++v)
            ASSERT_TRUE(holds(v, start)) << names[v];
        ASSERT_EQ(child_run([&] {
                      settings_load(CFG);
                      for (int v = 0; v < VALUES; ++v)
                          put(v, other);
                      return settings_save(CFG) == 1 ? 0 : 1;
                  }),
                  0);
        put(changed, mine);
        ASSERT_EQ(settings_save(CFG), 1);
        for (const bool read_back : {false, true}) {
            SCOPED_TRACE(read_back ? "the file read by the next run" : "this run's settings");
            if (read_back) {
                settings_reset();
                settings_load(CFG);
            }
            for (int v = 0; v < VALUES; ++v)
                EXPECT_TRUE(holds(v, v == changed ? mine : other)) << names[v];
        }
    }
}

}  // namespace
