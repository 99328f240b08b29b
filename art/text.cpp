// Text in the ROM font on the graphics screen, and the screens made of it.
#include "art/text.h"

#include <cstdio>

#include "platform/pc.h"

namespace {

// The 8x8 font of the BIOS ROM: 128 glyphs of 8 bytes, top row first, bit 7 leftmost.
constexpr uint16_t FONT_SEG = 0xF000;
constexpr uint16_t FONT_OFF = 0xFA6E;
constexpr int FONT_CHARS = 128;
constexpr int CELL = 8;

// Where the title's text block and the tables stand.
constexpr int16_t VERSION_X = 133;
constexpr int16_t VERSION_Y = 88;
constexpr int TITLE_TEXT_COL = 18;
constexpr int TITLE_TEXT_ROW = 12;
constexpr int16_t TABLE_X = 32;

// The glyph of character c; codes beyond the font show as a blank cell.
const uint8_t* glyph(unsigned char c)
{
    const uint8_t* font = mem_ptr(FONT_SEG, FONT_OFF);
    return font + CELL * (c < FONT_CHARS ? c : ' ');
}

// Normal text where the palette has no highlight.
uint8_t highlight_colour(const ScenePalette* palette)
{
    return palette->highlight == PALETTE_NO_HIGHLIGHT ? palette->text : palette->highlight;
}

}  // namespace

void text_draw(int16_t x, int16_t y, const char* string, uint8_t colour,
               const ScenePalette* palette)
{
    for (const char* s = string; *s; ++s) {
        if (x + CELL > SCREEN_W)
            return;
        const uint8_t* rows = glyph(static_cast<unsigned char>(*s));
        for (int j = 0; j < CELL; ++j)
            for (int i = 0; i < CELL; ++i) {
                const bool set = rows[j] & (0x80 >> i);
                plot(static_cast<int16_t>(x + i), static_cast<int16_t>(y + j),
                     set ? colour : palette->background);
            }
        x = static_cast<int16_t>(x + CELL);
    }
}

void text_at_cell(FrameBuffer target, int col, int row, const char* string,
                  const ScenePalette* palette)
{
    draw_target_set(target);
    text_draw(static_cast<int16_t>(CELL * col), static_cast<int16_t>(CELL * row), string,
              palette->text, palette);
}

// Without a version line the keys stand one text row higher.
void title_text(FrameBuffer target, const ScenePalette* palette)
{
    const int h = palette->highlight != PALETTE_NO_HIGHLIGHT ? 1 : 0;
    draw_target_set(target);
    if (h)
        text_draw(VERSION_X, VERSION_Y, "IBM PCjr Version", palette->highlight, palette);
    const char* const lines[4] = {
        h ? "Esc for options" : "Esc to end",
        "\x1b\x1a (or 123) keys move",
        "space bar to",
        "start game",
    };
    for (int i = 0; i < 4; ++i)
        text_at_cell(target, TITLE_TEXT_COL, TITLE_TEXT_ROW + h + i, lines[i], palette);
}

void highscores_draw(FrameBuffer target, const HighScoreTable* table, int start_wave, int lives,
                     int highlight, const ScenePalette* palette)
{
    const uint8_t hl = highlight_colour(palette);
    char line[64];
    draw_target_set(target);
    text_draw(112, 24, "High scores", hl, palette);
    const int n = std::snprintf(line, sizeof line, "wave %d start, %d %s", start_wave, lives,
                                lives == 1 ? "life" : "lives");
    text_draw(static_cast<int16_t>(160 - 4 * n), 32, line, hl, palette);
    text_draw(TABLE_X, 48, "    Name                 Score Wave", palette->text, palette);
    const int count = table->count < TABLE_ENTRIES ? table->count : TABLE_ENTRIES;
    for (int i = 0; i < count; ++i) {
        const HighScoreEntry& e = table->entries[i];
        std::snprintf(line, sizeof line, "%2d. %-20.20s %5u %4u", i + 1, e.name,
                      static_cast<unsigned>(e.score), static_cast<unsigned>(e.wave));
        text_draw(TABLE_X, static_cast<int16_t>(56 + CELL * i), line,
                  i == highlight ? hl : palette->text, palette);
    }
    text_draw(88, 144, "space bar to start", palette->text, palette);
}

void status_line(FrameBuffer target, int wave, uint16_t score, const ScenePalette* palette)
{
    char line[24];
    std::snprintf(line, sizeof line, "Wave %2d", wave);
    text_at_cell(target, 19, 0, line, palette);
    std::snprintf(line, sizeof line, "Score: %4u", static_cast<unsigned>(score));
    text_at_cell(target, 29, 0, line, palette);
}
