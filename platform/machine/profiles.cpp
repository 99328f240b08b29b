// The machines the program can be run on, as data.
#include <cstring>

#include "platform/machine/state.h"

namespace {

// The program's block: below it DOS, its drivers and, with jrConfig, the driver's video
// window and the mode 09h screen; above 128 KB unless the machine has only 128 KB.
constexpr uint16_t HIGH_PROGRAM = 0x2000;
constexpr uint16_t LOW_PROGRAM = 0x0900;
constexpr uint16_t TOP_640K = 0xA000;
// A 128 KB PCjr: DOS keeps off the top 32 KB, where the mode 09h screen lies.
constexpr uint16_t TOP_128K = 0x1800;

// Profile rows: name, summary, model byte, DOS version, IRQ5 wired, mode 09h, its page,
// 05h/83h keeps the copy, program MCB, arena end, jrConfig place, its window values.
// clang-format off
constexpr Profile PROFILES[] = {
    {"pcjr", "640 KB PCjr, DOS 3.3, jrConfig /V64 (64 KB window at 16 KB page 2), "
             "program above 128 KB",
     0xFD, 3, 30, true, true, 6, true, HIGH_PROGRAM, TOP_640K, JrPlace::chain, 64, 2, 0x0800,
     0x1000},
    {"pcjr128", "stock 128 KB PCjr, DOS 3.3, program below 128 KB, no room for two 32 KB "
                "buffers",
     0xFD, 3, 30, true, true, 6, true, LOW_PROGRAM, TOP_128K, JrPlace::none, 0, 0, 0, 0},
    {"pc", "IBM PC (model byte FFh), 640 KB, DOS 3.3; its BIOS has no mode 09h",
     0xFF, 3, 30, true, false, 6, true, HIGH_PROGRAM, TOP_640K, JrPlace::none, 0, 0, 0, 0},
    {"dos21", "as pcjr under DOS 2.1: no NUL header at +22h of the list of lists, "
              "no allocation strategy",
     0xFD, 2, 10, true, true, 6, true, HIGH_PROGRAM, TOP_640K, JrPlace::chain, 64, 2, 0x0800,
     0x1000},
    {"noirq5", "as pcjr, but no retrace interrupt ever arrives",
     0xFD, 3, 30, false, true, 6, true, HIGH_PROGRAM, TOP_640K, JrPlace::chain, 64, 2, 0x0800,
     0x1000},
    {"nojrconfig", "as pcjr without the jrConfig driver",
     0xFD, 3, 30, true, true, 6, true, HIGH_PROGRAM, TOP_640K, JrPlace::none, 0, 0, 0, 0},
    {"jrsmall", "as pcjr with a jrConfig window of only 32 KB (/V32 at page 2)",
     0xFD, 3, 30, true, true, 6, true, HIGH_PROGRAM, TOP_640K, JrPlace::chain, 32, 2, 0x0800,
     0x0800},
    {"jrodd", "as pcjr with the jrConfig window at segment 0C00h (odd 16 KB page 3)",
     0xFD, 3, 30, true, true, 6, true, HIGH_PROGRAM, TOP_640K, JrPlace::chain, 64, 0, 0x0C00,
     0x1000},
    {"jrbad", "as pcjr with a jrConfig window that has no page-aligned start",
     0xFD, 3, 30, true, true, 6, true, HIGH_PROGRAM, TOP_640K, JrPlace::chain, 64, 0, 0x0900,
     0x1000},
    {"jrhidden", "as pcjr with the JRCONSYS header only in a memory block, not in the "
                 "device chain",
     0xFD, 3, 30, true, true, 6, true, HIGH_PROGRAM, TOP_640K, JrPlace::memory, 64, 2, 0x0800,
     0x1000},
    {"badcopy", "as pcjr, but BIOS service 05h/83h leaves 0040:008A stale",
     0xFD, 3, 30, true, true, 6, false, HIGH_PROGRAM, TOP_640K, JrPlace::chain, 64, 2, 0x0800,
     0x1000},
    {"nomode09", "as pcjr, but the BIOS does not set mode 09h",
     0xFD, 3, 30, true, false, 6, true, HIGH_PROGRAM, TOP_640K, JrPlace::chain, 64, 2, 0x0800,
     0x1000},
    {"crtpage7", "as pcjr, but the BIOS puts the mode 09h screen at CRT page 7",
     0xFD, 3, 30, true, true, 7, true, HIGH_PROGRAM, TOP_640K, JrPlace::chain, 64, 2, 0x0800,
     0x1000},
};
// clang-format on

constexpr int PROFILE_COUNT = int(sizeof PROFILES / sizeof PROFILES[0]);

}  // namespace

const Profile* profile_find(const char* name)
{
    if (!name)
        return nullptr;
    for (const Profile& p : PROFILES) {
        if (std::strcmp(p.name, name) == 0)
            return &p;
    }
    return nullptr;
}

int machine_profile_count()
{
    return PROFILE_COUNT;
}

const char* machine_profile_name_at(int i)
{
    return i >= 0 && i < PROFILE_COUNT ? PROFILES[i].name : nullptr;
}

const char* machine_profile_summary_at(int i)
{
    return i >= 0 && i < PROFILE_COUNT ? PROFILES[i].summary : nullptr;
}
