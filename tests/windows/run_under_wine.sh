#!/usr/bin/env bash
# Runs every Windows test program of a cross build under Wine: a fresh 64-bit prefix of its
# own (about 15 s to boot), no display, no Mono or Gecko prompts. Called inside a private
# network namespace; brings its loopback up.
#   run_under_wine.sh <build folder of the windows preset>
set -euo pipefail
build=$(readlink -f "$1")
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
ip link set lo up

work=$(mktemp -d /tmp/quorinth-wine-XXXXXX)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all HOME=$work/home
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
cleanup() {
  # Ends this prefix's own server and its programs only.
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

started=$(date +%s.%N)
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w
booted=$(date +%s.%N)
awk -v a="$started" -v b="$booted" 'BEGIN { printf "Wine prefix ready in %.1f s\n", b - a }'

# The current folder holds no reader library, so only the ones a test names are found.
cd "$work"
status=0
for exe in "$build"/tests/unit_*.exe "$build"/tests/windows/windows_platform.exe \
  "$build"/tests/windows/uia/windows_uia_system.exe; do
  echo "== $(basename "$exe")"
  # The notifications' test loads the stand-in of UIAutomationCore.dll beside it.
  overrides=$WINEDLLOVERRIDES
  [ "$(basename "$exe")" = windows_uia_system.exe ] && overrides="$overrides;UIAutomationCore=n"
  if ! WINEDLLOVERRIDES=$overrides "$wine" "$exe" --gtest_brief=1; then
    echo "FAILED: $(basename "$exe")"
    status=1
  fi
done
awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "Windows tests done in %.1f s\n", b - a }'
exit $status
