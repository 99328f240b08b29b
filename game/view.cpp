// The game view.
#include "game/view.h"

#include <cstring>

#include "art/blit.h"
#include "art/scene.h"
#include "art/text.h"
#include "game/game.h"
#include "store/book.h"
#include "video/present.h"

namespace {

// Path cells 1 to 27: top-left pixel and tumbling frame (index 0 unused).
struct CellPlace {
    int16_t x, y;
    int8_t sprite;
};
// clang-format off
constexpr CellPlace CELLS[game_path_cells + 1] = {
    {0, 0, 0},
    {1, 32, 0},    {28, 38, 1},   {41, 48, 2},   {50, 64, 3},   {55, 82, 0},
    {60, 110, 1},  {62, 127, 2},  {60, 152, 3},  {62, 171, 0},  {77, 160, 1},
    {86, 141, 2},  {93, 122, 3},  {111, 108, 0}, {127, 122, 1}, {136, 141, 2},
    {147, 157, 3}, {152, 171, 0}, {167, 153, 1}, {180, 140, 2}, {197, 129, 3},
    {214, 140, 0}, {228, 157, 2}, {242, 171, 0}, {256, 152, 1}, {271, 134, 2},
    {287, 123, 3}, {300, 139, 0},
};
// clang-format on

// Draw a sprite at r into the back buffer, mark it and remember it.
void draw(GameView* view, const Sprite* sprite, ViewRect r)
{
    // Remembering the rectangle matters as much as drawing it: whatever view_draw_changes handles
    // later and finds overlapping it is drawn again on top.
    sprite_draw(back_buffer_handle(), r.x, r.y, sprite);
    dirty_add_size(r.x, r.y, r.w, r.h);
    touched_add(view, r);
}

// Life icons the state wants: none in the demo.
int16_t lives_wanted(const GameState* state)
{
    return state->demo ? 0 : static_cast<int16_t>(state->lives - state->drops);
}

// The backdrop of a full redraw into the background.
void backdrop_draw(const Game* game, FrameBuffer background)
{
    const uint16_t table = game->attract.table;
    // Tables count from 1 and the array from 0, so table 0 means the plain title. A table without
    // entries also falls through to the title scene below.
    if (game->view.title_shown && table >= 1 && table <= BOOK_TABLES) {
        const HighScoreTable* t = &game->book.tables[table - 1];
        if (t->count > 0) {
            const EntryState* entry = &game->entry;
            // The last entry's rank is highlighted only in the table it went into; -1 highlights
            // no row.
            const int highlight = entry->last_entry_table == table ? entry->last_entry_rank : -1;
            scene_compose(background, 0, &palette_pcjr);
            highscores_draw(background, t, book_table_wave(table), book_table_lives(table),
                            highlight, &palette_pcjr);
            return;
        }
    }
    scene_compose(background, game->view.title_shown ? 1 : 0, &palette_pcjr);
}

}  // namespace

ViewRect cell_rect(int k)
{
    return {CELLS[k].x, CELLS[k].y, BABY_SIZE, BABY_SIZE};
}

int view_cell_sprite(int k)
{
    return CELLS[k].sprite;
}

ViewRect flame_rect(int i)
{
    return {flame_places[i].x, flame_places[i].y, FLAME_SIZE, FLAME_SIZE};
}

ViewRect firemen_rect(int p)
{
    // Places start at 1, so p must not be 0, the value drawn_position holds when the firemen need
    // drawing. Callers test for 0 first.
    return {firemen_places[p - 1], FIREMEN_Y, FIREMEN_W, FIREMEN_H};
}

ViewRect life_rect(int i)
{
    // Icons stand 18 pixels apart: icon 2 starts at x = 30 + 36 = 66, two pixels past the end of
    // icon 1.
    return {static_cast<int16_t>(30 + 18 * i), 0, BABY_SIZE, BABY_SIZE};
}

int rects_overlap(ViewRect a, ViewRect b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

void touched_add(GameView* view, ViewRect r)
{
    if (view->touched_count < TOUCHED_MAX) {
        view->touched[view->touched_count++] = r;
        return;
    }
    // When the list is full, the last rectangle grows to the union of both: {10, 0, 16, 16} with
    // {40, 8, 16, 16} becomes {10, 0, 46, 24}. It may then hit sprites that nothing touched, which
    // costs an extra draw, but no touched area is lost.
    ViewRect& last = view->touched[TOUCHED_MAX - 1];
    const int16_t x0 = last.x < r.x ? last.x : r.x;
    const int16_t y0 = last.y < r.y ? last.y : r.y;
    const int16_t x1 = last.x + last.w > r.x + r.w ? last.x + last.w : r.x + r.w;
    const int16_t y1 = last.y + last.h > r.y + r.h ? last.y + last.h : r.y + r.h;
    last = {x0, y0, static_cast<int16_t>(x1 - x0), static_cast<int16_t>(y1 - y0)};
}

int touched_hit(const GameView* view, ViewRect r)
{
    for (int i = 0; i < view->touched_count; ++i) {
        if (rects_overlap(view->touched[i], r))
            return 1;
    }
    return 0;
}

void view_restore(GameView* view, ViewRect r)
{
    frame_restore(r.x, r.y, r.w, r.h);
    touched_add(view, r);
}

void view_full_redraw(Game* game, int show_status)
{
    const GameState* state = &game->state;
    GameView& view = game->view;
    present_wait();
    // Set before backdrop_draw, which reads it to choose between the title or a score table and
    // the game's scene.
    view.title_shown = state->demo ? 1 : 0;
    const FrameBuffer background = background_handle();
    backdrop_draw(game, background);
    view.status_shown = show_status ? 1 : 0;
    if (view.status_shown) {
        status_line(background, state->wave, state->score, &palette_pcjr);
        view.status_wave = state->wave;
        view.status_score = state->score;
    }
    view.lives_shown = lives_wanted(state);
    lives_row(background, view.lives_shown);
    // The background must be complete here, with status line and life icons, because this copies
    // it to the back buffer. The sprites go on afterwards and stay out of the background, so they
    // can be erased by restoring from it.
    frame_restore_all();
    view_draw_all(back_buffer_handle(), state);
    // Record what view_draw_all just drew, so that the next view_update finds only real
    // differences.
    std::memcpy(view.drawn_cells, state->cells, sizeof view.drawn_cells);
    std::memcpy(view.drawn_flames, state->flames, sizeof view.drawn_flames);
    view.drawn_position = state->position;
    present_all();
}

void view_update(GameView* v, const GameState* state)
{
    GameView& view = *v;
    // The list covers a single update; old rectangles would cause needless redraws.
    view.touched_count = 0;
    if (view.status_shown &&
        (state->wave != view.status_wave || state->score != view.status_score)) {
        // The background changes first and view_restore then brings the new text to the back
        // buffer; the other way round would restore the old numbers.
        status_line(background_handle(), state->wave, state->score, &palette_pcjr);
        view.status_wave = state->wave;
        view.status_score = state->score;
        view_restore(v, status_rect);
    }
    const int16_t wanted = lives_wanted(state);
    // Icons are only taken away here; more lives than shown appear at the next full redraw. Going
    // from 3 to 2, the count drops first and so names the icon to erase, index 2.
    while (view.lives_shown > wanted) {
        view.lives_shown--;
        const ViewRect r = life_rect(view.lives_shown);
        box_fill(background_handle(), r.x, r.y, r.w, r.h, palette_pcjr.background);
        view_restore(v, r);
    }
    // Everything that has gone is erased before anything is drawn. A restored rectangle can cut
    // into a neighbour that stays, and the touched list lets view_draw_changes repair it.
    for (int k = 1; k <= game_path_cells; ++k) {
        if (view.drawn_cells[k] && !state->cells[k]) {
            view_restore(v, cell_rect(k));
            view.drawn_cells[k] = 0;
        }
    }
    for (int i = 0; i < game_flame_count; ++i) {
        if (view.drawn_flames[i] && !state->flames[i]) {
            view_restore(v, flame_rect(i));
            view.drawn_flames[i] = 0;
        }
    }
    // Setting 0 after the erase makes view_draw_changes draw the firemen at their new place.
    if (view.drawn_position != 0 && view.drawn_position != state->position) {
        view_restore(v, firemen_rect(view.drawn_position));
        view.drawn_position = 0;
    }
    view_draw_changes(v, state);
}

void view_draw_changes(GameView* v, const GameState* state)
{
    GameView& view = *v;
    const ArtSet* art = artset();
    // Flames, firemen, babies: the same order as in view_draw_all, so a partial update layers
    // overlapping sprites as a full redraw does. Each draw also counts as a touch for the sprites
    // after it.
    for (int i = 0; i < game_flame_count; ++i) {
        if (!state->flames[i])
            continue;
        if (!view.drawn_flames[i] || touched_hit(v, flame_rect(i)))
            draw(v, &art->flame_sprite, flame_rect(i));
        view.drawn_flames[i] = 1;
    }
    // After view_update a position other than 0 is still the current one, so the firemen are
    // redrawn in place only if something touched them.
    if (view.drawn_position == 0 || touched_hit(v, firemen_rect(view.drawn_position))) {
        draw(v, &art->firemen_sprite, firemen_rect(state->position));
        view.drawn_position = state->position;
    }
    for (int k = 1; k <= game_path_cells; ++k) {
        if (!state->cells[k])
            continue;
        if (!view.drawn_cells[k] || touched_hit(v, cell_rect(k)))
            draw(v, &art->baby_sprites[view_cell_sprite(k)], cell_rect(k));
        view.drawn_cells[k] = 1;
    }
}

// Nothing is marked dirty or recorded here, so the caller must present the target and update the
// drawn_ fields itself, as view_full_redraw does.
void view_draw_all(FrameBuffer target, const GameState* state)
{
    const ArtSet* art = artset();
    for (int i = 0; i < game_flame_count; ++i) {
        if (state->flames[i])
            sprite_draw(target, flame_rect(i).x, flame_rect(i).y, &art->flame_sprite);
    }
    const ViewRect f = firemen_rect(state->position);
    sprite_draw(target, f.x, f.y, &art->firemen_sprite);
    for (int k = 1; k <= game_path_cells; ++k) {
        if (state->cells[k])
            sprite_draw(target, CELLS[k].x, CELLS[k].y, &art->baby_sprites[CELLS[k].sprite]);
    }
}
