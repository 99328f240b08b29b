// The 80x25 colour text screen of the set-up and diagnostic screens: cells written
// straight into its memory at B800h, the cursor hidden, and a non-blocking key poll.
#pragma once

#include <cstdint>

#include "input/keys.h"

constexpr int TEXT_ROWS = 25;
constexpr int TEXT_COLUMNS = 80;
// The widest interior a frame may have.
constexpr int TEXT_BOX_WIDTH_MAX = 78;

// Cell attributes the screens use (black background).
constexpr uint8_t TEXT_BRIGHT = 0x0F;  // titles, the current line, prompts
constexpr uint8_t TEXT_NORMAL = 0x07;  // ordinary lines
constexpr uint8_t TEXT_DIM = 0x08;     // notes, hints and frames
constexpr uint8_t TEXT_ERROR = 0x0C;   // refusals and errors
constexpr uint8_t TEXT_GOOD = 0x0A;    // good news

// key_poll's results for keys without a character are KEY_POLL_SCAN plus the scan code.
constexpr int KEY_POLL_SCAN = 0x100;
constexpr int KEY_POLL_ENTER = KEY_CHAR_ENTER;

// Mode 3 through the BIOS (which clears the screen), then the cursor hidden.
void text_screen_reset();
// Write text from (row, column) rightwards with one attribute; nothing outside the
// screen is written and it never wraps onto the next row.
void text_put(int row, int column, const char* text, uint8_t attribute);
// Replace a whole row: the text padded with spaces or cut to 80 characters.
void text_line(int row, const char* text, uint8_t attribute);
// Replace two rows with a text too long for one, broken after the last word that fits
// on the first row; the second row takes the rest.
void text_line_pair(int row, const char* text, uint8_t attribute);
// A frame of "+", "-" and "|" around an interior of width x height cells whose top-left
// corner is (top + 1, left + 1); the width is held at 78, cells off the screen are left
// out, the interior is not touched.
void text_box(int top, int left, int width, int height, uint8_t attribute);
// 0 when no key waits; else the key, taken: KEY_POLL_SCAN + scan code for a key without
// a character, otherwise its character in upper case.
int key_poll();
