// The text screens run on a fresh machine in a folder of their own, fed keys and stick
// moves at chosen retraces, with the text screen read back cell by cell at others.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "input/calibrate.h"
#include "input/keys.h"
#include "input/stick.h"
#include "input/stick_diag.h"
#include "platform/machine/keymap.h"
#include "store/settings.h"
#include "tests/support/fresh_machine.h"

// The 80x25 text screen as the display shows it.
struct TextScreen {
    uint8_t mode = 0;
    char chars[25][81] = {};
    uint8_t attrs[25][80] = {};

    // A row without its trailing spaces.
    std::string row(int r) const
    {
        std::string s(chars[r], 80);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    char at(int r, int c) const { return chars[r][c]; }
    uint8_t attr(int r, int c) const { return attrs[r][c]; }
    // 1 when every cell of the row holds the attribute.
    bool row_attr_is(int r, uint8_t a) const
    {
        for (int c = 0; c < 80; ++c) {
            if (attrs[r][c] != a)
                return false;
        }
        return true;
    }
};

inline TextScreen text_screen_read()
{
    TextScreen s;
    const MachineDisplay d = machine_display();
    s.mode = d.mode;
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            s.chars[r][c] = static_cast<char>(d.memory[(r * 80 + c) * 2]);
            s.attrs[r][c] = d.memory[(r * 80 + c) * 2 + 1];
        }
    }
    return s;
}

class ScreenTest : public FreshMachineTest {
protected:
    void SetUp() override
    {
        previous_ = std::filesystem::current_path();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "nethop-screen-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::filesystem::current_path(folder_);
        FreshMachineTest::SetUp();
    }

    void TearDown() override
    {
        machine_set_host(MachineHost{});
        modules_reset();
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    void reset_more() override
    {
        events_.clear();
        next_ = 0;
    }

    // Something to do at the start of retrace n (events of one retrace in the order given).
    void at(uint32_t n, std::function<void()> action) { events_.push_back({n, std::move(action)}); }
    // A key press, by scan code and modifiers.
    void key(uint32_t n, uint8_t scan, unsigned mods = 0)
    {
        at(n, [scan, mods] { machine_key(scan, mods); });
    }
    // A key press typing character c on a US keyboard.
    void type(uint32_t n, char c)
    {
        uint8_t scan = 0;
        bool shift = false;
        ASSERT_TRUE(us_char_key(c, &scan, &shift)) << c;
        key(n, scan, shift ? KEYMOD_SHIFT : 0);
    }
    // Joystick 1 at x, y (-100..100) with buttons held.
    void stick(uint32_t n, int x, int y, uint8_t buttons = 0)
    {
        at(n, [x, y, buttons] { machine_stick(x, y, buttons); });
    }
    void stick_none(uint32_t n)
    {
        at(n, [] { machine_stick_none(); });
    }
    // The text screen as it stood at the start of retrace n, before its other events.
    void look(uint32_t n, TextScreen* out)
    {
        at(n, [out] { *out = text_screen_read(); });
    }

    // Run a routine as the program's entry with the events as its input; its result.
    int play(int (*routine)())
    {
        std::stable_sort(events_.begin(), events_.end(),
                         [](const Event& a, const Event& b) { return a.retrace < b.retrace; });
        next_ = 0;
        MachineHost host{this, &ScreenTest::on_retrace, &ScreenTest::on_more};
        machine_set_host(host);
        const int result = run(routine);
        machine_set_host(MachineHost{});
        EXPECT_EQ(next_, events_.size()) << "the routine ended before every event was delivered";
        return result;
    }

    static std::string file_read(const char* name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    struct Event {
        uint32_t retrace;
        std::function<void()> action;
    };

    static void on_retrace(void* context, uint32_t number)
    {
        ScreenTest* self = static_cast<ScreenTest*>(context);
        while (self->next_ < self->events_.size() && self->events_[self->next_].retrace <= number)
            self->events_[self->next_++].action();
    }

    static int on_more(void* context)
    {
        const ScreenTest* self = static_cast<const ScreenTest*>(context);
        return self->next_ < self->events_.size() ? 1 : 0;
    }

    std::vector<Event> events_;
    size_t next_ = 0;
    std::filesystem::path previous_;
    std::string folder_;
};
