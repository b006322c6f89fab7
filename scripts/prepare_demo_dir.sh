#!/usr/bin/env bash
# Gives an application directory the files of a local try-out: a settings file whose internet
# probe points at loopback (the client never needs a public address to start here).
set -euo pipefail
dir=${1:?application directory}
mkdir -p "$dir/sessions"
if [ ! -f "$dir/settings.json" ]; then
  cat > "$dir/settings.json" <<'JSON'
{
    "internet_probe_targets": [
        ["127.0.0.1", 7777]
    ]
}
JSON
fi
