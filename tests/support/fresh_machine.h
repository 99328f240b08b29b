// A fresh simulated PCjr with a freshly started video path for every test, and a routine
// run as the program runs its entry.
#pragma once

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/modules_reset.h"
#include "video/jr.h"
#include "video/layout.h"
#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

class FreshMachineTest : public ::testing::Test {
protected:
    void SetUp() override { boot("pcjr"); }

    // Boots a profile and resets every module, then the test's own (reset_more), so state
    // never leaks between tests; the console starts empty.
    void boot(const char* profile)
    {
        ASSERT_TRUE(machine_boot(profile)) << profile;
        machine_console_stdout(false);
        modules_reset();
        reset_more();
        console_take();
    }

    // What a test set prepares beyond the modules' start.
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
