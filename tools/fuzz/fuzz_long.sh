#!/usr/bin/env bash
# Runs every fuzz target for a long time, one after the other, for the figure of executions
# each reaches. The corpus is kept, so a later run goes on from where this one stopped.
# Usage: tools/fuzz/fuzz_long.sh [SECONDS_PER_TARGET (default 1800)] [WORK_DIR]
# WORK_DIR (default build/fuzz-long) holds the clang build and the corpus; the summary at the
# end gives the executions per target.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
seconds=${1:-1800}
work_dir=${2:-$source_dir/build/fuzz-long}
clangxx=$(command -v clang++-14 || command -v clang++) || { echo "clang++ is needed"; exit 1; }
mkdir -p "$work_dir/corpus"
exec bash "$here/run_fuzzers.sh" "$source_dir" "$work_dir/build" "$clangxx" "$seconds" \
  "$work_dir/corpus"
