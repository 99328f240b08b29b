// HISCORE, the test build's self-test of the high-score book.
#pragma once

// HISCORE: ranking and ties, the table numbers, a save and load round trip through a
// scratch file in the current folder and a damaged file; a PASS or FATAL line.
int hiscore_check();
