#!/bin/bash
# Window CPU with and without a capture (--video, MP4 960x720), a replayed game, Xvfb.
# Usage: bench/window/capture_cpu.sh [BUILD_DIR] (needs Xvfb; display :79)
B=$(cd "${1:-build}" && pwd)
R=$(cd "$(dirname "$0")/../../tests/replay" && pwd)/perfect_wave1.txt
Xvfb :79 -screen 0 1280x1024x24 >/dev/null 2>&1 &
X=$!
sleep 1
export DISPLAY=:79 SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=none
SECS=30
UNTIL=$((SECS * 5992 / 100))
w=$(mktemp -d)
cd "$w"
cpu() { /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -1 | awk -v s=$SECS '{printf "%.1f", ($1+$2)*100/s}'; }
for i in 1 2 3; do
  a=$(cpu $B/nethop --script=$R --until=$UNTIL --data-dir=$w/a)
  b=$(cpu $B/nethop --script=$R --until=$UNTIL --data-dir=$w/b --video=$w/c$i.mp4)
  echo "run $i: window ${a}% of a core, with the capture ${b}%"
done
ffprobe -v error -show_entries stream=codec_name,nb_frames -of csv=p=0 $w/c1.mp4
kill $X
rm -rf "$w"
