#!/usr/bin/env bash
# Makes the README's screenshots again: nethop plays docs/screenshots/session.txt headless
# in an empty data folder and each shot it names is put in OUTDIR (default
# docs/screenshots). NETHOP names the binary to use; without it the build's is made first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
session=$root/docs/screenshots/session.txt
out=${1:-$root/docs/screenshots}
if [ -z "${NETHOP:-}" ]; then
  "$root/scripts/setup.sh"
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" --target nethop
  NETHOP=$root/build/nethop
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/nethop-screenshots.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! "$NETHOP" --headless --data-dir="$work" --script="$session" 2>"$work/stderr.txt"; then
  cat "$work/stderr.txt" >&2
  exit 1
fi
mkdir -p "$out"
for shot in $(sed -n 's/^@[0-9]* shot \(.*\)$/\1/p' "$session"); do
  if [ ! -f "$work/$shot" ]; then
    echo "screenshots.sh: the session made no $shot" >&2
    exit 1
  fi
  mv "$work/$shot" "$out/$shot"
  echo "$out/$shot"
done
