// SOUNDS, the test build's check of the sound driver.
#pragma once

// SOUNDS (nhtest): the sound driver's edge cases, then its three effects played; 0 pass or
// ended by a key, 1 failure.
int sounds_selftest();
