#!/usr/bin/env bash
# Builds Nethop's web page with Debian's emscripten into build-web/site/ (index.html, the
# page's script, nethop.js and nethop.wasm, the app's manifest, icons and service worker: a
# static folder any web server can serve), and the same program for node as
# build-web/nethop_node.js.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v emcmake >/dev/null; then
  echo "web-build: emscripten is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
# Debian's emcc runs its JavaScript optimiser with the system's node modules.
export NODE_PATH=/usr/share/nodejs
mkdir -p build-web
# Built for size (-Oz, and across the objects with -flto): the page's first visit
# downloads it; the machine's work a retrace stays a small part of a frame.
emcmake cmake -S . -B build-web/cmake -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DNETHOP_WINDOW=OFF \
  -DCMAKE_CXX_FLAGS="-fexceptions" -DCMAKE_CXX_FLAGS_MINSIZEREL="-Oz -flto -DNDEBUG" >/dev/null
cmake --build build-web/cmake --target nethop nethop_node
# The app icons come from the game's art through the native icon tool (dist/icon.cpp),
# built in the native build folder when there is one, else in a folder of its own.
native=build
[ -f build/build.ninja ] || native=build-web/native
[ -f "$native/build.ninja" ] ||
  cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNETHOP_WINDOW=OFF >/dev/null
cmake --build "$native" --target nethop_icon
site=build-web/site
rm -rf "$site.tmp"
mkdir -p "$site.tmp"
web=platform/host/web
cp "$web/index.html" "$web/nethop-page.js" "$web/nethop-hall.js" "$web/manifest.webmanifest" "$site.tmp/"
cp build-web/cmake/nethop.js build-web/cmake/nethop.wasm "$site.tmp/"
"$native/dist/nethop_icon" --web "$site.tmp"
# The service worker's cache is named by a hash of the files it keeps.
hash="$(cd "$site.tmp" && cat index.html nethop-page.js nethop-hall.js nethop.js nethop.wasm manifest.webmanifest icon-*.png |
        sha256sum | cut -c1-16)"
sed "s/@FILES_HASH@/$hash/" "$web/nethop-sw.js" >"$site.tmp/nethop-sw.js"
cp build-web/cmake/platform/host/nethop_node.js build-web/cmake/platform/host/nethop_node.wasm build-web/
rm -rf "$site"
mv "$site.tmp" "$site"
echo "web-build: $site ($(du -sk "$site" | cut -f1) KB)"
