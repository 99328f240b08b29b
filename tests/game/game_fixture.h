// A fresh machine with every module the game uses reset, run in a scratch folder of its
// own; input delivered by a per-test host at retrace starts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "art/scene.h"
#include "art/sprite.h"
#include "game/attract.h"
#include "game/entry.h"
#include "game/model.h"
#include "game/play.h"
#include "game/step_clock.h"
#include "game/view.h"
#include "input/keys.h"
#include "input/stick.h"
#include "platform/machine/keymap.h"
#include "sound/sound.h"
#include "store/settings.h"
#include "tests/art/screen_read.h"
#include "tests/support/fresh_machine.h"

// Scan codes the tests press.
constexpr uint8_t SCAN_ESC = 0x01;
constexpr uint8_t SCAN_1 = 0x02;
constexpr uint8_t SCAN_2 = 0x03;
constexpr uint8_t SCAN_3 = 0x04;
constexpr uint8_t SCAN_A = 0x1E;
constexpr uint8_t SCAN_B = 0x30;
constexpr uint8_t SCAN_ENTER = 0x1C;
constexpr uint8_t SCAN_BACKSPACE = 0x0E;
constexpr uint8_t SCAN_SPACE = 0x39;
constexpr uint8_t SCAN_LEFT = 0x4B;
constexpr uint8_t SCAN_RIGHT = 0x4D;

class GameTest : public FreshMachineTest {
protected:
    // Called at the start of every retrace with its number, while a routine runs.
    std::function<void(uint32_t)> on_retrace;

    void SetUp() override
    {
        folder_ = std::filesystem::current_path() /
                  ("game_test_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        FreshMachineTest::SetUp();
    }

    void TearDown() override
    {
        machine_set_host(MachineHost{nullptr, nullptr, nullptr});
        machine_set_until(0);
        modules_reset();
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(folder_);
    }

    // The games under test draw from a generator seeded with 1.
    void reset_more() override { rand_seed(1); }

    // Lend the machine this test's host: on_retrace at every retrace, input always possible.
    void host_on()
    {
        machine_set_host(MachineHost{this,
                                     [](void* self, uint32_t n) {
                                         auto* t = static_cast<GameTest*>(self);
                                         if (t->on_retrace)
                                             t->on_retrace(n);
                                     },
                                     [](void*) { return 1; }});
    }

    // Run the play loop as the program runs it until retrace `until`; its exit code.
    int play_until(uint32_t until)
    {
        host_on();
        machine_set_until(until);
        return run(play_loop);
    }

    // The game's set-up alone, for tests of the view and the screens.
    void startup()
    {
        host_on();
        ASSERT_EQ(game_startup(), 0);
    }

    // Let n retraces pass, halting.
    static void retraces(int n)
    {
        const uint32_t end = machine_retraces() + static_cast<uint32_t>(n);
        while (machine_retraces() < end)
            cpu_halt();
    }

    std::filesystem::path folder_;
    std::filesystem::path home_;
};
