// Setting the display path up and tearing it down.
#include "video/display.h"

#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

int display_open(int with_retrace)
{
    if (screen_init() != 0)
        return -1;
    if (present_init() != 0) {
        text_mode_restore();
        return -1;
    }
    if (with_retrace) {
        retrace_install();
        // Repeats the call in present_init, which sets no hook while the interrupt is not
        // installed.
        retrace_copy_enable();
    }
    return 0;
}

void display_close()
{
    // Goes first, since it may wait for a queued copy that the retrace interrupt still has to
    // make.
    present_shutdown();
    retrace_remove();
    text_mode_restore();
}
