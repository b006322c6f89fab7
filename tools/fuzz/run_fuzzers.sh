#!/usr/bin/env bash
# Builds the telnet filter and line reader fuzz targets with clang in a build folder of their
# own, then runs each for a short bounded time from an empty corpus. A crash, a sanitizer report
# or a broken invariant fails the run.
# Usage: run_fuzzers.sh SOURCE_DIR BUILD_DIR CLANGXX [SECONDS_PER_TARGET]
set -euo pipefail
source_dir=${1:?source folder}
build_dir=${2:?build folder}
clangxx=${3:?clang++}
seconds=${4:-20}
targets=(telnet_filter_fuzz line_reader_fuzz)

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER="$clangxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORINTH_FUZZ=ON -DQUORINTH_BUILD_UI=OFF \
  -DQUORINTH_BUILD_TESTS=OFF -DQUORINTH_WERROR=ON >"$build_dir.configure.log" 2>&1 ||
  { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir" -j1 --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  dict=()
  if [ -f "$source_dir/tools/fuzz/${target%_fuzz}.dict" ]; then
    dict=(-dict="$source_dir/tools/fuzz/${target%_fuzz}.dict")
  fi
  echo "== $target for ${seconds}s"
  status=0
  (cd "$work" && "$build_dir/tools/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
    -print_final_stats=1 "${dict[@]}" "$work/$target" >"$work/$target.log" 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$work/$target.log"
    echo "$target failed with status $status"
    exit 1
  fi
  tail -n 12 "$work/$target.log"
done
