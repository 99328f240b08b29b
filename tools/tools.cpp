// One reset over every diagnostic's record.
#include "tools/tools.h"

#include "tools/bench.h"
#include "tools/blittest.h"
#include "tools/scene_viewer.h"
#include "tools/test_sprites.h"

void tools_reset()
{
    test_sprites_reset();
    blittest_reset();
    bench_reset();
    scene_viewer_reset();
}
