#!/usr/bin/env bash
# The core library must build and test without a display: no wxWidgets header may enter it.
set -u
dir=${1:?core folder}
hits=$(grep -rnE '#[[:space:]]*include[[:space:]]*[<"]wx/' "$dir" || true)
if [ -n "$hits" ]; then
  echo "wx headers included under $dir:"
  echo "$hits"
  exit 1
fi
echo "no wx headers under $dir"
