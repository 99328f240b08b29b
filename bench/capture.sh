#!/usr/bin/env bash
# Video capture's figures, with /usr/bin/time: a five-minute replay (the one-game replay of
# the host tests, then the attract demo, to retrace 17976) rendered headless to MP4 at
# 960x720, CPU seconds against the 300 s it shows; and max RSS after 5 and 30 minutes at
# a small size (the memory a capture holds does not grow with its length).
# Usage: bench/capture.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build="${1:-build}"
runs="${2:-3}"
nethop="$(cd "$build" && pwd)/nethop"
replay="$(cd "$(dirname "$0")/../tests/host/replays" && pwd)/one_game.txt"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
# The replay without its close, so the demo goes on after the game.
grep -v ' close$' "$replay" > replay.txt
five=17976  # 300 s of 262 x 912 / 14318180 s retraces
thirty=$((five * 6))
for i in $(seq "$runs"); do
  /usr/bin/time -f "mp4 960x720, 300 s shown: %e s wall, %U s user, %S s sys, %M KB max RSS" \
    "$nethop" --headless --script=replay.txt --until=$five --video=five.mp4 2>&1 | grep -v '^nethop:'
done
ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames \
  -of csv=p=0 five.mp4 | sed 's/^/frames: /'
for until in $five $thirty; do
  /usr/bin/time -f "mp4 320x240, $((until / 17976 * 5)) min: %U s user, %M KB max RSS" \
    "$nethop" --headless --script=replay.txt --until=$until --video=small.mp4 \
    --video-size=320x240 2>&1 | grep -v '^nethop:'
done
/usr/bin/time -f "no video, 30 min: %U s user, %M KB max RSS" \
  "$nethop" --headless --script=replay.txt --until=$thirty 2>&1 | grep -v '^nethop:'
