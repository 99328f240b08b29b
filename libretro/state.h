// Save states of the core: the run's replay so far, as text. A state names the rules it
// was recorded under, the files the run started with, the session's input with its times
// and the retrace it was taken at; it is restored by playing that replay again at full
// speed to the same retrace. The front end keeps states in buffers of one fixed size, so
// the text is followed by a NUL and zeros up to that size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The size every state has: room for hours of input.
constexpr size_t STATE_BYTES = size_t(1) << 20;

// The text of a state: the rules line, `starting` (the "# file" lines of the files the
// run started with), `session` (the clock line and the events so far) and the line that
// names `retrace`.
std::string state_compose(const std::string& starting, const std::string& session,
                          uint32_t retrace);
// The text, a NUL and zeros into `size` bytes at `data`; false when it does not fit.
bool state_write(const std::string& text, void* data, size_t size);

// A state read back: its text (the replay to play) and the retrace to stop at.
struct StateRead {
    std::string text;
    uint32_t retrace = 0;
};
// Read a state; false with why it is refused: not this core's (no end, no retrace line,
// not a replay), another program's rules, or input after the retrace it names.
bool state_read(const void* data, size_t size, StateRead* state, std::string* why);
