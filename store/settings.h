// The settings file NETHOP.CFG: joystick calibration, keys, sound, starting wave, lives.
#pragma once

#include <cstdint>

#include "store/report.h"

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
// Defaults everywhere: calibration reset, default keys, sound on, wave 1, 5 lives; no
// file read yet (the next save writes everything) and nothing reported.
void settings_reset();
// Put the defaults in place, then read the named file if it opens. Returns the
// calibration's `calibrated` flag (0 for a missing file, or one that cannot be read:
// settings_report says which). A leading byte-order mark is skipped; CR, LF and CRLF end
// lines. Prints nothing.
int settings_load(const char* name);
// Replace the named file with the current settings. When this run read that file
// (settings_load), the file is read again under the folder's lock first and only what
// changed since is taken from memory: the rest stays as another run may have saved it,
// and the merged settings are then the current ones. A file that is there but cannot be
// read is not replaced; one with lines the reader could not use is kept first (NAME.bak,
// NAME.bk1, ...). Returns 1 when the new file is complete, 0 when not (settings_report says why);
// the old file is then left as it was. Prints nothing.
int settings_save(const char* name);
// A save that found the folder's lock held by another run (settings_report's `waiting`)
// waits in memory: made now, merged, when the lock is free (1; also when none waits), 0
// while it is still held. With `last` (the program ends) settings still unsaved are
// written beside the file (NETHOP01.CFG and on, the first name not taken), said on
// standard error.
int settings_pending_save(int last);
// 1 while a save waits for the folder's lock.
int settings_waiting();
// Write the current settings over the named file whole, with no reading and no merging:
// 1 when the new file is complete, 0 when not.
int settings_write(const char* name);
// What the last settings_load and settings_save met.
const StoreReport* settings_report();
