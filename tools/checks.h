// The test build's self-tests of the game model and the high-score book (nhtest's GAME
// and HISCORE words).
#pragma once

#include <cstdint>

// GAME's arguments: the seed (default 1, any 32-bit value) and the games to play (default
// 1, at most 1000). 0, or -1 when an argument is not a plain number in range.
int game_check_args(const char* seed_text, const char* passes_text, uint32_t* seed,
                    uint32_t* passes);
// GAME: play `passes` games of the model alone from `seed`, checking its invariants after
// every step; a line per game and a PASS or FATAL line. The exit code.
int game_check(uint32_t seed, uint32_t passes);
// HISCORE: ranking and ties, the table numbers, a save and load round trip through a
// scratch file in the current folder and a damaged file; a PASS or FATAL line.
int hiscore_check();
