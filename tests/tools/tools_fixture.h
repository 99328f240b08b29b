// A fresh simulated PCjr, freshly reset modules, and a tool run as the program runs it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "art/flames.h"
#include "art/scene.h"
#include "art/sprite.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/fresh_machine.h"
#include "tools/bench.h"
#include "tools/blittest.h"
#include "tools/bounce.h"
#include "tools/scene_viewer.h"
#include "tools/test_sprites.h"
#include "tools/tools.h"
#include "video/layout.h"
#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

class ToolsArtTest : public FreshMachineTest {
protected:
    void TearDown() override { modules_reset(); }

    // 1 when the display is back in the 80x25 text mode.
    static bool in_text_mode() { return machine_display().mode == 0x03; }
};
