#!/usr/bin/env bash
# Installs the Debian packages the build needs and builds the suite into
# build/ (or BUILD_DIR), with the CMake arguments in CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
