// Joystick 1 on the game port: its calibration, the timed read of port 201h, the mapping
// of counts to steering values and the push detector that turns them into single events.
#pragma once

#include <cstdint>

// Port 201h counts of each axis and how they map to steering values.
struct StickCalibration {
    uint16_t x_low, x_center, x_high;  // lowest, at rest, highest count seen
    uint16_t y_low, y_center, y_high;
    uint16_t deadzone;           // percent of each half-axis, from the centre, read as 0
    int16_t invert_x, invert_y;  // non-zero turns that axis's sign round
    uint8_t calibrated;          // derived: low < center < high on both axes
};

// Button bits of a reading: bit 0 button 1, bit 1 button 2, 1 while held.
constexpr uint8_t STICK_BUTTON1 = 1;
constexpr uint8_t STICK_BUTTON2 = 2;

// The highest count an axis can read (the timing loop runs at most 1024 reads); counts
// from STICK_COUNT_NONE up mean the axis never timed out.
constexpr uint16_t STICK_COUNT_MAX = 1023;
constexpr uint16_t STICK_COUNT_NONE = 1008;

// What push_step reports: one push at most, with any of the two button flags.
enum : int {
    PUSH_LEFT = 1,
    PUSH_RIGHT = 2,
    PUSH_BUTTON1 = 4,  // button 1 went down
    PUSH_BUTTON2 = 8,  // button 2 went down
};

// Steering values a push needs, and the band the stick must come back into to re-arm.
constexpr int16_t PUSH_FIRE = 40;
constexpr int16_t PUSH_REARM = 15;

// Turns stick movements into single pushes: armed once centred, fired once over.
struct PushState {
    uint8_t armed;
    uint8_t buttons_before;  // button bits of the previous reading
};

// The process-wide calibration; the settings reader fills it, the calibration screen
// replaces it.
StickCalibration* calibration_current();
// Every count 0, deadzone 15, no inversion, not calibrated.
void calibration_reset();
// Set cal->calibrated from its counts and return it.
uint8_t calibration_derive(StickCalibration* cal);

// Time both axes of joystick 1 with interrupts off and read its buttons; 1 when a stick
// answered. Without a stick the loop runs all its reads, so the call is slow.
int stick_read_raw(uint16_t* x, uint16_t* y, uint8_t* buttons);
// 1 when counts of a raw read mean a stick answered: either axis timed out after at
// least one read and before STICK_COUNT_NONE.
int stick_answered(uint16_t x, uint16_t y);
// A raw read mapped through the current calibration to -100..100 per axis (0 without an
// answer or a calibration); the buttons are given in every case. Returns stick_read_raw's.
int stick_read(int16_t* x, int16_t* y, uint8_t* buttons);
// One count as a steering value, -100..100, counts above the centre positive.
int16_t stick_map_axis(uint16_t count, uint16_t low, uint16_t center, uint16_t high,
                       uint16_t deadzone, int16_t invert);

// Start a push detector: not armed, the given buttons taken as already held.
void push_reset(PushState* push, uint8_t buttons);
// Feed one mapped X and the buttons held now; the PUSH_ flags of this reading.
int push_step(PushState* push, int16_t x, uint8_t buttons);
