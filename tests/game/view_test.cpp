// The game view: rectangles, the touched list, what an update erases and draws, the
// backdrops of a full redraw and the life icons.
#include <cstring>
#include <vector>

#include "art/blit.h"
#include "art/text.h"
#include "tests/game/game_fixture.h"
#include "video/present.h"

namespace {

using screen_read::pixel;

// Most tests here change the state, call view_update and then read the touched list, the view's
// record of what is drawn, or the pixels. The update works from the difference between the state
// and that record.
class ViewTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        startup();
        state_init(&state);
        // All flames start off, so a test lights just the ones whose rectangles it reasons about.
        std::memset(state.flames, 0, sizeof state.flames);
    }

    // The game on an empty path with the firemen at place 1, fully drawn.
    void game_drawn(int lives = 5)
    {
        // The clearing belongs between game_start and the redraw: it removes whatever the start
        // placed, and the redraw then records an empty path. Cleared later, the next update would
        // list extra erasures.
        game_start(&state, 1, lives);
        std::memset(state.cells, 0, sizeof state.cells);
        std::memset(state.flames, 0, sizeof state.flames);
        // The 1 asks for the game itself; the demo tests pass 0 to get the title or a table.
        view_full_redraw(play_current(), 1);
    }

    // The rectangles touched in the last update, in order.
    static std::vector<ViewRect> touched()
    {
        const GameView* v = &play_current()->view;
        // Copied out, so the result stays valid when a later update refills the list.
        return std::vector<ViewRect>(v->touched, v->touched + v->touched_count);
    }

    static int index_of(const std::vector<ViewRect>& list, ViewRect r)
    {
        // All four fields must match, so a widened entry is not found by its original rectangle.
        // The first match wins.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].x == r.x && list[i].y == r.y && list[i].w == r.w && list[i].h == r.h)
                return static_cast<int>(i);
        return -1;
    }

    // 1 when the 16 x 16 box at (x, y) of fb is the background's there.
    static bool is_background(FrameBuffer fb, int x, int y, int w = 16, int h = 16)
    {
        // A single differing pixel is enough to fail, so a false result means something is drawn
        // in the box.
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (pixel(fb, x + i, y + j) != pixel(background_handle(), x + i, y + j))
                    return false;
        return true;
    }

    GameState& state = play_current()->state;
};

// The right and bottom edges are exclusive: a 16-wide box at 0 covers 0 to 15, so one at 16 only
// adjoins it, while one at (15, 15) shares a single pixel. The other cases are firemen against a
// baby, and one box inside another.
TEST_F(ViewTest, RectanglesOverlapOnlyWhenTheyShareAPixel)
{
    struct Case {
        ViewRect a, b;
        int overlap;
    };
    // clang-format off
    const Case cases[] = {
        {{0, 0, 16, 16}, {16, 0, 16, 16}, 0},
        {{0, 0, 16, 16}, {0, 16, 16, 16}, 0},
        {{0, 0, 16, 16}, {15, 15, 16, 16}, 1},
        {{30, 176, 72, 22}, {62, 171, 16, 16}, 1},
        {{210, 176, 72, 22}, {152, 171, 16, 16}, 0},
        {{10, 10, 4, 4}, {0, 0, 100, 100}, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(rects_overlap(c.a, c.b), c.overlap) << c.a.x << "," << c.a.y << " / " << c.b.x;
        // The order of the arguments must not matter.
        EXPECT_EQ(rects_overlap(c.b, c.a), c.overlap);
    }
}

TEST_F(ViewTest, TheSixtyFifthRectangleWidensTheLastEntry)
{
    play_current()->view.touched_count = 0;
    // 63 one-pixel boxes along the top row plus the next one fill the list of 64. They lie far
    // from the points probed below, so those hits can come only from the last entry.
    for (int i = 0; i < 63; ++i)
        touched_add(&play_current()->view, {static_cast<int16_t>(i), 0, 1, 1});
    touched_add(&play_current()->view, {100, 100, 10, 10});
    touched_add(&play_current()->view, {200, 150, 8, 8});
    EXPECT_EQ(play_current()->view.touched_count, TOUCHED_MAX);
    // The last entry becomes the box around both: x runs from 100 to 200 + 8, giving width 108,
    // and y from 100 to 150 + 8, giving height 58.
    const ViewRect last = play_current()->view.touched[TOUCHED_MAX - 1];
    EXPECT_EQ(last.x, 100);
    EXPECT_EQ(last.y, 100);
    EXPECT_EQ(last.w, 108);
    EXPECT_EQ(last.h, 58);
    EXPECT_EQ(touched_hit(&play_current()->view, {204, 154, 2, 2}), 1) << "overlaps only the 65th";
    // This point lies in neither original box. Widening may cause needless redrawing but never
    // loses a touched area.
    EXPECT_EQ(touched_hit(&play_current()->view, {150, 130, 2, 2}), 1) << "inside the widened box";
    EXPECT_EQ(touched_hit(&play_current()->view, {300, 190, 5, 5}), 0);
}

TEST_F(ViewTest, ABabyMovingFromCellThreeToFourIsErasedAndRedrawnWithTheFlamesItTouches)
{
    game_drawn();
    state.flames[1] = 1;  // (12, 40): far from both cells
    state.cells[3] = 1;
    present_wait();
    // This first update draws the baby in cell 3 and records it; without it the second would have
    // nothing to erase.
    view_update(&play_current()->view, &state);
    present();
    state.cells[3] = 0;
    state.cells[4] = 1;
    present_wait();
    view_update(&play_current()->view, &state);
    const std::vector<ViewRect> t = touched();
    EXPECT_GE(index_of(t, cell_rect(3)), 0);
    // The old cell is listed before the new one. As -1 sorts below any real index, this also
    // proves that cell 4 is in the list.
    EXPECT_GT(index_of(t, cell_rect(4)), index_of(t, cell_rect(3)));
    EXPECT_EQ(index_of(t, flame_rect(1)), -1) << "an untouched flame is left alone";
    present_all();
    // Only columns 41 to 49 are checked, stopping where cell 4 begins at 50.
    EXPECT_TRUE(is_background(back_buffer_handle(), 41, 48, 9, 16)) << "cell 3 left of cell 4";
    EXPECT_FALSE(is_background(back_buffer_handle(), 50, 64));
    // The record must follow the state, or the next update would erase the wrong cell.
    EXPECT_EQ(play_current()->view.drawn_cells[3], 0);
    EXPECT_EQ(play_current()->view.drawn_cells[4], 1);
}

TEST_F(ViewTest, AFlameOverlappingAnErasedCellIsDrawnAgain)
{
    game_drawn();
    state.cells[1] = 1;  // (1, 32) overlaps flame 1 at (12, 40) and flame 2 at (0, 46)
    state.flames[1] = 1;
    present_wait();
    view_update(&play_current()->view, &state);
    // Emptying the cell restores the background over x 1 to 16 and y 32 to 47, which cuts into
    // flame 1 from (12, 40). The flame's own state has not changed; it is listed, after the cell,
    // only because of that overlap.
    state.cells[1] = 0;
    present_wait();
    view_update(&play_current()->view, &state);
    const std::vector<ViewRect> t = touched();
    EXPECT_EQ(index_of(t, cell_rect(1)), 0);
    EXPECT_EQ(index_of(t, flame_rect(1)), 1);
    EXPECT_EQ(index_of(t, flame_rect(2)), -1) << "flame 2 is off";
}

TEST_F(ViewTest, FiremenMovedBetweenStepsAreRestoredAndTheBabyOnTheNetIsDrawnAgain)
{
    game_drawn();
    // Cell 9 lies over the net at place 1, so restoring the old firemen's rectangle also wipes
    // part of this baby.
    state.cells[9] = 1;
    present_wait();
    view_update(&play_current()->view, &state);
    present_all();
    // Moved directly, with no game step in between: the update has to notice the move by comparing
    // the position with drawn_position.
    position_set(&state, 3);
    present_wait();
    view_update(&play_current()->view, &state);
    const std::vector<ViewRect> t = touched();
    // Exactly three: the old place restored, the new place drawn, then the baby, whose cell did
    // not change but was overlapped.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(index_of(t, {30, 176, 72, 22}), 0);
    EXPECT_EQ(index_of(t, {210, 176, 72, 22}), 1);
    EXPECT_EQ(index_of(t, cell_rect(9)), 2);
    EXPECT_EQ(play_current()->view.drawn_position, 3);
    present_all();
    // The strip starts at row 187, just below the baby's last row, and ends left of it, so only
    // the old net could spoil it.
    EXPECT_TRUE(is_background(back_buffer_handle(), 30, 187, 30, 11)) << "old net gone";
}

TEST_F(ViewTest, ABabyOnTheNetAtPlaceThreeLiesOnTopOfTheFiremen)
{
    game_drawn();
    position_set(&state, 3);
    state.cells[23] = 1;
    present_wait();
    view_update(&play_current()->view, &state);
    const std::vector<ViewRect> t = touched();
    // Later entries are drawn over earlier ones, so the baby has to follow the firemen.
    EXPECT_LT(index_of(t, firemen_rect(3)), index_of(t, cell_rect(23)));
    // On screen: the background, the firemen, then the baby over them.
    present_all();
    // The expected picture is built by hand in a spare buffer. A handle of 0 means that none could
    // be allocated.
    const FrameBuffer reference = buffer_alloc();
    ASSERT_NE(reference, 0);
    std::memcpy(mem_ptr(reference), mem_ptr(background_handle()), FRAME_BYTES);
    // Firemen first, then the baby: reversing these two calls would hide part of the baby behind
    // the net.
    sprite_draw(reference, 210, 176, &artset()->firemen_sprite);
    sprite_draw(reference, 242, 171, &artset()->baby_sprites[0]);
    // Rows 171 to 197 and columns 210 to 281 enclose both sprites, from the top of the baby to the
    // bottom of the firemen.
    for (int y = 171; y < 198; ++y)
        for (int x = 210; x < 282; ++x)
            ASSERT_EQ(pixel(screen_handle(), x, y), pixel(reference, x, y)) << x << "," << y;
    buffer_free(reference);
}

TEST_F(ViewTest, LifeIconsVanishFromTheRight)
{
    game_drawn(5);
    const FrameBuffer bg = background_handle();
    EXPECT_FALSE(is_background(bg, 102, 0) && pixel(bg, 110, 8) == palette_pcjr.background);
    // Lives left are the starting lives less the drops: 5 - 1 = 4, so the fifth icon goes. Icons
    // stand 18 pixels apart, the fifth at 102 and the fourth at 84.
    state.drops = 1;
    present_wait();
    view_update(&play_current()->view, &state);
    std::vector<ViewRect> t = touched();
    ASSERT_GE(t.size(), 1u);
    EXPECT_EQ(t[0].x, 102);
    // The icons are part of the background buffer, so a lost one must be blanked there too;
    // otherwise a later restore would bring it back.
    for (int y = 0; y < 16; ++y)
        for (int x = 102; x < 118; ++x)
            ASSERT_EQ(pixel(bg, x, y), palette_pcjr.background);
    EXPECT_NE(pixel(bg, 84 + 8, 8), palette_pcjr.background) << "the next icon stays";
    state.drops = 2;
    present_wait();
    view_update(&play_current()->view, &state);
    t = touched();
    ASSERT_GE(t.size(), 1u);
    EXPECT_EQ(t[0].x, 84);
    EXPECT_EQ(play_current()->view.lives_shown, 3);
}

TEST_F(ViewTest, TheStatusLineIsRedrawnOnlyWhenWaveOrScoreChange)
{
    game_drawn();
    present_wait();
    view_update(&play_current()->view, &state);
    // Nothing changed since the full redraw, so the line must not be listed.
    EXPECT_EQ(index_of(touched(), status_rect), -1);
    state.score = 12;
    present_wait();
    view_update(&play_current()->view, &state);
    EXPECT_EQ(index_of(touched(), status_rect), 0);
    // The 11 cells from column 29 reach the right edge of the 40 columns: six for the label and
    // five for the number, padded on the left.
    EXPECT_EQ(screen_read::text(background_handle(), 29 * 8, 0, 11, palette_pcjr.text,
                                palette_pcjr.background),
              "Score:   12");
}

TEST_F(ViewTest, TheDemoShowsATableBackdropOnlyWhenThatTableHoldsEntries)
{
    // The references: the title scene, and the play scene under table 7's heading.
    const FrameBuffer reference = buffer_alloc();
    ASSERT_NE(reference, 0);
    // 1 composes the title scene and 0 the play scene. Whole frames are compared, so any stray
    // pixel fails.
    scene_compose(reference, 1, &palette_pcjr);
    play_current()->attract.table = 7;
    view_full_redraw(play_current(), 0);
    EXPECT_EQ(std::memcmp(mem_ptr(reference), mem_ptr(background_handle()), FRAME_BYTES), 0)
        << "empty table 7: the title";

    // Wave 2 with 4 lives is table 7, the one selected above. The insert returns 0, the top rank,
    // because the table was empty.
    HighScoreTable* table = book_table(&play_current()->book, 2, 4);
    ASSERT_EQ(table_insert(table, 40, 3, "ANN"), 0);
    scene_compose(reference, 0, &palette_pcjr);
    // The -1 highlights no row.
    highscores_draw(reference, table, 2, 4, -1, &palette_pcjr);
    view_full_redraw(play_current(), 0);
    EXPECT_EQ(std::memcmp(mem_ptr(reference), mem_ptr(background_handle()), FRAME_BYTES), 0)
        << "table 7: wave 2 with 4 lives over the play scene";

    // Table and rank must both point at the new entry; rank 0 is the first row.
    play_current()->entry.last_entry_table = 7;
    play_current()->entry.last_entry_rank = 0;
    // Composed afresh, since the reference still holds the table drawn without the highlight.
    scene_compose(reference, 0, &palette_pcjr);
    highscores_draw(reference, table, 2, 4, 0, &palette_pcjr);
    view_full_redraw(play_current(), 0);
    EXPECT_EQ(std::memcmp(mem_ptr(reference), mem_ptr(background_handle()), FRAME_BYTES), 0)
        << "the last entry's row highlighted";
    buffer_free(reference);
}

TEST_F(ViewTest, AFullRedrawMatchesDrawingEverythingOverTheBackdrop)
{
    game_start(&state, 1, 3);
    // Set after game_start without clearing, so anything it placed stays too; both pictures are
    // drawn from the same state.
    state.cells[5] = state.cells[17] = state.cells[26] = 1;
    state.flames[0] = state.flames[7] = 1;
    position_set(&state, 2);
    view_full_redraw(play_current(), 1);
    const FrameBuffer reference = buffer_alloc();
    ASSERT_NE(reference, 0);
    // Copied after the redraw, because that is what composes the background. Drawing everything
    // over the copy must give what is already on the screen.
    std::memcpy(mem_ptr(reference), mem_ptr(background_handle()), FRAME_BYTES);
    view_draw_all(reference, &state);
    EXPECT_EQ(std::memcmp(mem_ptr(reference), mem_ptr(screen_handle()), FRAME_BYTES), 0);
    EXPECT_EQ(play_current()->view.lives_shown, 3);
    EXPECT_EQ(play_current()->view.drawn_position, 2);
    buffer_free(reference);
}

}  // namespace

namespace {

class CueTest : public GameTest {};

TEST_F(CueTest, BouncesWhileTheChirpSoundsLeaveOnePendingChirp)
{
    startup();
    StepResult result{};
    // Three new bounces at once start one chirp and leave one waiting; the third gets no chirp of
    // its own. The counter still jumps to 3, so the same result passed again adds nothing.
    result.bounces = 3;
    play_current()->cues.bounces_played = 0;
    bounce_cue(&play_current()->cues, &result);
    EXPECT_EQ(sound_playing(1), 1);
    EXPECT_EQ(play_current()->cues.bounce_pending, 1);
    EXPECT_EQ(play_current()->cues.bounces_played, 3);
    bounce_cue(&play_current()->cues, &result);
    EXPECT_EQ(play_current()->cues.bounces_played, 3) << "each bounce sounds once";
    // The chirp lasts 18 ticks; the pending one starts when it has ended.
    int ticks = 0;
    // The limit of 40 ends the loop should the chirp never stop. While it sounds, the service call
    // must leave the pending one alone.
    while (sound_playing(1) && ticks < 40) {
        bounce_pending_service(&play_current()->cues);
        ASSERT_EQ(play_current()->cues.bounce_pending, 1) << ticks;
        retraces(1);
        ++ticks;
    }
    EXPECT_GE(ticks, 17);
    EXPECT_LE(ticks, 19);
    // With the channel free, this call starts the waiting chirp and clears the flag.
    bounce_pending_service(&play_current()->cues);
    EXPECT_EQ(play_current()->cues.bounce_pending, 0);
    EXPECT_EQ(sound_playing(1), 1);

    sound_set_enabled(0);
    // Set back to 0 so that the three bounces count as new; otherwise nothing would be due and the
    // check would prove nothing.
    play_current()->cues.bounces_played = 0;
    play_current()->cues.bounce_pending = 0;
    bounce_cue(&play_current()->cues, &result);
    EXPECT_EQ(play_current()->cues.bounce_pending, 0) << "sound off: nothing waits";
}

TEST_F(CueTest, WaitingCountsRetracesAndStopsOnTheBiosClockWithoutThem)
{
    startup();
    const uint32_t from = machine_retraces();
    wait_ms(941);
    // At 60 retraces a second 941 ms is 56.46 of them, rounded up to 57 so that the wait is never
    // short.
    EXPECT_EQ(machine_retraces() - from, 57u);
    // With the retrace interrupt masked the count stands still: the BIOS clock ends the wait.
    port_out(0x21, static_cast<uint8_t>(port_in(0x21) | 0x20));
    const uint32_t ticks = ticks_now();
    wait_ms(941);
    const uint32_t waited = ticks_to_ms(ticks_since(ticks));
    // A BIOS tick lasts about 55 ms, so the wait cannot end exactly on time; 170 ms allows for
    // roughly three ticks, and ending early is not allowed.
    EXPECT_GE(waited, 941u);
    EXPECT_LE(waited, 941u + 170u);
}

}  // namespace
