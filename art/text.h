// Text on the graphics screen in the machine's 8x8 ROM font, and the screens made of
// text: the title's text block, a high-score table and the status line.
#pragma once

#include <cstdint>

#include "art/palette.h"
#include "store/book.h"
#include "video/layout.h"

// Draw string into the draw target with its first character's top-left pixel at (x, y):
// set glyph bits in colour, the rest in the palette's background. Cut before the first
// character that would cross the right edge; no vertical clipping (keep y in 0..192).
void text_draw(int16_t x, int16_t y, const char* string, uint8_t colour,
               const ScenePalette* palette);
// Make target the draw target and draw string at text cell (col, row) in normal text.
void text_at_cell(FrameBuffer target, int col, int row, const char* string,
                  const ScenePalette* palette);
// The title screen's text block: the version line (when the palette has a highlight)
// and the four lines of keys.
void title_text(FrameBuffer target, const ScenePalette* palette);
// The high-score table of one starting wave and lives setting over whatever target
// holds; entry highlight (0 to 9) in the highlight colour, -1 for none.
void highscores_draw(FrameBuffer target, const HighScoreTable* table, int start_wave, int lives,
                     int highlight, const ScenePalette* palette);
// Wave and score on the top text row; the cells around them are not touched.
void status_line(FrameBuffer target, int wave, uint16_t score, const ScenePalette* palette);
