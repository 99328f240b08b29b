// The game's sound cues and waits: the bounce chirp after each step, the drop animation
// that freezes the game on a fallen baby while the drop sounds, and the waits in retraces.
#pragma once

#include <cstdint>

#include "game/model.h"

// The bounce chirps owed and waiting.
struct CueState {
    uint16_t bounces_played;  // bounces of the current step already sounded
    uint16_t bounce_pending;  // 1 when a bounce waits for effect_bounce to end
};

// Thousandths of a retrace tick in ms milliseconds (60 a millisecond), the one conversion
// from milliseconds to the retrace clock.
uint32_t ms_to_units(uint32_t ms);

// Sound the bounces of a step not yet sounded (one pending at most while one plays).
void bounce_cue(CueState* cues, const StepResult* result);
// Start the pending bounce once effect_bounce has ended.
void bounce_pending_service(CueState* cues);
// The drop callback for game_step: show the fallen baby while the drop sounds. The state
// must be a Game's (game_of); the context is that Game's StepResult, or null.
void drop_animation(GameState* state, int place, void* context);
// Wait ms milliseconds in retrace ticks (60 a second), halting between them; bounded by
// the BIOS clock too, so a stopped retrace interrupt cannot hold it for ever.
void wait_ms(uint32_t ms);
// wait_ms that a key cuts short; the key is taken. 1 when a key ended it.
int cues_wait_or_key(uint32_t ms);
