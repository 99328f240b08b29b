#!/usr/bin/env bash
# Builds the reference nethop, whose pictures a failing replay test shows as the expected
# ones: the nethop of COMMIT (default: the last commit that changed tests/replay, the one
# that recorded the expectations), unpacked with git archive and built in
# BUILD/replay-reference/ (BUILD default build/). The replay test uses it from there.
#   scripts/replay-reference.sh [--build=BUILD] [COMMIT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
case "${1:-}" in
  --build=*) build=${1#--build=}; shift ;;
esac
commit=${1:-$(git -C "$root" log -1 --format=%H -- tests/replay)}
commit=$(git -C "$root" rev-parse --verify "$commit^{commit}")
ref=$build/replay-reference
if [ "$(cat "$ref/commit" 2>/dev/null)" = "$commit" ] && [ -x "$ref/build/nethop" ]; then
  echo "$ref/build/nethop (commit $commit, already built)"
  exit 0
fi
rm -rf "$ref"
mkdir -p "$ref/src"
git -C "$root" archive "$commit" | tar -x -C "$ref/src"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$ref/src" -B "$ref/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$ref/build" --target nethop
echo "$commit" >"$ref/commit"
echo "$ref/build/nethop (commit $commit)"
