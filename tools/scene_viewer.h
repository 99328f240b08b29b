// SCENE: the game's still scene with flickering flames, its palettes and screen dumps.
#pragma once

#include "art/palette.h"
#include "video/layout.h"

// SCENE (title 1: start on the title screen; orig 1: the "original" palette) until Esc
// or a failed rebuild; the exit code.
int scene_viewer(int title, int orig);
// Compose and show the play (0) or title (1) screen in palette; 0, or -1 without art.
int scene_show(int title, const ScenePalette* palette);
// Write the 32768 bytes of frame to the named file, whole or not at all; 1, or 0 when it
// could not (errno says why, the old file stays as it was).
int scene_dump_save(FrameBuffer frame, const char* name);
// Forget the viewer's flames and generator.
void scene_viewer_reset();
