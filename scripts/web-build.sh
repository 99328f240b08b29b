#!/usr/bin/env bash
# Builds Nethop's web page with Debian's emscripten into build-web/site/ (index.html, the
# page's script, nethop.js and nethop.wasm: a static folder any web server can serve), and
# the same program for node as build-web/nethop_node.js.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v emcmake >/dev/null; then
  echo "web-build: emscripten is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
# Debian's emcc runs its JavaScript optimiser with the system's node modules.
export NODE_PATH=/usr/share/nodejs
mkdir -p build-web
emcmake cmake -S . -B build-web/cmake -G Ninja -DCMAKE_BUILD_TYPE=Release -DNETHOP_WINDOW=OFF \
  -DCMAKE_CXX_FLAGS="-fexceptions" >/dev/null
cmake --build build-web/cmake --target nethop nethop_node
site=build-web/site
rm -rf "$site.tmp"
mkdir -p "$site.tmp"
cp platform/host/web/index.html platform/host/web/nethop-page.js "$site.tmp/"
cp build-web/cmake/nethop.js build-web/cmake/nethop.wasm "$site.tmp/"
cp build-web/cmake/platform/host/nethop_node.js build-web/cmake/platform/host/nethop_node.wasm build-web/
rm -rf "$site"
mv "$site.tmp" "$site"
echo "web-build: $site ($(du -sk "$site" | cut -f1) KB)"
