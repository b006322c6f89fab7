#!/usr/bin/env bash
# Gives an application directory the files of a local try-out: a settings file whose internet
# probe points at loopback (the client never needs a public address to start here), the "Demo"
# session for the demo world on this machine with its sounds, and the marker that opens that
# session without the session menu.
set -euo pipefail
dir=${1:?application directory}
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$dir/sessions"
if [ ! -f "$dir/settings.json" ]; then
  cat > "$dir/settings.json" <<'JSON'
{
    "internet_probe_targets": [
        ["127.0.0.1", 7779]
    ]
}
JSON
fi
if [ ! -f "$dir/sessions/Demo.json" ]; then
  cat > "$dir/sessions/Demo.json" <<'JSON'
{
    "session_name": "Demo",
    "game_name": "World",
    "auto_login": false,
    "auto_login_string": "",
    "host_name": "localhost",
    "default_port": 7777,
    "tls_port": 7778
}
JSON
fi
python3 "$root/tools/test_server/make_demo_sounds.py" "$dir"
: > "$dir/last_session_Demo.txt"
