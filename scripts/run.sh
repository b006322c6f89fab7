#!/usr/bin/env bash
# Installs what the client needs, builds it, starts the demo world on loopback and starts the
# client from its own application directory (build/release/app), so settings, sessions and logs
# stay out of the source tree. The demo world stops when the client ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release
cmake --build --preset release -j "$jobs"
appdir=build/release/app
mkdir -p "$appdir"
cp -f build/release/apps/client/quorinth "$appdir/quorinth"
bash scripts/prepare_demo_dir.sh "$appdir"

world=build/release/demo-world
mkdir -p "$world"
rm -f "$world/ready.json"
python3 tools/test_server/moo_server.py --cert-dir "$world/certs" --plain-port 7777 \
  --tls-port 7778 --guest --ready-file "$world/ready.json" >"$world/server.log" 2>&1 &
world_pid=$!
trap 'kill "$world_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -f "$world/ready.json" ] && break
  if ! kill -0 "$world_pid" 2>/dev/null; then
    echo "The demo world did not start (are ports 7777 and 7778 free?):" >&2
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
SSL_CERT_FILE="$PWD/$trust" "$appdir/quorinth"
