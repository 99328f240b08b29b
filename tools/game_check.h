// GAME, the test build's self-test of the game model.
#pragma once

#include <cstdint>

// GAME's arguments: the seed (default 1, any 32-bit value) and the games to play (default
// 1, at most 1000). 0, or -1 when an argument is not a plain number in range.
int game_check_args(const char* seed_text, const char* passes_text, uint32_t* seed,
                    uint32_t* passes);
// GAME: play `passes` games of the model alone from `seed`, checking its invariants after
// every step; a line per game and a PASS or FATAL line. The exit code.
int game_check(uint32_t seed, uint32_t passes);
