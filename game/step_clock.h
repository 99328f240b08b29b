// The step clock: the loop's time owed to the game model, in thousandths of a retrace
// tick, and the step period that grows with the babies on the path.
#pragma once

#include <cstdint>

#include "game/model.h"

struct Game;

// Nothing owed; count from now.
void step_clock_reset(Game* game);
// Add the ticks since the last accumulation.
void step_clock_accumulate(Game* game);
// How long the next step lasts: 84 ms and 6 ms for every baby on the path.
uint32_t step_period(const GameState* state);
// Take one step's time from the accumulator when it holds one: 1, else 0. At most one
// more step stays owed after a stall.
int step_clock_take(Game* game);
