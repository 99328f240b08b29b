// Port 61h's audio routing and the SN76496 on port C0h, fed at the machine's time.
#include "platform/machine/sn76496.h"
#include "platform/machine/state.h"

namespace {

constexpr uint8_t ROUTE_CHIP = 0x60;  // bits 5 and 6 both set: the chip is heard
constexpr uint32_t SAMPLE_RATE = 44100;

// The chip's state: large (its synthesis buffer), so it lives apart from the machine
// record; sound_boot resets it with every boot.
Sn76496 chip;

bool routed(uint8_t port61)
{
    return (port61 & ROUTE_CHIP) == ROUTE_CHIP;
}

}  // namespace

void sound_boot()
{
    machine.port61 = 0;
    sn_reset(&chip, SAMPLE_RATE);
    sn_enable_at(&chip, 0, false);
}

void sound_port_out(uint16_t port, uint8_t value)
{
    if (port == 0xC0) {
        sn_write(&chip, machine.now, value);
        return;
    }
    if (routed(value) != routed(machine.port61))
        sn_enable_at(&chip, machine.now, routed(value));
    machine.port61 = value;
}

uint8_t sound_port61()
{
    return machine.port61;
}

// ---- machine.h ----------------------------------------------------------------------

uint32_t machine_sound_rate()
{
    return SAMPLE_RATE;
}

size_t machine_sound_take(int16_t* out, size_t max)
{
    return sn_render(&chip, machine.now, out, max);
}

void machine_sound_unheard(bool on)
{
    sn_unheard(&chip, on);
}

int machine_sound_routed()
{
    return routed(machine.port61) ? 1 : 0;
}
