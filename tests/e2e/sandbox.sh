#!/usr/bin/env bash
# Runs one end-to-end test the way a player's desktop would run the client, but sealed off:
# private runtime folders, a network namespace with only loopback, its own D-Bus session with
# the accessibility bus, and a virtual X display.
#   sandbox.sh <executable> <test.py> [args...]
set -euo pipefail
exe=$(readlink -f "$1"); shift
test_script=$(readlink -f "$1"); shift
here=$(dirname "$(readlink -f "$0")")

rt=$(mktemp -d /tmp/quorinth-e2e-XXXXXX)
chmod 700 "$rt"
cleanup() { rm -rf "$rt"; }
trap cleanup EXIT

export XDG_RUNTIME_DIR=$rt XDG_CONFIG_HOME=$rt/config XDG_CACHE_HOME=$rt/cache
export QUORINTH_E2E_EXE=$exe QUORINTH_E2E_RUNTIME=$rt PYTHONPATH=$here
unset NO_AT_BRIDGE DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# GTK leaks on purpose at exit; the sanitizers' leak report would only drown the real findings.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1

# Where unshare is not allowed (an unprivileged container), the test cannot be sealed; refuse
# rather than run the client with a real network.
exec unshare --net -- bash -c '
  ip link set lo up || exit 1
  exec dbus-run-session -- /usr/bin/python3 "$0" "$@"
' "$test_script" "$@"
