// The bounce and drop cues and the waits in retraces.
#include "game/cues.h"

#include "art/blit.h"
#include "art/scene.h"
#include "game/game.h"
#include "game/view.h"
#include "input/keys.h"
#include "platform/pc.h"
#include "sound/sound.h"
#include "video/present.h"
#include "video/retrace.h"

namespace {

// A bounce lasts 18 retraces; waiting for it to end never needs more than this.
constexpr uint32_t BOUNCE_WAIT_MAX_MS = 1000;
// Slack on the BIOS clock bound of a wait: two ticks.
constexpr uint32_t WAIT_SLACK_MS = 110;
// Above this a drop's cue is the long drop.
constexpr int DROP_LONG_ABOVE_MS = 1000;

// Wait ms in retrace ticks, bounded by the BIOS clock; with take_key a waiting key ends it
// and is taken. 1 when a key ended it.
int wait_retraces(uint32_t ms, bool take_key)
{
    const uint32_t target = ms_to_units(ms);
    const uint16_t start = retrace_count();
    const uint32_t ticks_start = ticks_now();
    while (static_cast<uint32_t>(static_cast<uint16_t>(retrace_count() - start)) * 1000 < target) {
        if (ticks_to_ms(ticks_since(ticks_start)) >= ms + WAIT_SLACK_MS)
            return 0;
        if (take_key && key_ready()) {
            (void)key_read();
            return 1;
        }
        cpu_halt();
    }
    return 0;
}

}  // namespace

uint32_t ms_to_units(uint32_t ms)
{
    return ms * 6000 / 100;
}

void bounce_cue(CueState* cues, const StepResult* result)
{
    while (cues->bounces_played < result->bounces) {
        cues->bounces_played++;
        if (!sound_enabled())
            continue;
        if (sound_playing(EFFECT_BOUNCE))
            cues->bounce_pending = 1;
        else
            sound_play(EFFECT_BOUNCE);
    }
}

void bounce_pending_service(CueState* cues)
{
    if (cues->bounce_pending && !sound_playing(EFFECT_BOUNCE)) {
        cues->bounce_pending = 0;
        sound_play(EFFECT_BOUNCE);
    }
}

void drop_animation(GameState* state, int place, void* context)
{
    Game* game = game_of(state);
    CueState* cues = &game->cues;
    GameView* view = &game->view;
    if (context)
        bounce_cue(cues, static_cast<const StepResult*>(context));
    view_update(view, state);
    const ViewRect fallen = {fallen_x[place], FALLEN_Y, BABY_SIZE, BABY_SIZE};
    sprite_draw(back_buffer_handle(), fallen.x, fallen.y, &artset()->baby_sprites[0]);
    dirty_add_size(fallen.x, fallen.y, fallen.w, fallen.h);
    present();
    present_wait();
    const int ms = drop_cue_ms(state);
    if (sound_enabled()) {
        // The bounces before the drop are heard out first; the BIOS clock bounds the wait
        // in case the retrace interrupt that ends them has stopped.
        const uint32_t start = ticks_now();
        while ((cues->bounce_pending || sound_playing(EFFECT_BOUNCE)) &&
               ticks_to_ms(ticks_since(start)) < BOUNCE_WAIT_MAX_MS) {
            bounce_pending_service(cues);
            if (cues->bounce_pending || sound_playing(EFFECT_BOUNCE))
                cpu_halt();
        }
    }
    if (!state->demo)
        pc_drop_say();
    sound_play(ms > DROP_LONG_ABOVE_MS ? EFFECT_DROP_LONG : EFFECT_DROP_SHORT);
    wait_ms(static_cast<uint32_t>(ms));
    view->touched_count = 0;
    view_restore(view, fallen);
    view_draw_changes(view, state);
}

void wait_ms(uint32_t ms)
{
    (void)wait_retraces(ms, false);
}

int cues_wait_or_key(uint32_t ms)
{
    return wait_retraces(ms, true);
}
