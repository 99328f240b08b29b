#!/usr/bin/env bash
# Builds Nethop and starts it in the folder play.sh was run from, where NETHOP.CFG, NETHOP.HI
# and relative --script, --wav and --record files are then found and written; arguments go
# to the program (host options, then the command). When the build's program is current it
# starts at once; otherwise what is missing is installed and the build brought up to date.
# --web first builds the page instead and serves it on 127.0.0.1 (scripts/web-serve.sh).
# --server builds the program, the page and nethop-server, and starts the hall of fame on
# 127.0.0.1:8080 with its board in hall.sqlite in the current folder (its options follow).
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$source_dir/build"
if [ "${1:-}" = "--web" ]; then
  "$source_dir/scripts/setup.sh"
  exec "$source_dir/scripts/web-serve.sh" "${@:2}"
fi
if [ "${1:-}" = "--server" ]; then
  (
    cd "$source_dir"
    scripts/setup.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build --target nethop nethop-server
    scripts/web-build.sh
  )
  exec "$build/nethop-server" "${@:2}"
fi
# Current: a configured Ninja build that has nothing to do for nethop (ninja also sees a
# changed CMakeLists.txt, which re-runs CMake). Asking ninja takes a few hundredths of a
# second, where the package checks and CMake take seconds.
if [ -x "$build/nethop" ] && [ -f "$build/build.ninja" ] && command -v ninja >/dev/null &&
   [[ "$(ninja -C "$build" -n nethop 2>/dev/null)" == *"ninja: no work to do."* ]]; then
  exec "$build/nethop" "$@"
fi
(
  cd "$source_dir"
  scripts/setup.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build --target nethop
)
exec "$build/nethop" "$@"
