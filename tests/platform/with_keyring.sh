#!/usr/bin/env bash
# Runs a command inside its own D-Bus session with a real Secret Service: gnome-keyring-daemon
# with a fresh login keyring, unlocked, in private runtime folders. The keyring is stopped by
# its process id afterwards.
#   with_keyring.sh <command> [args...]
set -euo pipefail
rt=$(mktemp -d /tmp/quorinth-keyring-XXXXXX)
chmod 700 "$rt"
trap 'rm -rf "$rt"' EXIT
export XDG_RUNTIME_DIR=$rt XDG_DATA_HOME=$rt/data XDG_CONFIG_HOME=$rt/config XDG_CACHE_HOME=$rt/cache
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- bash -c '
  printf quorinth | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >/dev/null 2>&1 &
  keyring=$!
  ready=0
  for _ in $(seq 1 600); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
       grep -q true; then
      ready=1
      break
    fi
    sleep 0.05
  done
  if [ "$ready" != 1 ]; then echo "the keyring did not start" >&2; kill "$keyring"; exit 1; fi
  status=0
  "$@" || status=$?
  kill "$keyring" 2>/dev/null || true
  wait "$keyring" 2>/dev/null || true
  exit "$status"
' with_keyring "$@"
