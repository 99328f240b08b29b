// The joystick calibration screen and the CALIBRATE command: the stick's centre, its
// travel and a check of the steering values, saved to NETHOP.CFG on request.
#pragma once

#include <cstdint>

// Reads of the stick at rest that measure its centre.
constexpr int CALIBRATE_SAMPLE_READS = 32;
// The deadzone the screen starts from and the most it suggests or allows.
constexpr uint16_t DEADZONE_START = 15;
constexpr uint16_t DEADZONE_MAX = 40;

// What a run of raw reads of a stick at rest gave; only reads that answered count.
struct StickSample {
    int answered;                 // reads that answered, 0 to the number taken
    uint16_t x_center, y_center;  // averages (sum / answered, truncated)
    uint16_t wander;              // the larger spread of the two axes over the reads
};

// Take `reads` raw reads back to back and sum up those that answered.
StickSample stick_sample(int reads);
// The cell (0 .. cells - 1) of a count on a plot of `cells` whose middle cell is `center`
// and whose edge is half_span counts away; a half-span of 0 counts as 1.
int plot_scale(uint16_t count, uint16_t center, uint16_t half_span, int cells);
// The larger distance from the centre to an end, at least 8.
uint16_t half_span(uint16_t low, uint16_t center, uint16_t high);
// The deadzone for a rest wander on an axis of this half-span: 100 x wander / half-span
// when that is above 15, held at 40; else 15.
uint16_t calibration_deadzone_suggest(uint16_t wander, uint16_t axis_half_span);

// Run the screen: 1 when a calibration was saved to NETHOP.CFG, 0 after Esc (the
// calibration in memory is then as it was when the screen opened).
int calibration_screen();
// The rest wander of the last centre measured, kept for the command's summary.
uint16_t calibration_rest_wander();
// The CALIBRATE command: load the settings, run the screen, print the result; 0 after a
// save, 1 after a cancel.
int calibrate_command();
// Forget the screen's state, as at program start.
void calibrate_reset();
