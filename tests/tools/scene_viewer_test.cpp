// SCENE: the keys, the four dump files and what they hold, the flames and their
// overlaps, and the art builds the viewer makes (or cannot make).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "art/blit.h"
#include "platform/machine/keymap.h"
#include "tests/art/screen_read.h"
#include "tests/support/scratch.h"
#include "tools_fixture.h"

using screen_read::box_is;
using screen_read::text;

namespace {

// Drives the scene viewer with queued keys, then judges it by its exit code, console text and the
// 32 KB dump files it leaves. The fixture moves the process into a scratch folder, since the dumps
// are written under relative names, and loads them into frame buffers so that pixels and text can
// be checked. The viewer takes keys in order, so a run needs an Esc, or art that cannot be built,
// to end. The last tests call the flame and dump routines directly.
constexpr uint8_t SCAN_ESC = 0x01;
constexpr uint8_t SCAN_T = 0x14;
constexpr uint8_t SCAN_O = 0x18;
constexpr uint8_t SCAN_S = 0x1F;
constexpr uint8_t SCAN_F1 = 0x3B;

// Runs SCENE in a fresh folder of its own, with its two flags.
class SceneViewerTest : public ToolsArtTest {
protected:
    // The current directory is saved before it is left, because TearDown goes back to it. A failed
    // ASSERT here makes the test body be skipped.
    void SetUp() override
    {
        ToolsArtTest::SetUp();
        folder = scratch_folder_make("scene");
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }
    void TearDown() override
    {
        // Leaves the folder before removing it, since until then it is this process's current
        // directory.
        ASSERT_EQ(chdir(previous), 0);
        scratch_folder_remove(folder);
        ToolsArtTest::TearDown();
    }

    static int run_viewer(int title, int orig)
    {
        // A lambda that captured title and orig would not convert to a plain function pointer.
        // Static flags are reached without a capture, and they are set again on each call.
        static int flags[2];
        flags[0] = title;
        flags[1] = orig;
        return run([] { return scene_viewer(flags[0], flags[1]); });
    }

    // The modifiers apply to the whole list, so a change of shift state needs another call.
    static void keys(std::initializer_list<uint8_t> scans, unsigned modifiers = 0)
    {
        for (uint8_t scan : scans)
            machine_key(scan, modifiers);
    }

    static std::vector<uint8_t> file_bytes(const char* name)
    {
        // A file that cannot be opened gives an empty vector and no error, so callers notice a
        // missing dump by its size.
        std::ifstream f(name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }

    // The dump as a FrameBuffer of its own, to read pixels and text from.
    FrameBuffer loaded(const char* name)
    {
        const std::vector<uint8_t> bytes = file_bytes(name);
        EXPECT_EQ(bytes.size(), 32768u) << name;
        const FrameBuffer fb = buffer_alloc();
        EXPECT_NE(fb, 0);
        // A dump of the wrong size is not copied, but the buffer is still returned; the size check
        // above has already failed the test.
        if (fb && bytes.size() == 32768u)
            std::memcpy(mem_ptr(fb), bytes.data(), bytes.size());
        return fb;
    }

    std::string folder;
    char previous[4096] = {};
};

std::string report_line(const char* passes_and_rest)
{
    return std::string("Scene: ") + passes_and_rest;
}

bool has(const std::string& out, const std::string& part)
{
    return out.find(part) != std::string::npos;
}

}  // namespace

TEST_F(SceneViewerTest, EscAlreadyWaitingEndsTheLoopBeforeTheFirstFlamePass)
{
    keys({SCAN_ESC});
    EXPECT_EQ(run_viewer(0, 0), 0);
    const std::string out = console_take();
    EXPECT_EQ(out.rfind(report_line("0 flame passes, play screen, PCjr palette.\n"), 0), 0u) << out;
    EXPECT_TRUE(has(out, "Expect: brown building with dark-grey windows, light-red flames with\n"
                         "yellow tips flickering in place, yellow-helmeted firemen in red and\n"
                         "blue at the left of the net, white ambulance with a red cross.\n"));
    EXPECT_FALSE(has(out, "Saved"));
    EXPECT_TRUE(in_text_mode());
}

TEST_F(SceneViewerTest, ThePlayDumpShowsStatusLivesFiremenAndNoFlames)
{
    // With S ahead of Esc the loop goes round and the report counts a flame pass, yet the dump
    // must hold no flames.
    keys({SCAN_S, SCAN_ESC});
    EXPECT_EQ(run_viewer(0, 0), 0);
    const std::string out = console_take();
    EXPECT_TRUE(has(out, "Saved SCENE.SCR.\n")) << out;
    EXPECT_FALSE(has(out, report_line("0 flame passes"))) << "the first pass came at once";
    const FrameBuffer fb = loaded("SCENE.SCR");
    ASSERT_NE(fb, 0);
    const uint8_t* bytes = mem_ptr(fb);
    // Each bank shows 50 rows of 160 bytes, so 8192 - 8000 = 192 bytes stay hidden, and the dump
    // must hold 0 there.
    for (int bank = 0; bank < 4; ++bank)
        for (int i = 8000; i < 8192; ++i)
            ASSERT_EQ(bytes[bank * 0x2000 + i], 0x00) << "hidden byte " << i << " of bank " << bank;
    EXPECT_EQ(text(fb, 152, 0, 7, 15, 0), "Wave  1");
    EXPECT_EQ(text(fb, 232, 0, 11, 15, 0), "Score:    0");
    // Babies stand 18 pixels apart from x 30 and are probed 6 pixels in: x 36, 54, 72, 90 and 108.
    // A sixth would show at x 126.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(screen_read::pixel(fb, 30 + 18 * i + 6, 2), 15) << "baby " << i;
    EXPECT_EQ(screen_read::pixel(fb, 30 + 5 * 18 + 6, 2), 0) << "no sixth baby";
    // Firemen at x 30: row 11 of the picture is 6 clear, 7 blue (coat), ...
    EXPECT_EQ(screen_read::pixel(fb, 30 + 6, 176 + 11), 1);
    EXPECT_EQ(screen_read::pixel(fb, 30 + 17, 176 + 11), 15) << "left hand";
    EXPECT_EQ(screen_read::pixel(fb, 30 + 30, 176 + 11), 7) << "net";
    EXPECT_EQ(screen_read::pixel(fb, 30 + 54, 176 + 11), 6) << "right hand";
    // No flames: the flame boxes hold the bare scene (sky above the building, wall).
    EXPECT_TRUE(box_is(fb, 4, 4, 16, 16, 0)) << "flame 0";
    EXPECT_TRUE(box_is(fb, 0, 21, 18, 9, 7)) << "the wall under flame 0's place";
    EXPECT_EQ(screen_read::pixel(fb, 14, 42), 8) << "flame 1 stands over a window";
}

TEST_F(SceneViewerTest, OrigAndTitleGiveTheTitleDumpInTheOriginalColours)
{
    keys({SCAN_S, SCAN_ESC});
    EXPECT_EQ(run_viewer(1, 1), 0);
    const std::string out = console_take();
    // One flame pass falls between S and Esc; Esc alone gives 0.
    EXPECT_EQ(out.rfind(report_line("1 flame passes, title screen, original palette.\n"), 0), 0u)
        << out;
    EXPECT_TRUE(has(out, "Saved TITLEO.SCR.\n"));
    const FrameBuffer fb = loaded("TITLEO.SCR");
    ASSERT_NE(fb, 0);
    EXPECT_TRUE(box_is(fb, 120, 88, 160, 8, 0)) << "no version line";
    EXPECT_EQ(text(fb, 144, 96, 10, 15, 0), "Esc to end");
    EXPECT_EQ(screen_read::pixel(fb, 19, 100), 13) << "light-magenta wall";
    // Lettering in light magenta ("m") and white ("W").
    int m = 0, w = 0;
    for (int i = 0; i < TITLE_ART_H; ++i)
        for (int j = 0; j < TITLE_ART_W; ++j) {
            // Cell (i, j) of the artwork lands at (120 + j, 16 + i). Cells that are neither m nor
            // W are not compared.
            const uint8_t p = screen_read::pixel(fb, 120 + j, 16 + i);
            if (title_art[i][j] == 'm') {
                EXPECT_EQ(p, 13);
                ++m;
            } else if (title_art[i][j] == 'W') {
                EXPECT_EQ(p, 15);
                ++w;
            }
        }
    // These counts keep the loop from passing on artwork without lettering.
    EXPECT_GT(m, 500);
    EXPECT_GT(w, 300);
}

TEST_F(SceneViewerTest, EachScreenAndPaletteHasItsOwnDumpAndOnlyTheLastIsReported)
{
    // Lower-case keys toggle as well as upper-case ones.
    keys({SCAN_S, SCAN_T});
    keys({SCAN_S, SCAN_O}, KEYMOD_SHIFT);
    // From the play screen in PCjr colours, S saves SCENE.SCR; T, S saves TITLE.SCR; O, S saves
    // TITLEO.SCR; and T, S saves SCENEO.SCR.
    keys({SCAN_S, SCAN_T, SCAN_S, SCAN_ESC});
    EXPECT_EQ(run_viewer(0, 0), 0);
    const std::string out = console_take();
    for (const char* name : {"SCENE.SCR", "TITLE.SCR", "TITLEO.SCR", "SCENEO.SCR"})
        EXPECT_EQ(file_bytes(name).size(), 32768u) << name;
    EXPECT_TRUE(has(out, "play screen, original palette.\nSaved SCENEO.SCR.\n")) << out;
    EXPECT_FALSE(has(out, "Saved TITLE"));
    EXPECT_FALSE(has(out, "Saved SCENE.SCR"));
    // The play dumps of the two palettes differ in the wall's colour.
    const FrameBuffer pcjr = loaded("SCENE.SCR");
    const FrameBuffer orig = loaded("SCENEO.SCR");
    EXPECT_EQ(screen_read::pixel(pcjr, 19, 100), 7);
    EXPECT_EQ(screen_read::pixel(orig, 19, 100), 13);
}

// The report's line as it always read; why, on standard error, on a line of its own.
TEST_F(SceneViewerTest, ADumpThatCannotBeWrittenIsReported)
{
    // A folder of the dump's name makes opening it for writing fail for any user, which file
    // permissions would not do for root.
    ASSERT_EQ(mkdir("SCENE.SCR", 0755), 0);
    keys({SCAN_S, SCAN_ESC});
    testing::internal::CaptureStderr();
    // A failed save is reported but leaves the exit code at 0.
    EXPECT_EQ(run_viewer(0, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SCENE.SCR: Is a directory\n");
    EXPECT_TRUE(has(console_take(), "palette.\nCould not save the screen dump.\nFrame copies:"));
}

TEST_F(SceneViewerTest, KeysWithoutACharacterAndOtherKeysAreIgnored)
{
    // Both keys must be read and dropped, or the Esc behind them would never be reached.
    keys({SCAN_F1, 0x10 /* q */, SCAN_ESC});
    EXPECT_EQ(run_viewer(0, 0), 0);
    EXPECT_TRUE(has(console_take(), "play screen, PCjr palette.\n"));
    uint16_t word = 0;
    EXPECT_EQ(bios_key_peek(&word), 0);
}

TEST_F(SceneViewerTest, FlamePassesComeAboutEveryFiveRetraces)
{
    // Esc after about 10 seconds of retraces: 600 retraces make 1 + 600000 / 5393 passes.
    struct Host {
        // The test for equality queues Esc once, while the viewer is already running.
        static void retrace(void*, uint32_t number)
        {
            if (number == 600)
                machine_key(SCAN_ESC, 0);
        }
        static int more(void*) { return 1; }
    };
    machine_set_host(MachineHost{nullptr, Host::retrace, Host::more});
    EXPECT_EQ(run_viewer(0, 0), 0);
    // The hooks come off as soon as the run ends, so nothing later gets an Esc at its own retrace
    // 600.
    machine_set_host(MachineHost{nullptr, nullptr, nullptr});
    const std::string out = console_take();
    unsigned long passes = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "Scene: %lu flame passes", &passes), 1) << out;
    // 1 + 600000 / 5393 is 1 + 111 = 112; the bounds leave a few passes either way.
    EXPECT_GE(passes, 105u);
    EXPECT_LE(passes, 115u);
}

TEST_F(SceneViewerTest, TogglingPaletteRebuildsTheArtAndTogglingScreenNever)
{
    // How many allocations one build of the ArtSet makes.
    int32_t build = 0;
    // Raises the allowed allocations from 0 until a build succeeds, so build ends as the exact
    // number one build needs. Both resets come before each try, so that a half-built set does not
    // carry over.
    for (;; ++build) {
        artset_reset();
        art_memory_reset();
        art_memory_fail_after(build);
        if (artset_build(&palette_pcjr) == 0)
            break;
        ASSERT_LT(build, 1000);
    }
    // The sums below assume that the viewer starts with nothing built, so the finished set has to
    // go.
    artset_reset();
    art_memory_reset();

    // Room for the first build and the first O's: the second O cannot build and ends
    // the loop, as Esc would; the T after it is never read.
    boot("pcjr");
    art_memory_fail_after(2 * build);
    keys({SCAN_O, SCAN_O, SCAN_T, SCAN_ESC});
    EXPECT_EQ(run_viewer(0, 0), 0);
    std::string out = console_take();
    // Two O's bring the palette back to PCjr, and the report names it although its art could not
    // be built. Going back costs a full build again.
    EXPECT_TRUE(has(out, "play screen, PCjr palette.\n")) << out;
    EXPECT_FALSE(has(out, "FATAL"));
    uint16_t word = 0;
    EXPECT_EQ(bios_key_peek(&word), 1) << "T and Esc still wait";

    // T rebuilds nothing: one build's room is enough for any number of them.
    boot("pcjr");
    art_memory_fail_after(build);
    // Three toggles from the play screen end on the title screen, which the report must name.
    keys({SCAN_T, SCAN_T, SCAN_T, SCAN_ESC});
    EXPECT_EQ(run_viewer(0, 0), 0);
    out = console_take();
    EXPECT_TRUE(has(out, "title screen, PCjr palette.\n")) << out;
}

TEST_F(SceneViewerTest, TheFirstArtThatCannotBeBuiltEndsTheViewer)
{
    art_memory_fail_after(0);
    keys({SCAN_ESC});
    EXPECT_EQ(run_viewer(0, 0), 1);
    EXPECT_EQ(console_take(), "FATAL: out of memory building the art.\n");
    EXPECT_TRUE(in_text_mode());
}

TEST_F(SceneViewerTest, TakingAFlameAwayRedrawsTheFlamesItOverlapped)
{
    // Overlap must not depend on the order of the two. Flames 3 and 4, each 16 pixels square,
    // share columns 5 to 17 and only rows 78 and 79, and that is enough.
    EXPECT_EQ(flames_overlap(1, 2), 1);
    EXPECT_EQ(flames_overlap(2, 1), 1);
    EXPECT_EQ(flames_overlap(0, 1), 0);
    EXPECT_EQ(flames_overlap(3, 4), 1) << "(5, 64) and (2, 78)";
    EXPECT_EQ(flames_overlap(0, 9), 0);

    // No tool runs here, so the test brings up the screen, the presenting and the scene in that
    // order, and takes them down itself.
    ASSERT_EQ(screen_init(), 0);
    ASSERT_EQ(present_init(), 0);
    ASSERT_EQ(scene_show(0, &palette_pcjr), 0);
    const FrameBuffer back = back_buffer_handle();
    const FrameBuffer bg = background_handle();
    // Flame 2 goes on first and flame 1 over it. Putting the background back in flame 1's box
    // would cut a piece out of flame 2 unless that is drawn again.
    flame_set(2, 1);
    flame_set(1, 1);
    EXPECT_EQ(flame_is_on(1), 1);
    flame_set(1, 0);
    EXPECT_EQ(flame_is_on(1), 0);
    EXPECT_EQ(flame_is_on(2), 1);
    // Flame 2 whole at (0, 46); flame 1's box elsewhere back to the background.
    CharArt flame = artset()->flame;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            const char c = flame[i][j];
            // A dot is a clear cell; C is colour 12 and other marks are 14.
            if (c != '.') {
                EXPECT_EQ(screen_read::pixel(back, j, 46 + i), c == 'C' ? 12 : 14) << i << "," << j;
            }
        }
    // Columns 16 to 27 lie right of flame 2's box (0 to 15), so only background may remain.
    for (int y = 40; y < 56; ++y)
        for (int x = 16; x < 28; ++x)
            EXPECT_EQ(screen_read::pixel(back, x, y), screen_read::pixel(bg, x, y))
                << x << "," << y;
    flames_reset();
    EXPECT_EQ(flame_is_on(2), 0);
    present_shutdown();
    text_mode_restore();
}

TEST_F(SceneViewerTest, DumpsHoldTheBufferByteForByte)
{
    const FrameBuffer fb = buffer_alloc();
    ASSERT_NE(fb, 0);
    // i * 31 repeats every 256 bytes, so i >> 9 is added to tell the 512-byte blocks apart: byte 0
    // is 0 and byte 512 is 1. A swapped or repeated block would show.
    for (uint32_t i = 0; i < 32768; ++i)
        mem_ptr(fb)[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    EXPECT_EQ(scene_dump_save(fb, "X.SCR"), 1);
    const std::vector<uint8_t> bytes = file_bytes("X.SCR");
    ASSERT_EQ(bytes.size(), 32768u);
    EXPECT_EQ(std::memcmp(bytes.data(), mem_ptr(fb), 32768), 0);
    EXPECT_EQ(scene_dump_save(fb, "no/such/folder/X.SCR"), 0);
}
