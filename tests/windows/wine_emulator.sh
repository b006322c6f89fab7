#!/usr/bin/env bash
# The cross build's test emulator (CMAKE_CROSSCOMPILING_EMULATOR): runs one Windows program under
# Wine in the build tree's own 64-bit prefix, booted on first use (about 15 s), with no display
# and no Mono or Gecko prompts, inside a private network namespace with only loopback (when
# run as root, as the test command is).
#   wine_emulator.sh <program.exe> [arguments...]
# QUORINTH_WINE_PREFIX names another prefix; QUORINTH_WINE_DLL_OVERRIDES adds DLL overrides
# for this program.
set -euo pipefail
program=$(readlink -f "$1")
shift
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

# The build tree is the nearest folder above the program holding a CMakeCache.txt.
build=$(dirname "$program")
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
[ -f "$build/CMakeCache.txt" ] || build=$(dirname "$program")
export WINEPREFIX=${QUORINTH_WINE_PREFIX:-$build/wine-prefix}
export WINEARCH=win64 WINEDEBUG=-all HOME=$WINEPREFIX.home
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d${QUORINTH_WINE_DLL_OVERRIDES:+;$QUORINTH_WINE_DLL_OVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"

# Programs started in parallel wait for the one that boots the prefix.
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.booted" ]; then
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
  "$wineserver" -w
  touch "$WINEPREFIX/.booted"
fi
flock -u 9
exec 9>&-

# A namespace needs root; Wine's own files stay where they are either way.
if [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
  exec unshare --net -- bash -c 'ip link set lo up; exec "$@"' bash "$wine" "$program" "$@"
fi
echo "wine_emulator: not root, so no private network namespace; running unsealed" >&2
exec "$wine" "$program" "$@"
