// The retrace interrupt and the machine's clocks: the heartbeat of everything that moves
// in step with the display, and the report lines about timing and where the program lies.
#pragma once

#include <cstdint>

// A routine the retrace interrupt calls, with interrupts disabled.
using RetraceHook = void (*)();

// BIOS ticks in one day: the tick count goes back to 0 at midnight after this many.
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;
// The requested page when no flip is asked for.
constexpr uint8_t FLIP_NONE = 0xFF;

// Point vector 0Dh at the retrace handler, unmask IRQ5 and ignore Ctrl-C and Ctrl-Break;
// the count starts at 0. Does nothing when already installed.
void retrace_install();
// Undo retrace_install: hooks and flip cleared, IRQ5's mask bit, the vector and the
// signal handling as they were. Does nothing when not installed; also runs at exit.
void retrace_remove();
// 1 while the handler is installed.
int retrace_installed();
// Retraces since retrace_install; wraps at 65536, so take differences in 16 bits.
uint16_t retrace_count();
// The routine called first in every retrace (the sound tick), or nullptr.
void retrace_set_first_hook(RetraceHook hook);
// The routine called second in every retrace (the frame copy), or nullptr.
void retrace_set_second_hook(RetraceHook hook);
// Ask the next retrace to show CRT page page & 7.
void flip_request(uint8_t page);
// 1 while a requested flip has not been made.
int flip_requested();
// Withdraw a requested flip.
void flip_cancel();
// Return at the start of a vertical retrace, found by polling the status port; called
// during a retrace it waits for the next one.
void retrace_poll_wait();
// The BIOS tick count (about 18.2 a second).
uint32_t ticks_now();
// Ticks since t0, across midnight.
uint32_t ticks_since(uint32_t t0);
// Milliseconds in t ticks (54.9254 ms each), truncated, without 32-bit overflow.
uint32_t ticks_to_ms(uint32_t t);
// Print the frames per second and the retrace rate of a run measured in ticks.
void frame_rate_report(uint32_t frames, uint32_t retraces, uint32_t ticks);
// Forget everything about the handler, as at program start (for tests on a fresh machine).
void retrace_reset();

// Print where the program was loaded: its code and data segments, and whether either
// lies below 128 KB, where video slows every access.
void load_report();
