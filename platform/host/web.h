// The web front end: the machine in a browser page (the build with emscripten). The page's
// script (platform/host/web/nethop-page.js) owns the canvas, WebAudio, the DOM's keys,
// taps and gamepads and the IndexedDB folder; this side runs the machine and paces it by
// the page's frame callbacks, suspended there (Asyncify) so the page's thread never blocks.
#pragma once

#include <cstdint>

#include "platform/host/host.h"

// Run the booted machine's program in the page, in its IndexedDB folder, until it ends or
// the machine stops at retrace options.until (the page's ?stopAt=N), whose picture stays
// on the canvas as a script's shot would take it. options.script is a session script
// already in the page's file system. Returns the program's exit code, also handed to the
// page with the last retrace.
int web_run(const HostOptions& options, ProgramEntry entry, int argc, char** argv);

// ---- Called by the page's script, between frames ------------------------------------

extern "C" {
// A key went down: SDL's scancode of its position (the USB usage), the WEB_MOD_ bits, and
// the character the layout typed with it (a code point), 0 for none.
void web_key_down(int scancode, int mods, int character);
// A key went up.
void web_key_up(int scancode);
// The page lost the keyboard: stop the typematic repeat.
void web_keys_release();
// A tap on the picture: place 1 to 3 (its left, middle or right third), then Start, as
// the program's keys for them, on the title or in a game only.
void web_tap(int place);
// A touch button of the title or the game: 1 Left, 2 Right, 3 to 5 places 1 to 3, 6
// Start, as the key the program has for it, at the next retrace on the title or in a game.
void web_action(int action);
// A touch button of screen `screen` (PC_SCREEN_): the key of `character` (ASCII; 8
// Backspace, 13 Enter, 27 Esc) as a US keyboard types it, at the next retrace if that
// screen still shows.
void web_type(int screen, int character);
// The first gamepad: connected or not, its left stick in percent (-100..100, + right and
// down) and buttons (bit 0: A, bit 1: B).
void web_pad(int connected, int x, int y, int buttons);
// The Options button: Esc.
void web_options();
// The page was hidden or lost the focus (1), or is seen again with the focus (0): a
// running game gets Esc at the next retrace, as the window's does (not with ?noPause).
void web_away(int away);
// Save replay (0) and Share (1): the session so far as the window's replay file (its
// header naming the page's address, then the input), handed to the page; the shared one
// also carries the files the run started with ("# file" lines), so that it plays from an
// empty folder as it was played. Also after the program has ended.
void web_replay(int share);
// Skip to the end: a shared replay runs unpaced to its end.
void web_skip();
}

// The mods of web_key_down.
constexpr int WEB_MOD_SHIFT = 1;
constexpr int WEB_MOD_CTRL = 2;
constexpr int WEB_MOD_ALT = 4;         // the left Alt
constexpr int WEB_MOD_ALTGR = 8;       // the right Alt, AltGr on most layouts
constexpr int WEB_MOD_CAPS_LOCK = 16;  // the host's lock states, synced once
constexpr int WEB_MOD_NUM_LOCK = 32;
