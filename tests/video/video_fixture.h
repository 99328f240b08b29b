// A fresh simulated PCjr and a freshly started video path for every test.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "tests/support/fresh_machine.h"
#include "video/retrace.h"

// A fresh machine and video path, with a wait on the retrace count.
class VideoTest : public FreshMachineTest {
protected:
    // Halts until the retrace interrupt has counted n more retraces.
    static void wait_retraces(uint16_t n)
    {
        const uint16_t start = retrace_count();
        while (static_cast<uint16_t>(retrace_count() - start) < n)
            cpu_halt();
    }
};
