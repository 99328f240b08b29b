#!/usr/bin/env bash
# Builds Nethop and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
scripts/web-build.sh   # the page, for its tests in Chromium
ctest --test-dir build --output-on-failure -j"$(nproc)"
