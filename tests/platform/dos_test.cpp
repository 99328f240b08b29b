// DOS on the simulated PCjr: the memory arena under each strategy, its errors, the
// list of lists and the device chain, the program's load, vectors, signals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

// One arena entry as read from simulated memory. An MCB fills one paragraph of its own: type at
// byte 0, owner at byte 1, size at byte 3. The size is in paragraphs and leaves out the MCB, so
// the usable memory starts at seg + 1.
struct Block {
    uint16_t seg;  // the MCB's segment
    char type;
    uint16_t owner;
    uint16_t size;
};

uint16_t lol_seg()
{
    uint16_t seg = 0, off = 0;
    dos_list_of_lists(&seg, &off);
    return seg;
}

uint16_t lol_off()
{
    uint16_t seg = 0, off = 0;
    dos_list_of_lists(&seg, &off);
    return off;
}

// The arena as DOS keeps it: from the first MCB (word before the list of lists).
std::vector<Block> arena()
{
    std::vector<Block> blocks;
    uint16_t m = peek16(lol_seg(), uint16_t(lol_off() - 2));
    // The limit ends the walk on a damaged chain. A size of FFFFh, for example, would bring m back
    // to the same MCB for ever.
    for (int i = 0; i < 1000; i++) {
        const Block b{m, char(peek8(m, 0)), peek16(m, 1), peek16(m, 3)};
        blocks.push_back(b);
        // The block is stored before this check, so back() is always the block that ended the
        // walk, whether its type is 'Z' or a broken one.
        if (b.type != 'M')
            break;
        // The next MCB lies right after this block's memory: an MCB at 2000h with size 100h is
        // followed by one at 2101h.
        m = uint16_t(m + 1 + b.size);
    }
    return blocks;
}

// Reads a device header's name, the eight bytes from offset 10. Names are padded with spaces, so a
// comparison must include them, as in "NUL     ".
std::string name8(uint16_t seg, uint16_t off)
{
    std::string s;
    for (int i = 0; i < 8; i++)
        s += char(peek8(seg, uint16_t(off + 10 + i)));
    return s;
}

// Keeps the header's address beside its name, so a test can go on to read the driver's other
// fields.
struct Header {
    uint16_t seg, off;
    std::string name;
};

// Walk the device chain from a header through the next pointers to FFFF:FFFF.
std::vector<Header> chain_from(uint16_t seg, uint16_t off)
{
    std::vector<Header> out;
    // The limit guards against a chain that loops. Each header is stored before its link is
    // tested, so the result has at least one entry and back() is the last one reached.
    for (int i = 0; i < 64; i++) {
        out.push_back({seg, off, name8(seg, off)});
        const uint16_t next_off = peek16(seg, off);
        const uint16_t next_seg = peek16(seg, uint16_t(off + 2));
        if (next_off == 0xFFFF && next_seg == 0xFFFF)
            break;
        seg = next_seg;
        off = next_off;
    }
    return out;
}

// Boots a new machine for each test, so changes to the arena, strategy or vectors don't carry
// over. A failed ASSERT here keeps the test body from running.
struct Dos : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(machine_boot("pcjr")); }
};

TEST_F(Dos, TheArenaIsAChainOfMBlocksEndingInOneZBlockAt640k)
{
    const std::vector<Block> blocks = arena();
    ASSERT_GE(blocks.size(), 3u);
    for (size_t i = 0; i + 1 < blocks.size(); i++)
        EXPECT_EQ(blocks[i].type, 'M');
    const Block& last = blocks.back();
    EXPECT_EQ(last.type, 'Z');
    // Segment A000h is 640 KB. The sum is made in int, so it can't wrap at 16 bits and match by
    // accident.
    EXPECT_EQ(last.seg + 1 + last.size, 0xA000);
}

TEST_F(Dos, TheProgramIsLoadedAbove128kWithItsPspBelowItsCode)
{
    const uint16_t code = cpu_code_segment();
    const uint16_t data = cpu_data_segment();
    EXPECT_GE(code, 0x2000);
    EXPECT_GT(data, code);
    // The PSP is 100h bytes long, which is 10h paragraphs, and the code segment starts right after
    // it.
    const uint16_t psp = uint16_t(code - 0x10);
    EXPECT_EQ(peek16(psp, 0), 0x20CD);  // int 20h opens every PSP
    bool owned = false;
    for (const Block& b : arena()) {
        // The program's block is the one whose memory starts at the PSP, so its MCB is one
        // paragraph lower. DOS marks such a block with the PSP as its owner.
        if (b.seg + 1 == psp) {
            owned = true;
            EXPECT_EQ(b.owner, psp);
            // The left side is the first paragraph past the block, so this demands that the
            // paragraph where the data segment starts is still inside it.
            EXPECT_GE(uint32_t(b.seg + 1 + b.size), uint32_t(data + 1));
        }
    }
    EXPECT_TRUE(owned);
}

TEST(DosProfiles, OnPcjr128TheProgramIsBelow128kAndNo32kBlockIsFree)
{
    ASSERT_TRUE(machine_boot("pcjr128"));
    EXPECT_LT(cpu_code_segment(), 0x2000);
    EXPECT_LT(cpu_data_segment(), 0x2000);
    uint16_t seg = 0;
    // 800h paragraphs are 32 KB. When dos_alloc fails for lack of memory it puts the size of the
    // largest free block in seg, not a segment, which the next two checks rely on.
    EXPECT_EQ(dos_alloc(0x800, &seg), DOS_ERR_NO_MEMORY);
    EXPECT_LT(seg, 0x800);  // the largest block there is
    EXPECT_GT(seg, 0);
}

// Three holes: 300h paragraphs low, 200h paragraphs above it, and the free top.
struct Holes : Dos {
    // Blocks in the order they are allocated, lowest first. a, c and e stay allocated as walls, so
    // the freed b and d can't join each other or the free top.
    uint16_t a = 0, b = 0, c = 0, d = 0, e = 0;
    void SetUp() override
    {
        Dos::SetUp();
        ASSERT_EQ(dos_alloc(0x100, &a), DOS_OK);
        ASSERT_EQ(dos_alloc(0x300, &b), DOS_OK);
        ASSERT_EQ(dos_alloc(0x100, &c), DOS_OK);
        ASSERT_EQ(dos_alloc(0x200, &d), DOS_OK);
        ASSERT_EQ(dos_alloc(0x100, &e), DOS_OK);
        ASSERT_EQ(dos_free(b), DOS_OK);
        ASSERT_EQ(dos_free(d), DOS_OK);
    }
};

TEST_F(Holes, FirstFitTakesTheLowestHoleThatFits)
{
    EXPECT_EQ(dos_strategy_get(), 0);
    uint16_t seg = 0;
    // 180h paragraphs fit both holes. Getting b shows that the lower hole wins although d is the
    // closer fit.
    ASSERT_EQ(dos_alloc(0x180, &seg), DOS_OK);
    EXPECT_EQ(seg, b);
}

TEST_F(Holes, BestFitTakesTheSmallestHoleThatFits)
{
    ASSERT_EQ(dos_strategy_set(1), DOS_OK);
    EXPECT_EQ(dos_strategy_get(), 1);
    uint16_t seg = 0;
    ASSERT_EQ(dos_alloc(0x180, &seg), DOS_OK);
    EXPECT_EQ(seg, d);
}

TEST_F(Holes, LastFitTakesTheTopOfTheHighestHole)
{
    ASSERT_EQ(dos_strategy_set(2), DOS_OK);
    uint16_t seg = 0;
    ASSERT_EQ(dos_alloc(0x180, &seg), DOS_OK);
    // Last fit cuts the block from the upper end of the free top, so it ends exactly at A000h and
    // starts at 9E80h.
    EXPECT_EQ(seg, 0xA000 - 0x180);
    ASSERT_EQ(dos_alloc(0x800, &seg), DOS_OK);
    // The extra 1 is the paragraph for the first block's MCB, which lies between the two blocks.
    // This one starts at 967Fh.
    EXPECT_EQ(seg, 0xA000 - 0x180 - 1 - 0x800);
}

TEST_F(Holes, AFreedBlockJoinsItsFreeNeighbours)
{
    ASSERT_EQ(dos_free(c), DOS_OK);  // b, c and d now lie side by side, all free
    uint16_t seg = 0;
    // Joining also wins back the MCBs of c and d, one paragraph each, for 602h in all. The segment
    // check matters because the free top could satisfy the request as well.
    ASSERT_EQ(dos_alloc(0x300 + 1 + 0x100 + 1 + 0x200, &seg), DOS_OK);
    EXPECT_EQ(seg, b);
}

TEST_F(Dos, ARequestTooBigFailsWith8AndTheLargestBlock)
{
    const std::vector<Block> before = arena();
    uint16_t largest = 0;
    // FFFFh paragraphs are more than the whole arena below A000h, so this must fail and report the
    // largest block, here the last one in the chain.
    EXPECT_EQ(dos_alloc(0xFFFF, &largest), DOS_ERR_NO_MEMORY);
    EXPECT_EQ(largest, before.back().size);
    uint16_t seg = 0;
    // The reported size must be usable to the last paragraph. Taking it leaves nothing free, so
    // even one paragraph then fails with a largest size of 0.
    EXPECT_EQ(dos_alloc(largest, &seg), DOS_OK);
    EXPECT_EQ(dos_alloc(1, &seg), DOS_ERR_NO_MEMORY);
    EXPECT_EQ(seg, 0);
}

TEST_F(Dos, FreeingSomethingThatIsNotABlockFailsWith9)
{
    EXPECT_EQ(dos_free(0x5000), DOS_ERR_BAD_BLOCK);
    uint16_t largest = 0;
    EXPECT_EQ(dos_resize(0x5000, 0x10, &largest), DOS_ERR_BAD_BLOCK);
}

TEST_F(Dos, ATrashedArenaFailsAllocationWith7)
{
    uint16_t a = 0;
    ASSERT_EQ(dos_alloc(0x100, &a), DOS_OK);
    // Overwrites the type byte of the block's MCB, one paragraph below its segment. 'X' is neither
    // 'M' nor 'Z', so the chain can't be followed past it.
    poke8(uint16_t(a - 1), 0, 'X');
    uint16_t seg = 0;
    EXPECT_EQ(dos_alloc(0x100, &seg), DOS_ERR_ARENA_TRASHED);
}

TEST_F(Dos, ABlockShrinksAndGrowsBackUpToWhatFollowsIt)
{
    uint16_t a = 0, b = 0;
    ASSERT_EQ(dos_alloc(0x400, &a), DOS_OK);
    ASSERT_EQ(dos_alloc(0x100, &b), DOS_OK);
    uint16_t largest = 0;
    // b follows directly, so a can't grow. The size reported is the 400h it already has.
    EXPECT_EQ(dos_resize(a, 0x500, &largest), DOS_ERR_NO_MEMORY);
    EXPECT_EQ(largest, 0x400);
    EXPECT_EQ(dos_resize(a, 0x200, &largest), DOS_OK);
    EXPECT_EQ(peek16(uint16_t(a - 1), 3), 0x200);
    // Shrinking left free space between a and b, and growing takes it back. The 400h limit is
    // reached again because b never moved; one paragraph more would run into b's MCB.
    EXPECT_EQ(dos_resize(a, 0x400, &largest), DOS_OK);
    EXPECT_EQ(dos_resize(a, 0x401, &largest), DOS_ERR_NO_MEMORY);
    EXPECT_EQ(largest, 0x400);
}

TEST_F(Dos, AnUnknownStrategyIsRefusedWith1)
{
    EXPECT_EQ(dos_strategy_set(3), DOS_ERR_BAD_FUNCTION);
    // The refused call must leave the first-fit strategy, 0, in place.
    EXPECT_EQ(dos_strategy_get(), 0);
}

TEST(DosProfiles, Dos21HasNoAllocationStrategy)
{
    ASSERT_TRUE(machine_boot("dos21"));
    EXPECT_EQ(dos_strategy_set(2), DOS_ERR_BAD_FUNCTION);
    // The getter returns its error as the value itself, so a caller on this profile gets the error
    // code where a strategy number would be.
    EXPECT_EQ(dos_strategy_get(), DOS_ERR_BAD_FUNCTION);
}

// The parameter is the allocation strategy: 0 first fit, 1 best fit, 2 last fit.
class EveryStrategy : public ::testing::TestWithParam<uint16_t> {};

TEST_P(EveryStrategy, DosNeverHandsOutTheJrconfigWindowOrTheScreen)
{
    ASSERT_TRUE(machine_boot("pcjr"));
    ASSERT_EQ(dos_strategy_set(GetParam()), DOS_OK);
    int blocks = 0;
    uint16_t seg = 0;
    // Nothing is freed, so the loop uses up every 32 KB block the strategy can find. Each must
    // start at 2000h (128 KB) or above.
    while (dos_alloc(0x800, &seg) == DOS_OK) {
        blocks++;
        EXPECT_GE(seg, 0x2000) << "block at " << std::hex << seg;
    }
    EXPECT_GE(blocks, 2);  // the game's two 32 KB buffers
}

INSTANTIATE_TEST_SUITE_P(Strategies, EveryStrategy, ::testing::Values(0, 1, 2));

TEST_F(Dos, TheDeviceChainRunsFromNulAt22hToJrconsysWithItsWindow)
{
    const uint16_t seg = lol_seg();
    // The NUL header is part of the list of lists itself, so it is found by offset and not through
    // a pointer.
    const uint16_t nul = uint16_t(lol_off() + 0x22);
    ASSERT_EQ(name8(seg, nul), "NUL     ");
    const std::vector<Header> chain = chain_from(seg, nul);
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain[1].name, "CON     ");
    const Header& jr = chain.back();
    ASSERT_EQ(jr.name, "JRCONSYS");
    // Bit 15 of the attribute word at offset 4 marks a character device.
    EXPECT_EQ(peek16(jr.seg, uint16_t(jr.off + 4)) & 0x8000, 0x8000);
    // The driver's window values: segment at 72h, length in paragraphs at 74h, page at 76h and
    // size in KB at 77h. 1000h paragraphs and 64 KB are the same length.
    EXPECT_EQ(peek16(jr.seg, uint16_t(jr.off + 0x72)), 0x0800);
    EXPECT_EQ(peek16(jr.seg, uint16_t(jr.off + 0x74)), 0x1000);
    EXPECT_EQ(peek8(jr.seg, uint16_t(jr.off + 0x76)), 2);
    EXPECT_EQ(peek8(jr.seg, uint16_t(jr.off + 0x77)), 64);
    // The CON pointer at +0Ch names the same CON header.
    EXPECT_EQ(peek16(seg, uint16_t(lol_off() + 0x0C)), chain[1].off);
    EXPECT_EQ(peek16(seg, uint16_t(lol_off() + 0x0E)), chain[1].seg);
}

TEST(DosProfiles, OnDos21TheChainIsFoundFromTheConPointer)
{
    ASSERT_TRUE(machine_boot("dos21"));
    const uint16_t seg = lol_seg(), off = lol_off();
    // Here the NUL header is not at offset 22h, so the walk has to start from the CON pointer at
    // 0Ch, and CON is the first entry.
    EXPECT_NE(name8(seg, uint16_t(off + 0x22)), "NUL     ");
    const uint16_t con_off = peek16(seg, uint16_t(off + 0x0C));
    const uint16_t con_seg = peek16(seg, uint16_t(off + 0x0E));
    const std::vector<Header> chain = chain_from(con_seg, con_off);
    EXPECT_EQ(chain.front().name, "CON     ");
    EXPECT_EQ(chain.back().name, "JRCONSYS");
}

// The names in the chain from NUL on a profile.
std::vector<std::string> chain_names(const char* profile)
{
    // EXPECT and not ASSERT, because gtest's ASSERT macros only work in functions that return
    // void.
    EXPECT_TRUE(machine_boot(profile));
    std::vector<std::string> names;
    for (const Header& h : chain_from(lol_seg(), uint16_t(lol_off() + 0x22)))
        names.push_back(h.name);
    return names;
}

TEST(DosProfiles, MachinesWithoutTheDriverInTheChainEndItWithoutJrconsys)
{
    for (const char* profile : {"nojrconfig", "pcjr128", "pc", "jrhidden"}) {
        const std::vector<std::string> names = chain_names(profile);
        // Without a minimum length, a chain cut short would pass the name check below.
        EXPECT_GE(names.size(), 5u) << profile;
        for (const std::string& n : names)
            EXPECT_NE(n, "JRCONSYS") << profile;
    }
}

TEST(DosProfiles, OnJrhiddenTheHeaderStartsAParagraphOfAMemoryBlock)
{
    ASSERT_TRUE(machine_boot("jrhidden"));
    int found = 0;
    for (const Block& b : arena()) {
        // Goes through each paragraph of the block's memory, from seg + 1 to seg + size. The
        // 32-bit counter keeps the end from wrapping at 16 bits.
        for (uint32_t p = b.seg + 1u; p <= uint32_t(b.seg) + b.size; p++) {
            // The name alone could be a stray piece of text, so the character device bit must be
            // set too.
            if (name8(uint16_t(p), 0) == "JRCONSYS" && (peek16(uint16_t(p), 4) & 0x8000)) {
                found++;
                EXPECT_EQ(peek8(uint16_t(p), 0x77), 64);
                EXPECT_EQ(peek16(uint16_t(p), 0x72), 0x0800);
            }
        }
    }
    EXPECT_EQ(found, 1);
}

// A boot profile and the window values its driver must hold.
struct Window {
    const char* profile;
    uint8_t kb, page;
    uint16_t seg, paras;
};

class JrWindows : public ::testing::TestWithParam<Window> {};

TEST_P(JrWindows, TheDriverKeepsTheProfilesWindowValues)
{
    const Window w = GetParam();
    ASSERT_TRUE(machine_boot(w.profile));
    const Header jr = chain_from(lol_seg(), uint16_t(lol_off() + 0x22)).back();
    // Stops here if the last device is another driver, since the offsets below only have meaning
    // in JRCONSYS.
    ASSERT_EQ(jr.name, "JRCONSYS");
    EXPECT_EQ(peek8(jr.seg, uint16_t(jr.off + 0x77)), w.kb);
    EXPECT_EQ(peek8(jr.seg, uint16_t(jr.off + 0x76)), w.page);
    EXPECT_EQ(peek16(jr.seg, uint16_t(jr.off + 0x72)), w.seg);
    EXPECT_EQ(peek16(jr.seg, uint16_t(jr.off + 0x74)), w.paras);
}

// In each row paras is kb times 40h, as 1 KB is 40h paragraphs: 32 KB gives 0800h and 64 KB gives
// 1000h. Keep the two in step when adding a profile.
INSTANTIATE_TEST_SUITE_P(Profiles, JrWindows,
                         ::testing::Values(Window{"pcjr", 64, 2, 0x0800, 0x1000},
                                           Window{"jrsmall", 32, 2, 0x0800, 0x0800},
                                           Window{"jrodd", 64, 0, 0x0C00, 0x1000},
                                           Window{"jrbad", 64, 0, 0x0900, 0x1000},
                                           Window{"noirq5", 64, 2, 0x0800, 0x1000},
                                           Window{"badcopy", 64, 2, 0x0800, 0x1000}));

// These two are compared by address and never called here.
void handler_a() {}
void handler_b() {}

TEST_F(Dos, AVectorSetIsReadBackAndTheBiosOwns0dhAtFirst)
{
    EXPECT_NE(dos_vector_get(0x0D), nullptr);
    // Kept so that the end of the test can put it back, as a program does before it exits.
    const Isr bios = dos_vector_get(0x0D);
    dos_vector_set(0x0D, handler_a);
    EXPECT_EQ(dos_vector_get(0x0D), handler_a);
    dos_vector_set(0x0D, handler_b);
    EXPECT_EQ(dos_vector_get(0x0D), handler_b);
    dos_vector_set(0x0D, bios);
    EXPECT_EQ(dos_vector_get(0x0D), bios);
}

void on_signal(int) {}

TEST_F(Dos, SignalHandlingIsSetAndThePreviousOneReturned)
{
    EXPECT_EQ(dos_signal(DOS_SIGINT, DOS_SIG_IGN), DOS_SIG_DFL);
    EXPECT_EQ(dos_signal(DOS_SIGBREAK, on_signal), DOS_SIG_DFL);
    // Gets back what the first call set, although SIGBREAK changed in between: each signal keeps
    // its own handler.
    EXPECT_EQ(dos_signal(DOS_SIGINT, DOS_SIG_DFL), DOS_SIG_IGN);
    EXPECT_EQ(dos_signal(DOS_SIGBREAK, DOS_SIG_DFL), on_signal);
    EXPECT_EQ(dos_signal(99, DOS_SIG_IGN), DOS_SIG_ERR);
}

int fail_all(unsigned, unsigned)
{
    return 3;
}

TEST_F(Dos, TheCriticalErrorHandlerStaysInstalledAndAnswers)
{
    EXPECT_EQ(machine_critical_handler(), nullptr);
    dos_set_critical_handler(fail_all);
    EXPECT_EQ(machine_critical_handler(), fail_all);
    // The 3 can only come from fail_all, which shows that the installed handler was called and its
    // answer passed on.
    EXPECT_EQ(machine_critical_error(0x1A00, 2), 3);
}

}  // namespace
