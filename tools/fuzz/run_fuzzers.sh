#!/usr/bin/env bash
# Builds every fuzz target with clang in a build folder of its own, then runs each for a bounded
# time. A crash, a sanitizer report or a broken invariant fails the run. Every target is listed
# here, so one that stops linking fails the test command at once instead of rotting unnoticed.
# Usage: run_fuzzers.sh SOURCE_DIR BUILD_DIR CLANGXX [SECONDS_PER_TARGET] [CORPUS_DIR]
# Without CORPUS_DIR each target starts from an empty corpus in a temporary folder; with it the
# corpus of each target is kept in CORPUS_DIR/TARGET and grows from run to run.
set -euo pipefail
source_dir=${1:?source folder}
build_dir=${2:?build folder}
clangxx=${3:?clang++}
seconds=${4:-15}
corpus_root=${5:-}
targets=(telnet_filter_fuzz line_reader_fuzz ansi_fuzz line_dispatch_fuzz
         archive_member_path_fuzz buffer_line_fuzz edit_capture_fuzz settings_json_fuzz
         session_json_fuzz sound_offsets_fuzz mcp_session_fuzz script_fuzz minisign_fuzz
         update_address_fuzz shown_text_fuzz)

listed=$(sed -n 's/^ *quorinth_fuzz_target(\([a-z_]*\) .*/\1/p' "$source_dir/tools/fuzz/CMakeLists.txt" |
         sort)
if [ "$listed" != "$(printf '%s\n' "${targets[@]}" | sort)" ]; then
  echo "run_fuzzers.sh and tools/fuzz/CMakeLists.txt list different targets:"
  diff <(echo "$listed") <(printf '%s\n' "${targets[@]}" | sort) || true
  exit 1
fi

mkdir -p "$build_dir"
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER="$clangxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORINTH_FUZZ=ON -DQUORINTH_BUILD_UI=OFF \
  -DQUORINTH_BUILD_TESTS=OFF -DQUORINTH_WERROR=ON >"$build_dir.configure.log" 2>&1 ||
  { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir" -j1 --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
summary=()
for target in "${targets[@]}"; do
  corpus="${corpus_root:-$work}/$target"
  mkdir -p "$corpus"
  dict=()
  if [ -f "$source_dir/tools/fuzz/${target%_fuzz}.dict" ]; then
    dict=(-dict="$source_dir/tools/fuzz/${target%_fuzz}.dict")
  fi
  echo "== $target for ${seconds}s"
  status=0
  # The readers under test print a console line for every bad file; only the fuzzer's own
  # report (on stderr) is kept.
  (cd "$work" && "$build_dir/tools/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
    -close_fd_mask=1 -print_final_stats=1 "${dict[@]}" "$corpus" >"$work/$target.log" 2>&1) ||
    status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$work/$target.log"
    echo "$target failed with status $status"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
  corpus_size=$(find "$corpus" -type f | wc -l)
  summary+=("$(printf '%-26s %12s runs in %ss, corpus %s inputs, clean' "$target" "${runs:-?}" \
    "$seconds" "$corpus_size")")
  tail -n 4 "$work/$target.log"
done
echo "== summary"
printf '%s\n' "${summary[@]}"
