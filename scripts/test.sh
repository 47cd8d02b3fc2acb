#!/usr/bin/env bash
# Sets up, builds and runs every test: the ordinary build, the web page,
# then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, then every
# fuzz target for 20 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

# The web page, with the data set of that build, in headless Chromium.
TIRVAN_WEB_DATA=build/share/tirvan bash scripts/web.sh --test

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTIRVAN_SANITIZE=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900

bash scripts/fuzz.sh -t 20
