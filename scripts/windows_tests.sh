#!/usr/bin/env bash
# Builds core, the Windows system layer and their tests with mingw-w64 (the `windows` preset)
# and runs the test programs with CTest under Wine (the preset's emulator) in a fresh prefix,
# each sealed in a network namespace with only loopback. Needs root for the namespaces, like
# the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUORINTH_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Lua and PCRE2, for the scripts' tests: Debian has neither for mingw, so they are built once
# from Debian's own sources into a prefix that holds only them (the rest of this build stays as
# it is). When they cannot be had (no source mirror), the scripting tests are left out.
script_deps=${QUORINTH_WINDOWS_SCRIPT_DEPS:-$PWD/build/windows-scripting-deps}
preset_args=(-DQUORINTH_WINDOWS_DEPS_PREFIX=)
if QUORINTH_WINDOWS_DEPS=$script_deps QUORINTH_JOBS=$jobs \
    bash scripts/build_windows_client.sh --scripting-deps; then
  preset_args=(-DQUORINTH_WINDOWS_DEPS_PREFIX="$script_deps/prefix")
else
  echo "Lua and PCRE2 could not be built for mingw: the scripting tests are left out."
fi
cmake --preset windows "${preset_args[@]}" >/dev/null
cmake --build --preset windows -j "$jobs"
rm -rf build/windows/wine-prefix build/windows/wine-prefix.home build/windows/wine-prefix.lock
started=$(date +%s.%N)
status=0
ctest --preset windows -j 2 || status=$?
awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "Windows tests done in %.1f s\n", b - a }'
WINEPREFIX=$PWD/build/windows/wine-prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
exit $status
