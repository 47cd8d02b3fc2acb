#!/usr/bin/env bash
# Builds the game's web page and serves it on 127.0.0.1 for this machine's
# browser. The page is the folder build-web/wasm/site: put it on any static
# web host as it is.
#
# Usage: scripts/web.sh [--build | --test]
#   (nothing)  set up, build, serve on http://127.0.0.1:${PORT:-8080}/
#   --build    set up and build only
#   --test     set up, build and run the page's tests in headless Chromium
# TIRVAN_WEB_DATA: the share/tirvan of a native build to pack (else the
# native data build runs first in build-web/native).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-serve}
case "$mode" in serve | --build | --test) ;; *)
  echo "usage: $0 [--build | --test]" >&2
  exit 2
  ;;
esac
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

if [ "$mode" = --test ]; then bash scripts/install-deps.sh web-test; else bash scripts/install-deps.sh web; fi

# The data set comes from the native build's tools.
data=${TIRVAN_WEB_DATA:-}
if [ -z "$data" ]; then
  cmake -S . -B build-web/native -DCMAKE_BUILD_TYPE=Release -DTIRVAN_TESTS=OFF >/dev/null
  cmake --build build-web/native -j"$jobs" --target tirvan_data
  data=$PWD/build-web/native/share/tirvan
fi
data=$(cd "$data" && pwd)

# Debian's Emscripten finds its JavaScript modules there.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web/wasm -DCMAKE_BUILD_TYPE=Release -DTIRVAN_WEB_DATA="$data" >/dev/null
targets=(quelta)
[ "$mode" = --test ] && targets+=(waveout_test)
cmake --build build-web/wasm -j"$jobs" --target "${targets[@]}"
site=$PWD/build-web/wasm/site
echo "web: the page is in $site"

case "$mode" in
  --build) ;;
  --test)
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
    QUELTA_SITE="$site" QUELTA_TESTS_SITE="$PWD/build-web/wasm/site-tests" node --test tests/web/
    ;;
  serve)
    port=${PORT:-8080}
    echo "web: open http://127.0.0.1:$port/ in your browser (Ctrl+C stops the server)"
    exec python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port"
    ;;
esac
