// The sound driver against a recording chip: what reaches the chip at each tick for the
// game's effects, the refusals, restarts, slot and channel taking (noise included), the
// sound switch, and port 61h given back; then driven by the real retrace interrupt.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "sound/sound.h"
#include "tests/support/fresh_machine.h"
#include "video/retrace.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes g_chip;  // every byte the driver wrote, in order

void chip_record(uint8_t byte)
{
    g_chip.push_back(byte);
}

// Bytes as the description writes them: "8C 01 92"; nothing is "".
std::string hex(const Bytes& bytes)
{
    std::string text;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, text.empty() ? "%02X" : " %02X", v);
        text += b;
    }
    return text;
}

// effect_bounce's chip bytes at each of its 18 ticks on tone channel 0, as described:
// dividers 28, 32, 36, 40, 42, 48, 53, 107, 95, 85, 80, 71, 64, 57, 53, 48, 42, then the
// channel's attenuation-off byte with the empty last step.
// clang-format off
const std::vector<std::string> BOUNCE_TICKS = {
    "8C 01 92", "80 02", "84 02", "88 02", "8A 02", "80 03",
    "85 03",       "8B 06", "8F 05", "85 05", "80 05", "87 04",
    "80 04",       "89 03", "85 03", "80 03", "8A 02", "9F",
};
// clang-format on
const std::string DROP_START = "87 35 92";
const std::string ALL_SILENT = "9F BF DF FF";

// Test effects: one voice, a latch naming the effect in its low bits, then waits.
constexpr uint8_t TONE_1[] = {3, 0x81, 0x20, 0x90, 0, 0, 0, 0, 0, 0};
constexpr uint8_t TONE_2[] = {3, 0x82, 0x20, 0x90, 0, 0, 0, 0, 0, 0};
constexpr uint8_t TONE_3[] = {3, 0x83, 0x20, 0x90, 0, 0, 0, 0, 0, 0};
// Noise with one voice: a noise frequency latch with a data byte (the noise's tone channel),
// a noise control latch alone, the noise's attenuation, the voice's attenuation.
constexpr uint8_t NOISE_A[] = {7, 0x84, 0x04, 0xE5, 0x05, 0xE3, 0xF2, 0x90, 0, 0, 0};
constexpr uint8_t NOISE_B[] = {2, 0xE6, 0xF1, 0, 0, 0};
// Two steps, looping on the second.
constexpr uint8_t LOOPING[] = {1, 0x85, 1, 0x86};
// A step that ends with a noise control latch; the next step's count byte (1) after it
// looks like a data byte but is none.
constexpr uint8_t NOISE_LAST[] = {2, 0x90, 0xE4, 1, 0xF2, 0};
// A noise attenuation latch followed by a data byte: attenuation is never a frequency.
constexpr uint8_t NOISE_VOLUME[] = {3, 0xF2, 0x05, 0x90, 0};
const SoundEffect TEST_EFFECTS[] = {
    {TONE_1, sizeof TONE_1, SOUND_NO_LOOP, 1, 0},
    {TONE_2, sizeof TONE_2, SOUND_NO_LOOP, 1, 0},
    {TONE_3, sizeof TONE_3, SOUND_NO_LOOP, 1, 0},
    {NOISE_A, sizeof NOISE_A, SOUND_NO_LOOP, 1, 1},
    {NOISE_B, sizeof NOISE_B, SOUND_NO_LOOP, 0, 1},
    {TONE_1, sizeof TONE_1, SOUND_NO_LOOP, 3, 1},  // needs four channels
    {LOOPING, sizeof LOOPING, 2, 1, 0},
    {NOISE_LAST, sizeof NOISE_LAST, SOUND_NO_LOOP, 1, 1},
    {NOISE_VOLUME, sizeof NOISE_VOLUME, SOUND_NO_LOOP, 1, 1},
};

// One action of a case and what the chip must see during it.
enum class Op {
    play,     // sound_play(arg) returns expect
    tick,     // one sound_tick
    quiet,    // arg ticks, none writing anything
    enable,   // sound_set_enabled(arg)
    playing,  // sound_playing(arg) returns expect (never writes)
    stop,     // sound_stop()
    start,    // sound_start()
};
struct Step {
    Op op;
    int arg;
    int expect;
    std::string bytes;  // what the chip sees during the action
};
struct Case {
    const char* name;
    bool test_effects;  // play from TEST_EFFECTS instead of the game's
    std::vector<Step> steps;
};

Step play(int n, int result, const char* bytes = "")
{
    return {Op::play, n, result, bytes};
}
Step tick(const std::string& bytes)
{
    return {Op::tick, 0, 0, bytes};
}
Step quiet(int ticks)
{
    return {Op::quiet, ticks, 0, ""};
}
Step enable(int on, const char* bytes = "")
{
    return {Op::enable, on, 0, bytes};
}
Step playing(int n, int result)
{
    return {Op::playing, n, result, ""};
}

// effect_bounce from its first tick to its end.
std::vector<Step> bounce_whole()
{
    std::vector<Step> steps;
    for (const std::string& b : BOUNCE_TICKS)
        steps.push_back(tick(b));
    return steps;
}

std::vector<Case> cases()
{
    // clang-format off
    std::vector<Case> all = {
        {"with the sound off a request is refused and nothing reaches the chip",
         false,
         {enable(0), play(1, -1), quiet(20), playing(1, 0), enable(1), quiet(5)}},
        {"switching the sound off silences a playing effect at once",
         false,
         {play(1, 0), tick(BOUNCE_TICKS[0]), enable(0, "9F"), playing(1, 0), quiet(30),
          play(2, -1), quiet(5), playing(2, 0)}},
        {"numbers outside 1 to 3 are refused",
         false,
         {play(0, -1), play(4, -1), play(-1, -1), play(257, -1), quiet(3), playing(0, 0),
          playing(4, 0)}},
        {"a playing effect asked for again starts over instead of making a second copy",
         false,
         {play(1, 0), tick(BOUNCE_TICKS[0]), tick(BOUNCE_TICKS[1]), tick(BOUNCE_TICKS[2]),
          play(1, 0), playing(1, 1)}},
        {"effect_drop_short sounds from its first tick and falls silent at its 52nd",
         false,
         {play(2, 0), tick(DROP_START), playing(2, 1), quiet(50), playing(2, 1), tick("9F"),
          playing(2, 0), quiet(3)}},
        {"effect_drop_long falls silent at its 109th tick",
         false,
         {play(3, 0), tick(DROP_START), quiet(107), playing(3, 1), tick("9F"), playing(3, 0)}},
        {"three effects take the channels in order and sound in slot order",
         false,
         {play(1, 0), play(3, 0), play(2, 0), tick("8C 01 92 A7 35 B2 C7 35 D2"),
          tick("80 02"), playing(1, 1), playing(2, 1), playing(3, 1)}},
        {"a fourth effect takes the slot and channel of the oldest",
         true,
         {play(1, 0), play(2, 0), play(3, 0), playing(1, 1), play(4 + 3, 0, "9F"),
          tick("85 A2 20 B0 C3 20 D0"), playing(1, 0), playing(2, 1),
          playing(3, 1), playing(7, 1)}},
        {"an effect with noise takes tone channel 2 and the noise, stopping their holders",
         true,
         {play(1, 0), play(2, 0), play(3, 0), tick("81 20 90 A2 20 B0 C3 20 D0"),
          // No free slot: the oldest (effect 1, channel 0) goes; then the holder of
          // channel 2 (effect 3). Voice 0 takes channel 0; the noise frequency latch with
          // its data byte goes to channel 2.
          play(4, 0, "9F DF"), playing(1, 0), playing(3, 0), playing(2, 1),
          tick("84 04 C5 05 E3 F2 90"),
          // A one-voice effect now finds no free channel: the holder with the lowest start
          // number (effect 2 on channel 1) is stopped, not the noise effect.
          play(1, 0, "BF"), tick("A1 20 B0"), playing(2, 0), playing(4, 1),
          // A second noise effect stops the first, its tones and its noise.
          play(5, 0, "9F DF FF"), playing(4, 0), tick("E6 F1"), playing(1, 1)}},
        {"an effect needing four channels is refused and changes nothing",
         true,
         {play(1, 0), play(2, 0), play(6, -1), tick("81 20 90 A2 20 B0"),
          playing(1, 1), playing(2, 1)}},
        {"a looping effect continues from its loop point and is not restarted",
         true,
         {play(7, 0), tick("85"), tick("86"), tick("86"), play(7, 0), tick("86"),
          playing(7, 1)}},
        {"a noise latch that ends a step goes to the noise channel, not to tone channel 2",
         true,
         {play(8, 0), tick("90 E4"), tick("F2"), playing(8, 1)}},
        {"a noise attenuation latch followed by a data byte stays the noise's",
         true,
         {play(9, 0), tick("F2 05 90"), playing(9, 1)}},
        {"an effect that ended frees its slot and channel for the next, stopping nobody",
         false,
         {play(1, 0), play(2, 0), play(3, 0), tick("8C 01 92 A7 35 B2 C7 35 D2"),
          tick(BOUNCE_TICKS[1]), tick(BOUNCE_TICKS[2]), tick(BOUNCE_TICKS[3]),
          tick(BOUNCE_TICKS[4]), tick(BOUNCE_TICKS[5]), tick(BOUNCE_TICKS[6]),
          tick(BOUNCE_TICKS[7]), tick(BOUNCE_TICKS[8]), tick(BOUNCE_TICKS[9]),
          tick(BOUNCE_TICKS[10]), tick(BOUNCE_TICKS[11]), tick(BOUNCE_TICKS[12]),
          tick(BOUNCE_TICKS[13]), tick(BOUNCE_TICKS[14]), tick(BOUNCE_TICKS[15]),
          tick(BOUNCE_TICKS[16]), tick("9F"), playing(1, 0),
          play(1, 0), tick("8C 01 92"), playing(2, 1), playing(3, 1)}},
        {"switching the sound off frees every slot: three new effects take the channels in order",
         false,
         {play(1, 0), play(2, 0), play(3, 0), tick("8C 01 92 A7 35 B2 C7 35 D2"),
          enable(0, "9F BF DF"), enable(1), play(3, 0), play(2, 0), play(1, 0),
          tick("87 35 92 A7 35 B2 CC 01 D2"), playing(1, 1), playing(2, 1), playing(3, 1)}},
        {"after sound_stop ticks and requests write nothing; a new start begins silent",
         false,
         {play(1, 0), tick(BOUNCE_TICKS[0]), {Op::stop, 0, 0, ALL_SILENT}, playing(1, 0),
          quiet(5), play(1, -1), {Op::stop, 0, 0, ""}, {Op::start, 0, 0, ALL_SILENT},
          {Op::start, 0, 0, ""}, quiet(3), play(1, 0), tick(BOUNCE_TICKS[0])}},
    };
    // clang-format on
    // effect_bounce whole, and restarted midway: after the restart all 18 ticks again.
    Case whole{"effect_bounce writes its steps on channel 0 and ends at its 18th tick",
               false,
               {play(1, 0)}};
    for (const Step& s : bounce_whole())
        whole.steps.push_back(s);
    whole.steps.push_back(playing(1, 0));
    whole.steps.push_back(quiet(5));
    all.push_back(whole);
    Case restarted{"a restarted effect_bounce plays all 18 steps from its restart",
                   false,
                   {play(1, 0), tick(BOUNCE_TICKS[0]), tick(BOUNCE_TICKS[1]), play(1, 0)}};
    for (const Step& s : bounce_whole())
        restarted.steps.push_back(s);
    restarted.steps.push_back(playing(1, 0));
    all.push_back(restarted);
    return all;
}

class SoundTest : public FreshMachineTest {
protected:
    void reset_more() override
    {
        g_chip.clear();
        sound_chip_write_set(chip_record);
    }
};

TEST_F(SoundTest, EdgeCasesOnTheRecordedChipBytes)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        boot("pcjr");
        sound_effects_replace(c.test_effects ? TEST_EFFECTS : nullptr,
                              c.test_effects ? int(std::size(TEST_EFFECTS)) : 0);
        sound_start();
        EXPECT_EQ(hex(g_chip), ALL_SILENT) << "sound_start silences the chip";
        int index = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(testing::Message() << "step " << index++);
            g_chip.clear();
            switch (s.op) {
            case Op::play:
                EXPECT_EQ(sound_play(s.arg), s.expect) << "sound_play(" << s.arg << ")";
                break;
            case Op::tick: sound_tick(); break;
            case Op::quiet:
                for (int i = 0; i < s.arg; i++)
                    sound_tick();
                break;
            case Op::enable:
                sound_set_enabled(s.arg);
                EXPECT_EQ(sound_enabled(), s.arg ? 1 : 0);
                break;
            case Op::playing:
                EXPECT_EQ(sound_playing(s.arg), s.expect) << "sound_playing(" << s.arg << ")";
                break;
            case Op::stop: sound_stop(); break;
            case Op::start: sound_start(); break;
            }
            EXPECT_EQ(hex(g_chip), s.bytes);
        }
    }
}

TEST_F(SoundTest, TheGameEffectsHoldTheDescribedBytes)
{
    // effect_bounce: the bytes of its ticks, each step with its count byte before it.
    std::string bounce;
    for (size_t i = 0; i + 1 < BOUNCE_TICKS.size(); i++) {
        char count[4];
        std::snprintf(count, sizeof count, "%02X ", unsigned((BOUNCE_TICKS[i].size() + 1) / 3));
        bounce.append(count).append(BOUNCE_TICKS[i]).append(" ");
    }
    bounce.append("00");
    // The drops: their first step, then `waits` empty steps.
    const auto drop = [](int waits) {
        std::string bytes = "03 " + DROP_START;
        for (int i = 0; i < waits; i++)
            bytes.append(" 00");
        return bytes;
    };
    struct Expect {
        int number;
        std::string bytes;
        int steps;
    };
    const Expect effects[] = {{1, bounce, 18}, {2, drop(51), 52}, {3, drop(108), 109}};
    for (const Expect& e : effects) {
        const SoundEffect& effect = SOUND_EFFECT_TABLE[e.number - 1];
        SCOPED_TRACE(SOUND_EFFECT_NAMES[e.number - 1]);
        EXPECT_EQ(hex(Bytes(effect.steps, effect.steps + effect.length)), e.bytes);
        EXPECT_EQ(effect_steps(effect), e.steps);
        EXPECT_EQ(effect.loop, SOUND_NO_LOOP);
        EXPECT_EQ(effect.voices, 1);
        EXPECT_EQ(effect.noise, 0);
    }
}

TEST_F(SoundTest, RequestsBeforeTheStartAreRefusedAndTicksWriteNothing)
{
    EXPECT_EQ(sound_play(1), -1);
    sound_tick();
    sound_stop();
    EXPECT_EQ(sound_playing(1), 0);
    EXPECT_EQ(sound_enabled(), 1) << "the switch is on at program start";
    EXPECT_EQ(hex(g_chip), "");
    EXPECT_EQ(port_in(0x61), 0) << "a stop without a start leaves port 61h alone";
}

TEST_F(SoundTest, StopGivesBackBits5And6OfPort61hAsTheStartFoundThem)
{
    struct Case {
        uint8_t before;   // port 61h before sound_start
        uint8_t changed;  // bits another part of the program sets while the driver runs
    };
    const Case cases[] = {{0x00, 0x00}, {0x60, 0x00}, {0x20, 0x02},
                          {0x40, 0x01}, {0x9F, 0x00}, {0x0C, 0x10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "port 61h was " << std::hex << int(c.before));
        boot("pcjr");
        port_out(0x61, c.before);
        sound_start();
        EXPECT_EQ(port_in(0x61), (c.before & 0x9F) | 0x60) << "the chip is routed to the output";
        EXPECT_EQ(machine_sound_routed(), 1);
        port_out(0x61, uint8_t(port_in(0x61) | c.changed));
        ASSERT_EQ(sound_play(1), 0);
        sound_tick();
        g_chip.clear();
        sound_stop();
        EXPECT_EQ(port_in(0x61), ((c.before | c.changed) & 0x9F) | (c.before & 0x60));
        EXPECT_EQ(hex(g_chip), ALL_SILENT) << "all four attenuations at 15";
    }
}

TEST_F(SoundTest, TheChipIsSilencedAndGivenBackAtProgramExit)
{
    port_out(0x61, 0x0C);
    run([] {
        sound_start();
        sound_play(3);
        sound_tick();
        return 0;
    });
    EXPECT_EQ(hex(g_chip), "9F BF DF FF 87 35 92 9F BF DF FF");
    EXPECT_EQ(port_in(0x61), 0x0C);
}

TEST_F(SoundTest, TheRetraceInterruptStepsTheEffectsOncePerRetrace)
{
    retrace_install();
    sound_start();
    ASSERT_EQ(sound_play(2), 0);
    machine_advance(MACHINE_FRAME_PERIODS * 51);
    EXPECT_EQ(retrace_count(), 51);
    EXPECT_EQ(sound_playing(2), 1) << "51 retraces after the request, the 52nd step is to come";
    machine_advance(MACHINE_FRAME_PERIODS);
    EXPECT_EQ(sound_playing(2), 0);
    EXPECT_EQ(hex(g_chip), "9F BF DF FF 87 35 92 9F");
    // Stopped, the hook is gone: a request is refused and retraces write nothing.
    sound_stop();
    g_chip.clear();
    EXPECT_EQ(sound_play(1), -1);
    machine_advance(MACHINE_FRAME_PERIODS * 20);
    EXPECT_EQ(hex(g_chip), "");
    retrace_remove();
}

}  // namespace
