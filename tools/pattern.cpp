// The colour-bar pattern, its read-back and the demos' plain square.
#include "tools/pattern.h"

#include "platform/pc.h"

namespace {

// The fine lines of the lower left, from the top: red, green, blue, yellow.
constexpr uint8_t LINE_COLOURS[4] = {12, 10, 9, 14};
constexpr uint8_t WHITE = 15;
constexpr uint8_t RED = 4;

}  // namespace

uint8_t test_pattern(int16_t x, int16_t y)
{
    if (x == 0 || x == SCREEN_W - 1 || y == 0 || y == SCREEN_H - 1)
        return WHITE;
    // Sixteen bars, each 20 pixels wide: x = 45 gives colour 2.
    if (y >= 2 && y < 66)
        return static_cast<uint8_t>(x / 20);
    if (x >= 2 && x < 158) {
        // Row 68 is a multiple of 4, so it takes LINE_COLOURS[0]. As y & 3 also picks the memory
        // bank, each bank holds lines of a single colour here.
        if (y >= 68 && y < 132)
            return LINE_COLOURS[y & 3];
        // Neighbours differ in both directions, so the two nibbles of a byte never match: at y =
        // 134, pixels 2 and 3 are 4 and 15, byte 4F.
        if (y >= 134 && y < 198)
            return ((x ^ y) & 1) ? WHITE : RED;
        return 0;
    }
    return (y >= 68 && y < 198 && x == y + 107) ? WHITE : 0;
}

uint8_t test_pattern_inverse(int16_t x, int16_t y)
{
    return static_cast<uint8_t>(15 - test_pattern(x, y));
}

// The caller sets the draw target first; nothing here chooses a buffer.
void pattern_draw(Pattern pattern)
{
    for (int16_t y = 0; y < SCREEN_H; ++y)
        for (int16_t x = 0; x < SCREEN_W; ++x)
            plot(x, y, pattern(x, y));
}

void pattern_verify(FrameBuffer handle, ReadbackResult* result, Pattern pattern)
{
    *result = ReadbackResult{};
    // The buffer is read directly, not through the drawing code, so a pixel plotted at a wrong
    // address is caught as well as a wrong colour.
    const uint8_t* const base = mem_ptr(handle);
    for (uint16_t bank = 0; bank < 4; ++bank) {
        for (uint16_t r = 0; r < SCREEN_H / 4; ++r) {
            // Rows are interleaved over four banks: bank 2, r = 1 is row 6. The walk follows
            // memory, so row 4 is compared before row 1.
            const int16_t y = static_cast<int16_t>(r * 4 + bank);
            for (uint16_t b = 0; b < ROW_BYTES; ++b) {
                const uint16_t offset =
                    static_cast<uint16_t>(bank * BANK_BYTES + r * ROW_BYTES + b);
                const int16_t x = static_cast<int16_t>(2 * b);
                // Two pixels share a byte, the left one in the high nibble.
                const uint8_t expected = static_cast<uint8_t>(
                    (pattern(x, y) << 4) | pattern(static_cast<int16_t>(x + 1), y));
                const uint8_t got = base[offset];
                if (got == expected)
                    continue;
                // Tested before the count goes up, so only the first mismatch is recorded.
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

void square(int16_t x, int16_t y, uint8_t colour)
{
    for (int16_t dy = 0; dy < SQUARE_SIDE; ++dy)
        for (int16_t dx = 0; dx < SQUARE_SIDE; ++dx)
            plot(static_cast<int16_t>(x + dx), static_cast<int16_t>(y + dy), colour);
}
