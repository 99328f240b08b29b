// SCENE: the game's still scene on the display with flames flickering on the building;
// T switches play and title screens, O the palettes, S saves a 32 KB screen dump.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "art/blit.h"
#include "art/scene.h"
#include "art/text.h"
#include "platform/pc.h"
#include "tools/tools.h"
#include "video/layout.h"
#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

namespace {

constexpr int FLAMES = static_cast<int>(flame_places.size());
constexpr uint32_t PASS_MILLI_RETRACES = 5393;
constexpr int DUMP_BLOCK = 512;
constexpr int KEY_ESC = 27;
// Dump file names by [title][orig].
constexpr const char* DUMP_NAMES[2][2] = {{"SCENE.SCR", "SCENEO.SCR"}, {"TITLE.SCR", "TITLEO.SCR"}};

// The viewer's record: which flames are drawn and the flame picker's generator.
struct ViewerState {
    uint8_t flame_on[FLAMES];
    uint32_t seed;
};

ViewerState viewer{};

// The next pseudo-random number, 15 bits (a plain linear congruential generator).
uint32_t random_next()
{
    viewer.seed = viewer.seed * 1103515245u + 12345u;
    return (viewer.seed >> 16) & 0x7FFF;
}

// Draw flame i into the back buffer and mark it.
void flame_draw(int i)
{
    const ScenePlace p = flame_places[i];
    sprite_draw(back_buffer_handle(), p.x, p.y, &artset()->flame_sprite);
    dirty_add_size(p.x, p.y, FLAME_SIZE, FLAME_SIZE);
    viewer.flame_on[i] = 1;
}

// Shut the display path down in reverse order of setting it up.
void viewer_shutdown()
{
    present_shutdown();
    retrace_remove();
    text_mode_restore();
}

} // namespace

// 1 when the 16 x 16 boxes of flames i and j overlap.
int flames_overlap(int i, int j)
{
    const ScenePlace a = flame_places[i];
    const ScenePlace b = flame_places[j];
    return b.x < a.x + FLAME_SIZE && a.x < b.x + FLAME_SIZE && b.y < a.y + FLAME_SIZE &&
           a.y < b.y + FLAME_SIZE;
}

// Draw flame i, or take it away and draw again the flames it cut into.
void flame_set(int i, int on)
{
    if (on) {
        flame_draw(i);
        return;
    }
    const ScenePlace p = flame_places[i];
    frame_restore(p.x, p.y, FLAME_SIZE, FLAME_SIZE);
    viewer.flame_on[i] = 0;
    for (int j = 0; j < FLAMES; ++j)
        if (j != i && viewer.flame_on[j] && flames_overlap(i, j))
            flame_draw(j);
}

// Forget every flame (nothing is drawn or erased).
void flames_reset()
{
    std::memset(viewer.flame_on, 0, sizeof viewer.flame_on);
}

// 1 while flame i is drawn in the back buffer.
int flame_is_on(int i)
{
    return viewer.flame_on[i];
}

// Compose and show one screen, rebuilding the art when the palette changed; 0, or -1
// when the art cannot be built.
int scene_show(int title, const ScenePalette* palette)
{
    if (artset()->palette != palette && artset_build(palette) != 0)
        return -1;
    present_wait();
    const FrameBuffer background = background_handle();
    scene_compose(background, title, palette);
    if (!title) {
        status_line(background, 1, 0, palette);
        lives_row(background, 5);
    }
    frame_restore_all();
    sprite_draw(back_buffer_handle(), firemen_places[0], FIREMEN_Y, &artset()->firemen_sprite);
    flames_reset();
    present_all();
    return 0;
}

// Write the 32768 bytes of frame to the named file, 512 at a time, through DOS's
// whole-file writer; 1, or 0 on failure with errno saying why (the old file stays whole).
int scene_dump_save(FrameBuffer frame, const char* name)
{
    FILE* file = dos_file_create(name);
    if (!file)
        return 0;
    uint8_t block[DUMP_BLOCK];
    const uint8_t* source = mem_ptr(frame);
    for (uint32_t at = 0; at < FRAME_BYTES; at += DUMP_BLOCK) {
        std::memcpy(block, source + at, DUMP_BLOCK);
        if (std::fwrite(block, 1, DUMP_BLOCK, file) != DUMP_BLOCK) {
            dos_file_close(file, 0);
            return 0;
        }
    }
    return dos_file_close(file, 1);
}

// Forget the flames and the generator, as at program start.
void scene_viewer_reset()
{
    viewer = ViewerState{};
}

// SCENE: runs until Esc (or a failed rebuild), then reports; the exit code.
int scene_viewer(int title, int orig)
{
    if (screen_init() != 0)
        return 1;
    if (present_init() != 0) {
        text_mode_restore();
        return 1;
    }
    retrace_install();
    retrace_copy_enable();
    if (scene_show(title, orig ? &palette_original : &palette_pcjr) != 0) {
        viewer_shutdown();
        dos_printf("FATAL: out of memory building the art.\n");
        return 1;
    }

    viewer.seed = retrace_count();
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
                dos_getch();
                continue;
            }
            if (c == KEY_ESC)
                break;
            if (c == 't' || c == 'T' || c == 'o' || c == 'O') {
                if (c == 't' || c == 'T')
                    title = !title;
                else
                    orig = !orig;
                if (scene_show(title, orig ? &palette_original : &palette_pcjr) != 0)
                    break;
            } else if (c == 's' || c == 'S') {
                scene_show(title, orig ? &palette_original : &palette_pcjr);
                dump_title = title;
                dump_orig = orig;
                if (scene_dump_save(back_buffer_handle(), DUMP_NAMES[title][orig])) {
                    dump = Dump::written;
                } else {
                    dump = Dump::failed;
                    dump_error = errno;
                }
            }
        }
        const uint16_t now = retrace_count();
        retraces += static_cast<uint16_t>(now - last);
        last = now;
        if (1000u * retraces >= due) {
            busy = true;
            present_wait();
            const int r = static_cast<int>(random_next() % FLAMES);
            flame_set(r, !flame_is_on(r));
            present();
            ++passes;
            due = passes * PASS_MILLI_RETRACES;
        }
        if (!busy)
            cpu_halt();
    }

    viewer_shutdown();
    dos_printf("Scene: %lu flame passes, %s screen, %s palette.\n",
               static_cast<unsigned long>(passes), title ? "title" : "play",
               orig ? "original" : "PCjr");
    if (dump == Dump::written)
        dos_printf("Saved %s.\n", DUMP_NAMES[dump_title][dump_orig]);
    else if (dump == Dump::failed)
        dos_printf("Could not save the screen dump (%s: %s).\n", DUMP_NAMES[dump_title][dump_orig],
                   std::strerror(dump_error));
    present_report();
    dos_printf("Expect: brown building with dark-grey windows, light-red flames with\n"
               "yellow tips flickering in place, yellow-helmeted firemen in red and\n"
               "blue at the left of the net, white ambulance with a red cross.\n");
    return 0;
}
