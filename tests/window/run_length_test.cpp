// A window session's length: only the person at the window ends it. The hour of machine
// time after which a headless run ends must not cut a game short.
#include <gtest/gtest.h>

#include "platform/machine.h"

namespace {

constexpr uint64_t HOUR = 3600 * MACHINE_CRYSTAL_HZ;

int past_the_hour(int, char**)
{
    machine_advance(HOUR + MACHINE_FRAME_PERIODS);
    return 7;
}

TEST(WindowSession, AnHourOfMachineTimeEndsARunOnlyWhereTheLimitIsOn)
{
    ASSERT_TRUE(machine_boot("pcjr"));
    char name[] = "nethop";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(machine_run(past_the_hour, 1, argv), 2);
    EXPECT_EQ(machine_end_reason(), MachineEnd::hour);

    ASSERT_TRUE(machine_boot("pcjr"));
    machine_set_hour_limit(false);  // as the window front end sets it
    EXPECT_EQ(machine_run(past_the_hour, 1, argv), 7);
    EXPECT_EQ(machine_end_reason(), MachineEnd::none);
}

}  // namespace
