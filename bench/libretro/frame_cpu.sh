#!/bin/bash
# One retrace of retro_run beside one of the window, the same retraces of the same game
# (tests/replay/perfect_wave1.txt, its first 1798 retraces, 30 seconds): the process's CPU
# a retrace. The window runs paced under Xvfb with SDL's software renderer, as
# bench/window/capture_cpu.sh runs it; the core is driven as RetroArch drives it, unpaced,
# each frame's picture copied once.
# Usage: bench/libretro/frame_cpu.sh [BUILD_DIR] (needs Xvfb; display :78)
B=$(cd "${1:-build}" && pwd)
R=$(cd "$(dirname "$0")/../../tests/replay" && pwd)/perfect_wave1.txt
N=1798
core=$("$B/bench/libretro/libretro_bench" --benchmark_filter=RetroRun --benchmark_format=csv 2>/dev/null |
       awk -F, '/RetroRun/ {print $4}')
echo "retro_run: ${core} us of CPU a retrace"
Xvfb :78 -screen 0 1280x1024x24 >/dev/null 2>&1 &
X=$!
sleep 1
export DISPLAY=:78 SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=none
w=$(mktemp -d)
for i in 1 2 3; do
  /usr/bin/time -f "%U %S" "$B/nethop" --script="$R" --until=$N --data-dir="$w/$i" 2>&1 >/dev/null |
    tail -1 | awk -v n=$N '{printf "window: %.0f us of CPU a retrace\n", ($1 + $2) * 1e6 / n}'
done
kill $X
rm -rf "$w"
