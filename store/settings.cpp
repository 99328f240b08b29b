// Reading and writing NETHOP.CFG.
#include "store/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "input/keys.h"
#include "input/stick.h"
#include "platform/pc.h"
#include "store/textfile.h"

namespace {

constexpr Settings SETTINGS_DEFAULT = {1, START_WAVE_DEFAULT, LIVES_DEFAULT};

// Process-wide settings.
Settings settings = SETTINGS_DEFAULT;

// Everything the file holds, for comparing one state with another.
struct SettingsAll {
    Settings settings;
    StickCalibration calibration;
    KeyMap keys;
};

// What this run last knew to be in its file: a save writes what changed since then and
// takes the rest from the file as it is now. base_name is empty when there is no such file.
struct SettingsFile {
    std::string base_name;
    SettingsAll base;
    StoreReport report;
    std::string waiting_name;  // a save that waits for another run's to finish
    bool exit_registered;
};
SettingsFile file_state{};

// The program ends: a save still waiting is made now, or set aside beside the file.
void settings_last()
{
    settings_pending_save(1);
}

// Settings-file names of the mappable actions, in key map order.
constexpr const char* KEY_FILE_NAMES[KEYMAP_ACTIONS] = {
    "left", "right", "pos1", "pos2", "pos3", "start",
};

// Longest line the reader looks at; the rest of a longer line is dropped.
constexpr size_t LINE_ROOM = 96;

// "key_<name> <number>": the action's scan code, 0 for a number that no scan code
// can be (so keys_check refuses it). Unknown names change nothing. Whether the line was
// of use.
bool apply_key_line(const char* text)
{
    for (int i = 0; i < KEYMAP_ACTIONS; ++i) {
        size_t length = std::strlen(KEY_FILE_NAMES[i]);
        if (std::strncmp(text, KEY_FILE_NAMES[i], length) != 0 || text[length] != ' ')
            continue;
        int64_t code;
        if (textfile_scan(text + length + 1, "%u", &code) != 1)
            return false;
        keymap_current()->scan[i] = code <= 255 ? static_cast<uint8_t>(code) : 0;
        return code <= 255;
    }
    return false;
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
// Whether the line was of use: a comment or blank line is, as the writer puts them there.
bool apply_line(const char* line)
{
    const char* first = line + std::strspn(line, " \t");
    if (*first == '\0' || *first == '#')
        return true;
    if (std::strncmp(line, "key_", 4) == 0)
        return apply_key_line(line + 4);
    StickCalibration* cal = calibration_current();
    int64_t v[3];
    if (textfile_scan(line, "x %u %u %u", v) == 3) {
        if (!fits_u16(v[0]) || !fits_u16(v[1]) || !fits_u16(v[2]))
            return false;
        cal->x_low = static_cast<uint16_t>(v[0]);
        cal->x_center = static_cast<uint16_t>(v[1]);
        cal->x_high = static_cast<uint16_t>(v[2]);
    } else if (textfile_scan(line, "y %u %u %u", v) == 3) {
        if (!fits_u16(v[0]) || !fits_u16(v[1]) || !fits_u16(v[2]))
            return false;
        cal->y_low = static_cast<uint16_t>(v[0]);
        cal->y_center = static_cast<uint16_t>(v[1]);
        cal->y_high = static_cast<uint16_t>(v[2]);
    } else if (textfile_scan(line, "deadzone %u", v) == 1) {
        cal->deadzone = static_cast<uint16_t>(v[0] > 50 ? 50 : v[0]);
    } else if (textfile_scan(line, "invert %d %d", v) == 2) {
        if (!fits_i16(v[0]) || !fits_i16(v[1]))
            return false;
        cal->invert_x = static_cast<int16_t>(v[0]);
        cal->invert_y = static_cast<int16_t>(v[1]);
    } else if (textfile_scan(line, "sound %d", v) == 1) {
        settings.sound = v[0] != 0 ? 1 : 0;
    } else if (textfile_scan(line, "start_wave %d", v) == 1) {
        settings.start_wave = static_cast<int16_t>(start_wave_valid(v[0]) ? v[0] : START_WAVE_DEFAULT);
    } else if (textfile_scan(line, "lives %d", v) == 1) {
        settings.lives = static_cast<int16_t>(lives_valid(v[0]) ? v[0] : LIVES_DEFAULT);
    } else {
        return false;
    }
    return true;
}

// The settings of a first start.
void settings_defaults()
{
    calibration_reset();
    keymap_reset();
    settings = SETTINGS_DEFAULT;
}

SettingsAll settings_take()
{
    return {settings, *calibration_current(), *keymap_current()};
}

void settings_put(const SettingsAll& all)
{
    settings = all.settings;
    *calibration_current() = all.calibration;
    *keymap_current() = all.keys;
}

bool same_calibration(const StickCalibration& a, const StickCalibration& b)
{
    return a.x_low == b.x_low && a.x_center == b.x_center && a.x_high == b.x_high &&
           a.y_low == b.y_low && a.y_center == b.y_center && a.y_high == b.y_high &&
           a.deadzone == b.deadzone && a.invert_x == b.invert_x && a.invert_y == b.invert_y;
}

// Defaults, then the named file's good lines; the report says what the read met.
// Returns whether a file was read.
bool settings_read(const char* name)
{
    settings_defaults();
    TextFile text;
    const int opened = text_open(&text, name);
    file_state.report.read_error = text.error == ENOENT ? 0 : text.error;
    file_state.report.dropped = text.cut;
    if (!opened)
        return false;
    char line[LINE_ROOM];
    while (textfile_line_read(text.file, line, sizeof line) >= 0) {
        if (!apply_line(line))
            ++file_state.report.dropped;
    }
    text_close(&text);
    const KeyMap read = *keymap_current();
    keys_check();
    if (std::memcmp(&read, keymap_current(), sizeof read) != 0)
        ++file_state.report.dropped;
    calibration_derive(calibration_current());
    return true;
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
    settings_defaults();
    file_state = SettingsFile{};
}

// A missing, old or damaged file still leaves usable settings: defaults first, every
// good line applied in file order, then the keys validated as a whole.
int settings_load(const char* name)
{
    // A new start: no save of this file yet.
    file_state.report.saved = 0;
    file_state.report.write_error = 0;
    file_state.report.kept_copy = 0;
    settings_read(name);
    file_state.base_name = name;
    file_state.base = settings_take();
    return calibration_current()->calibrated;
}

// Under the folder's lock the file is read again just before it is replaced: what this
// run changed since it last read or wrote the file is saved, the rest is kept as another
// run may have saved it. A file that is there but cannot be read is never replaced; one
// with lines the reader could not use is kept first (NAME.bak, NAME.bk1, ...).
int settings_save(const char* name)
{
    StoreReport& report = file_state.report;
    report.saved = 0;
    report.write_error = 0;
    report.kept_copy = 0;
    report.waiting = 0;
    const int lock = dos_file_lock(name);
    if (lock < 0 && errno == EWOULDBLOCK) {
        // Never written without the lock: the settings stay in memory and are saved,
        // merged, as soon as the other run is done.
        report.waiting = 1;
        file_state.waiting_name = name;
        if (!file_state.exit_registered) {
            dos_atexit(settings_last);
            file_state.exit_registered = true;
        }
        return 0;
    }
    file_state.waiting_name.clear();
    const SettingsAll mine = settings_take();
    const bool found = settings_read(name);
    const SettingsAll disk = settings_take();
    SettingsAll out = mine;
    if (found && file_state.base_name == name) {
        const SettingsAll& base = file_state.base;
        if (mine.settings.sound == base.settings.sound)
            out.settings.sound = disk.settings.sound;
        if (mine.settings.start_wave == base.settings.start_wave)
            out.settings.start_wave = disk.settings.start_wave;
        if (mine.settings.lives == base.settings.lives)
            out.settings.lives = disk.settings.lives;
        if (same_calibration(mine.calibration, base.calibration))
            out.calibration = disk.calibration;
        if (std::memcmp(&mine.keys, &base.keys, sizeof mine.keys) == 0)
            out.keys = disk.keys;
    }
    settings_put(out);
    int saved = 0;
    if (report.read_error) {
        settings_put(mine);
        errno = report.read_error;
    } else if (report.dropped && (report.kept_copy = textfile_keep_copy(name)) == 0) {
        report.write_error = errno != 0 ? errno : EIO;
    } else {
        saved = settings_write(name);
        if (saved) {
            file_state.base_name = name;
            file_state.base = out;
        } else {
            report.write_error = errno != 0 ? errno : EIO;
        }
    }
    report.saved = saved;
    dos_file_unlock(lock);
    if (!saved && report.write_error)
        errno = report.write_error;
    return saved;
}

int settings_waiting()
{
    return file_state.waiting_name.empty() ? 0 : 1;
}

int settings_pending_save(int last)
{
    if (file_state.waiting_name.empty())
        return 1;
    const std::string name = file_state.waiting_name;
    const int lock = last ? dos_file_lock(name.c_str()) : dos_file_lock_now(name.c_str());
    if (lock < 0 && errno == EWOULDBLOCK) {
        if (!last)
            return 0;
        // Still held at the end: this run's settings beside the file, under a name of their
        // own, never over the other run's.
        file_state.waiting_name.clear();
        const size_t dot = name.rfind('.');
        const std::string base = name.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
        for (int n = 1; n <= 99; ++n) {
            char number[4];
            std::snprintf(number, sizeof number, "%02d", n);
            const std::string aside = base + number + ext;
            int cut = 0;
            if (std::FILE* there = dos_file_open(aside.c_str(), &cut)) {
                std::fclose(there);
                continue;
            }
            if (errno != ENOENT)
                continue;
            if (settings_write(aside.c_str()))
                dos_eprintf("Another Nethop held %s to the end: the settings are in %s.\n",
                            name.c_str(), aside.c_str());
            else
                dos_eprintf("Another Nethop held %s to the end: the settings could not be "
                            "kept (%s).\n",
                            name.c_str(), std::strerror(errno));
            return 0;
        }
        return 0;
    }
    if (lock >= 0)
        dos_file_unlock(lock);
    return settings_save(name.c_str());
}

const StoreReport* settings_report()
{
    return &file_state.report;
}

// The lines of the settings file, replacing it whole: written to a temporary file and
// renamed over the old one, so a failed save never leaves a damaged or empty NETHOP.CFG.
int settings_write(const char* name)
{
    SaveFile save;
    if (textfile_save_begin(&save, name) != 0)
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
    return textfile_save_finish(&save);
}
