// The flames' record and their drawing into the back buffer.
#include "art/flames.h"

#include <cstdint>
#include <cstring>

#include "art/blit.h"
#include "art/scene.h"
#include "video/present.h"

namespace {

constexpr int FLAMES = static_cast<int>(flame_places.size());

// Which flames are drawn in the back buffer.
struct FlameState {
    uint8_t on[FLAMES];
};

FlameState flames{};

// Draw flame i into the back buffer and mark it.
void flame_draw(int i)
{
    const ScenePlace p = flame_places[i];
    sprite_draw(back_buffer_handle(), p.x, p.y, &artset()->flame_sprite);
    dirty_add_size(p.x, p.y, FLAME_SIZE, FLAME_SIZE);
    flames.on[i] = 1;
}

}  // namespace

int flames_overlap(int i, int j)
{
    const ScenePlace a = flame_places[i];
    const ScenePlace b = flame_places[j];
    return b.x < a.x + FLAME_SIZE && a.x < b.x + FLAME_SIZE && b.y < a.y + FLAME_SIZE &&
           a.y < b.y + FLAME_SIZE;
}

void flame_set(int i, int on)
{
    if (on) {
        flame_draw(i);
        return;
    }
    const ScenePlace p = flame_places[i];
    frame_restore(p.x, p.y, FLAME_SIZE, FLAME_SIZE);
    flames.on[i] = 0;
    for (int j = 0; j < FLAMES; ++j)
        if (j != i && flames.on[j] && flames_overlap(i, j))
            flame_draw(j);
}

void flames_reset()
{
    std::memset(flames.on, 0, sizeof flames.on);
}

int flame_is_on(int i)
{
    return flames.on[i];
}
