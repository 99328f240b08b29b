// A fresh simulated PCjr and a freshly started video path for every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "video/jr.h"
#include "video/layout.h"
#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

// Boots a profile and resets every video module, so state never leaks between tests.
class VideoTest : public ::testing::Test {
protected:
    void SetUp() override { boot("pcjr"); }

    void boot(const char* profile)
    {
        ASSERT_TRUE(machine_boot(profile)) << profile;
        machine_console_stdout(false);
        layout_reset();
        screen_reset();
        retrace_reset();
        present_reset();
        jr_reset();
        console_take();
    }

    // Halts until the retrace interrupt has counted n more retraces.
    static void wait_retraces(uint16_t n)
    {
        const uint16_t start = retrace_count();
        while (static_cast<uint16_t>(retrace_count() - start) < n)
            cpu_halt();
    }

    // Halts until the BIOS tick count has moved on by n.
    static void wait_ticks(uint32_t n)
    {
        const uint32_t start = ticks_now();
        while (ticks_since(start) < n)
            cpu_halt();
    }
};
