// The test build's KEYS: a self-test of the key translation instead of the key set-up
// screen.
#pragma once

// Key words put through the BIOS keyboard buffer and translated under the default and a
// custom key map, the fixed keys, the key map checks, the names and the key poll; prints
// "KEYS PASS: ..." (0) or a FATAL line naming the failed case (1). The key map and any
// keys that were waiting are as they were afterwards.
int keys_selftest();
