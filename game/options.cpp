// The options screen (stand-in until the text screens exist: back at once).
#include "game/options.h"

int options_screen(GameState*)
{
    return OPTIONS_BACK;
}
