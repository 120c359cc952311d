#!/usr/bin/env bash
# Builds the suite into build/ and makes the Debian package
# quarnel_<version>_<arch>.deb in it (CPack, dependencies from dpkg-shlibdeps).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G DEB)
ls "$build"/quarnel_*.deb
