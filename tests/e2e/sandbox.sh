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
alive() { [[ -r /proc/$1/status ]] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status"; }
cleanup() {
  # A client that spoke with no capture running started the speech service on demand, and the
  # service outlives its clients: stop the one this sandbox started, by the pid file it left here.
  local pid_file=$rt/speech-dispatcher/pid/speech-dispatcher.pid
  if [[ -s $pid_file ]]; then
    local pid
    pid=$(cat "$pid_file")
    kill "$pid" 2>/dev/null && for _ in $(seq 50); do alive "$pid" || break; sleep 0.1; done
    # A service whose synthesiser waits for an audio device this machine lacks ignores TERM.
    if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  rm -rf "$rt"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$rt XDG_CONFIG_HOME=$rt/config XDG_CACHE_HOME=$rt/cache
export QUORINTH_E2E_EXE=$exe QUORINTH_E2E_RUNTIME=$rt PYTHONPATH=$here
unset NO_AT_BRIDGE DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# No test machine has a sound card: the client opens SDL's silent device unless a test that
# listens chooses the disk driver, whose output file it then reads.
export SDL_AUDIODRIVER=dummy
# GTK leaks on purpose at exit; the sanitizers' leak report would only drown the real findings.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
# A ThreadSanitizer build (the tsan-ui preset) writes its reports to files here, which fail the
# test below, and keeps running so that one report does not hide the next.
export TSAN_OPTIONS="${TSAN_OPTIONS:-} halt_on_error=0 log_path=$rt/tsan-report \
suppressions=$here/tsan_suppressions.txt"

# Where unshare is not allowed (an unprivileged container), the test cannot be sealed; refuse
# rather than run the client with a real network. Not exec'd, so that the cleanup above runs.
status=0
unshare --net -- bash -c '
  ip link set lo up || exit 1
  exec dbus-run-session -- /usr/bin/python3 "$0" "$@"
' "$test_script" "$@" || status=$?
reports=("$rt"/tsan-report.*)
if [[ -e ${reports[0]} ]]; then
  echo "ThreadSanitizer reports: ${#reports[@]}"
  cat "${reports[@]}"
  status=1
fi
exit "$status"
