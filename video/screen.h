// Video set-up and checks: the machine check, mode 09h through the BIOS, where the BIOS
// put the screen, and the way back to text mode 3.
#pragma once

#include <cstdint>

#include "video/layout.h"

// The PCjr's BIOS model byte at F000:FFFE.
constexpr uint8_t MODEL_PCJR = 0xFD;
// The screen_handle value before screen_init has resolved the screen.
constexpr FrameBuffer SCREEN_UNRESOLVED = 0xFFFF;

// BIOS service 00h: set a video mode (09h or 03h).
void mode_set(uint8_t mode);
// BIOS service 0Fh: the current mode, bit 7 ignored.
uint8_t mode_get();
// BIOS service 05h, AL = 80h: the CRT and CPU page registers.
void pages_get(uint8_t* crt, uint8_t* cpu);
// BIOS service 05h, AL = 83h: set the CRT and CPU pages (each taken & 7).
void pages_set(uint8_t crt, uint8_t cpu);
// The machine model byte from the BIOS ROM.
uint8_t screen_model_byte();

// Refuse anything but a PCjr, then set mode 09h and confirm it; 0, or -1 after a FATAL
// message (the display is back in mode 03h if the mode had been touched).
int mode09_enter();
// mode09_enter, then check the CRT page, resolve the screen, make it the draw target and
// clear it; 0, or -1 after a FATAL message with the display in mode 03h.
int screen_init();
// Back to the 80x25 colour text mode, whatever mode was active before.
void text_mode_restore();
// The screen the display shows on the single-buffer path; SCREEN_UNRESOLVED until
// screen_init has succeeded.
FrameBuffer screen_handle();
// Forget the resolved screen, as at program start.
void screen_reset();
