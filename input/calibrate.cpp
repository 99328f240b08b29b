// The joystick calibration screen.
#include "input/calibrate.h"

#include <cstdio>

#include "input/keys.h"
#include "input/stick.h"
#include "input/text.h"
#include "platform/pc.h"
#include "store/settings.h"

namespace {

// The plot: a frame whose interior is rows 13 to 21 and columns 19 to 61.
constexpr int PLOT_TOP = 12;
constexpr int PLOT_LEFT = 18;
constexpr int PLOT_COLUMNS = 43;
constexpr int PLOT_ROWS = 9;
// Before anything is measured the plot assumes a PCjr stick: about 38 counts at rest.
constexpr uint16_t PLOT_FIRST_CENTER = 38;
constexpr uint16_t PLOT_FIRST_HALF_SPAN = 37;
constexpr uint16_t HALF_SPAN_MIN = 8;
// Rows 0 to 22 belong to the steps; row 23 keeps the note that Esc always cancels.
constexpr int ROW_STEPS_LAST = 22;
constexpr int ROW_NOTE = 23;

enum Step { STEP_CENTER = 1, STEP_TRAVEL = 2, STEP_CHECK = 3 };

// Process-wide state of the screen.
struct CalibrateState {
    int step;
    StickCalibration opened;  // the calibration as it was when the screen opened
    uint16_t x_min, x_max, y_min, y_max;
    uint16_t rest_wander;
    uint8_t button_before;  // button 1 held in the previous pass
    int o_row, o_column;    // the O drawn in the previous pass, -1 when none
    int answered_before;    // the previous pass's answer, -1 before the first
};

constexpr CalibrateState CALIBRATE_RESET = {STEP_CENTER, {}, 65535, 0, 65535, 0, 0, 0, -1, -1, -1};

CalibrateState screen = CALIBRATE_RESET;

// Empty the steps' rows and forget the O that was on them.
void steps_clear()
{
    for (int row = 0; row <= ROW_STEPS_LAST; ++row)
        text_line(row, "", TEXT_NORMAL);
    screen.o_row = -1;
    screen.o_column = -1;
}

void header_draw(const char* title, const char* instruction)
{
    text_line(0, "PCjr Nethop - joystick calibration", TEXT_BRIGHT);
    text_line(1, title, TEXT_NORMAL);
    text_line(2, instruction, TEXT_NORMAL);
}

// The O at the reading's cell over the middle dot, in the frame.
void stick_plot(uint16_t x, uint16_t y, uint16_t x_center, uint16_t x_half, uint16_t y_center,
                uint16_t y_half)
{
    text_box(PLOT_TOP, PLOT_LEFT, PLOT_COLUMNS, PLOT_ROWS, TEXT_DIM);
    const int row = PLOT_TOP + 1 + plot_scale(y, y_center, y_half, PLOT_ROWS);
    const int column = PLOT_LEFT + 1 + plot_scale(x, x_center, x_half, PLOT_COLUMNS);
    if (screen.o_row >= 0 && (screen.o_row != row || screen.o_column != column))
        text_put(screen.o_row, screen.o_column, " ", TEXT_NORMAL);
    text_put(PLOT_TOP + 1 + PLOT_ROWS / 2, PLOT_LEFT + 1 + PLOT_COLUMNS / 2, ".", TEXT_DIM);
    text_put(row, column, "O", TEXT_BRIGHT);
    screen.o_row = row;
    screen.o_column = column;
}

void travel_widen(uint16_t x, uint16_t y)
{
    if (x < screen.x_min)
        screen.x_min = x;
    if (x > screen.x_max)
        screen.x_max = x;
    if (y < screen.y_min)
        screen.y_min = y;
    if (y > screen.y_max)
        screen.y_max = y;
}

// Step 1: the stick at rest. Returns true when the centre was taken.
bool step_center(uint16_t x, uint16_t y, bool go)
{
    char line[TEXT_COLUMNS + 1];
    header_draw("Step 1 of 3: center",
                "Let go of the stick. Use the trim knobs to bring the O onto the middle dot.");
    std::snprintf(line, sizeof line, "Reading now:  X %5u   Y %5u", x, y);
    text_line(4, line, TEXT_NORMAL);
    text_line(6, "Press button 1 (or Enter) with the stick centered and your hands off it.",
              TEXT_NORMAL);
    stick_plot(x, y, PLOT_FIRST_CENTER, PLOT_FIRST_HALF_SPAN, PLOT_FIRST_CENTER,
               PLOT_FIRST_HALF_SPAN);
    if (!go)
        return false;
    const StickSample sample = stick_sample(CALIBRATE_SAMPLE_READS);
    // A stick pulled out during the sample measured nothing; ask again.
    if (sample.answered == 0)
        return false;
    StickCalibration* cal = calibration_current();
    cal->x_center = sample.x_center;
    cal->y_center = sample.y_center;
    screen.rest_wander = sample.wander;
    screen.x_min = screen.x_max = cal->x_center;
    screen.y_min = screen.y_max = cal->y_center;
    return true;
}

// Step 2: the stick's travel. Returns true when the ends were taken.
bool step_travel(uint16_t x, uint16_t y, bool go)
{
    StickCalibration* cal = calibration_current();
    travel_widen(x, y);
    char line[TEXT_COLUMNS + 1];
    header_draw("Step 2 of 3: travel",
                "Move the stick slowly into all four corners and along every edge.");
    std::snprintf(line, sizeof line, "X  %5u .. %5u   (center %5u)", screen.x_min, screen.x_max,
                  cal->x_center);
    text_line(4, line, TEXT_NORMAL);
    std::snprintf(line, sizeof line, "Y  %5u .. %5u   (center %5u)", screen.y_min, screen.y_max,
                  cal->y_center);
    text_line(5, line, TEXT_NORMAL);
    text_line(7, "Press button 1 (or Enter) once you have been to every corner.", TEXT_NORMAL);
    stick_plot(x, y, cal->x_center, half_span(screen.x_min, cal->x_center, screen.x_max),
               cal->y_center, half_span(screen.y_min, cal->y_center, screen.y_max));
    if (!go)
        return false;
    cal->x_low = screen.x_min;
    cal->x_high = screen.x_max;
    cal->y_low = screen.y_min;
    cal->y_high = screen.y_max;
    calibration_derive(cal);
    cal->deadzone =
        calibration_deadzone_suggest(screen.rest_wander, half_span(cal->x_low, cal->x_center, cal->x_high));
    return true;
}

enum class CheckResult { stay, redo, saved };

// Step 3: the steering values, with the deadzone and inversion to adjust.
CheckResult step_check(uint16_t x, uint16_t y, int key)
{
    StickCalibration* cal = calibration_current();
    switch (key) {
    case 'X': cal->invert_x = !cal->invert_x; break;
    case 'Y': cal->invert_y = !cal->invert_y; break;
    case '+':
    case '=':
        if (cal->deadzone < DEADZONE_MAX)
            ++cal->deadzone;
        break;
    case '-':
        if (cal->deadzone > 0)
            --cal->deadzone;
        break;
    case 'R': calibration_reset(); return CheckResult::redo;
    case 'S':
        if (cal->calibrated) {
            if (settings_save(SETTINGS_FILE))
                return CheckResult::saved;
            text_line(10, "Could not write NETHOP.CFG (disk full or write-protected?).",
                      TEXT_ERROR);
        }
        break;
    default: break;
    }
    int16_t steer_x = 0;
    int16_t steer_y = 0;
    uint8_t buttons = 0;
    (void)stick_read(&steer_x, &steer_y, &buttons);

    char line[TEXT_COLUMNS + 1];
    text_line(0, "PCjr Nethop - joystick calibration", TEXT_BRIGHT);
    text_line(1, "Step 3 of 3: check", TEXT_NORMAL);
    text_line_pair(2,
                   "Push the stick around. Walk should reach -100 and +100 on X, jump +Y, "
                   "pick up -Y, and 0 at rest.",
                   TEXT_NORMAL);
    std::snprintf(line, sizeof line, "Steering:  X %+5d   Y %+5d       (raw X %5u  Y %5u)", steer_x,
                  steer_y, x, y);
    text_line(4, line, TEXT_NORMAL);
    std::snprintf(line, sizeof line,
                  "Deadzone %u%%  (+ and - change it)   rest wander was %u counts", cal->deadzone,
                  screen.rest_wander);
    text_line(5, line, TEXT_NORMAL);
    std::snprintf(line, sizeof line, "Invert:  X %s (press X)   Y %s (press Y)",
                  cal->invert_x ? "yes" : "no ", cal->invert_y ? "yes" : "no ");
    text_line(6, line, TEXT_NORMAL);
    if (cal->calibrated)
        text_line(8, "Right should read +X. Stick up (jump) should read +Y.", TEXT_DIM);
    else
        text_line(8, "Travel did not reach both sides of center on each axis; press R to redo it.",
                  TEXT_ERROR);
    text_line(9, "S saves to NETHOP.CFG    R starts over    Esc cancels", TEXT_NORMAL);
    stick_plot(x, y, cal->x_center, half_span(cal->x_low, cal->x_center, cal->x_high),
               cal->y_center, half_span(cal->y_low, cal->y_center, cal->y_high));
    return CheckResult::stay;
}

}  // namespace

// Reads that found no stick (pulled out meanwhile) would drag the averages to 1023.
StickSample stick_sample(int reads)
{
    uint32_t sum_x = 0;
    uint32_t sum_y = 0;
    uint16_t x_low = 65535, x_high = 0, y_low = 65535, y_high = 0;
    StickSample sample = {0, 0, 0, 0};
    for (int i = 0; i < reads; ++i) {
        uint16_t x = 0;
        uint16_t y = 0;
        uint8_t buttons = 0;
        if (!stick_read_raw(&x, &y, &buttons))
            continue;
        ++sample.answered;
        sum_x += x;
        sum_y += y;
        x_low = x < x_low ? x : x_low;
        x_high = x > x_high ? x : x_high;
        y_low = y < y_low ? y : y_low;
        y_high = y > y_high ? y : y_high;
    }
    if (sample.answered == 0)
        return sample;
    sample.x_center = static_cast<uint16_t>(sum_x / static_cast<uint32_t>(sample.answered));
    sample.y_center = static_cast<uint16_t>(sum_y / static_cast<uint32_t>(sample.answered));
    const uint16_t spread_x = static_cast<uint16_t>(x_high - x_low);
    const uint16_t spread_y = static_cast<uint16_t>(y_high - y_low);
    sample.wander = spread_x > spread_y ? spread_x : spread_y;
    return sample;
}

// Signed 32-bit arithmetic truncating towards zero, then held on the plot.
int plot_scale(uint16_t count, uint16_t center, uint16_t half_span, int cells)
{
    const int32_t half = cells / 2;
    const int32_t span = half_span == 0 ? 1 : half_span;
    int32_t cell = half + (static_cast<int32_t>(count) - center) * half / span;
    if (cell < 0)
        cell = 0;
    if (cell > cells - 1)
        cell = cells - 1;
    return static_cast<int>(cell);
}

// A distance that would be negative counts as 0.
uint16_t half_span(uint16_t low, uint16_t center, uint16_t high)
{
    const uint16_t above = high > center ? static_cast<uint16_t>(high - center) : 0;
    const uint16_t below = center > low ? static_cast<uint16_t>(center - low) : 0;
    const uint16_t larger = above > below ? above : below;
    return larger < HALF_SPAN_MIN ? HALF_SPAN_MIN : larger;
}

// In 32 bits: 100 x a wander of more than 655 counts does not fit in 16.
uint16_t calibration_deadzone_suggest(uint16_t wander, uint16_t axis_half_span)
{
    const uint32_t span = axis_half_span == 0 ? 1 : axis_half_span;
    const uint32_t suggested = 100u * wander / span;
    if (suggested <= DEADZONE_START)
        return DEADZONE_START;
    return static_cast<uint16_t>(suggested > DEADZONE_MAX ? DEADZONE_MAX : suggested);
}

// One pass a retrace or tick: a raw read, a key, then the step. Esc cancels from any
// step, with or without a stick; a pass without a stick keeps the step.
int calibration_screen()
{
    PcScreen said;
    said.screen = PC_SCREEN_CALIBRATE;
    pc_screen_say(said);
    screen = CALIBRATE_RESET;
    screen.opened = *calibration_current();
    calibration_reset();
    text_screen_reset();
    text_line(ROW_NOTE, "Esc cancels at any point.", TEXT_DIM);
    for (;;) {
        uint16_t x = 0;
        uint16_t y = 0;
        uint8_t buttons = 0;
        const int answered = stick_read_raw(&x, &y, &buttons);
        const bool pressed = (buttons & STICK_BUTTON1) && !screen.button_before;
        screen.button_before = buttons & STICK_BUTTON1;
        const int key = key_poll();
        if (key == KEY_CHAR_ESC) {
            *calibration_current() = screen.opened;
            return 0;
        }
        // Lines of the other state would stay behind and contradict this one.
        if (answered != screen.answered_before) {
            steps_clear();
            screen.answered_before = answered;
        }
        const bool go = pressed || key == KEY_POLL_ENTER;
        if (!answered) {
            header_draw("Step 1 of 3: center", "");
            text_line(4, "No joystick detected on port 201h.", TEXT_ERROR);
            text_line(5, "Check the cable, then press Esc and try again.", TEXT_NORMAL);
        } else if (screen.step == STEP_CENTER) {
            if (step_center(x, y, go)) {
                screen.step = STEP_TRAVEL;
                steps_clear();
            }
        } else if (screen.step == STEP_TRAVEL) {
            if (step_travel(x, y, go)) {
                screen.step = STEP_CHECK;
                steps_clear();
            }
        } else {
            const CheckResult result = step_check(x, y, key);
            if (result == CheckResult::saved)
                return 1;
            if (result == CheckResult::redo) {
                screen.step = STEP_CENTER;
                steps_clear();
            }
        }
        cpu_halt();
    }
}

uint16_t calibration_rest_wander()
{
    return screen.rest_wander;
}

int calibrate_command()
{
    (void)settings_load(SETTINGS_FILE);
    const int saved = calibration_screen();
    text_screen_reset();
    if (!saved) {
        dos_printf("Calibration cancelled; %s was not changed.\n", SETTINGS_FILE);
        return 1;
    }
    const StickCalibration* cal = calibration_current();
    dos_printf("Joystick calibration saved to %s\n", SETTINGS_FILE);
    dos_printf("X: %u .. %u .. %u\n", cal->x_low, cal->x_center, cal->x_high);
    dos_printf("Y: %u .. %u .. %u\n", cal->y_low, cal->y_center, cal->y_high);
    dos_printf("Deadzone %u%%, invert X %d, invert Y %d, rest wander %u counts\n", cal->deadzone,
               cal->invert_x, cal->invert_y, screen.rest_wander);
    return 0;
}

void calibrate_reset()
{
    screen = CALIBRATE_RESET;
}
