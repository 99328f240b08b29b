// The files the host and the program write: what is at the path decides what happens to
// it (replaced whole, written through, written directly, refused), for the WAV, the
// screenshots and the scene's dumps, as root and as an ordinary user; a full disk leaves
// the old file whole.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <sstream>

#include "launch.h"

namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symlink reports itself and not its target. The result holds the file type as
// well as the permissions, which is why callers compare with S_IFREG | 0644u and the like. A
// missing path gives 0, which has no type bits, so such a comparison fails instead of passing by
// chance.
mode_t mode_of(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Shared by the two WAV cases of the ordinary-user test. --until ends the run by itself, so those
// cases need no script.
const std::vector<std::string> WAV_RUN = {"--headless", "--until=60", "--wav=v.wav", "scene"};

}  // namespace

// --wav=... at each kind of thing: only a regular file (or nothing) is replaced.
TEST(HostFiles, TheWavGoesWhereItsPathLeadsAndReplacesOnlyARegularFile)
{
    struct Case {
        // One kind of thing at the path. setup makes it in a fresh folder before the launch, check
        // looks at it after, and left is the complete listing expected at the end. The listing
        // names sounds but not the file inside it, so check has to look into that folder itself.
        const char* what;
        std::function<void(const RunPlace&)> setup;
        std::string wav;
        int code;
        const char* said;  // on standard error
        std::function<void(const RunPlace&)> check;
        std::set<std::string> left;
    };
    // clang-format off
    const Case cases[] = {
        {"nothing there", [](const RunPlace&) {}, "v.wav", 0, "",
         [](const RunPlace& p) {
             EXPECT_TRUE(whole_wav(p.at("v.wav")));
             EXPECT_EQ(mode_of(p.at("v.wav")), S_IFREG | 0644u);
         },
         {"v.wav"}},
        {"an old WAV of mode 0600: replaced, still 0600",
         [](const RunPlace& p) {
             file_put(p.at("v.wav"), "old");
             // The case above shows that a new WAV gets 0644. Starting from 0600 therefore tells a
             // kept mode apart from a freshly given one.
             chmod(p.at("v.wav").c_str(), 0600);
         },
         "v.wav", 0, "",
         [](const RunPlace& p) {
             EXPECT_TRUE(whole_wav(p.at("v.wav")));
             EXPECT_EQ(mode_of(p.at("v.wav")), S_IFREG | 0600u);
         },
         {"v.wav"}},
        {"a symlink: written through, the link kept",
         [](const RunPlace& p) {
             fs::create_directory(p.at("sounds"));
             file_put(p.at("sounds/real.wav"), "old");
             // The target is relative, so it is resolved from the folder that holds the link,
             // whatever folder the test itself runs in.
             symlink("sounds/real.wav", p.at("v.wav").c_str());
         },
         "v.wav", 0, "",
         [](const RunPlace& p) {
             EXPECT_TRUE(fs::is_symlink(p.at("v.wav")));
             EXPECT_TRUE(whole_wav(p.at("sounds/real.wav")));
             EXPECT_EQ(fs::directory_iterator(p.at("sounds"))->path().filename(), "real.wav");
         },
         {"v.wav", "sounds"}},
        {"a device node (the null device, made here): written, still a device",
         [](const RunPlace& p) {
             // Making a device node needs privilege. The fallback is an empty regular file of the
             // same name, so exit code 0 and the listing {"null"} still hold for an ordinary user,
             // and the device check below is left out.
             if (mknod(p.at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                 file_put(p.at("null"), "");  // not root: the case then shows nothing new
         },
         "null", 0, "",
         [](const RunPlace& p) {
             if (geteuid() == 0) {
                 EXPECT_TRUE(S_ISCHR(mode_of(p.at("null"))));
             }
         },
         {"null"}},
        {"a folder: refused before the run starts", [](const RunPlace& p) { fs::create_directory(p.at("adir")); },
         "adir", 2, "nethop: cannot write adir: Is a directory\n",
         [](const RunPlace& p) { EXPECT_TRUE(fs::is_empty(p.at("adir"))); }, {"adir"}},
        {"a folder that is not there", [](const RunPlace&) {}, "nodir/x.wav", 2,
         "nethop: cannot write nodir/x.wav: No such file or directory\n", [](const RunPlace&) {}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlace place;
        c.setup(place);
        const Outcome o = launch(place, {{"--headless", "--until=60", "--wav=" + c.wav, "scene"}});
        EXPECT_EQ(o.code, c.code) << o.err;
        // scene prints to standard output when it runs, so empty output shows that the refusal
        // came before the program started.
        if (c.code == 2) {
            EXPECT_EQ(o.out, "") << "the program never ran";
        }
        // The message must open standard error, not just appear in it. An empty said is found at 0
        // in any text, so the cases that succeed put no demand on standard error here.
        EXPECT_EQ(o.err.find(c.said), 0u) << o.err;
        c.check(place);
        // An exact match, so a leftover v.wav.tmp would fail it just as a missing v.wav would.
        EXPECT_EQ(place.listing(), c.left) << "no temporary left behind";
    }
}

// `@N shot NAME.png`: the same rules as the WAV, but only a PNG (or nothing) is replaced,
// so that a shared script cannot write over another file; a shot that cannot be written
// says why and makes the exit code 4.
TEST(HostFiles, AShotGoesWhereItsNameLeadsOrSaysWhyNot)
{
    // The eight bytes that open a PNG file. With "old" after them the file is no whole picture,
    // yet the host replaces it, so these leading bytes are enough for it to count as a PNG.
    const std::string png_head = "\x89PNG\r\n\x1a\n";
    {
        RunPlace place;
        file_put(place.at("real.png"), png_head + "old");
        // The shot is asked for by the link's name. The host must look through the link, find a
        // PNG there and replace that file, leaving the link in place.
        symlink("real.png", place.at("shot.png").c_str());
        const Outcome o =
            launch(place, {{"--headless", "--until=10", "--script=session.txt", "scene"},
                           "@5 shot shot.png\n"});
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_TRUE(fs::is_symlink(place.at("shot.png")));
        EXPECT_EQ(file_text(place.at("real.png")).substr(1, 3), "PNG");
        // The old content is 8 + 3 = 11 bytes and also has "PNG" at offset 1, so the check above
        // would pass on an untouched file. The greater size is what proves the replacement.
        EXPECT_GT(file_text(place.at("real.png")).size(), png_head.size() + 3) << "not replaced";
        // session.txt is the script given to launch, which puts it in the run's folder. Listings
        // of runs with a script have to include it.
        EXPECT_EQ(place.listing(), (std::set<std::string>{"real.png", "shot.png", "session.txt"}));
    }
    // clang-format off
    struct Refused {
        // Each case puts something different at the one name the script asks for, adir.png, and
        // all of them must give the same message and code.
        const char* what;
        void (*make)(const RunPlace&);
        const char* check;  // the file that must stay as it was
    } refused[] = {
        {"a folder", [](const RunPlace& p) { fs::create_directory(p.at("adir.png")); }, ""},
        {"a file that is not a PNG",
         [](const RunPlace& p) { file_put(p.at("adir.png"), "[wave 1 lives 1]\n500 3 Precious\n"); },
         "adir.png"},
        {"a symlink to the high scores",
         [](const RunPlace& p) {
             file_put(p.at("NETHOP.HI"), "[wave 1 lives 1]\n500 3 Precious\n");
             // The link's name ends in .png, so the name alone would let it pass. What lies behind
             // the link decides, and the scores must survive.
             symlink("NETHOP.HI", p.at("adir.png").c_str());
         },
         "NETHOP.HI"},
        {"a FIFO", [](const RunPlace& p) { mkfifo(p.at("adir.png").c_str(), 0644); }, ""},
    };
    // clang-format on
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.what);
        RunPlace place;
        c.make(place);
        const Outcome o =
            launch(place, {{"--headless", "--until=10", "--script=session.txt", "scene"},
                           "@5 shot adir.png\n"});
        EXPECT_EQ(o.code, 4);
        EXPECT_TRUE(has(o.err, "nethop: could not write the screenshot adir.png: a file that "
                               "is not a PNG is there\n"))
            << o.err;
        // The folder and the FIFO have no content to compare, so their check is empty. Opening the
        // FIFO to read would also wait for a writer and hang the test. The other two setups write
        // the same text, so one expected string serves both.
        if (c.check[0]) {
            EXPECT_EQ(file_text(place.at(c.check)), "[wave 1 lives 1]\n500 3 Precious\n");
        }
    }
}

// An ordinary user: what fopen would refuse is refused, and the file stays as it was.
TEST(HostFiles, AnOrdinaryUserCannotReplaceAFileItMayNotWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become the unprivileged user 65534";
    struct Case {
        const char* what;
        const char* file;
        // Owner and mode together decide the refusal: root's files at 0644 give others no write
        // permission, and 0444 denies even the owner. Replacing a file by rename asks for write
        // permission on the folder, not on the file, so the host has to consider the file itself
        // to refuse these.
        uid_t owner;
        mode_t mode;
        std::vector<std::string> args;
        std::string script;
        // Permission denied leads to three different codes: 2 when the WAV is refused before the
        // run, 4 when a shot fails during it, and 0 for the scene dump, where the viewer reports
        // the failure and ends normally.
        int code;
        const char* said;
        // The picture case replaces this default with content that starts as a PNG. With plain
        // "old" the shot would be refused for not being a PNG, and the permission would never be
        // tested.
        std::string content = "old";
        // clang-format off
    } cases[] = {
        {"root's WAV", "v.wav", 0, 0644, WAV_RUN, "", 2, "nethop: cannot write v.wav: Permission denied\n"},
        {"its own read-only WAV", "v.wav", 65534, 0444, WAV_RUN, "", 2,
         "nethop: cannot write v.wav: Permission denied\n"},
        {"root's picture", "x.png", 0, 0644,
         {"--headless", "--until=10", "--script=session.txt", "scene"}, "@5 shot x.png\n", 4,
         "nethop: could not write the screenshot x.png: Permission denied\n",
         std::string("\x89PNG\r\n\x1a\nold")},
        {"root's scene dump", "SCENE.SCR", 0, 0644, {"--headless", "--script=session.txt", "scene"},
         "@5 key s\n@9 key Esc\n", 0, "SCENE.SCR: Permission denied\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlace place;
        file_put(place.at(c.file), c.content);
        // Without the right owner the case would test something else, so a failure here stops the
        // whole test, not just this case.
        ASSERT_EQ(chown(place.at(c.file).c_str(), c.owner, c.owner), 0);
        chmod(place.at(c.file).c_str(), c.mode);
        Launch how{c.args, c.script};
        // Root passes the permission checks on files, so these refusals can be seen only when the
        // program runs as the unprivileged user.
        how.as_nobody = true;
        const Outcome o = launch(place, how);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_TRUE(has(o.err, c.said)) << o.err;
        EXPECT_EQ(file_text(place.at(c.file)), c.content);
        // Refusal must leave the mode alone too: making the file writable and then failing would
        // be caught here.
        EXPECT_EQ(mode_of(place.at(c.file)), S_IFREG | c.mode);
        if (std::string(c.file) == "SCENE.SCR") {
            // The failure message stands between the viewer's usual text and its closing figures,
            // which shows that it carried on after the failed save and ended through its normal
            // path.
            EXPECT_TRUE(has(o.out, "palette.\nCould not save the screen dump.\nFrame copies:"))
                << o.out;
        }
    }
}

// SCENE's dumps go through the same writer: a full disk leaves the old dump whole (and no
// SIGXFSZ kills the program), a symlink is written through.
TEST(HostFiles, SceneDumpsAreWrittenWholeOrNotAtAll)
{
    {
        RunPlace place;
        file_put(place.at("SCENE.SCR"), "old dump");
        Launch how{{"--headless", "--script=session.txt", "scene"}, "@10 key s\n@20 key Esc\n"};
        // A whole dump is 32768 bytes, as the second half of this test checks, so a limit of 10000
        // makes the write fail partway. Writing straight into SCENE.SCR would by then have
        // destroyed the old dump.
        how.file_size = 10000;
        const Outcome o = launch(place, how);
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.code, 0) << "the viewer's own code";
        EXPECT_TRUE(has(o.out, "palette.\nCould not save the screen dump.\nFrame copies:"))
            << o.out;
        // Compared whole: the cause is said once, and the host adds no line of its own.
        EXPECT_EQ(o.err, "SCENE.SCR: File too large\n");
        EXPECT_EQ(file_text(place.at("SCENE.SCR")), "old dump");
        EXPECT_EQ(place.listing(), (std::set<std::string>{"SCENE.SCR", "session.txt"}));
    }
    {
        RunPlace place;
        fs::create_directory(place.at("dumps"));
        // dumps/scene.bin does not exist yet, so the link dangles. The writer must create the
        // target through it and not put a regular file in the link's place.
        symlink("dumps/scene.bin", place.at("SCENE.SCR").c_str());
        const Outcome o = launch(
            place, {{"--headless", "--script=session.txt", "scene"}, "@10 key s\n@20 key Esc\n"});
        EXPECT_EQ(o.code, 0);
        EXPECT_TRUE(has(o.out, "Saved SCENE.SCR.\n")) << o.out;
        EXPECT_TRUE(fs::is_symlink(place.at("SCENE.SCR")));
        EXPECT_EQ(file_text(place.at("dumps/scene.bin")).size(), 32768u);
    }
}

// The same file for two options: the one written would replace the one read (the script,
// the replay --verify proves, the kept replay --watch plays), or another one written.
// Refused before anything is read or written, however the name is spelt.
TEST(HostFiles, NoOutputCanNameAFileThatAnotherOptionReadsOrWrites)
{
    struct Case {
        std::vector<std::string> args;
        // The message gives the path as the option it names first spelt it. With --wav=link.txt
        // and --script=s.txt it says link.txt, and with --hashes=./out.wav and --wav=out.wav it
        // says ./out.wav.
        const char* said;
        // clang-format off
    } cases[] = {
        {{"--record=s.txt", "--script=s.txt", "scene"},
         "nethop: --record and --script name the same file, s.txt\n"},
        {{"--headless", "--wav=link.txt", "--script=s.txt", "scene"},
         "nethop: --wav and --script name the same file, link.txt\n"},
        {{"--headless", "--hashes=link.txt", "--script=s.txt", "scene"},
         "nethop: --hashes and --script name the same file, link.txt\n"},
        {{"--verify=s.txt", "--wav=s.txt"}, "nethop: --wav and --verify name the same file, s.txt\n"},
        {{"--verify=s.txt", "--hashes=./s.txt"},
         "nethop: --hashes and --verify name the same file, ./s.txt\n"},
        {{"--verify=s.txt.mkv", "--video=s.txt.mkv"},
         "nethop: --video and --verify name the same file, s.txt.mkv\n"},
        {{"--verify=s.txt", "--record=link.txt"},
         "nethop: --record and --verify name the same file, link.txt\n"},
        {{"--watch=1", "--wav=HI01-01.RPL"},
         "nethop: --wav and --watch name the same file, HI01-01.RPL\n"},
        {{"--headless", "--watch=1.1", "--hashes=HI01-01.RPL"},
         "nethop: --hashes and --watch name the same file, HI01-01.RPL\n"},
        {{"--headless", "--watch=1", "--video=rpl.mkv"},
         "nethop: --video and --watch name the same file, rpl.mkv\n"},
        {{"--watch=1", "--record=HI01-01.RPL"},
         "nethop: --record and --watch name the same file, HI01-01.RPL\n"},
        {{"--headless", "--wav=out.wav", "--record=./out.wav", "scene"},
         "nethop: --wav and --record name the same file, out.wav\n"},
        {{"--headless", "--hashes=dir/../out.txt", "--record=out.txt", "scene"},
         "nethop: --hashes and --record name the same file, dir/../out.txt\n"},
        {{"--headless", "--wav=out.wav", "--video=o.mkv", "--hashes=./out.wav", "scene"},
         "nethop: --hashes and --wav name the same file, ./out.wav\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        RunPlace place;
        file_put(place.at("s.txt"), "@5 key Esc\n");
        file_put(place.at("s.txt.mkv"), "@5 key Esc\n");
        // The name of the kept replay for table 1, place 1. The cases use both --watch=1 and
        // --watch=1.1 for it, so a table given without a place means its first.
        file_put(place.at("HI01-01.RPL"), "@5 key Esc\n");
        symlink("s.txt", place.at("link.txt").c_str());
        symlink("HI01-01.RPL", place.at("rpl.mkv").c_str());
        // dir must exist for dir/../out.txt to lead back to out.txt. Neither out.txt nor out.wav
        // is made, so those cases need two spellings matched for a file that is not there yet.
        fs::create_directory(place.at("dir"));
        // Taken after the setup and before the launch, so any file the refused run created or
        // removed shows up as a difference.
        const std::set<std::string> before = place.listing();
        const Outcome o = launch(place, {c.args});
        EXPECT_EQ(o.code, 2);
        EXPECT_EQ(o.err.find(c.said), 0u) << o.err;
        EXPECT_EQ(file_text(place.at("s.txt")), "@5 key Esc\n");
        EXPECT_EQ(file_text(place.at("s.txt.mkv")), "@5 key Esc\n");
        EXPECT_EQ(file_text(place.at("HI01-01.RPL")), "@5 key Esc\n");
        EXPECT_EQ(place.listing(), before) << "nothing written";
    }
    // The kept replay --watch plays is the data folder's.
    RunPlace place;
    fs::create_directory(place.at("data"));
    // --watch=2.3 means table 2, place 3, hence HI02-03.RPL. The replay is looked for under
    // --data-dir, while the --wav path starts from the current folder, so the two must be resolved
    // before they are compared.
    file_put(place.at("data/HI02-03.RPL"), "@5 key Esc\n");
    const Outcome o = launch(place, {{"--data-dir=data", "--watch=2.3", "--wav=data/HI02-03.RPL"}});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err.find("nethop: --wav and --watch name the same file, "), 0u) << o.err;
    EXPECT_EQ(file_text(place.at("data/HI02-03.RPL")), "@5 key Esc\n");
}

// Output that cannot be written whole: said with its cause; exit code 4 unless the
// program's own code is already not 0.
TEST(HostFiles, OutputThatCannotBeWrittenIsSaidWithItsCauseAndFailsTheRun)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Launch::Out out;
        // A limit on the size of a file the run writes, standing in for a full disk. For the WAV,
        // 600 retraces are about ten seconds of sound at 2 * 44100 bytes a second, some 880,000
        // bytes, so 100000 is passed after little more than one second.
        rlim_t file_size;
        // The help case ends with 1 although its output is lost as well: code 4 takes the place of
        // a 0, not of a program's own failure.
        int code;
        const char* said;
        // clang-format off
    } cases[] = {
        {"standard output on a full device", {"--headless", "blittest"}, Launch::Out::full,
         RLIM_INFINITY, 4, "nethop: cannot write standard output: No space left on device\n"},
        {"the same for a program that failed: its code stays", {"--headless", "help"},
         Launch::Out::full, RLIM_INFINITY, 1, "nethop: cannot write standard output: No space left on device\n"},
        {"a WAV on a full disk", {"--headless", "--until=600", "--wav=v.wav", "scene"},
         Launch::Out::captured, 100000, 4, "nethop: could not finish v.wav: File too large\n"},
        {"a video on a full disk", {"--headless", "--until=600", "--video=v.mp4", "scene"},
         Launch::Out::captured, 100000, 4, "nethop: could not finish v.mp4: File too large\n"},
        {"a script that is a folder", {"--headless", "--script=adir", "scene"},
         Launch::Out::captured, RLIM_INFINITY, 2, "nethop: adir: cannot read adir: Is a directory\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlace place;
        // Made for all the cases, though only the script case uses it, so that one expected
        // listing fits them all.
        fs::create_directory(place.at("adir"));
        Launch how{c.args};
        how.out = c.out;
        how.file_size = c.file_size;
        const Outcome o = launch(place, how);
        // Going over a file size limit raises SIGXFSZ, which by default kills the process. The run
        // must outlive it to report the cause and remove its unfinished file.
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_TRUE(has(o.err, c.said)) << o.err;
        EXPECT_EQ(place.listing(), std::set<std::string>{"adir"}) << "no file or temporary left";
    }
}

// A shared script names its shots in the current folder only.
TEST(HostFiles, AScriptCannotWriteOutsideTheCurrentFolder)
{
    RunPlace place;
    // Placed where ../notes.txt leads from the run's folder, so a shot that got out would
    // overwrite it.
    file_put(place.scratch / "notes.txt", "my notes");
    const Outcome o = launch(place, {{"--headless", "--script=session.txt", "scene"},
                                     "@1 key s\n@5 shot ../notes.txt\n@9 key Esc\n"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "nethop: session.txt: line 2: shot needs a plain file name in the current "
                     "folder, not \"../notes.txt\"\n");
    EXPECT_EQ(file_text(place.scratch / "notes.txt"), "my notes");
    // The script's first line is valid and asks for a dump at retrace 1. With no SCENE.SCR here,
    // the bad second line was found before the first was played.
    EXPECT_EQ(place.listing(), std::set<std::string>{"session.txt"}) << "the run never started";
}

// --hashes: a line "N HASH" at every retrace whose picture differs from the last line's,
// the same for the same script, and a new line soon after a key changes the picture.
TEST(HostFiles, HashesNameEachRetraceWherePictureChanged)
{
    // Runs scene with the script in a fresh folder and returns the lines of h.txt as pairs of
    // retrace and hash. It uses EXPECT throughout because the ASSERT macros return without a
    // value, which a lambda that returns a vector cannot do.
    const auto hashes = [](const std::string& script) {
        RunPlace place;
        const Outcome o = launch(place, {{"--headless", "--script=session.txt",
                                          "--hashes=h.txt", "scene"},
                                         script});
        EXPECT_EQ(o.code, 0) << o.err;
        std::vector<std::pair<unsigned long, std::string>> lines;
        std::istringstream in(file_text(place.at("h.txt")));
        for (std::string line; std::getline(in, line);) {
            unsigned long n = 0;
            char hex[17] = {};
            char tail = 0;
            // Exactly two conversions must succeed. A 17th character after the hash would fill
            // tail and give 3, and a line without a lower-case hex digit in the hash's place would
            // give 1. A hash that is too short still gives 2, so its length is checked next.
            EXPECT_EQ(std::sscanf(line.c_str(), "%lu %16[0-9a-f]%c", &n, hex, &tail), 2) << line;
            EXPECT_EQ(std::string(hex).size(), 16u) << line;
            if (!lines.empty()) {
                EXPECT_GT(n, lines.back().first) << line;
                // Compared with the line just before and no other, since an earlier picture may
                // come back later. The right side is a std::string, so this compares the text and
                // not the addresses.
                EXPECT_NE(hex, lines.back().second) << "a line only for a changed picture";
            }
            lines.emplace_back(n, hex);
        }
        return lines;
    };
    // Builds a script that presses T at retrace n and leaves the viewer at 200, so n has to stay
    // below 200 for the key to count. For n = 60 the text is 23 characters, well inside the
    // buffer.
    const auto title_at = [](unsigned long n) {
        char script[40];
        std::snprintf(script, sizeof script, "@%lu key T\n@200 key Esc\n", n);
        return std::string(script);
    };
    const auto a = hashes(title_at(60));
    ASSERT_GE(a.size(), 3u);
    EXPECT_EQ(hashes(title_at(60)), a) << "the same script gives the same lines";
    const auto b = hashes(title_at(100));
    size_t i = 0;
    // Finds the first line where the two runs differ. Their scripts are the same but for T at 60
    // or at 100, so the lines should match until the first run's key takes effect.
    while (i < a.size() && i < b.size() && a[i] == b[i])
        i++;
    // Stops the test if the loop used up all of a, since a[i] below would then read past its end.
    ASSERT_LT(i, a.size());
    EXPECT_GE(a[i].first, 60u) << "the pictures agree until the key";
    EXPECT_LE(a[i].first, 70u) << "and part soon after it";
}
