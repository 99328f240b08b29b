#!/usr/bin/env bash
# Records the replayed sessions' expectations again: tests/replay/NAME/ from what this
# build's nethop gives for tests/replay/NAME.txt (every session, or those named). Use it
# after a change whose new pictures you have looked at; the diff of tests/replay/ is
# reviewed like code. A game session whose pictures, sound or game files changed is refused
# until REPLAY_RULES (platform/host/replay.h) is raised: replays made before the change
# would play differently. BUILD is the build folder (default build/).
#   scripts/replay-record.sh [--build=BUILD] [NAME...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
case "${1:-}" in
  --build=*) build=${1#--build=}; shift ;;
esac
cmake --build "$build" --target nethop replay_e2e_test
filter='Sessions/Replay.*'
if [ $# -gt 0 ]; then
  filter=$(printf 'Sessions/Replay.*/%s:' "$@")
fi
# A game session whose pictures, sound or game files changed is not recorded again while
# the replay rules number is the one it was recorded with (the test says which and why).
set +e
NETHOP_REPLAY_RECORD=1 "$build/tests/replay/replay_e2e_test" --gtest_filter="$filter" |
  sed -n -e 's/^recorded //p' -e 's/^refused /refused: /p'
status=${PIPESTATUS[0]}
set -e
git -C "$root" status --short -- tests/replay
if [ "$status" -ne 0 ]; then
  echo "replay-record.sh: some sessions were not recorded (see above)" >&2
  exit 1
fi
