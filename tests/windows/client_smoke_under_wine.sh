#!/usr/bin/env bash
# The whole Windows client under Wine, called by scripts/windows_smoke_test.sh inside a private
# network namespace: a fresh prefix, a virtual display, the demo world on loopback with its own
# certificate authority, and the fake NVDA controller library beside the program.
#   client_smoke_under_wine.sh <zip> <build folder of the windows preset> <artifact folder>
set -euo pipefail
zip=$1
build=$(readlink -f "$2")
artifacts=$(readlink -f "$3")
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
ip link set lo up

work=$(mktemp -d /tmp/quorinth-wine-smoke-XXXXXX)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all HOME=$work/home
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY
mkdir -p "$HOME"
pids=()
app=
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

say() { printf '[%s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }
fail() {
  say "FAILED: $*"
  cat "$work/probe.txt" "$work/reader/calls.txt" 2>/dev/null || true
  if [ -n "$app" ]; then tail -n 20 "$app"/errors*.txt 2>/dev/null || true; fi
  import -window root "$artifacts/windows-smoke-failed.png" 2>/dev/null || true
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1; shift
  local until=$((SECONDS + seconds))
  while ! "$@" 2>/dev/null; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.5
  done
}
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The display: Xvfb picks a free number itself.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for 20 test -s "$work/display" || fail "the virtual display did not start"
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

# The demo world on its usual loopback ports; the namespace has them all to itself.
world=$work/world
mkdir -p "$world"
python3 "$root/tools/test_server/moo_server.py" --cert-dir "$world" --plain-port 7777 \
  --tls-port 7778 --probe-port 7779 --guest --ready-file "$world/ready.json" \
  --record "$world/record.jsonl" >"$work/world.log" 2>&1 &
pids+=($!)
wait_for 20 test -s "$world/ready.json" || fail "the demo world did not start"

# The client, unpacked as a player would, with the Demo session and the stand-in reader.
mkdir -p "$work/app"
python3 -m zipfile -e "$zip" "$work/app"
app=$work/app/Quorinth
bash "$root/scripts/prepare_demo_dir.sh" "$app" >/dev/null
cp "$build/tests/windows/fakes/nvdaControllerClient64.dll" "$app/"
mkdir -p "$work/reader"
cp "$build/tests/windows/fakes/fake_reader_process.exe" "$work/reader/nvda.exe"
export QUORINTH_FAKE_READER_DIR
QUORINTH_FAKE_READER_DIR=$(windows_path "$work/reader")
# OpenSSL trusts the world's own authority through its usual variable, for this run only.
export SSL_CERT_FILE
SSL_CERT_FILE=$(windows_path "$world/ca.pem")

started=$SECONDS
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w
say "Wine prefix ready in $((SECONDS - started)) s"

"$wine" "$work/reader/nvda.exe" >/dev/null 2>&1 &
started=$SECONDS
(cd "$app" && status=0 && "$wine" "$app/Quorinth.exe" >"$work/client.log" 2>&1 || status=$?
 echo "$status" >"$work/client.status") &
running() { [ ! -f "$work/client.status" ]; }

spoken() { grep -q 'nvda|speakText|.*Welcome to the Demo World' "$work/reader/calls.txt"; }
wait_for 90 spoken || fail "NVDA's library never received the world's welcome"
say "the welcome reached the fake NVDA library $((SECONDS - started)) s after the start"
grep -q '"event": "connect"' "$world/record.jsonl" || fail "the world saw no connection"
grep '"event": "connect"' "$world/record.jsonl" | grep -q '"tls": true' ||
  fail "the connection is not the TLS one"
say "connected over TLS"

window_probe() { "$wine" "$build/tests/windows/window_probe.exe" "$@" 2>/dev/null; }
probe() {
  window_probe read "Demo World" >"$work/probe.txt" &&
    grep -qi '^child|[^|]*edit[^|]*|-\?[0-9]*|[^|]*|.*Welcome to the Demo World' "$work/probe.txt"
}
wait_for 30 probe || fail "no text pane of the window shows the welcome"
say "the welcome is in a text pane of the window"
# The names come from the client's own accessible objects; where this Wine hands out none at
# all, say so rather than guess.
if grep -q '^child|[^|]*|[0-9][0-9]*|' "$work/probe.txt"; then
  grep -q '^child|[^|]*|-\?[0-9]*|Output|.*Welcome to the Demo World' "$work/probe.txt" ||
    fail "the pane showing the welcome is not named Output"
  grep -q '^child|[^|]*|-\?[0-9]*|Input|' "$work/probe.txt" || fail "no input pane named Input"
  if grep '^ancestor|' "$work/probe.txt" | grep -qv '|$'; then
    fail "a container between the panes and the frame has a name"
  fi
  say "MSAA: panes named Output and Input, $(grep -c '^ancestor|' "$work/probe.txt") containers around them silent"
else
  say "MSAA: this Wine gives no accessible object for the window's children; names not checked"
fi
cp "$work/probe.txt" "$artifacts/windows-smoke-msaa.txt"
cp "$work/reader/calls.txt" "$artifacts/windows-smoke-speech.txt"

sleep 1
import -window root "$artifacts/windows-smoke.png"
say "screenshot: $artifacts/windows-smoke.png"
running || fail "the client ended early"

# Closing while connected asks first; No keeps the client running and connected.
asks() { window_probe read "Disconnect" >/dev/null; }
window_probe close "Demo World"
wait_for 20 asks || fail "closing while connected did not ask to disconnect"
window_probe answer "Disconnect" no
sleep 2
asks && fail "the question stayed open after No"
running || fail "No did not keep the client running"
window_probe read "Demo World" >/dev/null || fail "No closed the window"
say "close while connected asked \"Disconnect\"; No kept the client"
window_probe close "Demo World"
wait_for 20 asks || fail "the second close did not ask"
window_probe answer "Disconnect" yes
wait_for 30 test -f "$work/client.status" || fail "Yes did not end the client"
[ "$(cat "$work/client.status")" = 0 ] || fail "the client ended with status $(cat "$work/client.status")"
say "Yes ended the client with status 0"
say "PASSED"
