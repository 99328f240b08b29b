// The retrace interrupt, retrace polling, the BIOS tick clock and the report lines.
#include "video/retrace.h"

#include <cstdint>

#include "platform/pc.h"

namespace {

// Segments below this lie in the first 128 KB, which the video gate array shares.
constexpr uint16_t SEGMENT_128K = 0x2000;

}  // namespace

// Where the program was loaded, from the code and data segment registers.
void load_report()
{
    const uint16_t code = cpu_code_segment();
    const uint16_t data = cpu_data_segment();
    const char* note = (code < SEGMENT_128K || data < SEGMENT_128K)
                           ? "below 128KB, slowed down by video (spec 6)"
                           : "above 128KB";
    dos_printf("Loaded at code segment %04X, data segment %04X: %s.\n", code, data, note);
}
