// BENCH: the time of each drawing operation a frame is made of.
#pragma once

#include <cstdint>

#include "video/layout.h"
#include "video/present.h"

// BENCH: times the drawing operations of a frame; 0 done, 1 failure.
int drawing_benchmark();
// Time case i (0..17) of the benchmark: tenths of a microsecond a unit.
uint32_t bench_time(int i);
// Copy count rectangles from src to dst row by row, one memory copy a row.
void rect_list_copy_rowwise(FrameBuffer dst, FrameBuffer src, const DirtyRect* list, int count);
// Test hook: BENCH times routine in place of case i's own; null puts the real one back.
void bench_routine_replace(int i, void (*routine)());
// Forget BENCH's results and replaced routines.
void bench_reset();
