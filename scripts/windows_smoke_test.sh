#!/usr/bin/env bash
# Starts the packed Windows client (scripts/build_windows_client.sh) under Wine on a virtual
# display, sealed in a network namespace with only loopback, against the demo world over TLS,
# with a stand-in for NVDA; checks the window, the connection, the output and the speech, and
# keeps a screenshot. Needs root for the namespace. Not part of the test command: it needs the
# half-hour client build first.
#   scripts/windows_smoke_test.sh [zip]     default build/windows-client/Quorinth-windows-x64.zip
set -euo pipefail
cd "$(dirname "$0")/.."
zip=$(readlink -f "${1:-build/windows-client/Quorinth-windows-x64.zip}")
[ -f "$zip" ] || { echo "No package at $zip: run scripts/build_windows_client.sh first" >&2; exit 1; }
jobs=${QUORINTH_JOBS:-$(nproc 2>/dev/null || echo 2)}
# The stand-in reader and the accessibility probe come from the Windows test build.
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target fake_nvda fake_reader_process window_probe \
  fake_uiautomationcore
artifacts=$PWD/build/windows-client/smoke
mkdir -p "$artifacts"
unshare --net -- bash tests/windows/client_smoke_under_wine.sh "$zip" "$PWD/build/windows" \
  "$artifacts" "$(dirname "$zip")"
