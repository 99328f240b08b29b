// The play loop and its step clock.
#include "game/play.h"

#include "art/scene.h"
#include "game/attract.h"
#include "game/entry.h"
#include "game/options.h"
#include "game/view.h"
#include "input/keys.h"
#include "platform/pc.h"
#include "sound/sound.h"
#include "store/settings.h"
#include "video/display.h"
#include "video/present.h"
#include "video/retrace.h"

namespace {

constexpr uint32_t DROP_PAUSE_MS = 700;
constexpr int16_t STICK_SILENT_MAX = 3;
constexpr uint32_t SEED_MULTIPLIER = 2654435761u;

PlayLoop loop{};

// Apply each flag of a push_step result, in the order left, right, button 1, button 2.
int apply_pushes(GameState* state, int pushes)
{
    int flags = 0;
    if (pushes & 1)
        flags |= apply_action(state, ACTION_LEFT);
    if (pushes & 2)
        flags |= apply_action(state, ACTION_RIGHT);
    if (pushes & 4)
        flags |= apply_action(state, ACTION_START);
    if (pushes & 8)
        flags |= apply_action(state, ACTION_OPTIONS);
    return flags;
}

// The restart point: the backdrop's timer and the step clock start afresh.
void restart_point()
{
    loop.attract_timer = retrace_count();
    step_clock_reset();
}

}  // namespace

PlayLoop* play_current()
{
    return &loop;
}

void play_reset()
{
    loop = PlayLoop{};
}

uint32_t ms_to_units(uint32_t ms)
{
    return ms * 6000 / 100;
}

void step_clock_reset()
{
    loop.step_acc = 0;
    loop.step_last_tick = retrace_count();
}

void step_clock_accumulate()
{
    const uint16_t now = retrace_count();
    loop.step_acc += static_cast<uint32_t>(static_cast<uint16_t>(now - loop.step_last_tick)) * 1000;
    loop.step_last_tick = now;
}

uint32_t step_period(const GameState* state)
{
    return ms_to_units(84 + 6 * static_cast<uint32_t>(occupied_cells(state)));
}

int step_clock_take(const GameState* state)
{
    const uint32_t period = step_period(state);
    if (period > loop.step_acc)
        return 0;
    loop.step_acc -= period;
    if (loop.step_acc > period)
        loop.step_acc = period;
    return 1;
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
    view_reset();
    return 0;
}

void game_shutdown()
{
    sound_stop();
    display_close();
}

void stick_begin()
{
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t buttons = 0;
    loop.stick_in_use = 0;
    if (calibration_current()->calibrated && stick_read_raw(&x, &y, &buttons))
        loop.stick_in_use = 1;
    loop.stick_failures = 0;
    loop.stick_last_tick = retrace_count();
    push_reset(&loop.push, loop.stick_in_use ? buttons : 0);
}

int apply_action(GameState* state, GameAction action)
{
    if (action == ACTION_OPTIONS)
        return PLAY_OPTIONS;
    if (state->demo)
        return action == ACTION_START ? PLAY_START : 0;
    switch (action) {
    case ACTION_LEFT: position_move(state, -1); break;
    case ACTION_RIGHT: position_move(state, 1); break;
    case ACTION_POS1: position_set(state, 1); break;
    case ACTION_POS2: position_set(state, 2); break;
    case ACTION_POS3: position_set(state, 3); break;
    default: break;
    }
    return 0;
}

int poll_input(GameState* state)
{
    int flags = 0;
    // Keys after the one that asked for the options stay for the options screen.
    while (!(flags & PLAY_OPTIONS) && key_ready())
        flags |= apply_action(state, action_for_key(key_read()));
    if (loop.stick_in_use && retrace_count() != loop.stick_last_tick) {
        loop.stick_last_tick = retrace_count();
        int16_t x = 0;
        int16_t y = 0;
        uint8_t buttons = 0;
        if (!stick_read(&x, &y, &buttons)) {
            if (++loop.stick_failures >= STICK_SILENT_MAX)
                loop.stick_in_use = 0;
        } else {
            loop.stick_failures = 0;
            flags |= apply_pushes(state, push_step(&loop.push, x, buttons));
        }
    }
    return flags;
}

int play_loop()
{
    if (game_startup() != 0)
        return 1;
    settings_load(SETTINGS_FILE);
    sound_set_enabled(settings_current()->sound);
    stick_begin();
    book_load(&loop.book, BOOK_FILE);
    rand_seed(ticks_now() * SEED_MULTIPLIER + 1);
    GameState* state = &loop.state;
    state_init(state);
    view_full_redraw(state, 0);
    restart_point();
    for (;;) {
        // Esc pauses a running game: the host may type it for a player who looks away,
        // while the loop reads the keys of a game (not the demo's, the options', the end's).
        pc_pause_welcome(!state->demo);
        bounce_pending_service();
        attract_cycle(state);
        const int flags = poll_input(state);
        if (flags & PLAY_OPTIONS) {
            pc_pause_welcome(0);
            const int chosen = options_screen(state);
            if (chosen == OPTIONS_QUIT)
                break;
            if (chosen == OPTIONS_END_GAME)
                game_end(state);
            restart_point();
            continue;
        }
        if (flags & PLAY_START) {
            loop.drop_pause = 0;
            game_start(state, settings_current()->start_wave, settings_current()->lives);
            view_full_redraw(state, 1);
            step_clock_reset();
            continue;
        }
        if (state->position != view_current()->drawn_position) {
            present_wait();
            view_update(state);
            present();
        }
        if (loop.drop_pause) {
            const uint16_t held = static_cast<uint16_t>(retrace_count() - loop.drop_pause_start);
            if (static_cast<uint32_t>(held) * 1000 < ms_to_units(DROP_PAUSE_MS)) {
                cpu_halt();
                continue;
            }
            loop.drop_pause = 0;
            step_clock_reset();
        }
        step_clock_accumulate();
        if (!step_clock_take(state)) {
            // Nothing is due before the next interrupt: input and time both arrive with one.
            cpu_halt();
            continue;
        }
        present_wait();
        view_current()->bounces_played = 0;
        game_step(state, &loop.result, drop_animation, &loop.result);
        bounce_cue(&loop.result);
        if (loop.result.dropped > 0) {
            step_clock_reset();
            if (!state->demo && !loop.result.game_over && occupied_cells(state) > 0) {
                loop.drop_pause = 1;
                loop.drop_pause_start = retrace_count();
            }
        }
        if (loop.result.game_over) {
            pc_pause_welcome(0);
            game_end(state);
            continue;
        }
        view_update(state);
        present();
    }
    game_shutdown();
    credits_screen();
    return 0;
}
