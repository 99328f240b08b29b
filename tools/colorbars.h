// COLORBARS: the mode 09h layout proved on the real screen.
#pragma once

// The test pattern plotted onto the screen, read back, shown until a key; the exit code.
int colorbars_run();
