#!/usr/bin/env bash
# The whole Windows client under Wine, called by scripts/windows_smoke_test.sh inside a private
# network namespace: a fresh prefix, a virtual display, the demo world on loopback with its own
# certificate authority, and the fake NVDA controller library beside the program. A window
# manager (openbox, as in the Linux end-to-end tests) hands out activation as a desktop would;
# keys reach the client through the X server as a player's would.
#   client_smoke_under_wine.sh <zip> <build folder of the windows preset> <artifact folder>
#                              <build folder of the whole client>
set -euo pipefail
zip=$1
build=$(readlink -f "$2")
artifacts=$(readlink -f "$3")
client_build=$(readlink -f "$4")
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
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)

# The demo world on its usual loopback ports; the namespace has them all to itself.
world=$work/world
mkdir -p "$world"
python3 "$root/tools/test_server/moo_server.py" --cert-dir "$world" --plain-port 7777 \
  --tls-port 7778 --probe-port 7779 --guest --ready-file "$world/ready.json" \
  --gate "$world/gate" \
  --record "$world/record.jsonl" >"$work/world.log" 2>&1 &
pids+=($!)
wait_for 20 test -s "$world/ready.json" || fail "the demo world did not start"

# The client, unpacked as a player would, with the Demo session and the stand-in reader.
mkdir -p "$work/app"
python3 -m zipfile -e "$zip" "$work/app"
app=$work/app/Quorinth
bash "$root/scripts/prepare_demo_dir.sh" "$app" >/dev/null
# A line limit well below the flood further down, so the pane has to drop its oldest lines.
python3 - "$app/settings.json" <<'EOF2'
import json, sys
with open(sys.argv[1]) as f:
    settings = json.load(f)
settings["output_scrollback_lines"] = 1000
with open(sys.argv[1], "w") as f:
    json.dump(settings, f, indent=4)
EOF2
# A player's script: a regular expression (PCRE2's JIT, cross-built) answering the welcome.
mkdir -p "$app/scripts"
printf '%s\n' 'trigger{ match = [[Welcome to the (\w+) World]], regex = true, send = "say scripted %1" }' \
  >"$app/scripts/smoke.lua"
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

# The panes' names asked of the client's own accessible objects, since this Wine gives other
# programs none to ask.
timeout 120 "$wine" "$client_build/tests/windows_ui/pane_names_check.exe" >"$work/names.txt" 2>&1 ||
  { cat "$work/names.txt"; fail "the panes' accessible objects gave a wrong answer"; }
tr -d '\r' <"$work/names.txt" >"$artifacts/windows-smoke-names.txt"
grep '^msaa|' "$artifacts/windows-smoke-names.txt" || true
say "accessible objects: $(tail -n 1 "$artifacts/windows-smoke-names.txt");" \
  "$(grep -c '|name through MSAA' "$artifacts/windows-smoke-names.txt") of them also asked through MSAA in-process"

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
wait_for 30 grep -q '"line": "say scripted Demo"' "$world/record.jsonl" ||
  fail "the player's script did not answer the welcome"
say "a player's script answered the welcome"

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

# --- focus: where it is after the start, and where it comes back after another application --
focus_now() { timeout 20 "$wine" "$build/tests/windows/window_probe.exe" focus "Demo World" 2>/dev/null | tr -d '\r'; }
focus_is() { [ "$(focus_now)" = "focus|$1|$2" ]; }
# The output pane's text as the window hands it out, one line each.
output_text() {
  timeout 20 "$wine" "$build/tests/windows/window_probe.exe" read "Demo World" 2>/dev/null |
    tr -d '\r' | python3 -c '
import sys
for line in sys.stdin:
    if line.startswith("child|"):
        text = line.rstrip("\n").split("|", 4)[4]
        if "Welcome to the Demo World" in text or "Flood line" in text:
            print(text.replace("\\n", "\n"), end="")
            break'
}
shown() { output_text | grep -qF -- "$1"; }
# "first visible line|line count|visible lines" of the output pane.
view_now() { timeout 20 "$wine" "$build/tests/windows/window_probe.exe" view "Demo World" 2>/dev/null | tr -d '\r' | cut -d'|' -f2-; }
at_bottom() {
  local first count visible
  IFS='|' read -r first count visible <<<"$(view_now)"
  [ -n "$visible" ] && [ $((first + visible)) -ge $((count - 1)) ]
}
input_text() {
  timeout 20 "$wine" "$build/tests/windows/window_probe.exe" read "Demo World" 2>/dev/null |
    tr -d '\r' | grep '^child|' | grep -v 'Welcome to the Demo World\|Flood line' |
    grep -i '^child|[^|]*edit' | head -n 1 | cut -d'|' -f5
}
type_line() { xdotool type --delay 40 -- "$1"; xdotool key Return; }

wait_for 20 focus_is input active ||
  fail "after the start the input pane does not have the focus ($(focus_now))"
say "after the start the input pane has the focus of the active window"

# Output that arrives while the player is in another application waits for them: it is
# released by the world's gate only once the client is inactive.
type_line "@gated @flood 200"
wait_for 20 grep -q '"line": "@gated @flood 200"' "$world/record.jsonl" ||
  fail "the typed line never reached the world"
xdotool key Tab
wait_for 20 focus_is output active || fail "Tab did not move the focus to the output pane ($(focus_now))"
before=$(view_now)
"$wine" "$build/tests/windows/window_probe.exe" hold "Elsewhere" >/dev/null 2>&1 &
inactive() { [ "$(focus_now | cut -d'|' -f3)" = inactive ]; }
wait_for 20 inactive ||
  fail "another window did not take the activation ($(focus_now))"
say "another application active; the client inactive ($(focus_now))"
touch "$world/gate"
wait_for 30 shown "Flood line 200 of 200." || fail "the gated flood did not arrive"
sleep 1
while_away=$(view_now)
say "output view before leaving: $before; after the flood while away: $while_away"
if at_bottom; then
  say "NOTE: the pane showed its end while the client was inactive"
  scrolled_while_away=yes
else
  scrolled_while_away=no
fi
window_probe close "Elsewhere" || true
wmctrl -a "Demo World" || true
wait_for 20 focus_is output active ||
  fail "coming back did not return the focus to the output pane ($(focus_now))"
say "coming back returned the focus to the output pane"
wait_for 10 at_bottom || fail "the output that arrived while away was not scrolled into view on coming back ($(view_now))"
[ "$scrolled_while_away" = no ] ||
  fail "the output pane scrolled to its end while the client was inactive"
say "the flood that arrived while away was shown on coming back ($(view_now)), not before"

# A letter typed in the output pane goes to the input pane, with the focus.
xdotool type -- "l"
wait_for 20 focus_is input active || fail "a letter typed in the output pane left the focus there ($(focus_now))"
input_is_l() { [ "$(input_text)" = l ]; }
wait_for 10 input_is_l ||
  fail "the letter typed in the output pane is not in the input pane ($(input_text))"
xdotool key BackSpace
say "a letter typed in the output pane moved to the input pane, with the focus"

# --- the line limit: a flood past output_scrollback_lines drops the oldest lines ------------
# In colour, so each line takes several styled runs.
started=$SECONDS
type_line "@flood 2500 colour"
wait_for 180 shown "Flood line 2500 of 2500." || fail "the flood's last line never showed"
first_kept=$(output_text | head -n 1)
say "flood of 2500 lines shown in about $((SECONDS - started)) s"
# The player is in the client: the view follows the text to its end.
wait_for 10 at_bottom || fail "the output pane did not follow the flood to its end ($(view_now))"
output_text >"$work/flood.txt"
python3 - "$work/flood.txt" <<'EOF2' || fail "the pane did not keep to its line limit"
import sys
text = open(sys.argv[1], encoding="utf-8").read()
lines = text.rstrip("\n").split("\n")
print(f"pane: {len(lines)} lines, first {lines[0]!r}, last {lines[-1]!r}")
assert len(lines) <= 1000, len(lines)
assert lines[-1] == "Flood line 2500 of 2500.", lines[-1]
assert lines[0].startswith("Flood line ") and lines[0] != "Flood line 1 of 2500.", lines[0]
assert "Flood line 1 of 2500." not in lines and "Flood line 1500 of 2500." not in lines
EOF2
# A selection the reader made stays on its text while the next trim removes lines before it.
chosen="Flood line 2450 of 2500."
timeout 20 "$wine" "$build/tests/windows/window_probe.exe" select "Demo World" "$chosen" ||
  fail "could not select a line of the flood"
selected_now() { timeout 20 "$wine" "$build/tests/windows/window_probe.exe" selected "Demo World" 2>/dev/null | tr -d '\r'; }
[ "$(selected_now)" = "selected|$chosen" ] || fail "the selection was not made ($(selected_now))"
type_line "@flood 300"
wait_for 60 shown "Flood line 300 of 300." || fail "the second flood's last line never showed"
output_text | grep -qxF -- "$first_kept" && fail "the second flood did not trim the pane"
[ "$(selected_now)" = "selected|$chosen" ] ||
  fail "the trim moved the reader's selection off its text ($(selected_now))"
say "a selection stayed on its line while the next flood trimmed the lines before it"
type_line "look"
ends_with_exits() { output_text | tail -n 1 | grep -q '^Exits: '; }
wait_for 30 ends_with_exits || fail "the client stopped answering after the flood"
say "the pane kept to 1000 lines, ending with the flood's last; the client still answers"
import -window root "$artifacts/windows-smoke-flood.png"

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

# Without NVDA's library, a reader that listens to UI Automation hears the client through
# notifications raised on the output pane. Wine 8's UIAutomationCore.dll has none, so the
# stand-in beside the program takes them, with a client listening.
rm "$app/nvdaControllerClient64.dll"
cp "$build/tests/windows/uia/UIAutomationCore.dll" "$app/"
: >"$work/reader/uia_listening"
rm -f "$work/reader/calls.txt" "$work/client.status"
: >"$app/last_session_Demo.txt"
started=$SECONDS
(cd "$app" && status=0 &&
 WINEDLLOVERRIDES="$WINEDLLOVERRIDES;UIAutomationCore=n" "$wine" "$app/Quorinth.exe" \
   >"$work/client.log" 2>&1 || status=$?
 echo "$status" >"$work/client.status") &
notified() {
  grep -qi '^raise|RichEdit[0-9]*W|[^|]*|4|2|Welcome to the Demo World' "$work/reader/calls.txt"
}
wait_for 90 notified || fail "no notification of the world's welcome was raised on the output pane"
say "without NVDA's library the welcome was raised as a notification on the output pane" \
  "$((SECONDS - started)) s after the start"
window_probe close "Demo World"
wait_for 20 asks || fail "closing the second run did not ask"
window_probe answer "Disconnect" yes
wait_for 30 test -f "$work/client.status" || fail "the second run did not end"
say "PASSED"
