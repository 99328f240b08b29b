#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing need, when any is missing
# (RetroArch: libretro.h for the core, and the client its test runs it in). The hall of
# fame's server (server/) needs cpp-httplib, nlohmann-json, SQLite and libpq; its tests run
# a PostgreSQL cluster of their own, and its benchmark loads it with wrk.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
          libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev libpng-dev
          xvfb x11-apps x11-xkb-utils libxtst6
          dpkg-dev file desktop-file-utils man-db groff-base
          libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
          emscripten chromium
          retroarch retroarch-dev libretro-core-info
          libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libpq-dev libssl-dev zlib1g-dev
          postgresql wrk)
# The page's tests run on node with npm (Debian's, unless a node is already there).
command -v npm >/dev/null || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
# The page's tests drive Chromium with puppeteer-core, pinned by tests/web's lockfile.
web_tests="$(dirname "$0")/../tests/web"
if [ ! -f "$web_tests/node_modules/.package-lock.json" ] ||
   [ "$web_tests/package-lock.json" -nt "$web_tests/node_modules/.package-lock.json" ]; then
  npm ci --prefix "$web_tests" --no-audit --no-fund
fi
