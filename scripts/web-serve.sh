#!/usr/bin/env bash
# Builds Nethop's page (scripts/web-build.sh) and serves build-web/site/ on 127.0.0.1 until
# Ctrl-C. Arguments: an optional command word and its arguments, put in the address.
# The port is $NETHOP_WEB_PORT, or 8080.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/web-build.sh
port="${NETHOP_WEB_PORT:-8080}"
query=""
if [ $# -gt 0 ]; then
  query="?cmd=$1"
  shift
  [ $# -gt 0 ] && query="$query&args=$(printf '%s' "$*" | sed 's/ /+/g')"
fi
echo "Nethop: open http://127.0.0.1:$port/$query (Ctrl-C stops the server)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/site
