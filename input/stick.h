// Joystick 1 on the game port: its calibration.
#pragma once

#include <cstdint>

// Port 201h counts of each axis and how they map to steering values.
struct StickCalibration {
    uint16_t x_low, x_center, x_high;  // lowest, at rest, highest count seen
    uint16_t y_low, y_center, y_high;
    uint16_t deadzone;                 // percent of each half-axis, from the centre, read as 0
    int16_t invert_x, invert_y;        // non-zero turns that axis's sign round
    uint8_t calibrated;                // derived: low < center < high on both axes
};

// The process-wide calibration; the settings reader fills it, the calibration screen
// replaces it.
StickCalibration* calibration_current();
// Every count 0, deadzone 15, no inversion, not calibrated.
void calibration_reset();
// Set cal->calibrated from its counts and return it.
uint8_t calibration_derive(StickCalibration* cal);
