#include "tests/support/modules_reset.h"

#include "art/flames.h"
#include "art/scene.h"
#include "art/sprite.h"
#include "game/model.h"
#include "game/play.h"
#include "input/calibrate.h"
#include "input/stick_diag.h"
#include "sound/sound.h"
#include "store/book.h"
#include "store/settings.h"
#include "tools/tools.h"
#include "video/jr.h"
#include "video/layout.h"
#include "video/present.h"
#include "video/retrace.h"
#include "video/screen.h"

void modules_reset()
{
    layout_reset();
    screen_reset();
    retrace_reset();
    present_reset();
    jr_reset();
    sound_reset();
    settings_reset();
    book_report_reset();
    book_pending_reset();
    calibrate_reset();
    diag_reset();
    play_reset();
    rand_seed(0);
    // The tools' sprites and the art set go back to the art memory before it is reset.
    tools_reset();
    flames_reset();
    artset_reset();
    art_memory_reset();
}
