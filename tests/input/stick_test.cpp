#include <gtest/gtest.h>

#include "input/stick.h"
#include "tests/support/stick_expect.h"

namespace {

TEST(StickCalibration, ResetLeavesAnUncalibratedStickWithDeadzone15)
{
    StickCalibration* cal = calibration_current();
    *cal = StickCalibration{3, 38, 74, 2, 36, 71, 40, 1, -1, 1};
    calibration_reset();
    expect_stick_uncalibrated(cal);
    EXPECT_EQ(calibration_derive(cal), 0);
}

TEST(StickCalibration, CalibratedOnlyWhenBothCentresLieStrictlyBetweenTheirEnds)
{
    const struct {
        const char* what;
        uint16_t xl, xc, xh, yl, yc, yh;
        uint8_t calibrated;
    } cases[] = {
        {"a typical PCjr stick", 3, 38, 74, 2, 36, 71, 1},
        {"the narrowest axes", 0, 1, 2, 65533, 65534, 65535, 1},
        {"x centre equal to lowest", 10, 10, 20, 2, 36, 71, 0},
        {"x centre equal to highest", 3, 74, 74, 2, 36, 71, 0},
        {"y centre equal to lowest", 3, 38, 74, 36, 36, 71, 0},
        {"y centre equal to highest", 3, 38, 74, 2, 71, 71, 0},
        {"x reversed", 74, 38, 3, 2, 36, 71, 0},
        {"y reversed", 3, 38, 74, 71, 36, 2, 0},
        {"x centre outside the ends", 3, 80, 74, 2, 36, 71, 0},
        {"all zero", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StickCalibration cal{c.xl, c.xc, c.xh, c.yl, c.yc, c.yh, 15, 0, 0, static_cast<uint8_t>(!c.calibrated)};
        EXPECT_EQ(calibration_derive(&cal), c.calibrated);
        EXPECT_EQ(cal.calibrated, c.calibrated);
    }
}

}  // namespace
