// A fresh simulated PCjr with no art built and one FrameBuffer to compose into.
#pragma once

#include <gtest/gtest.h>

#include "art/scene.h"
#include "art/sprite.h"
#include "platform/machine.h"
#include "tests/support/modules_reset.h"
#include "video/layout.h"

class ArtBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(machine_boot("pcjr"));
        modules_reset();
        fb = buffer_alloc();
        ASSERT_NE(fb, 0);
    }
    void TearDown() override { modules_reset(); }
    FrameBuffer fb = 0;
};
