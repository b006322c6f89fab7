#!/usr/bin/env bash
# Starts the demo world on loopback (plain 7777, TLS 7778, internet-probe answers on 7779) and the
# client EXE from the application directory APPDIR with the "Demo" session ready; the world stops
# when the client ends, and the client's exit status is this script's.
set -euo pipefail
exe=${1:?client executable}
appdir=${2:?application directory}
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$appdir"
cp -f "$exe" "$appdir/quorinth"
# The read-me, command list and change log live beside the program, where the build made them.
docs="$(dirname "$exe")/Docs"
if [ -d "$docs" ]; then
  rm -rf "$appdir/Docs"
  cp -R "$docs" "$appdir/Docs"
fi
bash "$root/scripts/prepare_demo_dir.sh" "$appdir"

world="$appdir/demo-world"
mkdir -p "$world"
rm -f "$world/ready.json"
python3 "$root/tools/test_server/moo_server.py" --cert-dir "$world/certs" --plain-port 7777 \
  --tls-port 7778 --probe-port 7779 --guest --ready-file "$world/ready.json" \
  >"$world/server.log" 2>&1 &
world_pid=$!
trap 'kill "$world_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -f "$world/ready.json" ] && break
  if ! kill -0 "$world_pid" 2>/dev/null; then
    echo "The demo world did not start (are ports 7777 to 7779 free?):" >&2
    cat "$world/server.log" >&2
    exit 1
  fi
  sleep 0.1
done

# The demo world's own authority joins the system's, for this try-out only, so the client
# verifies the demo's TLS port exactly as it verifies a real server's.
trust="$world/trusted.pem"
cat /etc/ssl/certs/ca-certificates.crt "$world/certs/ca.pem" > "$trust" 2>/dev/null ||
  cp "$world/certs/ca.pem" "$trust"
cd "$appdir"
status=0
SSL_CERT_FILE="$PWD/demo-world/trusted.pem" ./quorinth || status=$?
exit "$status"
