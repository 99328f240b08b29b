// The diagnostics' records together: one reset for a test to start from, as at program
// start.
#pragma once

// Forget the test sprites, the tools' buffers, any injected failure and the records of
// BLITTEST, BENCH and SCENE.
void tools_reset();
