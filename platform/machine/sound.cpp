// Port 61h's audio routing and the SN76496 on port C0h, fed at the machine's time.
#include "platform/machine/state.h"

namespace {

constexpr uint8_t ROUTE_CHIP = 0x60;  // bits 5 and 6 both set: the chip is heard

}  // namespace

void sound_boot()
{
    machine.port61 = 0;
}

void sound_port_out(uint16_t port, uint8_t value)
{
    if (port == 0x61)
        machine.port61 = value;
}

uint8_t sound_port61()
{
    return machine.port61;
}

// ---- machine.h ----------------------------------------------------------------------

uint32_t machine_sound_rate()
{
    return 44100;
}

size_t machine_sound_take(int16_t*, size_t)
{
    return 0;
}

int machine_sound_routed()
{
    return (machine.port61 & ROUTE_CHIP) == ROUTE_CHIP ? 1 : 0;
}
