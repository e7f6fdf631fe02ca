#!/usr/bin/env bash
# Configures (once) and builds one build folder: scripts/build.sh DIR [cmake options...] [-- targets]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
opts=(); targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
  opts+=("$1"); shift
done
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros
if [ ! -f "$root/$dir/build.ninja" ]; then
  cmake -S "$root" -B "$root/$dir" -G Ninja "${opts[@]}" >/dev/null
else
  cmake "$root/$dir" "${opts[@]}" >/dev/null
fi
cmake --build "$root/$dir" -j "${TOVR_JOBS:-2}" ${targets[@]+--target "${targets[@]}"}
