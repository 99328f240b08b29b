#!/usr/bin/env bash
# Builds Nethop and starts it; arguments go to the program (host options, then the command).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target nethop
exec build/shell/nethop "$@"
