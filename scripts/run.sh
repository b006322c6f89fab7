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

exec bash scripts/start_demo.sh build/release/apps/client/quorinth "$appdir"
