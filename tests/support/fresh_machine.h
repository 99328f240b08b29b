// A fresh simulated PCjr with a freshly started video path for every test, and a routine
// run as the program runs its entry.
#pragma once

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"
#include "video/jr.h"
#include "video/layout.h"
#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

class FreshMachineTest : public ::testing::Test {
protected:
    void SetUp() override { boot("pcjr"); }

    // Boots a profile and resets every video module, then the test's own (reset_more),
    // so state never leaks between tests; the console starts empty.
    void boot(const char* profile)
    {
        ASSERT_TRUE(machine_boot(profile)) << profile;
        machine_console_stdout(false);
        layout_reset();
        screen_reset();
        retrace_reset();
        present_reset();
        jr_reset();
        reset_more();
        console_take();
    }

    // The modules beyond the video path that a test set uses.
    virtual void reset_more() {}

    // Runs a routine as the program's entry, clean-ups included; its exit code.
    static int run(int (*tool)())
    {
        static int (*chosen)() = nullptr;
        chosen = tool;
        char name[] = "NETHOP";
        char* argv[] = {name, nullptr};
        return machine_run([](int, char**) { return chosen(); }, 1, argv);
    }
};
