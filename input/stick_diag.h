// The STICK command: what joystick 1 delivers at every stage, live on the text screen,
// and a short summary on Esc. It changes no settings.
#pragma once

#include <cstdint>

// One axis's counts seen so far and its centre.
struct CountRange {
    uint16_t low;   // 65535 until something was seen
    uint16_t high;  // 0 until something was seen
    uint16_t center;
    uint8_t center_set;
};

// BIOS ticks a read timing runs for, and microseconds in one tick.
constexpr uint32_t READ_TIME_TICKS = 18;
constexpr uint32_t TICK_US = 54925;

// Run the diagnostic until Esc; prints its results after the text screen is reset; 0.
int stick_diagnostic();
// Read the stick back to back for 18 ticks from a tick's start: microseconds per read.
// It measures, so it never halts while timing.
uint32_t read_time_us();
// Where an axis's plot is centred and how far its edge is, from the range seen: the
// middle of a range wider than 32 counts, else the set centre, else the middle or 0.
void stick_diag_view(const CountRange* range, uint16_t* center, uint16_t* half_span);
// Forget the diagnostic's state, as at program start.
void diag_reset();
