#!/usr/bin/env bash
# Builds the Debian package and installs it with apt (quelta, fala, the data
# set, the desktop entry and the manual pages, under /usr).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DTIRVAN_TESTS=OFF
cmake --build build-package -j"$(nproc)"
rm -f build-package/tirvan_*.deb
(cd build-package && cpack -G DEB)
SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y ./build-package/tirvan_*.deb
