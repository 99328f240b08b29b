// Reading and writing NETHOP.CFG.
#include "store/settings.h"

#include <cstring>

#include "input/keys.h"
#include "input/stick.h"
#include "store/textfile.h"

namespace {

constexpr Settings SETTINGS_DEFAULT = {1, START_WAVE_DEFAULT, LIVES_DEFAULT};

// Process-wide settings.
Settings settings = SETTINGS_DEFAULT;

// Settings-file names of the mappable actions, in key map order.
constexpr const char* KEY_FILE_NAMES[KEYMAP_ACTIONS] = {
    "left", "right", "pos1", "pos2", "pos3", "start",
};

// Longest line the reader looks at; the rest of a longer line is dropped.
constexpr size_t LINE_ROOM = 96;

// "key_<name> <number>": the action's scan code, 0 for a number that no scan code
// can be (so keys_check refuses it). Unknown names change nothing.
void apply_key_line(const char* text)
{
    for (int i = 0; i < KEYMAP_ACTIONS; ++i) {
        size_t length = std::strlen(KEY_FILE_NAMES[i]);
        if (std::strncmp(text, KEY_FILE_NAMES[i], length) != 0 || text[length] != ' ')
            continue;
        int64_t code;
        if (text_scan(text + length + 1, "%u", &code) == 1)
            keymap_current()->scan[i] = code <= 255 ? static_cast<uint8_t>(code) : 0;
        return;
    }
}

// Whether a value fits an unsigned 16-bit count.
bool fits_u16(int64_t value)
{
    return value >= 0 && value <= UINT16_MAX;
}

// Whether a value fits a signed 16-bit field.
bool fits_i16(int64_t value)
{
    return value >= INT16_MIN && value <= INT16_MAX;
}

// One setting line; lines that match nothing, or whose numbers do not fit, change nothing.
void apply_line(const char* line)
{
    if (std::strncmp(line, "key_", 4) == 0) {
        apply_key_line(line + 4);
        return;
    }
    StickCalibration* cal = calibration_current();
    int64_t v[3];
    if (text_scan(line, "x %u %u %u", v) == 3) {
        if (fits_u16(v[0]) && fits_u16(v[1]) && fits_u16(v[2])) {
            cal->x_low = static_cast<uint16_t>(v[0]);
            cal->x_center = static_cast<uint16_t>(v[1]);
            cal->x_high = static_cast<uint16_t>(v[2]);
        }
    } else if (text_scan(line, "y %u %u %u", v) == 3) {
        if (fits_u16(v[0]) && fits_u16(v[1]) && fits_u16(v[2])) {
            cal->y_low = static_cast<uint16_t>(v[0]);
            cal->y_center = static_cast<uint16_t>(v[1]);
            cal->y_high = static_cast<uint16_t>(v[2]);
        }
    } else if (text_scan(line, "deadzone %u", v) == 1) {
        cal->deadzone = static_cast<uint16_t>(v[0] > 50 ? 50 : v[0]);
    } else if (text_scan(line, "invert %d %d", v) == 2) {
        if (fits_i16(v[0]) && fits_i16(v[1])) {
            cal->invert_x = static_cast<int16_t>(v[0]);
            cal->invert_y = static_cast<int16_t>(v[1]);
        }
    } else if (text_scan(line, "sound %d", v) == 1) {
        settings.sound = v[0] != 0 ? 1 : 0;
    } else if (text_scan(line, "start_wave %d", v) == 1) {
        settings.start_wave = static_cast<int16_t>(start_wave_valid(v[0]) ? v[0] : START_WAVE_DEFAULT);
    } else if (text_scan(line, "lives %d", v) == 1) {
        settings.lives = static_cast<int16_t>(lives_valid(v[0]) ? v[0] : LIVES_DEFAULT);
    }
}

}  // namespace

// The settings the game, the options screen and the set-up screens share.
Settings* settings_current()
{
    return &settings;
}

// The settings of a first start, without a file.
void settings_reset()
{
    calibration_reset();
    keymap_reset();
    settings = SETTINGS_DEFAULT;
}

// A missing, old or damaged file still leaves usable settings: defaults first, every
// good line applied in file order, then the keys validated as a whole.
int settings_load(const char* name)
{
    settings_reset();
    std::FILE* file = std::fopen(name, "r");
    if (!file)
        return 0;
    char line[LINE_ROOM];
    while (line_read(file, line, sizeof line) >= 0)
        apply_line(line);
    std::fclose(file);
    keys_check();
    return calibration_derive(calibration_current());
}

// Written to a temporary file and renamed over the old one, so a failed save never
// leaves a damaged or empty NETHOP.CFG.
int settings_save(const char* name)
{
    SaveFile save;
    if (save_begin(&save, name) != 0)
        return 0;
    const StickCalibration* cal = calibration_current();
    const KeyMap* keys = keymap_current();
    save_printf(&save, "# PCjr Nethop settings: the joystick calibration, the keys,\n");
    save_printf(&save, "# the sound switch\n");
    if (cal->calibrated) {
        save_printf(&save, "# axis: lowest center highest (port 201h counts)\n");
        save_printf(&save, "x %u %u %u\n", cal->x_low, cal->x_center, cal->x_high);
        save_printf(&save, "y %u %u %u\n", cal->y_low, cal->y_center, cal->y_high);
        save_printf(&save, "deadzone %u\n", cal->deadzone);
        save_printf(&save, "invert %d %d\n", cal->invert_x, cal->invert_y);
    }
    save_printf(&save, "# keys: BIOS scan codes (75 is the left arrow; NETHOP KEYS sets them)\n");
    for (int i = 0; i < KEYMAP_ACTIONS; ++i)
        save_printf(&save, "key_%s %u\n", KEY_FILE_NAMES[i], keys->scan[i]);
    save_printf(&save, "sound %d\n", settings.sound ? 1 : 0);
    save_printf(&save, "start_wave %d\n", settings.start_wave);
    save_printf(&save, "lives %d\n", settings.lives);
    return save_finish(&save);
}
