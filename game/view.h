// The game view: the GameState drawn on the mode 09h screen with as little drawing as
// possible.
#pragma once

#include <cstdint>

#include "game/model.h"
#include "video/layout.h"

struct Game;

// A pixel rectangle of the 320x200 screen.
struct ViewRect {
    int16_t x, y, w, h;
};

// Most rectangles one update remembers; one more widens the last.
constexpr int TOUCHED_MAX = 64;

// What the view has drawn: the Game's, zeroed at game start-up.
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
};

// Where the fallen baby lies under the net of a place.
constexpr int16_t FALLEN_Y = 181;
constexpr int16_t fallen_x[4] = {0, 62, 152, 242};

// The 16 x 16 rectangle of path cell k (1 to 27).
ViewRect cell_rect(int k);
// The baby sprite (0 to 3) drawn in cell k.
int view_cell_sprite(int k);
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
void touched_add(GameView* view, ViewRect r);
// 1 when r overlaps any rectangle touched in this update.
int touched_hit(const GameView* view, ViewRect r);

// Rebuild the whole picture (backdrop, status, lives, sprites) and present it all: the
// title or the attract table of the Game's book as backdrop in the demo.
void view_full_redraw(Game* game, int show_status);
// Erase what has gone, then view_draw_changes; the caller presents afterwards.
void view_update(GameView* view, const GameState* state);
// Draw what is new and whatever this update's erasing or drawing touched.
void view_draw_changes(GameView* view, const GameState* state);
// Restore r from the background and remember it in this update.
void view_restore(GameView* view, ViewRect r);
// Every flame that is on, the firemen and every baby into target; no bookkeeping.
void view_draw_all(FrameBuffer target, const GameState* state);
