#!/usr/bin/env bash
# Builds core, the Windows system layer and their tests with mingw-w64 (the `windows` preset)
# and runs the test programs under Wine in a fresh prefix, sealed in a network namespace with
# only loopback. Needs root for the namespace, like the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUORINTH_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
unshare --net -- bash tests/windows/run_under_wine.sh "$PWD/build/windows"
