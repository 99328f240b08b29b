// Every allocation of the binary that links this is counted, so that a test or benchmark
// can show that a stretch of code allocates nothing.
#pragma once

// How many allocations the binary has made so far.
long allocations_counted();
