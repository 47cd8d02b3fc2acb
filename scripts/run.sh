#!/usr/bin/env bash
# Sets up, builds and starts the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIRVAN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/bin/quelta
