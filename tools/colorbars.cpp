// COLORBARS: proves the mode 09h layout on the real screen with a pattern in which every
// kind of layout error shows, checked byte by byte.
#include "tools/colorbars.h"

#include "platform/pc.h"
#include "tools/pattern.h"
#include "video/screen.h"

namespace {

// Read one key without echo, the second code of a key without a character included, so
// that nothing is left behind for whatever reads the console next.
void key_swallow()
{
    if (dos_getch() == 0)
        dos_getch();
}

}  // namespace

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
