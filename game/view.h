// The game view: the GameState drawn on the mode 09h screen with as little drawing as
// possible, and the two sound cues tied to the drawing (the bounce chirp and the drop).
#pragma once

#include <cstdint>

#include "game/model.h"
#include "video/layout.h"

// A pixel rectangle of the 320x200 screen.
struct ViewRect {
    int16_t x, y, w, h;
};

// Most rectangles one update remembers; one more widens the last.
constexpr int TOUCHED_MAX = 64;

// What the view has drawn: the one instance lives in view.cpp, zeroed at game start-up.
struct GameView {
    uint8_t drawn_cells[game_path_cells + 1];  // index 0 never used
    uint8_t drawn_flames[game_flame_count];
    int16_t drawn_position;  // 0: the firemen must be drawn afresh
    int16_t title_shown;     // 1 when the last full redraw was made for the demo
    int16_t lives_shown;     // life icons in the background
    int16_t status_shown;    // 1 when the status line is in the background
    int16_t status_wave;
    uint16_t status_score;
    ViewRect touched[TOUCHED_MAX];
    uint16_t touched_count;
    uint16_t bounces_played;  // bounces of the current step already sounded
    uint16_t bounce_pending;  // 1 when a bounce waits for effect_bounce to end
};

// Where the fallen baby lies under the net of a place.
constexpr int16_t FALLEN_Y = 181;
constexpr int16_t fallen_x[4] = {0, 62, 152, 242};

// The process-wide view.
GameView* view_current();
// Zero the whole view, as at game start-up.
void view_reset();

// The 16 x 16 rectangle of path cell k (1 to 27).
ViewRect cell_rect(int k);
// The baby sprite (0 to 3) drawn in cell k.
int cell_sprite(int k);
// The rectangle of flame i (0 to 9).
ViewRect flame_rect(int i);
// The firemen's rectangle at place p (1 to 3).
ViewRect firemen_rect(int p);
// Life icon i (0 upward) on the top row.
ViewRect life_rect(int i);
// The status line's wave and score cells.
constexpr ViewRect status_rect = {152, 0, 168, 8};

// 1 when a and b share a pixel; touching edges do not overlap.
int rects_overlap(ViewRect a, ViewRect b);
// Remember a rectangle of this update; the 64th widens to hold any later ones.
void touched_add(ViewRect r);
// 1 when r overlaps any rectangle touched in this update.
int touched_hit(ViewRect r);

// Rebuild the whole picture (backdrop, status, lives, sprites) and present it all.
void view_full_redraw(const GameState* state, int show_status);
// Erase what has gone, then view_draw_changes; the caller presents afterwards.
void view_update(const GameState* state);
// Draw what is new and whatever this update's erasing or drawing touched.
void view_draw_changes(const GameState* state);
// Every flame that is on, the firemen and every baby into target; no bookkeeping.
void view_draw_all(FrameBuffer target, const GameState* state);

// Sound the bounces of a step not yet sounded (one pending at most while one plays).
void bounce_cue(const StepResult* result);
// Start the pending bounce once effect_bounce has ended.
void bounce_pending_service();
// The drop callback for game_step: show the fallen baby while the drop sounds.
void drop_animation(GameState* state, int place, void* context);
// Wait ms milliseconds in retrace ticks (60 a second), halting between them; bounded by
// the BIOS clock too, so a stopped retrace interrupt cannot hold it for ever.
void wait_ms(uint32_t ms);
