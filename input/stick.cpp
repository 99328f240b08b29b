// Joystick 1: calibration.
#include "input/stick.h"

namespace {

constexpr StickCalibration CALIBRATION_RESET = {0, 0, 0, 0, 0, 0, 15, 0, 0, 0};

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
