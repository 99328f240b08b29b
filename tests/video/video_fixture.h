// A fresh simulated PCjr and a freshly started video path for every test.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "tests/support/fresh_machine.h"
#include "video/retrace.h"

// A fresh machine and video path, with waits on the machine's two clocks.
class VideoTest : public FreshMachineTest {
protected:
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
