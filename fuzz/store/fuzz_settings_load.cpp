// settings_load on any bytes: no crash, the kept ranges hold, and what it saves reads
// back to the same settings.
#include <cstring>
#include <string>

#include "fuzz_file.h"
#include "input/keys.h"
#include "input/stick.h"
#include "store/settings.h"

// Settings, key map and calibration are state shared between calls: settings_load fills it and
// settings_save writes it out. So the run loads the input, copies all three, saves, loads that
// file and compares the state with the copies.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string input = fuzz_store::fuzz_file(0, ".cfg");
    static const std::string first = fuzz_store::fuzz_file(1, "-1.cfg");
    static const std::string second = fuzz_store::fuzz_file(2, "-2.cfg");
    fuzz_store::write_input(input, data, size);

    int calibrated = settings_load(input.c_str());
    // Copied by value, because the second load writes over the state these pointers reach.
    const Settings loaded = *settings_current();
    const KeyMap keys = *keymap_current();
    const StickCalibration cal = *calibration_current();
    if (calibrated != cal.calibrated || keys_check() != 1)
        __builtin_trap();
    if (cal.deadzone > 50 || loaded.sound > 1 || loaded.start_wave < 1 || loaded.start_wave > 3 ||
        loaded.lives < 1 || loaded.lives > 5)
        __builtin_trap();

    if (settings_save(first.c_str()) != 1)
        __builtin_trap();
    if (settings_load(first.c_str()) != calibrated)
        __builtin_trap();
    if (std::memcmp(keymap_current(), &keys, sizeof keys) != 0 ||
        settings_current()->sound != loaded.sound ||
        settings_current()->start_wave != loaded.start_wave ||
        settings_current()->lives != loaded.lives)
        __builtin_trap();
    // Of the calibration, only the calibrated flag was compared after the reload; a change in its
    // other values shows here if it reaches the saved text.
    if (settings_save(second.c_str()) != 1 ||
        fuzz_store::read_all(first) != fuzz_store::read_all(second))
        __builtin_trap();
    return 0;
}
