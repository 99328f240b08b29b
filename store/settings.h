// The settings file NETHOP.CFG: joystick calibration, keys, sound, starting wave, lives.
#pragma once

#include <cstdint>

// The file's name in DOS's current folder.
constexpr const char* SETTINGS_FILE = "NETHOP.CFG";

// The settings that live here. The joystick calibration and the key map belong to the
// same settings but are input/'s process-wide records (calibration_current,
// keymap_current); settings_load and settings_save read and write them there.
struct Settings {
    uint8_t sound;       // 1 on, 0 off
    int16_t start_wave;  // 1 to 3
    int16_t lives;       // 1 to 5
};

// The process-wide settings.
Settings* settings_current();
// Defaults everywhere: calibration reset, default keys, sound on, wave 1, 5 lives.
void settings_reset();
// Put the defaults in place, then read the named file if it opens. Returns the
// calibration's `calibrated` flag (0 for a missing file). Prints nothing.
int settings_load(const char* name);
// Replace the named file with the current settings. Returns 1 when the new file is
// complete, 0 when it could not be written; the old file is then left as it was.
// Prints nothing.
int settings_save(const char* name);
