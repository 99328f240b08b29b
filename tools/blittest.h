// BLITTEST: every blitter of both sets against a pixel model.
#pragma once

#include "art/blit.h"

// BLITTEST: every blitter of both sets against a pixel model; 0 pass, 1 failure.
int blitter_test();
// Test hook: BLITTEST runs operation op (0, 1, 3, 4 or 6) with fn; null: the real one.
void blittest_operation_replace(int op, SpriteOp fn);
// The real blitters back and the buffers forgotten, as at program start.
void blittest_reset();
