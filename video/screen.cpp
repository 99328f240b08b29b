// Video set-up: machine check, mode 09h, the screen's placement, and text mode 3.
#include "video/screen.h"

#include "platform/pc.h"

namespace {

// The video set-up's process-wide state.
struct ScreenState {
    FrameBuffer handle = SCREEN_UNRESOLVED;
};

ScreenState screen;

constexpr uint8_t MODE_GRAPHICS = 0x09;
constexpr uint8_t MODE_TEXT = 0x03;
// A 32 KB screen must start on one of these pages to end at or below 128 KB.
constexpr uint8_t FIRST_SCREEN_PAGE = 1;
constexpr uint8_t LAST_SCREEN_PAGE = 6;

}  // namespace

void mode_set(uint8_t mode)
{
    bios_set_mode(mode);
}

uint8_t mode_get()
{
    return bios_get_mode() & 0x7F;
}

void pages_get(uint8_t* crt, uint8_t* cpu)
{
    bios_pages_get(crt, cpu);
}

void pages_set(uint8_t crt, uint8_t cpu)
{
    bios_pages_set(crt & 7, cpu & 7);
}

uint8_t screen_model_byte()
{
    return peek8(0xF000, 0xFFFE);
}

int mode09_enter()
{
    const uint8_t model = screen_model_byte();
    if (model != MODEL_PCJR) {
        dos_printf("FATAL: this doesn't look like a PCjr (BIOS model byte %02Xh,\n", model);
        dos_printf("expected %02Xh). Mode 09h works differently on other machines.\n", MODEL_PCJR);
        return -1;
    }
    mode_set(MODE_GRAPHICS);
    const uint8_t mode = mode_get();
    if (mode != MODE_GRAPHICS) {
        mode_set(MODE_TEXT);
        dos_printf("FATAL: asked BIOS for mode 09h but it reports mode %02Xh.\n", mode);
        return -1;
    }
    return 0;
}

int screen_init()
{
    screen.handle = SCREEN_UNRESOLVED;
    if (mode09_enter() != 0)
        return -1;
    uint8_t crt = 0;
    uint8_t cpu = 0;
    pages_get(&crt, &cpu);
    if (crt < FIRST_SCREEN_PAGE || crt > LAST_SCREEN_PAGE) {
        mode_set(MODE_TEXT);
        dos_printf("FATAL: BIOS reports mode 09h CRT page %u (CPU page %u).\n",
                   static_cast<unsigned>(crt), static_cast<unsigned>(cpu));
        dos_printf("A 32KB buffer must start on page 1-%u to sit entirely below\n",
                   static_cast<unsigned>(LAST_SCREEN_PAGE));
        dos_printf("128KB, where the video gate array can reach it (spec 7.2).\n");
        return -1;
    }
    // row_offset is a constant table, so there is nothing to fill here.
    screen.handle = static_cast<FrameBuffer>(crt << 10);
    draw_target_set(screen.handle);
    frame_clear(screen.handle);
    return 0;
}

void text_mode_restore()
{
    mode_set(MODE_TEXT);
}

FrameBuffer screen_handle()
{
    return screen.handle;
}

void screen_reset()
{
    screen = ScreenState{};
}
