// The stick diagnostic.
#include "input/stick_diag.h"

#include <cctype>
#include <cstdio>

#include "input/calibrate.h"
#include "input/keys.h"
#include "input/stick.h"
#include "input/text.h"
#include "platform/pc.h"
#include "store/settings.h"
#include "video/retrace.h"

namespace {

// The plot: a frame on rows 13 to 23, columns 18 to 62; its interior starts at (14, 19).
constexpr int PLOT_TOP = 13;
// The frame takes one cell on each side, so the interior runs from column 19 to 61.
constexpr int PLOT_LEFT = 18;
// Both interior sizes are odd, so the plot has an exact middle cell: row 13 + 1 + 9 / 2 = 18,
// column 18 + 1 + 43 / 2 = 40.
constexpr int PLOT_COLUMNS = 43;
constexpr int PLOT_ROWS = 9;
// The last row of the screen, shared by the timing prompts and the legend: whoever puts a prompt
// here draws the legend again afterwards.
constexpr int ROW_STATUS = 24;
// A range seen at most this wide is too narrow to centre the plot on.
constexpr uint16_t RANGE_NARROW = 32;
// Keeps a resting stick's jitter of a few counts from being stretched over the whole plot, and
// keeps the half span handed to plot_scale above zero.
constexpr uint16_t VIEW_HALF_SPAN_MIN = 16;
// Room for a row's widest numbers; text_line cuts the row at the screen's edge.
constexpr int LINE_SIZE = 160;

// Low above high marks a range in which nothing was seen; range_lowest and stick_diag_view both
// test for that order.
constexpr CountRange RANGE_RESET = {65535, 0, 0, 0};

// Process-wide state of the diagnostic.
struct DiagState {
    // The two center_set flags are only ever set together, so testing x's is enough for both axes.
    CountRange x, y;
    // Passes of the main loop, answered or not; the reads made while timing are not counted.
    uint32_t reads;
    uint32_t read_time;  // microseconds per read
    uint32_t pushes_left, pushes_right, presses_1, presses_2;
    int o_row, o_column;        // the O of the previous pass, -1 when none
    int mark_row, mark_column;  // the centre mark of the previous pass, -1 when none
};

constexpr DiagState DIAG_RESET = {RANGE_RESET, RANGE_RESET, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1};

DiagState diag = DIAG_RESET;

// Two separate tests, not an else: the first count after a reset has to become both bounds, 65535
// and 0 both giving way to it.
void range_widen(CountRange* range, uint16_t count)
{
    if (count < range->low)
        range->low = count;
    if (count > range->high)
        range->high = count;
}

// The lowest as shown: 0 while nothing was seen.
uint16_t range_lowest(const CountRange* range)
{
    return range->low > range->high ? 0 : range->low;
}

// The centre stays, because R forgets only the extremes.
void range_forget(CountRange* range)
{
    range->low = RANGE_RESET.low;
    range->high = RANGE_RESET.high;
}

void legend_draw()
{
    // text_put leaves the cells beyond its text alone, so the rest of an older prompt has to be
    // blanked first.
    text_line(ROW_STATUS, "", TEXT_NORMAL);
    text_put(ROW_STATUS, PLOT_LEFT, "O stick now   . middle of range seen   + center (C)",
             TEXT_DIM);
}

// The format must take four unsigned values and then one long, in this order: now, lowest,
// highest, centre, distance from the centre.
void axis_row(int row, const char* format, uint16_t now, const CountRange* range)
{
    // Signed, so a count of 400 with the centre at 500 shows as -100.
    const long from_center = range->center_set ? static_cast<long>(now) - range->center : 0;
    char line[LINE_SIZE];
    std::snprintf(line, sizeof line, format, now, range_lowest(range), range->high,
                  range->center_set ? range->center : 0, from_center);
    text_line(row, line, TEXT_NORMAL);
}

// A cell of the plot, the screen's (row, column).
void plot_cell(uint16_t x, uint16_t y, int* row, int* column)
{
    uint16_t x_center = 0, x_half = 0, y_center = 0, y_half = 0;
    stick_diag_view(&diag.x, &x_center, &x_half);
    stick_diag_view(&diag.y, &y_center, &y_half);
    *row = PLOT_TOP + 1 + plot_scale(y, y_center, y_half, PLOT_ROWS);
    *column = PLOT_LEFT + 1 + plot_scale(x, x_center, x_half, PLOT_COLUMNS);
}

// The O, the middle dot and, once set, the centre mark; stale marks are erased first.
void diag_plot(uint16_t x, uint16_t y)
{
    int o_row = 0, o_column = 0, mark_row = -1, mark_column = -1;
    // Both marks are placed with the view of this pass. As the range widens the view shifts, so
    // even a resting stick or an unchanged centre can land in another cell.
    plot_cell(x, y, &o_row, &o_column);
    if (diag.x.center_set)
        plot_cell(diag.x.center, diag.y.center, &mark_row, &mark_column);
    // Erased only when it has moved, so an O that stays put is not blanked and redrawn on each
    // pass.
    if (diag.o_row >= 0 && (diag.o_row != o_row || diag.o_column != o_column))
        text_put(diag.o_row, diag.o_column, " ", TEXT_NORMAL);
    if (diag.mark_row >= 0 && (diag.mark_row != mark_row || diag.mark_column != mark_column))
        text_put(diag.mark_row, diag.mark_column, " ", TEXT_NORMAL);
    // Drawn on every pass, since the erasing above may have blanked it. The order decides who wins
    // a shared cell: the centre mark covers the dot, and the O covers both.
    text_put(PLOT_TOP + 1 + PLOT_ROWS / 2, PLOT_LEFT + 1 + PLOT_COLUMNS / 2, ".", TEXT_DIM);
    if (mark_row >= 0)
        text_put(mark_row, mark_column, "+", TEXT_DIM);
    text_put(o_row, o_column, "O", TEXT_BRIGHT);
    diag.o_row = o_row;
    diag.o_column = o_column;
    diag.mark_row = mark_row;
    diag.mark_column = mark_column;
}

// Row 9: the stick as the game would take it, pushes counted as push_step reports them.
void game_row(PushState* push, bool answered)
{
    if (!calibration_current()->calibrated) {
        text_line(9, "Game: not calibrated (NETHOP CALIBRATE) - the game leaves the stick off",
                  TEXT_DIM);
        return;
    }
    if (!answered) {
        // Blanks the row so that old figures don't linger. The push detector is not fed either, so
        // it keeps its state until the stick answers again.
        text_line(9, "", TEXT_NORMAL);
        return;
    }
    int16_t x = 0, y = 0;
    uint8_t buttons = 0;
    (void)stick_read(&x, &y, &buttons);
    // Fed from stick_read's own read, a second one in this pass, so X can differ slightly from the
    // raw counts shown above it.
    const int flags = push_step(push, x, buttons);
    diag.pushes_left += (flags & PUSH_LEFT) ? 1 : 0;
    diag.pushes_right += (flags & PUSH_RIGHT) ? 1 : 0;
    diag.presses_1 += (flags & PUSH_BUTTON1) ? 1 : 0;
    diag.presses_2 += (flags & PUSH_BUTTON2) ? 1 : 0;
    char line[LINE_SIZE];
    std::snprintf(
        line, sizeof line, "Game: X %+4d %s  jumps left %lu  right %lu  button 1 %lu  button 2 %lu",
        x, push->armed ? "armed  " : "re-arm ", static_cast<unsigned long>(diag.pushes_left),
        static_cast<unsigned long>(diag.pushes_right), static_cast<unsigned long>(diag.presses_1),
        static_cast<unsigned long>(diag.presses_2));
    text_line(9, line, TEXT_GOOD);
}

// Every waiting key; false once Esc was among them.
bool keys_take(bool answered, uint16_t x, uint16_t y)
{
    bool go_on = true;
    // Esc only clears the flag; keys queued behind it are still taken and acted on, so the loop
    // leaves none waiting.
    while (key_ready() != 0) {
        // The low byte is the character; masking drops the scan code and keeps the value in the
        // range toupper accepts.
        switch (std::toupper(key_read() & 0xFF)) {
        case KEY_CHAR_ESC: go_on = false; break;
        case 'C':
            // Without an answer the counts say nothing about the stick's position, so the old
            // centre is kept.
            if (answered) {
                diag.x.center = x;
                diag.y.center = y;
                diag.x.center_set = diag.y.center_set = 1;
            }
            break;
        case 'R':
            range_forget(&diag.x);
            range_forget(&diag.y);
            break;
        case 'T':
            // The timing holds up the whole screen for about a second, so the prompt has to be
            // written before it starts.
            text_line(ROW_STATUS, "Timing reads - hold the stick still...", TEXT_NORMAL);
            diag.read_time = read_time_us();
            legend_draw();
            break;
        default: break;
        }
    }
    return go_on;
}

}  // namespace

// The wait for a tick's start may halt; the timed reads that follow must not.
uint32_t read_time_us()
{
    // Starting on a tick's edge keeps a partly elapsed tick from being counted as a whole one.
    const uint32_t before = ticks_now();
    while (ticks_now() == before)
        cpu_halt();
    const uint32_t start = ticks_now();
    uint32_t reads = 0;
    uint32_t elapsed = 0;
    // The body runs before the test, so reads is at least 1 at the division below.
    do {
        uint16_t x = 0, y = 0;
        uint8_t buttons = 0;
        (void)stick_read_raw(&x, &y, &buttons);
        ++reads;
        elapsed = ticks_since(start);
    } while (elapsed < READ_TIME_TICKS);
    // 18 ticks are 988650 microseconds; with 500 reads that gives 1977, the fraction dropped.
    return elapsed * TICK_US / reads;
}

// A distance that would be negative counts as 0.
void stick_diag_view(const CountRange* range, uint16_t* center, uint16_t* half_span)
{
    // Worked example: 200 to 801 is wide enough and gives centre 500, distances 300 and 301, half
    // span 301. A range of 800 to 810 with the centre set at 500 keeps 500 and gives -300 and 310,
    // so 310.
    const bool seen = range->low <= range->high;
    const uint16_t middle =
        seen ? static_cast<uint16_t>(range->low + (range->high - range->low) / 2) : 0;
    if (seen && range->high - range->low > RANGE_NARROW)
        *center = middle;
    else if (range->center_set)
        *center = range->center;
    else
        *center = middle;
    // Signed 32-bit, because the centre can lie outside the range. With nothing seen, low is 65535
    // and high 0, neither distance is positive and the minimum applies.
    const int32_t below = static_cast<int32_t>(*center) - range->low;
    const int32_t above = static_cast<int32_t>(range->high) - *center;
    int32_t half = below > above ? below : above;
    if (half < VIEW_HALF_SPAN_MIN)
        half = VIEW_HALF_SPAN_MIN;
    *half_span = static_cast<uint16_t>(half);
}

int stick_diagnostic()
{
    // A second run in the same process starts from nothing seen.
    diag = DIAG_RESET;
    (void)settings_load(SETTINGS_FILE);
    PushState push;
    // Not armed, so the stick must be centred once before a push can count.
    push_reset(&push, 0);
    text_screen_reset();
    text_line(0, "PCjr Nethop - joystick diagnostic (joystick 1, port 201h)", TEXT_BRIGHT);
    text_line(1, "Esc quits   C set center here   R reset lowest/highest   T time a read here",
              TEXT_NORMAL);
    text_line(ROW_STATUS, "Measuring read time - leave the stick centered...", TEXT_NORMAL);
    diag.read_time = read_time_us();
    text_line(ROW_STATUS, "", TEXT_NORMAL);
    // The frame is drawn once; the loop writes only inside it and on rows 3 to 11, and the legend
    // keeps the row below.
    text_box(PLOT_TOP, PLOT_LEFT, PLOT_COLUMNS, PLOT_ROWS, TEXT_DIM);
    legend_draw();

    char line[LINE_SIZE];
    for (bool go_on = true; go_on;) {
        uint16_t x = 0, y = 0;
        uint8_t buttons = 0;
        const bool answered = stick_read_raw(&x, &y, &buttons) != 0;
        ++diag.reads;
        if (answered) {
            range_widen(&diag.x, x);
            range_widen(&diag.y, y);
            // The first answered read becomes the centre, which is why the prompt asks for a
            // centred stick; C replaces it later.
            if (!diag.x.center_set) {
                diag.x.center = x;
                diag.y.center = y;
                diag.x.center_set = diag.y.center_set = 1;
            }
        }
        if (answered)
            text_line(3, "Stick: connected", TEXT_GOOD);
        else
            text_line(3, "Stick: NOT DETECTED (check the cable - reads are slow without a stick)",
                      TEXT_ERROR);
        axis_row(5, "X:  now %5u   lowest %5u   highest %5u   center %5u   from center %+6ld", x,
                 &diag.x);
        axis_row(6, "Y:  now %5u   lowest %5u   highest %5u   center %5u   from center %+6ld", y,
                 &diag.y);
        std::snprintf(line, sizeof line, "Buttons:  1 [%c]   2 [%c]",
                      (buttons & STICK_BUTTON1) ? 'X' : ' ', (buttons & STICK_BUTTON2) ? 'X' : ' ');
        text_line(8, line, TEXT_NORMAL);
        std::snprintf(line, sizeof line,
                      "Read time: %lu us per read, interrupts off during it (press T to re-time)",
                      static_cast<unsigned long>(diag.read_time));
        text_line(10, line, TEXT_NORMAL);
        std::snprintf(line, sizeof line, "Reads so far: %lu",
                      static_cast<unsigned long>(diag.reads));
        text_line(11, line, TEXT_DIM);
        game_row(&push, answered);
        diag_plot(x, y);
        // The keys get this pass's counts, so C takes exactly the position on the screen.
        go_on = keys_take(answered, x, y);
        if (go_on)
            cpu_halt();
    }

    // The reset clears the screen, so the results can only be printed after it.
    text_screen_reset();
    dos_printf("PCjr Nethop - joystick diagnostic results\n");
    dos_printf("X: lowest %u  highest %u  center %u\n", range_lowest(&diag.x), diag.x.high,
               diag.x.center_set ? diag.x.center : 0);
    dos_printf("Y: lowest %u  highest %u  center %u\n", range_lowest(&diag.y), diag.y.high,
               diag.y.center_set ? diag.y.center : 0);
    dos_printf("Last read time: %lu us per read\n", static_cast<unsigned long>(diag.read_time));
    return 0;
}

void diag_reset()
{
    diag = DIAG_RESET;
}
