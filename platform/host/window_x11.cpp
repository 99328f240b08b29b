// Xlib ends the process when its connection breaks, unless an exit handler returns; ours
// notes the loss as SIGHUP, which the window's next retrace turns into the end of the run.
#include "platform/host/window_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <csignal>
#include <cstdio>

#include "platform/host/host.h"

#if defined(SDL_VIDEO_DRIVER_X11) && defined(NETHOP_X11)
#include <X11/Xlib.h>
#endif

namespace {

volatile std::sig_atomic_t lost = 0;

#if defined(SDL_VIDEO_DRIVER_X11) && defined(NETHOP_X11)
// Called first on a broken connection: say it once; Xlib calls the exit handler next.
int on_io_error(Display*)
{
    if (!lost)
        std::fprintf(stderr, "nethop: the X display went away; ending the run as SIGHUP does\n");
    lost = 1;
    host_signal_note(SIGHUP);
    return 0;
}

// Returning, instead of Xlib's exit, leaves the process to finish the run.
void on_io_exit(Display*, void*) {}
#endif

}  // namespace

void window_x11_watch(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11) && defined(NETHOP_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    XSetIOErrorHandler(on_io_error);
    XSetIOErrorExitHandler(info.info.x11.display, on_io_exit, nullptr);
#else
    (void)window;
#endif
}

bool window_x11_unmanaged(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11) && defined(NETHOP_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (lost || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return true;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          AnyPropertyType, &type, &format, &count, &after, &data);
    const bool managed = status == Success && data && count == 1 && format == 32;
    if (data)
        XFree(data);
    return !managed;
#else
    (void)window;
    return false;
#endif
}

bool window_x11_lost()
{
    return lost != 0;
}
