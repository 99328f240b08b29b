// Every module's record back at its start, as at program start: the one reset every test
// fixture calls, so that a new module is added here and nowhere else.
#pragma once

// The video path, the art, the sound, the settings (calibration and keys with them), the
// set-up screens, the diagnostics, the game and the model's generator.
void modules_reset();
