#!/usr/bin/env bash
# Builds the suite into build/ and makes the Debian package
# quarnel_<version>_<arch>.deb in it (CPack, dependencies from dpkg-shlibdeps).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
build=${BUILD_DIR:-build}
(cd "$build" && cpack -G DEB)
ls "$build"/quarnel_*.deb
