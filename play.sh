#!/usr/bin/env bash
# Builds Nethop and starts it; arguments go to the program (host options, then the command).
# --web first builds the page instead and serves it on 127.0.0.1 (scripts/web-serve.sh).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
if [ "${1:-}" = "--web" ]; then
  exec scripts/web-serve.sh "${@:2}"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target nethop
exec build/nethop "$@"
