#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through CTest:
#   0. the C++ sources as clang-format leaves them (tools/check-format.sh);
#   1. the normal build (build/), every test and the benchmark executable (built, not run);
#   2. AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/), every logic test;
#   3. ThreadSanitizer (build-tsan/), the suites that run real threads.
# TOVR_QUICK=1 skips 2 and 3. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/deps.sh"
export CTEST_OUTPUT_ON_FAILURE=1

echo "== format"
"$root/tools/check-format.sh"

echo "== build"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$root/build" && ctest --output-on-failure -j2)

[ "${TOVR_QUICK:-0}" = 1 ] && exit 0

sanitizer_opts=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DTOVR_BUILD_BENCH=OFF)

echo "== address and undefined-behaviour sanitizers"
"$root/scripts/build.sh" build-asan "${sanitizer_opts[@]}" -DTOVR_SANITIZE=address,undefined
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j2 -LE no-asan)

echo "== thread sanitizer"
mapfile -t tsan_suites < <(grep -v '^#' "$root/tests/tsan-suites.txt")
"$root/scripts/build.sh" build-tsan "${sanitizer_opts[@]}" -DTOVR_SANITIZE=thread \
  "-DTOVR_ONLY_TESTS=$(IFS=';'; echo "${tsan_suites[*]}")" -- "${tsan_suites[@]}"
(cd "$root/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j2)
