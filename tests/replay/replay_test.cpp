// Recorded sessions replayed headless as the regression suite: every session script
// NAME.txt in this folder is played by the built nethop, and what the run gives must be
// exactly what NAME/ holds: the picture hash at every retrace where the picture changed
// (hashes), the standard output (stdout), the exit code, standard error, the WAV's hash and
// the hash of every file the run left (result), and the text of NETHOP.HI and NETHOP.CFG
// when it left them. scripts/replay-record.sh writes NAME/ again (NETHOP_REPLAY_RECORD=1).
//
// Each NAME/ also holds `rules`, the replay rules number of the nethop that recorded it
// (its --version says its own): a session recorded under other rules fails, for its
// pictures may differ for that reason alone. Recording again a game session (one with no
// "# run:" word) whose pictures, sound or game files changed is refused while the rules
// number is the one it was recorded with: a change that plays a recorded game differently
// must raise the number, so that replays made before it are refused rather than replayed
// into another game.
//
// A session script may begin with lines the host reads as comments:
//   # run: ARGUMENTS        the command word and its arguments (default: the game)
//   # file: NAME FIXTURE    fixtures/FIXTURE is placed in the run's folder as NAME first
//
// On a picture difference the test names the first retrace that differs and writes
// NAME-retrace-N.png into the scratch folder's replay-failures/: the expected picture on
// the left, this build's on the right. This build's is taken by playing the script again
// with a shot at N. The expected one is taken the same way from the reference build, the
// nethop of the commit that recorded the expectations (scripts/replay-reference.sh builds
// it; NETHOP_REPLAY_REFERENCE names another), and only when that build gives the recorded
// hash at N, so a picture shown as expected always is the one recorded.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_nethop.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSessions = REPLAY_SESSIONS;

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spill(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string hex64(uint64_t h)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// FNV-1a, 64 bits, as the host hashes pictures.
std::string bytes_hash(const std::string& bytes)
{
    uint64_t h = 0xCBF29CE484222325u;
    for (unsigned char c : bytes)
        h = (h ^ c) * 0x100000001B3u;
    return hex64(h);
}

// The session's settings, from its leading "# run:" and "# file:" comment lines.
struct Session {
    std::string name;
    std::string script;
    std::string args;
    std::vector<std::pair<std::string, std::string>> files;  // name in the run, fixture
};

Session session_read(const std::string& name)
{
    Session s;
    s.name = name;
    s.script = slurp(kSessions / (name + ".txt"));
    std::istringstream lines(s.script);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# run:", 0) == 0) {
            s.args = line.substr(6);
            s.args.erase(0, s.args.find_first_not_of(' '));
        } else if (line.rfind("# file:", 0) == 0) {
            std::istringstream words(line.substr(7));
            std::string file, fixture;
            words >> file >> fixture;
            s.files.emplace_back(file, fixture);
        }
    }
    return s;
}

// Every NAME.txt of the folder, by name.
std::vector<std::string> session_names()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kSessions))
        if (entry.path().extension() == ".txt" && entry.path().stem() != "CMakeLists")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What one run gave, as the expectations hold it.
struct Outcome {
    std::string hashes;
    std::string stdout_text;
    std::string result;                        // exit, stderr, wav and file hashes
    std::map<std::string, std::string> texts;  // NETHOP.HI, NETHOP.CFG when left
};

// The script with "@N shot FILE" put before the first event of retrace N or later, so
// that it shows the picture hashed at N.
std::string script_with_shot(const std::string& script, uint32_t n, const std::string& file)
{
    std::istringstream lines(script);
    std::string out;
    bool placed = false;
    for (std::string line; std::getline(lines, line);) {
        unsigned long at = 0;
        if (!placed && std::sscanf(line.c_str(), "@%lu", &at) == 1 && at >= n) {
            out += "@" + std::to_string(n) + " shot " + file + "\n";
            placed = true;
        }
        out += line + "\n";
    }
    if (!placed)
        out += "@" + std::to_string(n) + " shot " + file + "\n";
    return out;
}

// Play the session with `program` in a fresh folder: the game's files in game/, the host's
// (script, hashes, WAV, captured output) in host/. The folder is removed by the caller.
Outcome play(const std::string& program, const Session& s, const std::string& script,
             const std::string& top)
{
    const fs::path game = fs::path(top) / "game", host = fs::path(top) / "host";
    fs::create_directories(game);
    fs::create_directories(host);
    for (const auto& [file, fixture] : s.files)
        fs::copy_file(kSessions / "fixtures" / fixture, game / file);
    spill(host / "session.txt", script);
    std::string ignored;
    const int code = shell_line_run("cd '" + game.string() + "' && " + program +
                                        " --headless --script=../host/session.txt"
                                        " --hashes=../host/hashes --wav=../host/sound.wav " +
                                        s.args + " >../host/stdout 2>../host/stderr",
                                    &ignored);
    Outcome o;
    o.hashes = slurp(host / "hashes");
    // The build's date and time is the one line that differs between builds.
    std::istringstream out(slurp(host / "stdout"));
    for (std::string line; std::getline(out, line);)
        o.stdout_text += (line.rfind("Build: ", 0) == 0 ? "Build: (date and time of the build)"
                                                          : line) +
                         "\n";
    o.result = "exit " + std::to_string(code) + "\n";
    std::istringstream err(slurp(host / "stderr"));
    for (std::string line; std::getline(err, line);)
        o.result += "stderr " + line + "\n";
    o.result += "wav " + bytes_hash(slurp(host / "sound.wav")) + "\n";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(game))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    for (const std::string& file : left) {
        const std::string bytes = slurp(game / file);
        o.result += "file " + file + " " + bytes_hash(bytes) + "\n";
        if (file == "NETHOP.HI" || file == "NETHOP.CFG")
            o.texts[file] = bytes;
    }
    return o;
}

// The hash lines as (retrace, hash).
std::vector<std::pair<uint32_t, std::string>> hash_lines(const std::string& text)
{
    std::vector<std::pair<uint32_t, std::string>> lines;
    std::istringstream in(text);
    unsigned long n = 0;
    std::string h;
    while (in >> n >> h)
        lines.emplace_back(uint32_t(n), h);
    return lines;
}

// The first retrace at which the two recorded pictures differ; false when they agree.
bool first_difference(const std::string& expected, const std::string& actual, uint32_t* at)
{
    const auto e = hash_lines(expected), a = hash_lines(actual);
    for (size_t i = 0; i < std::max(e.size(), a.size()); i++) {
        if (i < e.size() && i < a.size() && e[i] == a[i])
            continue;
        if (i >= e.size())
            *at = a[i].first;
        else if (i >= a.size())
            *at = e[i].first;
        else
            *at = std::min(e[i].first, a[i].first);
        return true;
    }
    return false;
}

// The hash a recording gives for retrace n (the last change at or before it).
std::string hash_at(const std::string& text, uint32_t n)
{
    std::string h;
    for (const auto& [at, hash] : hash_lines(text))
        if (at <= n)
            h = hash;
    return h;
}

bool png_save(const fs::path& path, const Picture& p)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(p.width);
    image.height = uint32_t(p.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, p.rgb.data(), 0, nullptr) != 0;
}

// Two pictures side by side with a grey bar between them; a missing one stays grey.
Picture side_by_side(const Picture& left, const Picture& right)
{
    constexpr int kGap = 8;
    const int w = std::max(left.width, 320), h = std::max({left.height, right.height, 200});
    Picture out;
    out.width = w + kGap + std::max(right.width, 320);
    out.height = h;
    out.rgb.assign(size_t(out.width) * out.height * 3, 0x80);
    const auto put = [&](const Picture& p, int x0) {
        for (int y = 0; y < p.height; y++)
            std::copy_n(&p.rgb[size_t(y) * p.width * 3], size_t(p.width) * 3,
                        &out.rgb[(size_t(y) * out.width + x0) * 3]);
    };
    put(left, 0);
    put(right, w + kGap);
    return out;
}

fs::path failures_folder()
{
    const fs::path dir = fs::path(NETHOP_TEST_SCRATCH) / "replay-failures";
    fs::create_directories(dir);
    return dir;
}

// Remove a session's pictures of earlier runs, so that those left are this run's.
void failures_forget(const std::string& name)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(failures_folder(), error))
        if (entry.path().filename().string().rfind(name + "-retrace-", 0) == 0)
            fs::remove(entry.path(), error);
}

// The picture of retrace n as `program` shows it, or an empty one; with `expected_hash`
// given, only when the program's run gives that hash at n.
Picture picture_at(const std::string& program, const Session& s, uint32_t n,
                   const std::string& expected_hash, std::string* why)
{
    ScratchDir dir("replay-shot");
    const Outcome o = play(program, s, script_with_shot(s.script, n, "replay-shot.png"), dir.path);
    if (!expected_hash.empty() && hash_at(o.hashes, n) != expected_hash) {
        *why = program + " gives " + hash_at(o.hashes, n) + " at retrace " + std::to_string(n) +
               ", not the recorded " + expected_hash;
        return {};
    }
    Picture p = png_read(dir / "game/replay-shot.png");
    if (p.width == 0)
        *why = "no picture from " + program + " (its result: " + o.result + ")";
    return p;
}

std::string reference_binary()
{
    if (const char* named = std::getenv("NETHOP_REPLAY_REFERENCE"))
        return named;
    return REPLAY_REFERENCE;
}

// Write the expected and this build's picture of retrace n; what was written, for the message.
std::string pictures_write(const Session& s, uint32_t n, const std::string& expected_hashes)
{
    std::string why_actual, why_expected;
    const Picture actual = picture_at(binary(), s, n, "", &why_actual);
    Picture expected;
    const std::string reference = reference_binary();
    if (fs::exists(reference))
        expected = picture_at(reference, s, n, hash_at(expected_hashes, n), &why_expected);
    else
        why_expected = "no reference build at " + reference +
                       " (scripts/replay-reference.sh builds the one that recorded them)";
    const fs::path out = failures_folder() / (s.name + "-retrace-" + std::to_string(n) + ".png");
    if (!png_save(out, side_by_side(expected, actual)))
        return "could not write " + out.string();
    std::string said = "expected (left) and this build's (right) picture: " + out.string();
    if (!why_expected.empty())
        said += "\n  the expected picture is missing: " + why_expected;
    if (!why_actual.empty())
        said += "\n  this build's picture is missing: " + why_actual;
    return said;
}

// The rules number this build's nethop makes its replays under, from its --version.
int program_rules()
{
    static int rules = -1;
    if (rules < 0) {
        std::string out;
        shell_line_run(binary() + " --version", &out);
        const size_t at = out.find("\nreplay rules ");
        rules = at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 14);
    }
    return rules;
}

// The rules number a session was recorded under; 0 when it does not say.
int recorded_rules(const fs::path& expected)
{
    const std::string text = slurp(expected / "rules");
    return text.empty() ? 0 : std::atoi(text.c_str());
}

// The file lines of a result without the host's kept replays (*.RPL), which name the
// program's version and so change with it while the game plays the same.
std::string game_files(const std::string& result)
{
    std::istringstream in(result);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("exit ", 0) == 0 || line.rfind("stderr ", 0) == 0)
            continue;
        if (line.rfind("file ", 0) == 0 && line.find(".RPL ") != std::string::npos)
            continue;
        kept += line + "\n";
    }
    return kept;
}

// Why a game session may not be recorded again under the rules it was recorded with: what
// of its pictures, sound or game files changed; empty when none did.
std::string game_changes(const Outcome& was, const Outcome& now)
{
    std::string changed;
    uint32_t at = 0;
    if (first_difference(was.hashes, now.hashes, &at))
        changed += " pictures (first at retrace " + std::to_string(at) + ")";
    if (game_files(was.result) != game_files(now.result) || was.texts != now.texts)
        changed += std::string(changed.empty() ? "" : " and") + " sound or files";
    return changed;
}

Outcome recorded_outcome(const fs::path& expected)
{
    Outcome o;
    o.hashes = slurp(expected / "hashes");
    o.stdout_text = slurp(expected / "stdout");
    o.result = slurp(expected / "result");
    for (const char* file : {"NETHOP.HI", "NETHOP.CFG"})
        if (fs::exists(expected / file))
            o.texts[file] = slurp(expected / file);
    return o;
}

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, GivesTheRecordedPicturesOutputAndFiles)
{
    const Session s = session_read(GetParam());
    failures_forget(s.name);
    ScratchDir dir("replay");
    const Outcome o = play(binary(), s, s.script, dir.path);
    const fs::path expected = kSessions / s.name;
    if (std::getenv("NETHOP_REPLAY_RECORD")) {
        ASSERT_GT(program_rules(), 0) << binary() << " --version names no replay rules";
        if (s.args.empty() && fs::exists(expected / "hashes") &&
            recorded_rules(expected) == program_rules()) {
            const std::string changed = game_changes(recorded_outcome(expected), o);
            if (!changed.empty()) {
                std::printf("refused %s: its%s changed under the same replay rules (%d); a "
                            "change that plays recorded games differently must raise "
                            "REPLAY_RULES (platform/host/replay.h) first\n",
                            s.name.c_str(), changed.c_str(), program_rules());
                FAIL() << s.name << ": not recorded again: its" << changed
                       << " changed under the same replay rules";
            }
        }
        fs::remove_all(expected);
        fs::create_directories(expected);
        spill(expected / "hashes", o.hashes);
        spill(expected / "stdout", o.stdout_text);
        spill(expected / "result", o.result);
        spill(expected / "rules", std::to_string(program_rules()) + "\n");
        for (const auto& [file, text] : o.texts)
            spill(expected / file, text);
        std::printf("recorded %s\n", expected.c_str());
        return;
    }
    ASSERT_TRUE(fs::exists(expected / "hashes"))
        << "no expectations for " << s.name << ": scripts/replay-record.sh " << s.name;
    ASSERT_EQ(recorded_rules(expected), program_rules())
        << s.name << " was recorded under replay rules " << recorded_rules(expected)
        << "; this nethop plays rules " << program_rules()
        << ": look at its pictures, then scripts/replay-record.sh";
    EXPECT_FALSE(o.hashes.empty()) << "the run wrote no picture hashes";
    const std::string want_hashes = slurp(expected / "hashes");
    uint32_t at = 0;
    if (first_difference(want_hashes, o.hashes, &at))
        ADD_FAILURE() << s.name << ": the picture first differs at retrace " << at
                      << " (recorded " << hash_at(want_hashes, at) << ", now "
                      << hash_at(o.hashes, at) << ")\n  " << pictures_write(s, at, want_hashes);
    EXPECT_EQ(o.stdout_text, slurp(expected / "stdout")) << s.name << ": standard output";
    EXPECT_EQ(o.result, slurp(expected / "result"))
        << s.name << ": exit code, standard error, WAV or files left";
    for (const char* file : {"NETHOP.HI", "NETHOP.CFG"}) {
        const bool want = fs::exists(expected / file);
        EXPECT_EQ(o.texts.count(file) == 1, want) << s.name << ": " << file << " left";
        if (want && o.texts.count(file)) {
            EXPECT_EQ(o.texts.at(file), slurp(expected / file)) << s.name << ": " << file;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, Replay, ::testing::ValuesIn(session_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// The comparison itself: a change at one retrace is named there, a picture that changes
// later or earlier is named where the two first part, and equal records agree.
TEST(ReplayCompare, NamesTheFirstRetraceWhosePictureDiffers)
{
    const std::string base = "0 aa\n10 bb\n20 cc\n";
    struct Case {
        const char* actual;
        bool differs;
        uint32_t at;
    };
    const Case cases[] = {
        {"0 aa\n10 bb\n20 cc\n", false, 0},  {"0 aa\n10 bx\n20 cc\n", true, 10},
        {"0 aa\n12 bb\n20 cc\n", true, 10},  {"0 aa\n8 bb\n20 cc\n", true, 8},
        {"0 aa\n10 bb\n", true, 20},         {"0 aa\n10 bb\n20 cc\n30 dd\n", true, 30},
        {"0 aa\n10 bb\n15 cx\n20 cc\n", true, 15},
    };
    for (const Case& c : cases) {
        uint32_t at = 0;
        EXPECT_EQ(first_difference(base, c.actual, &at), c.differs) << c.actual;
        if (c.differs) {
            EXPECT_EQ(at, c.at) << c.actual;
        }
    }
    EXPECT_EQ(hash_at(base, 15), "bb");
    EXPECT_EQ(hash_at(base, 20), "cc");
}

TEST(ReplayCompare, AShotIsPutBeforeTheFirstEventOfItsRetraceOrLater)
{
    const std::string script = "clock 12:00:00\n# a\n@5 key a\n@10 key b\n@12 close\n";
    EXPECT_EQ(script_with_shot(script, 10, "x.png"),
              "clock 12:00:00\n# a\n@5 key a\n@10 shot x.png\n@10 key b\n@12 close\n");
    EXPECT_EQ(script_with_shot(script, 7, "x.png"),
              "clock 12:00:00\n# a\n@5 key a\n@7 shot x.png\n@10 key b\n@12 close\n");
    EXPECT_EQ(script_with_shot(script, 20, "x.png"), script + "@20 shot x.png\n");
}

}  // namespace
