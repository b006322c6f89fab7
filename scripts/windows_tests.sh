#!/usr/bin/env bash
# Builds core, the Windows system layer and their tests with mingw-w64 (the `windows` preset)
# and runs the test programs with CTest under Wine (the preset's emulator) in a fresh prefix,
# each sealed in a network namespace with only loopback. Needs root for the namespaces, like
# the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUORINTH_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
rm -rf build/windows/wine-prefix build/windows/wine-prefix.home build/windows/wine-prefix.lock
started=$(date +%s.%N)
status=0
ctest --preset windows -j 2 || status=$?
awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "Windows tests done in %.1f s\n", b - a }'
WINEPREFIX=$PWD/build/windows/wine-prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
exit $status
