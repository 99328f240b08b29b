// What a reset joystick calibration holds, checked field by field.
#pragma once

#include <gtest/gtest.h>

#include "input/stick.h"

// No ends or centres, deadzone 15, no inversion, not calibrated.
inline void expect_stick_uncalibrated(const StickCalibration* cal)
{
    EXPECT_EQ(cal->x_low, 0);
    EXPECT_EQ(cal->x_center, 0);
    EXPECT_EQ(cal->x_high, 0);
    EXPECT_EQ(cal->y_low, 0);
    EXPECT_EQ(cal->y_center, 0);
    EXPECT_EQ(cal->y_high, 0);
    EXPECT_EQ(cal->deadzone, 15);
    EXPECT_EQ(cal->invert_x, 0);
    EXPECT_EQ(cal->invert_y, 0);
    EXPECT_EQ(cal->calibrated, 0);
}
