// nhtest's KEYS self-test run in-process: it passes on a sound keyboard module, and the
// keys that waited and the key map are as they were afterwards.
#include <cstring>
#include <string>

#include "input/keys_selftest.h"
#include "screen_fixture.h"

namespace {

class KeysSelftest : public ScreenTest {};

TEST_F(KeysSelftest, PassesAndGivesBackTheKeysThatWaitedAndTheMap)
{
    const struct {
        const char* what;
        int keys_waiting;
    } cases[] = {{"no key waiting", 0}, {"two keys waiting", 2}, {"a full buffer", 15}};
    const KeyMap custom = {{0x2C, 0x2D, 0x1E, 0x1F, 0x20, 0x1C}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boot("pcjr");
        *keymap_current() = custom;
        const char letters[] = "abcdefghijklmnopqrstu";
        for (int i = 0; i <= c.keys_waiting; ++i) {
            uint8_t scan = 0;
            bool shift = false;
            ASSERT_TRUE(us_char_key(i < c.keys_waiting ? letters[i] : 'v', &scan, &shift));
            machine_key(scan, 0);  // the v is dropped when the buffer is full
        }
        EXPECT_EQ(play(keys_selftest), 0);
        EXPECT_EQ(console_take(), "KEYS PASS: default and custom key maps, fixed keys, key map "
                                  "checks, names, key poll\n");
        EXPECT_EQ(std::memcmp(keymap_current(), &custom, sizeof custom), 0);
        for (int i = 0; i < c.keys_waiting; ++i) {
            uint16_t word = 0;
            ASSERT_EQ(bios_key_peek(&word), 1) << i;
            EXPECT_EQ(word & 0xFF, letters[i]) << i;
            (void)bios_key_wait();
        }
        uint16_t word = 0;
        if (c.keys_waiting < 15) {
            ASSERT_EQ(bios_key_peek(&word), 1);
            EXPECT_EQ(word & 0xFF, 'v');
            (void)bios_key_wait();
        }
        EXPECT_EQ(bios_key_peek(&word), 0) << "nothing else is left behind";
    }
}

}  // namespace
