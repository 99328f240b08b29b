// The credits shown on quitting: only Esc leaves them, and 80 columns come back.
#include <string>

#include "tests/game/game_fixture.h"

namespace {
class CreditsTest : public GameTest {};

TEST_F(CreditsTest, OnlyEscLeavesTheCreditsInEightyColumns)
{
    // Filled once, at retrace 5, before the first key is sent. Text memory holds two bytes per
    // cell with the character first, so row 24, column 0 is read from byte (24 * 40 + 0) * 2 =
    // 1920.
    std::string rows[25];
    uint8_t mode_seen = 0;
    on_retrace = [&](uint32_t n) {
        if (n == 5) {
            mode_seen = machine_display().mode;
            const uint8_t* text = machine_display().memory;
            for (int r = 0; r < 25; ++r)
                for (int c = 0; c < 40; ++c)
                    rows[r] += static_cast<char>(text[(r * 40 + c) * 2]);
        }
        // One key per retrace, all after the snapshot, so none of them can disturb the rows
        // compared below.
        if (n == 6)
            machine_key(SCAN_ENTER, 0);
        if (n == 7)
            machine_key(SCAN_A, 0);
        if (n == 8)
            machine_key(SCAN_LEFT, 0);
        if (n == 9)
            machine_key(0x4B, 0);
    };
    host_on();
    // Ends the run at retrace 200 if the credits are still up. The end reason then tells the two
    // outcomes apart: until means no key got out of the screen, none means the program finished
    // before the limit.
    machine_set_until(200);
    run([]() {
        credits_screen();
        return 0;
    });
    EXPECT_EQ(machine_end_reason(), MachineEnd::until)
        << "Enter, a letter and arrows do not end it";
    EXPECT_EQ(mode_seen, 0x01);
    EXPECT_EQ(rows[0].substr(0, 27), "If you enjoyed this program");
    EXPECT_EQ(rows[5].substr(0, 15), "by Lorn Quaffer");
    EXPECT_EQ(rows[24].substr(0, 11), "press 'Esc'");
    EXPECT_EQ(machine_display().mode, 0x03) << "the clean-up puts 80 columns back";

    boot("pcjr");
    on_retrace = [](uint32_t n) {
        if (n == 10)
            machine_key(SCAN_ESC, 0);
    };
    host_on();
    machine_set_until(200);
    EXPECT_EQ(run([]() {
                  credits_screen();
                  return 0;
              }),
              0);
    EXPECT_EQ(machine_end_reason(), MachineEnd::none);
    EXPECT_EQ(machine_display().mode, 0x03);

    // Ctrl-C there ends the program as DOS does; the display still goes back to 80 columns.
    boot("pcjr");
    on_retrace = [](uint32_t n) {
        if (n == 10)
            machine_key(0x2E, KEYMOD_CTRL);
    };
    host_on();
    machine_set_until(200);
    // A nonzero result together with end reason none shows that Ctrl-C ended the run, not the
    // 200-retrace limit.
    EXPECT_NE(run([]() {
                  credits_screen();
                  return 0;
              }),
              0);
    EXPECT_EQ(machine_end_reason(), MachineEnd::none);
    EXPECT_EQ(machine_display().mode, 0x03);
}

}  // namespace
