// JRBOUNCE: the jrConfig double-buffer path exercised.
#pragma once

// Both jrConfig buffers checked, then a square bounced with page flips; the exit code.
int jrbounce_run();
