#!/usr/bin/env bash
# Installs what the client needs, builds it and starts it from its own application directory
# (build/release/app), so settings, sessions and logs stay out of the source tree.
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
exec "$appdir/quorinth"
