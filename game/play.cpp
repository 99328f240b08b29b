// The play loop.
#include "game/play.h"

#include "art/scene.h"
#include "game/attract.h"
#include "game/cues.h"
#include "game/entry.h"
#include "game/options.h"
#include "game/step_clock.h"
#include "game/view.h"
#include "platform/pc.h"
#include "sound/sound.h"
#include "store/book.h"
#include "store/settings.h"
#include "video/display.h"
#include "video/present.h"
#include "video/retrace.h"

namespace {

constexpr uint32_t DROP_PAUSE_MS = 700;
// How often high scores that wait for another run's save try the folder again: a second.
constexpr uint16_t BOOK_RETRY_RETRACES = 60;
constexpr uint32_t SEED_MULTIPLIER = 2654435761u;

Game game{};

// The restart point: the backdrop's timer and the step clock start afresh.
void restart_point(Game* g)
{
    g->attract.attract_timer = retrace_count();
    step_clock_reset(g);
}

// The title or the game, for a host's buttons: the firemen's place, the keys of the
// actions (which the player may have changed on the key set-up screen) and the sound
// switch.
void screen_say(const GameState* state)
{
    PcScreen said;
    said.screen = state->demo ? PC_SCREEN_TITLE : PC_SCREEN_GAME;
    said.place = static_cast<uint8_t>(state->position);
    said.sound = sound_enabled() ? 1 : 0;
    const KeyMap* map = keymap_current();
    for (int i = 0; i < KEYMAP_ACTIONS; ++i)
        said.keys[i] = map->scan[i];
    pc_screen_say(said);
}

}  // namespace

Game* play_current()
{
    return &game;
}

void play_reset()
{
    game = Game{};
    credits_reset();
}

int game_startup()
{
    if (artset_build(&palette_pcjr) != 0) {
        dos_printf("FATAL: out of memory building the art.\n");
        return -1;
    }
    if (display_open(1) != 0)
        return -1;
    sound_start();
    game.view = GameView{};
    game.cues = CueState{};
    return 0;
}

void game_shutdown()
{
    sound_stop();
    display_close();
}

int play_loop()
{
    if (game_startup() != 0)
        return 1;
    settings_load(SETTINGS_FILE);
    sound_set_enabled(settings_current()->sound);
    stick_begin(&game);
    book_load(&game.book, BOOK_FILE);
    rand_seed(ticks_now() * SEED_MULTIPLIER + 1);
    GameState* state = &game.state;
    state_init(state);
    view_full_redraw(&game, 0);
    restart_point(&game);
    for (;;) {
        // Esc pauses a running game: the host may type it for a player who looks away,
        // while the loop reads the keys of a game (not the demo's, the options', the end's).
        pc_pause_welcome(!state->demo);
        bounce_pending_service(&game.cues);
        // High scores and settings that waited for another run's save go in as soon as it is
        // done. Only then is the time read: a reading costs machine time, which would change
        // every recorded game.
        if ((book_pending_count() > 0 || settings_waiting()) &&
            static_cast<uint16_t>(retrace_count() - game.book_try) >= BOOK_RETRY_RETRACES) {
            game.book_try = retrace_count();
            book_pending_save(0);
            settings_pending_save(0);
        }
        attract_cycle(&game);
        const int flags = poll_input(&game);
        if (flags & PLAY_OPTIONS) {
            pc_pause_welcome(0);
            const int chosen = options_screen(&game);
            if (chosen == OPTIONS_QUIT)
                break;
            if (chosen == OPTIONS_END_GAME)
                game_end(&game);
            restart_point(&game);
            continue;
        }
        if (flags & PLAY_START) {
            game.drop_pause = 0;
            game_start(state, settings_current()->start_wave, settings_current()->lives);
            pc_game_begins();
            view_full_redraw(&game, 1);
            step_clock_reset(&game);
            continue;
        }
        screen_say(state);
        if (state->position != game.view.drawn_position) {
            present_wait();
            view_update(&game.view, state);
            present();
        }
        if (game.drop_pause) {
            const uint16_t held = static_cast<uint16_t>(retrace_count() - game.drop_pause_start);
            if (static_cast<uint32_t>(held) * 1000 < ms_to_units(DROP_PAUSE_MS)) {
                cpu_halt();
                continue;
            }
            game.drop_pause = 0;
            step_clock_reset(&game);
        }
        step_clock_accumulate(&game);
        if (!step_clock_take(&game)) {
            // Nothing is due before the next interrupt: input and time both arrive with one.
            cpu_halt();
            continue;
        }
        present_wait();
        game.cues.bounces_played = 0;
        // The drop animation runs inside the step, so that it shows each fallen baby as the
        // step takes it and hears the bounces counted before it.
        game_step(state, &game.result, drop_animation, &game.result);
        bounce_cue(&game.cues, &game.result);
        if (game.result.dropped > 0) {
            step_clock_reset(&game);
            if (!state->demo && !game.result.game_over && occupied_cells(state) > 0) {
                game.drop_pause = 1;
                game.drop_pause_start = retrace_count();
            }
        }
        if (game.result.game_over) {
            pc_pause_welcome(0);
            game_end(&game);
            continue;
        }
        view_update(&game.view, state);
        present();
    }
    game_shutdown();
    credits_screen();
    return 0;
}
