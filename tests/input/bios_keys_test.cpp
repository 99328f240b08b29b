// The BIOS keyboard calls of the input module on a fresh machine.
#include "input/keys.h"
#include "platform/machine.h"
#include "platform/machine/keymap.h"

#include <gtest/gtest.h>

namespace {

class BiosKeys : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine_boot("pcjr")); }
};

TEST_F(BiosKeys, KeyReadyPeeksWithoutTakingAndKeyReadTakesInOrder)
{
    EXPECT_EQ(key_ready(), 0u);
    machine_key(0x4B, 0);             // left arrow
    machine_key(0x1E, KEYMOD_SHIFT);  // capital A
    EXPECT_EQ(key_ready(), 0x4B00u);
    EXPECT_EQ(key_ready(), 0x4B00u);  // still there
    EXPECT_EQ(key_read(), 0x4B00u);
    EXPECT_EQ(key_ready(), 0x1E41u);
    EXPECT_EQ(key_read(), 0x1E41u);
    EXPECT_EQ(key_ready(), 0u);
}

TEST_F(BiosKeys, ReadKeysTranslateThroughTheKeyMap)
{
    keymap_reset();
    machine_key(0x39, 0);  // space bar
    machine_key(0x01, 0);  // Esc
    EXPECT_EQ(action_for_key(key_read()), ACTION_START);
    EXPECT_EQ(action_for_key(key_read()), ACTION_OPTIONS);
}

}  // namespace
