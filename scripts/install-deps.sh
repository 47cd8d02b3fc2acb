#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need.
# Usage: scripts/install-deps.sh [run|test|bench|web|web-test]
set -euo pipefail
mode=${1:-run}

run_pkgs=(cmake g++ make pkg-config libsdl2-dev libsdl2-ttf-dev libfontconfig-dev libx11-dev libxrandr-dev
  fonts-dejavu-core libbrlapi-dev libespeak-ng-dev espeak-ng libspeechd-dev
  mbrola mbrola-br1 mbrola-br3 mbrola-br4 sox wbrazilian speech-dispatcher
  speech-dispatcher-espeak-ng)
test_pkgs=(libgtest-dev googletest xvfb xdotool x11-apps xauth tmux brltty
  libsox-fmt-base libbenchmark-dev strace
  desktop-file-utils man-db clang libclang-rt-dev llvm
  lintian)
# The module's tests with the client library a screen reader uses.
test_pkgs+=(python3-speechd)
# bench/compare also measures the game against a private PulseAudio server.
bench_pkgs=(pulseaudio)
# The web page (scripts/web.sh): Emscripten, a server for it, and Chromium
# for its tests.
web_pkgs=(emscripten python3)
web_test_pkgs=(chromium googletest)

pkgs=("${run_pkgs[@]}")
[ "$mode" = test ] && pkgs+=("${test_pkgs[@]}")
[ "$mode" = bench ] && pkgs+=("${test_pkgs[@]}" "${bench_pkgs[@]}")
[ "$mode" = test ] && pkgs+=("${web_pkgs[@]}" "${web_test_pkgs[@]}")
[ "$mode" = web ] && pkgs+=("${web_pkgs[@]}")
[ "$mode" = web-test ] && pkgs+=("${web_pkgs[@]}" "${web_test_pkgs[@]}")
# The page's tests run on Node.js with npm; a Node.js from elsewhere brings
# its own npm.
if [ "$mode" = test ] || [ "$mode" = web-test ]; then
  command -v node >/dev/null || pkgs+=(nodejs)
  command -v npm >/dev/null || pkgs+=(npm)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo

# MBROLA and its voices live in contrib and non-free.
if ! grep -rqsE '^(deb|Components:).*non-free' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    $SUDO sed -i -E 's/^Components: main$/Components: main contrib non-free non-free-firmware/' \
      /etc/apt/sources.list.d/debian.sources
  fi
  if [ -f /etc/apt/sources.list ]; then
    $SUDO sed -i -E '/^deb /{/contrib/!s/ main( |$)/ main contrib non-free non-free-firmware\1/}' \
      /etc/apt/sources.list
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
