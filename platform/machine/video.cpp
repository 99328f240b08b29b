// The video gate array (page register 3DFh, status 3DAh) and the BIOS video services
// (interrupt 10h), with the console's teletype output onto the text screen.
#include <cstring>

#include "platform/machine/font.h"
#include "platform/machine/state.h"

namespace {

// Keeps the page register and the BIOS data area's video fields in step with text and graphics
// memory, and derives the status port from machine time. Mode sets and page changes build a
// register value from mode bits, CPU page and CRT page; the CRT page then decides where display
// memory starts, while text is written through the B800h window onto the CPU page. The register
// must therefore be set before the screen is cleared. Console output takes its cursor from the
// BIOS data area and stores it back there.
constexpr uint8_t MODE_GRAPHICS = 0x09;
constexpr uint8_t MODE_TEXT80 = 0x03;
constexpr uint8_t MODE_TEXT40 = 0x01;
constexpr uint8_t PAGE_REGISTER_TEXT = 0x3F;  // CRT 7, CPU 7, 16 KB modes
constexpr uint8_t MODES_32K = 0xC0;
constexpr uint32_t PAGE_BYTES = 0x4000;
constexpr uint16_t TEXT_ROWS = 25;
// Low byte 20h is the space, high byte 07h its attribute.
constexpr uint16_t BLANK_CELL = 0x0720;

bool text_mode(uint8_t mode)
{
    return mode == MODE_TEXT80 || mode == MODE_TEXT40;
}

// Where the gate array starts reading: the CRT page, whole 32 KB in the 32 KB modes.
uint32_t display_start()
{
    // The 32 KB modes drop the page's low bit, so page 7 starts at 18000h there but at 1C000h in a
    // 16 KB mode.
    const uint32_t crt = machine.page_register & 7;
    if ((machine.page_register & MODES_32K) == MODES_32K)
        return (crt & 6) * PAGE_BYTES;
    return crt * PAGE_BYTES;
}

void page_register_write(uint8_t value)
{
    machine.page_register = value;
}

// Blank the text page through the CPU window, as the BIOS does on a mode set.
void text_clear()
{
    for (uint16_t off = 0; off < PAGE_BYTES; off += 2)
        raw_put16(CPU_WINDOW_SEG, off, BLANK_CELL);
}

void text_scroll(uint16_t columns)
{
    const uint16_t row_bytes = uint16_t(columns * 2);
    uint8_t* screen = &machine.memory[machine_linear(CPU_WINDOW_SEG, 0)];
    // The rows overlap, hence memmove; at 80 columns 24 rows of 160 bytes move up and the blank
    // row starts at offset 3840.
    std::memmove(screen, screen + row_bytes, size_t(row_bytes) * (TEXT_ROWS - 1));
    for (uint16_t c = 0; c < columns; c++)
        raw_put16(CPU_WINDOW_SEG, uint16_t(row_bytes * (TEXT_ROWS - 1) + c * 2), BLANK_CELL);
}

}  // namespace

void video_boot()
{
    // Needs the profile chosen and machine memory allocated; 128 glyphs of 8 bytes fill F000:FA6E
    // to F000:FE6D.
    for (int c = 0; c < 128; c++)
        for (int row = 0; row < 8; row++)
            raw_put8(ROM_SEG, uint16_t(ROM_FONT_OFF + c * 8 + row), rom_font[c][row]);
    raw_put8(ROM_SEG, ROM_MODEL_OFF, machine.profile->model_byte);
    // DOS starts in 80x25 text with the cursor at the top.
    page_register_write(PAGE_REGISTER_TEXT);
    raw_put8(BDA_SEG, BDA_PAGE_COPY, PAGE_REGISTER_TEXT);
    raw_put8(BDA_SEG, BDA_VIDEO_MODE, MODE_TEXT80);
    raw_put16(BDA_SEG, BDA_COLUMNS, 80);
    raw_put16(BDA_SEG, BDA_CURSOR_SHAPE, 0x0607);
    text_clear();
}

uint8_t video_port_in(uint16_t)
{
    const uint64_t phase = machine.now % FRAME_PERIODS;
    const uint64_t line = (RETRACE_FIRST_LINE + phase / LINE_PERIODS) % FRAME_LINES;
    const uint64_t dot = phase % LINE_PERIODS;
    uint8_t status = 0;
    if (line >= RETRACE_FIRST_LINE && line < RETRACE_FIRST_LINE + RETRACE_LINES)
        status |= 0x08;
    if (line < ACTIVE_LINES && dot < ACTIVE_LINE_PERIODS)
        status |= 0x01;
    return status;
}

void video_port_out(uint16_t, uint8_t value)
{
    page_register_write(value);
}

void video_tty(const char* text, size_t length)
{
    const uint8_t mode = raw8(BDA_SEG, BDA_VIDEO_MODE);
    if (!text_mode(mode))
        return;
    const uint16_t columns = mode == MODE_TEXT80 ? 80 : 40;
    uint16_t column = raw8(BDA_SEG, BDA_CURSOR_POS);
    uint16_t row = raw8(BDA_SEG, BDA_CURSOR_POS + 1);
    auto put = [&](uint8_t c) {
        // Only the character byte is written; the cell keeps its attribute.
        raw_put8(CPU_WINDOW_SEG, uint16_t((row * columns + column) * 2), c);
        if (++column >= columns) {
            column = 0;
            row++;
        }
    };
    for (size_t i = 0; i < length; i++) {
        const uint8_t c = uint8_t(text[i]);
        switch (c) {
        case '\n':
            column = 0;
            row++;
            break;  // the C library sends CR LF
        case '\r': column = 0; break;
        case '\b':
            if (column > 0)
                column--;
            break;
        case '\a': break;
        case '\t':
            // At least one space is put, up to the next multiple of 8: column 5 gets three. A tab
            // that reaches the row's end stops at column 0 of the next row.
            do
                put(' ');
            while (column % 8 != 0 && column != 0);
            break;
        default: put(c); break;
        }
        // Checked after every character, before anything can be put below the last row; one
        // character advances at most one row, so one scroll is enough.
        if (row >= TEXT_ROWS) {
            text_scroll(columns);
            row = TEXT_ROWS - 1;
        }
    }
    raw_put8(BDA_SEG, BDA_CURSOR_POS, uint8_t(column));
    raw_put8(BDA_SEG, BDA_CURSOR_POS + 1, uint8_t(row));
}

// ---- pc.h: interrupt 10h ------------------------------------------------------------

void bios_set_mode(uint8_t mode)
{
    // Time passes even for a mode that is then refused, which leaves the screen and registers as
    // they were.
    machine_step();
    const Profile& p = *machine.profile;
    uint8_t reg = 0;
    // The same page goes into the CPU bits (3-5) and the CRT bits (0-2): page 6 gives F6h.
    if (mode == MODE_GRAPHICS && p.mode09)
        reg = uint8_t(MODES_32K | p.mode09_page << 3 | p.mode09_page);
    else if (text_mode(mode))
        reg = PAGE_REGISTER_TEXT;
    else
        return;
    page_register_write(reg);
    raw_put8(BDA_SEG, BDA_PAGE_COPY, reg);
    raw_put8(BDA_SEG, BDA_VIDEO_MODE, mode);
    raw_put16(BDA_SEG, BDA_COLUMNS, mode == MODE_TEXT80 ? 80 : 40);
    for (int page = 0; page < 8; page++)
        raw_put16(BDA_SEG, uint16_t(BDA_CURSOR_POS + page * 2), 0);
    raw_put8(BDA_SEG, BDA_ACTIVE_PAGE, 0);
    // Both ways of clearing depend on the register written above: display_start reads its CRT
    // page, and text_clear goes through its CPU page.
    if (mode == MODE_GRAPHICS)
        std::memset(&machine.memory[display_start()], 0, 2 * PAGE_BYTES);
    else
        text_clear();
}

uint8_t bios_get_mode()
{
    machine_step();
    return raw8(BDA_SEG, BDA_VIDEO_MODE);
}

void bios_pages_get(uint8_t* crt, uint8_t* cpu)
{
    machine_step();
    // Reads the BIOS copy, so a page set directly through the port does not show here.
    const uint8_t copy = raw8(BDA_SEG, BDA_PAGE_COPY);
    if (crt)
        *crt = copy & 7;
    if (cpu)
        *cpu = (copy >> 3) & 7;
}

void bios_pages_set(uint8_t crt, uint8_t cpu)
{
    machine_step();
    const uint8_t copy = raw8(BDA_SEG, BDA_PAGE_COPY);
    // Mode bits come from the BIOS copy, not the live register: copy F6h with CRT 4 and CPU 6
    // gives F4h.
    const uint8_t reg = uint8_t((copy & MODES_32K) | (cpu & 7) << 3 | (crt & 7));
    page_register_write(reg);
    // On profiles without this, bios_pages_get goes on reporting the earlier pages.
    if (machine.profile->pages_set_copies)
        raw_put8(BDA_SEG, BDA_PAGE_COPY, reg);
}

void bios_cursor_shape(uint16_t cx)
{
    machine_step();
    raw_put16(BDA_SEG, BDA_CURSOR_SHAPE, cx);
}

void bios_cursor_pos(uint8_t page, uint8_t row, uint8_t column)
{
    machine_step();
    // The mask keeps the offset within the eight stored pairs; video_tty uses page 0's.
    raw_put8(BDA_SEG, uint16_t(BDA_CURSOR_POS + (page & 7) * 2), column);
    raw_put8(BDA_SEG, uint16_t(BDA_CURSOR_POS + (page & 7) * 2 + 1), row);
}

// ---- machine.h ----------------------------------------------------------------------

MachineDisplay machine_display()
{
    // The pointer leads into live machine memory, not a snapshot, so later writes show through it.
    return {raw8(BDA_SEG, BDA_VIDEO_MODE), &machine.memory[display_start()], machine.page_register};
}
