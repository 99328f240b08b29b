// The window's X display going away (a logout, a dropped remote display, a client that
// kills the window): noticed, so that the run ends as SIGHUP ends it, instead of Xlib's
// own exit, which would end the process on the spot with nothing finished.
#pragma once

struct SDL_Window;

// Watch the X connection behind window, when it has one (nothing to do otherwise).
void window_x11_watch(SDL_Window* window);
// True once the X connection is lost: nothing more may be asked of the display.
bool window_x11_lost();
