// The one reset: every module's record that can be read from outside is back at its
// program-start value after a game has set them all going.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "art/flames.h"
#include "art/scene.h"
#include "game/model.h"
#include "game/play.h"
#include "input/keys.h"
#include "input/stick.h"
#include "platform/machine.h"
#include "sound/sound.h"
#include "store/settings.h"
#include "tests/support/modules_reset.h"
#include "video/layout.h"
#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

namespace {

using Reading = std::vector<std::pair<std::string, long>>;

// What the modules' records show through their readers; the generator is read last, as
// its reading draws from it.
Reading read_modules()
{
    Reading r;
    // Each value goes in with a label, so that a mismatch can name what differs. The values widen
    // to long, which lets one list hold handles, flags and counters alike.
    const auto add = [&](const char* what, long v) { r.push_back({what, v}); };
    add("draw target", draw_target());
    add("screen", screen_handle());
    add("retrace installed", retrace_installed());
    add("back buffer", back_buffer_handle());
    add("background", background_handle());
    add("dirty rectangles", dirty_count());
    // Only whether a palette is there goes in, not its address, which could differ between two
    // equal states.
    add("art palette", artset()->palette != nullptr);
    add("firemen sprite width", artset()->firemen_sprite.width);
    // The ten flames share one label, as do the keys below, so a failure names the kind but not
    // the index.
    for (int i = 0; i < 10; ++i)
        add("flame", flame_is_on(i));
    add("sound enabled", sound_enabled());
    add("bounce playing", sound_playing(EFFECT_BOUNCE));
    add("settings sound", settings_current()->sound);
    add("settings wave", settings_current()->start_wave);
    add("settings lives", settings_current()->lives);
    for (int i = 0; i < KEYMAP_ACTIONS; ++i)
        add("key", keymap_current()->scan[i]);
    add("calibrated", calibration_current()->calibrated);
    const Game* g = play_current();
    add("demo", g->state.demo);
    add("score", g->state.score);
    add("steps", static_cast<long>(g->state.steps));
    add("drawn position", g->view.drawn_position);
    add("status shown", g->view.status_shown);
    add("bounce pending", g->cues.bounce_pending);
    add("attract table", g->attract.table);
    add("attract timer", g->attract.attract_timer);
    add("last entry table", g->entry.last_entry_table);
    add("last entry rank", g->entry.last_entry_rank);
    add("book table 1", g->book.tables[0].count);
    add("stick in use", g->stick_in_use);
    add("step acc", static_cast<long>(g->step_acc));
    add("drop pause", g->drop_pause);
    // These two draws move the generator on. Two readings in a row would therefore differ here
    // unless it is seeded again in between.
    add("draw 1", rand_below(32768));
    add("draw 2", rand_below(32768));
    return r;
}

TEST(ModulesReset, EveryModulesRecordIsBackAtItsStartAfterAGameSetThemGoing)
{
    // Taken before the boot and the start-up below, so the values are those the process holds when
    // this test begins.
    const Reading start = read_modules();
    rand_seed(0);  // the reading drew from the generator, which starts at 0
    ASSERT_TRUE(machine_boot("pcjr"));
    ASSERT_EQ(game_startup(), 0);
    settings_current()->lives = 2;
    settings_current()->sound = 0;
    sound_set_enabled(0);
    keymap_current()->scan[0] = 30;
    calibration_current()->calibrated = 1;
    flame_set(3, 1);
    Game* g = play_current();
    // The state is set up and the game started first; the hand-set values follow, so that neither
    // call can overwrite them before the reading.
    state_init(&g->state);
    game_start(&g->state, 2, 2);
    g->state.score = 7;
    g->state.steps = 99;
    g->cues.bounce_pending = 1;
    g->attract = AttractState{4, 123};
    g->entry = EntryState{4, 2, 1};
    g->book.tables[0].count = 1;
    g->stick_in_use = 1;
    g->step_acc = 5;
    g->drop_pause = 1;
    view_full_redraw(g, 1);
    dirty_add_size(0, 0, 8, 8);
    // Seeded last, so the draws in the next reading come from 12345 and not from 0.
    rand_seed(12345);
    const Reading going = read_modules();
    // One differing entry is enough to pass. Without this check the comparison below could succeed
    // merely because nothing had moved.
    ASSERT_NE(going, start) << "the game moved the records";

    // No second boot comes before this call, so whatever returns to its start does so through the
    // reset alone. It must also seed the generator again, as the reading above drew from it.
    modules_reset();
    const Reading after = read_modules();
    ASSERT_EQ(after.size(), start.size());
    // Entries are compared by position, which the size check above makes valid.
    for (size_t i = 0; i < start.size(); ++i)
        EXPECT_EQ(after[i].second, start[i].second) << after[i].first;
}

}  // namespace
