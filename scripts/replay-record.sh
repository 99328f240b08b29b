#!/usr/bin/env bash
# Records the replayed sessions' expectations again: tests/replay/NAME/ from what this
# build's nethop gives for tests/replay/NAME.txt (every session, or those named). Use it
# after a change whose new pictures you have looked at; the diff of tests/replay/ is
# reviewed like code. BUILD is the build folder (default build/).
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
NETHOP_REPLAY_RECORD=1 "$build/tests/replay/replay_e2e_test" --gtest_filter="$filter" |
  sed -n 's/^recorded //p'
git -C "$root" status --short -- tests/replay
