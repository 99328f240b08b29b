// SCENE: the game's still scene on the display with flames flickering on the building;
// T switches play and title screens, O the palettes, S saves a 32 KB screen dump.
#include "tools/scene_viewer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "art/blit.h"
#include "art/flames.h"
#include "art/scene.h"
#include "art/text.h"
#include "game/model.h"
#include "input/keys.h"
#include "platform/pc.h"
#include "video/display.h"
#include "video/layout.h"
#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

namespace {

constexpr int FLAMES = static_cast<int>(flame_places.size());
// Thousandths of a retrace between flame passes, which keeps the fractional interval in integer
// arithmetic.
constexpr uint32_t PASS_MILLI_RETRACES = 5393;
constexpr int DUMP_BLOCK = 512;
// Dump file names by [title][orig].
constexpr const char* DUMP_NAMES[2][2] = {{"SCENE.SCR", "SCENEO.SCR"}, {"TITLE.SCR", "TITLEO.SCR"}};

// The viewer's record: its own generator for picking flames, seeded from the retrace
// count when the viewer starts.
struct ViewerState {
    RandState rand;
};

ViewerState viewer{};

}  // namespace

int scene_show(int title, const ScenePalette* palette)
{
    // Palettes are compared by address, and the art is rebuilt only on a change. A failed build
    // returns before anything is drawn.
    if (artset()->palette != palette && artset_build(palette) != 0)
        return -1;
    // A present still under way must finish before the buffers are written again.
    present_wait();
    const FrameBuffer background = background_handle();
    scene_compose(background, title, palette);
    if (!title) {
        status_line(background, 1, 0, palette);
        lives_row(background, 5);
    }
    frame_restore_all();
    // The firemen go into the back buffer alone, after frame_restore_all; they are not part of the
    // background.
    sprite_draw(back_buffer_handle(), firemen_places[0], FIREMEN_Y, &artset()->firemen_sprite);
    flames_reset();
    present_all();
    return 0;
}

int scene_dump_save(FrameBuffer frame, const char* name)
{
    FILE* file = dos_file_create(name);
    if (!file)
        return 0;
    uint8_t block[DUMP_BLOCK];
    const uint8_t* source = mem_ptr(frame);
    // FRAME_BYTES has to be a multiple of DUMP_BLOCK, or the last copy would run past the frame:
    // 32768 bytes make 64 blocks.
    for (uint32_t at = 0; at < FRAME_BYTES; at += DUMP_BLOCK) {
        std::memcpy(block, source + at, DUMP_BLOCK);
        if (std::fwrite(block, 1, DUMP_BLOCK, file) != DUMP_BLOCK) {
            dos_file_close(file, 0);
            return 0;
        }
    }
    // Closing with 1 keeps the file, with 0 gives it up. The result is passed on, so a failure in
    // the close itself also counts as not saved.
    return dos_file_close(file, 1);
}

void scene_viewer_reset()
{
    viewer = ViewerState{};
    flames_reset();
}

// Both arguments must be 0 or 1, as they index DUMP_NAMES; the toggles below use ! and so stay in
// that range.
int scene_viewer(int title, int orig)
{
    if (display_open(1) != 0)
        return 1;
    if (scene_show(title, orig ? &palette_original : &palette_pcjr) != 0) {
        display_close();
        dos_printf("FATAL: out of memory building the art.\n");
        return 1;
    }

    viewer.rand.state = retrace_count();
    uint16_t last = retrace_count();
    uint32_t passes = 0;
    uint32_t retraces = 0;
    uint32_t due = 0;
    enum class Dump { none, failed, written } dump = Dump::none;
    int dump_title = 0;
    int dump_orig = 0;
    int dump_error = 0;

    for (;;) {
        bool busy = false;
        if (dos_key_waiting()) {
            busy = true;
            const int c = dos_getch();
            if (c == 0) {
                // The second code has to be read here, or the next turn would take it for a
                // letter: Del sends 0 and then 83, which is 'S'.
                dos_getch();
                continue;
            }
            if (c == KEY_CHAR_ESC)
                break;
            if (c == 't' || c == 'T' || c == 'o' || c == 'O') {
                if (c == 't' || c == 'T')
                    title = !title;
                else
                    orig = !orig;
                if (scene_show(title, orig ? &palette_original : &palette_pcjr) != 0)
                    break;
            } else if (c == 's' || c == 'S') {
                // Composed afresh so that the dump does not catch flames in mid-flicker. The
                // palette is the one already built, so this call has no art to rebuild.
                scene_show(title, orig ? &palette_original : &palette_pcjr);
                // Remembered because T or O may change the screen before the report at the end
                // names the file.
                dump_title = title;
                dump_orig = orig;
                if (scene_dump_save(back_buffer_handle(), DUMP_NAMES[title][orig])) {
                    dump = Dump::written;
                } else {
                    dump = Dump::failed;
                    // Copied at once, since later library calls may overwrite errno.
                    dump_error = errno;
                }
            }
        }
        const uint16_t now = retrace_count();
        // The 16-bit difference survives a wrap of the counter: from 65530 to 4 counts 10.
        retraces += static_cast<uint16_t>(now - last);
        last = now;
        // The first pass is due at once, the next ones at 5393 and 10786 thousandths, so after 6
        // and 11 retraces. Taking due from the pass count keeps rounding from adding up, and a
        // late loop catches up one pass per turn.
        if (1000u * retraces >= due) {
            busy = true;
            present_wait();
            const int r = static_cast<int>(rand_next(&viewer.rand) % FLAMES);
            // Each pass toggles one randomly picked flame, lit or not.
            flame_set(r, !flame_is_on(r));
            present();
            ++passes;
            due = passes * PASS_MILLI_RETRACES;
        }
        // Halt until the next interrupt only after an idle turn; after a key or a pass, more may
        // already be waiting.
        if (!busy)
            cpu_halt();
    }

    // The display is closed before the report is printed.
    display_close();
    dos_printf("Scene: %lu flame passes, %s screen, %s palette.\n",
               static_cast<unsigned long>(passes), title ? "title" : "play",
               orig ? "original" : "PCjr");
    if (dump == Dump::written)
        dos_printf("Saved %s.\n", DUMP_NAMES[dump_title][dump_orig]);
    else if (dump == Dump::failed) {
        dos_printf("Could not save the screen dump.\n");
        // Why, for whoever reads standard error; the report's own line stays as it was.
        dos_eprintf("%s: %s\n", DUMP_NAMES[dump_title][dump_orig], std::strerror(dump_error));
    }
    present_report();
    dos_printf("Expect: brown building with dark-grey windows, light-red flames with\n"
               "yellow tips flickering in place, yellow-helmeted firemen in red and\n"
               "blue at the left of the net, white ambulance with a red cross.\n");
    return 0;
}
