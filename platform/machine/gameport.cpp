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

}  // namespace

void gameport_out()
{
    machine.gameport_fired = true;
    machine.gameport_reads = 0;
    machine.stick_count_x = axis_count(machine.stick_x, 3, 38, 74);
    machine.stick_count_y = axis_count(machine.stick_y, 2, 36, 71);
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

void machine_stick_none()
{
    machine.stick_present = false;
    machine.stick_buttons = 0;
}
