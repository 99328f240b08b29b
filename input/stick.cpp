// Joystick 1: calibration, the timed port read, mapping and pushes.
#include "input/stick.h"

#include "platform/pc.h"

namespace {

constexpr StickCalibration CALIBRATION_RESET = {0, 0, 0, 0, 0, 0, 15, 0, 0, 0};

constexpr uint16_t GAME_PORT = 0x201;
constexpr int TIMING_READS = 1024;

// Process-wide joystick state.
struct StickState {
    StickCalibration calibration;
};

StickState stick = {CALIBRATION_RESET};

}  // namespace

// The calibration the stick readings are mapped with.
StickCalibration* calibration_current()
{
    return &stick.calibration;
}

// Back to an uncalibrated stick, which the game leaves alone.
void calibration_reset()
{
    stick.calibration = CALIBRATION_RESET;
}

// An axis can only be mapped when its centre lies strictly between its ends.
uint8_t calibration_derive(StickCalibration* cal)
{
    bool x_ok = cal->x_low < cal->x_center && cal->x_center < cal->x_high;
    bool y_ok = cal->y_low < cal->y_center && cal->y_center < cal->y_high;
    cal->calibrated = (x_ok && y_ok) ? 1 : 0;
    return cal->calibrated;
}

// The loop is the measurement: every pass is one port read and two additions, and no
// interrupt may land inside it, or the counts jitter. A pass adds the bits of the read
// before it, so each count is the number of reads that found its bit still set.
int stick_read_raw(uint16_t* x, uint16_t* y, uint8_t* buttons)
{
    uint16_t count_x = 0;
    uint16_t count_y = 0;
    cpu_cli();
    port_out(GAME_PORT, 0);
    uint8_t previous = 0;
    for (int i = 0; i < TIMING_READS; ++i) {
        const uint8_t bits = port_in(GAME_PORT) & 3;
        if (i > 0) {
            count_x += previous & 1;
            count_y += (previous >> 1) & 1;
        }
        if (bits == 0)
            break;
        previous = bits;
    }
    cpu_sti();
    // The buttons read 0 while held.
    const uint8_t port = port_in(GAME_PORT);
    *buttons = static_cast<uint8_t>((~port >> 4) & (STICK_BUTTON1 | STICK_BUTTON2));
    *x = count_x;
    *y = count_y;
    return stick_answered(count_x, count_y);
}

// 0 means the bit never went high, STICK_COUNT_NONE and above that it never fell.
int stick_answered(uint16_t x, uint16_t y)
{
    const bool x_ok = x >= 1 && x < STICK_COUNT_NONE;
    const bool y_ok = y >= 1 && y < STICK_COUNT_NONE;
    return (x_ok || y_ok) ? 1 : 0;
}

// Mapped values stay 0 until a calibration exists, so an unmeasured stick steers nothing.
int stick_read(int16_t* x, int16_t* y, uint8_t* buttons)
{
    uint16_t count_x = 0;
    uint16_t count_y = 0;
    const int answered = stick_read_raw(&count_x, &count_y, buttons);
    const StickCalibration* cal = &stick.calibration;
    *x = 0;
    *y = 0;
    if (answered && cal->calibrated) {
        *x = stick_map_axis(count_x, cal->x_low, cal->x_center, cal->x_high, cal->deadzone,
                            cal->invert_x);
        *y = stick_map_axis(count_y, cal->y_low, cal->y_center, cal->y_high, cal->deadzone,
                            cal->invert_y);
    }
    return answered;
}

// Each half of the axis is scaled on its own, after the dead part around the centre is
// taken off both the offset and the span.
int16_t stick_map_axis(uint16_t count, uint16_t low, uint16_t center, uint16_t high,
                       uint16_t deadzone, int16_t invert)
{
    int32_t span = 0;
    int32_t offset = 0;
    int32_t sign = 1;
    if (count >= center) {
        span = high > center ? high - center : 0;
        offset = count - center;
    } else {
        span = center > low ? center - low : 0;
        offset = center - count;
        sign = -1;
    }
    if (span == 0)
        return 0;
    const int32_t dead = span * deadzone / 100;
    if (offset <= dead)
        return 0;
    offset -= dead;
    span -= dead;
    // A deadzone of 100% or more leaves nothing to scale by.
    if (span <= 0)
        return 0;
    if (offset > span)
        offset = span;
    if (invert)
        sign = -sign;
    return static_cast<int16_t>(sign * (offset * 100 / span));
}

// A button held when the detector starts is not a press.
void push_reset(PushState* push, uint8_t buttons)
{
    push->armed = 0;
    push->buttons_before = buttons;
}

// One push per excursion: a push disarms, and only a return inside the re-arm band
// arms again (never pushing in that same reading). Buttons report their down edges.
int push_step(PushState* push, int16_t x, uint8_t buttons)
{
    int flags = 0;
    if (push->armed) {
        if (x <= -PUSH_FIRE) {
            flags = PUSH_LEFT;
            push->armed = 0;
        } else if (x >= PUSH_FIRE) {
            flags = PUSH_RIGHT;
            push->armed = 0;
        }
    } else if (x > -PUSH_REARM && x < PUSH_REARM) {
        push->armed = 1;
    }
    const uint8_t down = buttons & ~push->buttons_before;
    if (down & STICK_BUTTON1)
        flags |= PUSH_BUTTON1;
    if (down & STICK_BUTTON2)
        flags |= PUSH_BUTTON2;
    push->buttons_before = buttons;
    return flags;
}
