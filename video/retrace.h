// The retrace interrupt and the machine's clocks: the heartbeat of everything that moves
// in step with the display, and the report lines about timing and where the program lies.
#pragma once

// Print where the program was loaded: its code and data segments, and whether either
// lies below 128 KB, where video slows every access.
void load_report();
