// COLORBARS: proves the mode 09h layout on the real screen with a pattern in which every
// kind of layout error shows, checked byte by byte.
#include "platform/pc.h"
#include "tools/tools.h"
#include "video/screen.h"

namespace {

// The fine lines of the lower left, from the top: red, green, blue, yellow.
constexpr uint8_t LINE_COLOURS[4] = {12, 10, 9, 14};
constexpr uint8_t WHITE = 15;
constexpr uint8_t RED = 4;

// Read one key without echo, the second code of a key without a character included, so
// that nothing is left behind for whatever reads the console next.
void key_swallow()
{
    if (dos_getch() == 0)
        dos_getch();
}

}  // namespace

// The colour-bar pattern: border, 16 bars, fine lines, checkerboard and one diagonal.
uint8_t test_pattern(int16_t x, int16_t y)
{
    if (x == 0 || x == SCREEN_W - 1 || y == 0 || y == SCREEN_H - 1)
        return WHITE;
    if (y >= 2 && y < 66)
        return static_cast<uint8_t>(x / 20);
    if (x >= 2 && x < 158) {
        if (y >= 68 && y < 132)
            return LINE_COLOURS[y & 3];
        if (y >= 134 && y < 198)
            return ((x ^ y) & 1) ? WHITE : RED;
        return 0;
    }
    return (y >= 68 && y < 198 && x == y + 107) ? WHITE : 0;
}

// 15 minus the colour-bar pattern, so every nibble differs from it.
uint8_t test_pattern_inverse(int16_t x, int16_t y)
{
    return static_cast<uint8_t>(15 - test_pattern(x, y));
}

// Plot the pattern into the draw target, row by row, left to right.
void pattern_draw(Pattern pattern)
{
    for (int16_t y = 0; y < SCREEN_H; ++y)
        for (int16_t x = 0; x < SCREEN_W; ++x)
            plot(x, y, pattern(x, y));
}

// Compare the 32000 shown bytes of a buffer with the pattern, in memory order.
void pattern_verify(FrameBuffer handle, ReadbackResult* result, Pattern pattern)
{
    *result = ReadbackResult{};
    const uint8_t* const base = mem_ptr(handle);
    for (uint16_t bank = 0; bank < 4; ++bank) {
        for (uint16_t r = 0; r < SCREEN_H / 4; ++r) {
            const int16_t y = static_cast<int16_t>(r * 4 + bank);
            for (uint16_t b = 0; b < ROW_BYTES; ++b) {
                const uint16_t offset = static_cast<uint16_t>(bank * BANK_BYTES + r * ROW_BYTES + b);
                const int16_t x = static_cast<int16_t>(2 * b);
                const uint8_t expected =
                    static_cast<uint8_t>((pattern(x, y) << 4) | pattern(static_cast<int16_t>(x + 1), y));
                const uint8_t got = base[offset];
                if (got == expected)
                    continue;
                if (result->wrong == 0) {
                    result->first_x = x;
                    result->first_y = y;
                    result->first_offset = offset;
                    result->got = got;
                    result->expected = expected;
                }
                result->wrong++;
            }
        }
    }
}

// 1 when nothing was wrong; otherwise print the three lines about the first wrong byte.
int verify_report(const char* name, const ReadbackResult* result)
{
    if (result->wrong == 0)
        return 1;
    dos_printf("FATAL: SELFTEST readback of %s: %ld of %u bytes wrong.\n", name,
               static_cast<long>(result->wrong), unsigned{SHOWN_BYTES});
    dos_printf("First bad byte at offset 0x%04X (pixels x=%d-%d, y=%d):\n",
               unsigned{result->first_offset}, int{result->first_x}, result->first_x + 1,
               int{result->first_y});
    dos_printf("got %02X, expected %02X.\n", unsigned{result->got}, unsigned{result->expected});
    return 0;
}

// COLORBARS: the test pattern plotted onto the screen, read back, shown until a key.
int colorbars_run()
{
    dos_printf("PCjr Nethop - Milestone 1: mode 09h + test pattern\n");
    dos_printf("Switching to mode 09h...\n");
    if (screen_init() != 0)
        return 1;
    pattern_draw(test_pattern);
    ReadbackResult result;
    pattern_verify(screen_handle(), &result, test_pattern);
    key_swallow();
    text_mode_restore();
    dos_printf("Resolved video buffer segment: 0x%04X\n", unsigned{screen_handle()});
    if (!verify_report("the video buffer", &result))
        return 1;
    dos_printf("SELFTEST PASS: all %u bytes read back as expected.\n", unsigned{SHOWN_BYTES});
    dos_printf("Expect on screen:\n");
    dos_printf(" - a 1-pixel white border on all four edges\n");
    dos_printf(" - 16 color bars across the top, palette order 0-15 left to right\n");
    dos_printf(" - lower left: fine lines repeating red, green, blue, yellow from\n");
    dos_printf("   the top, then a fine white/red checkerboard (no stripes)\n");
    dos_printf(" - lower right: one straight white diagonal. Jagged or zigzag\n");
    dos_printf("   means bank order, row offsets or nibble order are wrong.\n");
    return 0;
}
