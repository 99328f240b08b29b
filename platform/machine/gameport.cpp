// The game port (201h) with joystick 1: one-shots fired by a write, counted by reads.
#include "platform/machine/state.h"

namespace {

// A stick position (-100..100) on the PCjr's count scale: low .. centre .. high.
uint16_t axis_count(int position, int low, int centre, int high)
{
    if (position < -100)
        position = -100;
    if (position > 100)
        position = 100;
    if (position < 0)
        return uint16_t(centre + position * (centre - low) / 100);
    return uint16_t(centre + position * (high - centre) / 100);
}

// A count moved by up to `jitter` either way, drawn from the stick's own generator.
uint16_t jittered(uint16_t count, int jitter)
{
    if (jitter <= 0)
        return count;
    machine.stick_jitter_state = machine.stick_jitter_state * 1103515245u + 12345u;
    const int offset = int((machine.stick_jitter_state >> 16) % uint32_t(2 * jitter + 1)) - jitter;
    const int moved = int(count) + offset;
    return uint16_t(moved < 1 ? 1 : moved);
}

}  // namespace

void gameport_out()
{
    machine.gameport_fired = true;
    machine.gameport_reads = 0;
    machine.stick_count_x = jittered(axis_count(machine.stick_x, 3, 38, 74), machine.stick_jitter_x);
    machine.stick_count_y = jittered(axis_count(machine.stick_y, 2, 36, 71), machine.stick_jitter_y);
}

uint8_t gameport_in()
{
    // Buttons read 1 while up; joystick 2 is never there, its one-shots never fall.
    uint8_t value = 0xF0;
    if (machine.gameport_fired) {
        value |= 0x0C;
        if (!machine.stick_present)
            value |= 0x03;
        else {
            if (machine.gameport_reads < machine.stick_count_x)
                value |= 0x01;
            if (machine.gameport_reads < machine.stick_count_y)
                value |= 0x02;
        }
        if (machine.gameport_reads < 0xFFFFFFFFu)
            machine.gameport_reads++;
    }
    if (machine.stick_present)
        value &= uint8_t(~((machine.stick_buttons & 3) << 4));
    return value;
}

// ---- machine.h ----------------------------------------------------------------------

void machine_stick(int x, int y, uint8_t buttons)
{
    machine.stick_present = true;
    machine.stick_x = x;
    machine.stick_y = y;
    machine.stick_buttons = buttons & 3;
}

void machine_stick_jitter(int x_counts, int y_counts)
{
    machine.stick_jitter_x = x_counts < 0 ? 0 : x_counts;
    machine.stick_jitter_y = y_counts < 0 ? 0 : y_counts;
}

void machine_stick_none()
{
    machine.stick_present = false;
    machine.stick_buttons = 0;
}
