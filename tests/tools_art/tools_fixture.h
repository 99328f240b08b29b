// A fresh simulated PCjr, freshly reset modules, and a tool run as the program runs it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "art/scene.h"
#include "art/sprite.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tools/tools.h"
#include "video/layout.h"
#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

class ToolsArtTest : public ::testing::Test {
protected:
    void SetUp() override { boot("pcjr"); }
    void TearDown() override
    {
        tools_reset();
        artset_reset();
        art_memory_reset();
    }

    void boot(const char* profile)
    {
        ASSERT_TRUE(machine_boot(profile)) << profile;
        machine_console_stdout(false);
        layout_reset();
        screen_reset();
        retrace_reset();
        present_reset();
        tools_reset();
        scene_viewer_reset();
        artset_reset();
        art_memory_reset();
        console_take();
    }

    // Runs a routine as the program's entry, clean-ups included; its exit code.
    static int run(int (*tool)())
    {
        static int (*chosen)() = nullptr;
        chosen = tool;
        char name[] = "NETHOP";
        char* argv[] = {name, nullptr};
        return machine_run([](int, char**) { return chosen(); }, 1, argv);
    }

    // 1 when the display is back in the 80x25 text mode.
    static bool in_text_mode() { return machine_display().mode == 0x03; }
};
