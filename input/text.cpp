// The text screen helpers.
#include "input/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "input/keys.h"
#include "platform/pc.h"

namespace {

constexpr uint16_t TEXT_SEGMENT = 0xB800;
constexpr uint8_t TEXT_MODE = 0x03;
constexpr uint16_t CURSOR_HIDDEN = 0x2000;
// A clause ending at or after this column ends a pair's first row.
constexpr size_t PAIR_CLAUSE_FROM = 60;

// Every write goes through here, so no cell outside the screen is ever touched.
void cell_put(int row, int column, char character, uint8_t attribute)
{
    if (row < 0 || row >= TEXT_ROWS || column < 0 || column >= TEXT_COLUMNS)
        return;
    uint8_t* cell = mem_ptr(TEXT_SEGMENT, static_cast<uint16_t>((row * TEXT_COLUMNS + column) * 2));
    cell[0] = static_cast<uint8_t>(character);
    cell[1] = attribute;
}

}  // namespace

// The mode set clears the screen; the screens never show a cursor.
void text_screen_reset()
{
    bios_set_mode(TEXT_MODE);
    bios_cursor_shape(CURSOR_HIDDEN);
}

// Rows outside the screen and negative columns write nothing.
void text_put(int row, int column, const char* text, uint8_t attribute)
{
    if (row < 0 || row >= TEXT_ROWS || column < 0)
        return;
    for (int c = column; *text && c < TEXT_COLUMNS; ++c, ++text)
        cell_put(row, c, *text, attribute);
}

// Padded to the full width, so whatever the row held before is gone.
void text_line(int row, const char* text, uint8_t attribute)
{
    char padded[TEXT_COLUMNS + 1];
    std::snprintf(padded, sizeof padded, "%-80.80s", text);
    text_put(row, 0, padded, attribute);
}

// Break at the end of a clause late in the first row, else at the last space that fits;
// a text without one is cut.
void text_line_pair(int row, const char* text, uint8_t attribute)
{
    const size_t length = std::strlen(text);
    size_t cut = length;
    if (length > TEXT_COLUMNS) {
        size_t space = 0;
        size_t clause = 0;
        for (size_t i = 1; i <= TEXT_COLUMNS; ++i) {
            if (text[i] != ' ')
                continue;
            space = i;
            if (text[i - 1] == ',' || text[i - 1] == '.')
                clause = i;
        }
        cut = clause >= PAIR_CLAUSE_FROM ? clause : space;
        if (cut == 0)
            cut = TEXT_COLUMNS;
    }
    char first[TEXT_COLUMNS + 1];
    std::snprintf(first, sizeof first, "%.*s", static_cast<int>(cut), text);
    const char* rest = text + cut;
    while (*rest == ' ')
        ++rest;
    text_line(row, first, attribute);
    text_line(row + 1, rest, attribute);
}

// Each cell is clipped on its own, so a frame wider or lower than the screen loses only
// what lies off it.
void text_box(int top, int left, int width, int height, uint8_t attribute)
{
    if (width > TEXT_BOX_WIDTH_MAX)
        width = TEXT_BOX_WIDTH_MAX;
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    const int right = left + width + 1;
    const int bottom = top + height + 1;
    for (int row : {top, bottom}) {
        cell_put(row, left, '+', attribute);
        for (int c = left + 1; c < right; ++c)
            cell_put(row, c, '-', attribute);
        cell_put(row, right, '+', attribute);
    }
    for (int row = top + 1; row < bottom; ++row) {
        cell_put(row, left, '|', attribute);
        cell_put(row, right, '|', attribute);
    }
}

// Letters come back in upper case, so a screen's keys work with and without Shift.
int key_poll()
{
    if (key_ready() == 0)
        return 0;
    const uint16_t word = key_read();
    const uint8_t character = static_cast<uint8_t>(word & 0xFF);
    if (character == 0 || character == 0xE0)
        return KEY_POLL_SCAN + (word >> 8);
    return std::toupper(character);
}
