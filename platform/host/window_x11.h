// What the window's X display can tell that SDL does not: whether a window manager runs,
// and the display going away (a logout, a dropped remote display, a client that kills
// the window), noticed so that the run ends as SIGHUP ends it, instead of Xlib's own exit,
// which would end the process on the spot with nothing finished.
#pragma once

struct SDL_Window;

// Watch the X connection behind window, when it has one (nothing to do otherwise).
void window_x11_watch(SDL_Window* window);
// True when the window is on an X display with no window manager to make it full screen
// (none that says so, as the window managers' common convention has them do).
bool window_x11_unmanaged(SDL_Window* window);
// True once the X connection is lost: nothing more may be asked of the display.
bool window_x11_lost();
