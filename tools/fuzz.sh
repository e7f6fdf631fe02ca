#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them for a number of seconds.
#   tools/fuzz.sh NAME SECONDS     e.g. tools/fuzz.sh json 60
#   tools/fuzz.sh --list
# Targets are tests/fuzz/fuzz_NAME.cpp; the corpus grows in build-fuzz/corpus/NAME.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" clang-14 libfuzzer-14-dev libclang-rt-14-dev

if [ "${1:-}" = "--list" ] || [ $# -lt 1 ]; then
  echo "targets:"; for f in "$root"/tests/fuzz/fuzz_*.cpp; do n=${f##*/fuzz_}; echo "  ${n%.cpp}"; done
  [ $# -lt 1 ] && { echo "usage: tools/fuzz.sh NAME SECONDS"; exit 2; }
  exit 0
fi
name=$1; seconds=${2:-60}
[ -f "$root/tests/fuzz/fuzz_$name.cpp" ] || { echo "no fuzz target '$name'"; exit 2; }

"$root/scripts/build.sh" build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DTOVR_FUZZ=ON -DTOVR_BUILD_BENCH=OFF -DTOVR_BUILD_GUI=OFF \
  -DTOVR_SANITIZE=address,undefined,fuzzer-no-link -- "fuzz_$name"

corpus="$root/build-fuzz/corpus/$name"
mkdir -p "$corpus"
seeds="$root/tests/fuzz/seeds/$name"
args=("$corpus")
[ -d "$seeds" ] && args+=("$seeds")
cd "$root/build-fuzz"
ASAN_OPTIONS=detect_leaks=1 "./bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "${args[@]}"
