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
    int16_t start_wave;  // START_WAVE_MIN to START_WAVE_MAX
    int16_t lives;       // LIVES_MIN to LIVES_MAX
};

// The starting waves and lives a game can be set to; the original's are wave 1, 5 lives.
constexpr int START_WAVE_MIN = 1;
constexpr int START_WAVE_MAX = 3;
constexpr int LIVES_MIN = 1;
constexpr int LIVES_MAX = 5;
constexpr int START_WAVE_DEFAULT = 1;
constexpr int LIVES_DEFAULT = 5;
// 1 when the starting wave, or the lives setting, is one a game can be set to.
constexpr int start_wave_valid(int64_t w)
{
    return w >= START_WAVE_MIN && w <= START_WAVE_MAX;
}
constexpr int lives_valid(int64_t n)
{
    return n >= LIVES_MIN && n <= LIVES_MAX;
}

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
