// The flames on the building, drawn into the back buffer one at a time: which are on, and
// how one is taken away without leaving a hole in a neighbour it overlapped.
#pragma once

// Draw flame i (on) or take it away, drawing again the flames it overlapped.
void flame_set(int i, int on);
// All flames marked off; nothing drawn.
void flames_reset();
// 1 while flame i is drawn.
int flame_is_on(int i);
// 1 when the 16 x 16 boxes of flames i and j overlap.
int flames_overlap(int i, int j);
