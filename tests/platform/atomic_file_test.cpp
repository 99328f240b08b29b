// The one writer behind every file nethop writes: what it does with each kind of thing
// found at the path, as root and as an ordinary user, and its failure paths.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/child.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, so it fails any comparison with the text a test
// expects.
std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets up files without the writer under test. The stream is a temporary, so the file is flushed
// and closed by the end of the statement.
void write_plain(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

mode_t mode_of(const std::string& path)
{
    struct stat st {};
    // lstat describes a symlink itself and not its target, which is how the tests see that a link
    // is still a link. A missing path gives 0, which matches no kind of file.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Write text through the writer and commit it with ok: 0 when the file is in place, the
// writer's errno otherwise.
int write_through(const std::string& path, const std::string& text, bool ok = true)
{
    AtomicFile f;
    if (!atomic_file_open(&f, path.c_str()))
        return f.error;
    // A short count shows only errors met while stdio emptied its buffer; a small text stays in
    // the buffer and fails at the commit instead. After an error the commit is still called, since
    // it is the step that ends the write and removes the temporary.
    if (std::fwrite(text.data(), 1, text.size(), f.file) != text.size())
        atomic_file_fail(&f, errno);
    // A commit refused with no errno recorded, as when ok is false, becomes -1 so that it cannot
    // pass for the 0 of success.
    if (!atomic_file_commit(&f, ok))
        return f.error != 0 ? f.error : -1;
    return 0;
}

// Exit code of a child that could not set up its conditions. It differs from the results the tests
// expect of the writer (0, EACCES, EFBIG and 0xFF), so a failed setup is not taken for one of
// them.
constexpr int CHILD_CANNOT = 77;

// As the unprivileged user 65534, in folder (entered while still root, so that the folders
// above it need not be open to that user).
int as_nobody_in(const std::string& folder, const std::function<int()>& body)
{
    // The ids are dropped in a child because a process that has given up root this way cannot take
    // it back, and later tests need it.
    return child_run([&] {
        if (chdir(folder.c_str()) != 0)
            return CHILD_CANNOT;
        // The group goes first: once the user id is dropped, the process no longer has the right
        // to change its group. A run that did not start as root keeps its own user.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return CHILD_CANNOT;
        return body();
    });
}

// Under a file size limit, as on a full disk (SIGXFSZ ignored, so writes fail with EFBIG).
int with_size_limit(rlim_t bytes, const std::function<int()>& body)
{
    return child_run([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        // Sets the soft and the hard limit together. They hold in the child alone, so the test
        // process can go on writing its own files.
        const rlimit small = {bytes, bytes};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            return CHILD_CANNOT;
        return body();
    });
}

struct AtomicFileTest : ::testing::Test {
    ScratchDir dir{"atomic-file"};
    std::string at(const std::string& name) const { return dir / name; }
    // Names directly in the folder, hidden ones included but not those in subfolders. Comparing
    // the whole set catches a leftover temporary under whatever name the writer chose.
    std::set<std::string> listing(const std::string& sub = "") const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(sub.empty() ? dir.path : at(sub)))
            names.insert(e.path().filename().string());
        return names;
    }
};

}  // namespace

// What is at the path decides what the writer does with it.
TEST_F(AtomicFileTest, EachKindOfThingAtThePathIsReplacedWrittenThroughOrRefused)
{
    // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
    // umask of 022 the expected mode is 0666 & ~022, which is 0644.
    const mode_t fopen_mode = 0666 & ~[] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    // One situation at the path: setup builds it in an emptied folder, the writer is run on path,
    // then check looks at the contents and modes, and left must equal the names in the folder.
    struct Case {
        const char* what;
        std::function<void(const AtomicFileTest&)> setup;
        int error;  // 0: written
        std::function<void(const AtomicFileTest&)> check;
        std::set<std::string> left;  // the folder afterwards
        const char* path = "x";      // written, in the folder
    };
    // clang-format off
    const Case cases[] = {
        {"nothing: a new file with the mode fopen gives",
         [](const AtomicFileTest&) {}, 0,
         [&](const AtomicFileTest& t) {
             EXPECT_EQ(read_all(t.at("x")), "new");
             EXPECT_EQ(mode_of(t.at("x")), S_IFREG | fopen_mode);
         },
         {"x"}},
        {"a regular file: replaced whole, its mode kept",
         [](const AtomicFileTest& t) {
             // Longer than the new text, so a write over the old bytes without truncating would
             // leave a tail and be noticed.
             write_plain(t.at("x"), "old and longer");
             chmod(t.at("x").c_str(), 0600);
         },
         0,
         [](const AtomicFileTest& t) {
             EXPECT_EQ(read_all(t.at("x")), "new");
             EXPECT_EQ(mode_of(t.at("x")), S_IFREG | 0600);
         },
         {"x"}},
        {"a symlink: written through to its target, the link kept",
         [](const AtomicFileTest& t) {
             write_plain(t.at("target"), "old");
             chmod(t.at("target").c_str(), 0640);
             // The link's text is relative to the folder that holds the link, not to the working
             // directory, so the writer has to resolve it from there.
             symlink("target", t.at("x").c_str());
         },
         0,
         [](const AtomicFileTest& t) {
             EXPECT_TRUE(S_ISLNK(mode_of(t.at("x"))));
             EXPECT_EQ(read_all(t.at("target")), "new");
             EXPECT_EQ(mode_of(t.at("target")), S_IFREG | 0640);
         },
         {"x", "target"}},
        {"a dangling symlink: its target is made",
         [](const AtomicFileTest& t) { symlink("made", t.at("x").c_str()); }, 0,
         [](const AtomicFileTest& t) {
             EXPECT_TRUE(S_ISLNK(mode_of(t.at("x"))));
             EXPECT_EQ(read_all(t.at("made")), "new");
         },
         {"x", "made"}},
        {"a chain of relative symlinks into a folder: the last target is written",
         [](const AtomicFileTest& t) {
             fs::create_directory(t.at("sub"));
             write_plain(t.at("sub/target"), "old");
             // This second link is relative to sub. Resolved from the outer folder it would create
             // a "target" beside x, and the listing would show it.
             symlink("target", t.at("sub/link").c_str());
             symlink("sub/link", t.at("x").c_str());
         },
         0,
         [](const AtomicFileTest& t) {
             EXPECT_EQ(read_all(t.at("sub/target")), "new");
             EXPECT_TRUE(S_ISLNK(mode_of(t.at("sub/link"))));
             // The target's own folder is listed as well, since a temporary made next to the
             // target would not show in the outer listing.
             EXPECT_EQ(t.listing("sub"), (std::set<std::string>{"link", "target"}));
         },
         {"x", "sub"}},
        {"a folder: refused, left as it was",
         [](const AtomicFileTest& t) { fs::create_directory(t.at("x")); }, EISDIR,
         [](const AtomicFileTest& t) { EXPECT_TRUE(fs::is_empty(t.at("x"))); }, {"x"}},
        {"a symlink to a folder: refused",
         [](const AtomicFileTest& t) {
             fs::create_directory(t.at("folder"));
             symlink("folder", t.at("x").c_str());
         },
         EISDIR, [](const AtomicFileTest& t) { EXPECT_TRUE(fs::is_empty(t.at("folder"))); },
         {"x", "folder"}},
        {"a path through a file: refused",
         [](const AtomicFileTest& t) { write_plain(t.at("file"), "old"); }, ENOTDIR,
         [](const AtomicFileTest& t) { EXPECT_EQ(read_all(t.at("file")), "old"); }, {"file"},
         "file/x"},
        {"a stale temporary of a killed run: taken over",
         [](const AtomicFileTest& t) {
             write_plain(t.at("x"), "old");
             // Nobody holds a lock on this one, unlike the temporary of a running writer in a
             // later test, so its name is reused and is gone after the commit.
             write_plain(t.at("x.tmp"), "half a file from a run that was killed");
         },
         0, [](const AtomicFileTest& t) { EXPECT_EQ(read_all(t.at("x")), "new"); }, {"x"}},
        {"a symlink planted as the temporary: not followed, its target untouched",
         [](const AtomicFileTest& t) {
             write_plain(t.at("x"), "old");
             write_plain(t.at("victim"), "victim");
             // The link must still be there afterwards: the writer neither writes through it nor
             // removes it, but finishes with a temporary of another name.
             symlink("victim", t.at("x.tmp").c_str());
         },
         0,
         [](const AtomicFileTest& t) {
             EXPECT_EQ(read_all(t.at("x")), "new");
             EXPECT_EQ(read_all(t.at("victim")), "victim");
         },
         {"x", "x.tmp", "victim"}},
        {"a folder named as the temporary: a temporary of our own, the folder untouched",
         [](const AtomicFileTest& t) {
             write_plain(t.at("x"), "old");
             fs::create_directory(t.at("x.tmp"));
         },
         0,
         [](const AtomicFileTest& t) {
             EXPECT_EQ(read_all(t.at("x")), "new");
             EXPECT_TRUE(fs::is_empty(t.at("x.tmp")));
         },
         {"x", "x.tmp"}},
        {"a FIFO named as the temporary: a temporary of our own, no wait for a reader",
         [](const AtomicFileTest& t) {
             write_plain(t.at("x"), "old");
             // Opening a FIFO for writing normally blocks until someone opens it for reading.
             // Nobody does here, so a writer that simply opened this name would hang the test.
             mkfifo(t.at("x.tmp").c_str(), 0644);
         },
         0, [](const AtomicFileTest& t) { EXPECT_EQ(read_all(t.at("x")), "new"); },
         {"x", "x.tmp"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one scratch folder, and the listing check holds only if nothing remains
        // from the case before. Removing a symlink takes the link and not what it points to.
        for (const auto& e : fs::directory_iterator(dir.path))
            fs::remove_all(e.path());
        c.setup(*this);
        EXPECT_EQ(write_through(at(c.path), "new"), c.error) << std::strerror(c.error);
        c.check(*this);
        EXPECT_EQ(listing(), c.left) << "no temporary left behind";
    }
}

TEST_F(AtomicFileTest, AReadOnlyFileIsReplacedByRootAsFopenWouldAndStaysReadOnly)
{
    // Root is not held back by permission bits, which is what lets a 0444 file be written at all;
    // for another user the same file is refused, as the next cases show.
    if (geteuid() != 0)
        GTEST_SKIP() << "root only";
    write_plain(at("x"), "old");
    chmod(at("x").c_str(), 0444);
    EXPECT_EQ(write_through(at("x"), "new"), 0);
    EXPECT_EQ(read_all(at("x")), "new");
    EXPECT_EQ(mode_of(at("x")), S_IFREG | 0444);
}

TEST_F(AtomicFileTest, RootReplacingAnotherUsersFileKeepsItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "root only";
    write_plain(at("x"), "old");
    ASSERT_EQ(chown(at("x").c_str(), 65534, 65534), 0);
    EXPECT_EQ(write_through(at("x"), "new"), 0);
    struct stat st {};
    ASSERT_EQ(stat(at("x").c_str(), &st), 0);
    // A new file made by root would belong to root, so the owner and group survive only if the
    // writer carries them over to the replacement.
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

// Cases of an ordinary user: what fopen would refuse is refused, the rest replaced.
TEST_F(AtomicFileTest, AnOrdinaryUserReplacesOnlyWhatFopenWouldLetItWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become the unprivileged user 65534";
    chmod(dir.path.c_str(), 0777);
    // Replacing a file by renaming needs rights on the folder alone, so in an open folder the
    // first two cases would succeed if the writer did not check the file itself. In the last case
    // it is the other way round: the file may be written by anyone, but the folder lets the user
    // create no temporary in it.
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool folder_locked;  // the file sits in a folder the user may not write
        int error;
    } cases[] = {
        {"another user's file", 0, 0644, false, EACCES},
        {"its own read-only file", 65534, 0444, false, EACCES},
        {"its own file", 65534, 0600, false, 0},
        {"its own file in a folder it may not write", 65534, 0666, true, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = c.folder_locked ? "locked" : "open";
        fs::remove_all(at(folder));
        fs::create_directory(at(folder));
        // Set explicitly because the mode of a newly created folder is narrowed by the umask.
        chmod(at(folder).c_str(), c.folder_locked ? 0755 : 0777);
        const std::string file = at(folder + "/x");
        write_plain(file, "old");
        ASSERT_EQ(chown(file.c_str(), c.owner, c.owner), 0);
        chmod(file.c_str(), c.mode);
        // The path is relative because the child is already in the folder, and after dropping root
        // it may be unable to walk there from the top.
        const int result = as_nobody_in(at(folder), [] { return write_through("x", "new"); });
        ASSERT_NE(result, CHILD_CANNOT);
        EXPECT_EQ(result, c.error) << std::strerror(result);
        EXPECT_EQ(read_all(file), c.error == 0 ? "new" : "old");
        EXPECT_EQ(mode_of(file), S_IFREG | c.mode) << "the mode is kept either way";
        EXPECT_EQ(listing(folder), std::set<std::string>{"x"}) << "no temporary left behind";
    }
}

TEST_F(AtomicFileTest, DevicesAndFifosAreWrittenDirectlyAndStayWhatTheyAre)
{
    // A FIFO with a reader waiting: the bytes go through it, and it stays a FIFO.
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    // The reader comes first. Opened without blocking, it returns although there is no writer yet,
    // and its presence then lets the writer's open return at once. The 16 bytes fit in the pipe's
    // buffer, so one process can write them and read them afterwards.
    const int reader = open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    AtomicFile f;
    ASSERT_TRUE(atomic_file_open(&f, at("fifo").c_str()));
    // Direct means that the bytes go straight to the thing at the path, with no temporary and no
    // rename, which would put a regular file in its place.
    EXPECT_TRUE(atomic_file_direct(f));
    std::fputs("through the pipe", f.file);
    EXPECT_TRUE(atomic_file_commit(&f, true));
    // Zeroed so that the 16 bytes read are followed by a NUL and can be compared as a string.
    char got[64] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 16);
    EXPECT_STREQ(got, "through the pipe");
    close(reader);
    EXPECT_TRUE(S_ISFIFO(mode_of(at("fifo"))));

    // A character device made here (the null device's numbers): written, still a device.
    if (geteuid() != 0 || mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    symlink("null", at("to-null").c_str());
    for (const char* name : {"null", "to-null"}) {
        SCOPED_TRACE(name);
        // More than stdio usually buffers, so the device is written during fwrite as well as at
        // the commit.
        EXPECT_EQ(write_through(at(name), std::string(100000, 'x')), 0);
        // Checks the node itself in both rounds, since to-null leads to it: neither the direct
        // path nor the link may turn it into a regular file.
        EXPECT_TRUE(S_ISCHR(mode_of(at("null"))));
    }
    EXPECT_EQ(listing(), (std::set<std::string>{"fifo", "null", "to-null"}));
}

TEST_F(AtomicFileTest, ATemporaryAnotherRunIsWritingIsLeftToItAndOneOfOurOwnIsUsed)
{
    write_plain(at("x"), "old");
    write_plain(at("x.tmp"), "another run's");
    const int theirs = open(at("x.tmp").c_str(), O_RDWR);
    ASSERT_GE(theirs, 0);
    // A flock lock belongs to the open file description, not to the process. The writer opens
    // x.tmp anew, so this lock stops it just as one held by another run would, although both are
    // in the same process here.
    ASSERT_EQ(flock(theirs, LOCK_EX), 0);
    EXPECT_EQ(write_through(at("x"), "new"), 0);
    EXPECT_EQ(read_all(at("x")), "new");
    EXPECT_EQ(read_all(at("x.tmp")), "another run's");
    close(theirs);
    // Only the other run's temporary remains; the one the writer made for itself has become x.
    EXPECT_EQ(listing(), (std::set<std::string>{"x", "x.tmp"}));
}

// A write that fails over an existing file leaves it whole and no temporary: in a write,
// in the flush at the end, or when the caller gives up.
TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporary)
{
    // The sizes choose where the failure comes. 100000 bytes overflow the stdio buffer, so the
    // 4096 limit is hit inside fwrite; 100 bytes wait in the buffer, so the limit of 10 is met
    // only by the flush at the commit. With no limit and ok false nothing fails, and the commit
    // itself must discard the new text.
    struct Case {
        const char* what;
        rlim_t limit;
        size_t bytes;
        bool ok;
        int error;
    } cases[] = {
        {"a write past the disk's room", 4096, 100000, true, EFBIG},
        {"the last flush past the disk's room", 10, 100, true, EFBIG},
        {"the caller gives up", RLIM_INFINITY, 100, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_plain(at("x"), "old");
        chmod(at("x").c_str(), 0600);
        const std::string path = at("x");
        // An exit status carries only eight bits, so the result is masked here and the expected
        // value below: the -1 of a caller that gives up arrives as 255.
        const int result = with_size_limit(
            c.limit, [&] { return write_through(path, std::string(c.bytes, 'n'), c.ok) & 0xFF; });
        ASSERT_NE(result, CHILD_CANNOT);
        EXPECT_EQ(result, c.error & 0xFF) << std::strerror(result);
        EXPECT_EQ(read_all(at("x")), "old");
        EXPECT_EQ(mode_of(at("x")), S_IFREG | 0600);
        EXPECT_EQ(listing(), std::set<std::string>{"x"});
    }
}
