#!/usr/bin/env bash
# Times tovrin-wallet on a wallet of N records (default 100,000), offscreen, from the program's
# own milestone traces, median of RUNS (default 5):
#   start to lock screen   from the moment the program is started to the lock screen's first paint
#   unlock to ready        from pressing Unlock to the first paint of the unlocked window
# and, in the same run, BM_OpenWallet at the same size (reading the wallet's stream from memory),
# with the ratio unlock-to-ready / BM_OpenWallet (target: at most 1.5). The benchmark runs
# between the program's runs, so that both see the same load of a shared machine.
# Also the peak memory (maximum resident set) of the program with the wallet open and its lists
# filled, against that of "tovrin-cli ls" listing the same wallet (target: at most 1.5).
#   tools/gui-timing.sh [N] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
records=${1:-100000}
runs=${2:-5}
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- \
  tovrin-wallet tovrin-cli gui-timing-driver write-bench-wallet tovr_bench >/dev/null
bin="$root/build/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/data"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen TOVRIN_TRACE=1
export TOVR_TIMING_PASSWORD="timing password"
"$bin/write-bench-wallet" "$work/data/wallet.db" "$records" "$TOVR_TIMING_PASSWORD"

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
milestone() { awk -v name="$1" '$1 == "milestone" && $2 == name {print $3; exit}' "$2"; }

: >"$work/start.txt"
: >"$work/unlock.txt"
: >"$work/open.txt"
: >"$work/rss-window.txt"
: >"$work/rss-cli.txt"
for ((i = 1; i <= runs; i++)); do
  "$bin/tovr_bench" --benchmark_filter="^BM_OpenWallet/${records}\$" --benchmark_format=json \
    2>/dev/null | awk -F'[:,]' '/"real_time"/ {gsub(/ /, "", $2); print $2; exit}' >>"$work/open.txt"

  launched=$(date +%s%N)
  /usr/bin/time -f %M -a -o "$work/rss-window.txt" \
    "$bin/gui-timing-driver" --data-dir "$work/data" 2>"$work/trace.txt" >/dev/null
  printf '%s\n' "$TOVR_TIMING_PASSWORD" | /usr/bin/time -f %M -a -o "$work/rss-cli.txt" \
    "$bin/tovrin-cli" --data-dir "$work/data" --password-stdin ls >/dev/null
  lock=$(milestone lock-screen "$work/trace.txt")
  pressed=$(milestone unlock-start "$work/trace.txt")
  ready=$(milestone ready "$work/trace.txt")
  if [ -z "$lock" ] || [ -z "$pressed" ] || [ -z "$ready" ]; then
    echo "run $i: a milestone is missing:" >&2
    cat "$work/trace.txt" >&2
    exit 1
  fi
  echo "$(( (lock - launched) / 1000 ))" >>"$work/start.txt"
  echo "$(( (ready - pressed) / 1000 ))" >>"$work/unlock.txt"
done
start_us=$(median <"$work/start.txt")
unlock_us=$(median <"$work/unlock.txt")

open_ms=$(median <"$work/open.txt")
window_kb=$(median <"$work/rss-window.txt")
cli_kb=$(median <"$work/rss-cli.txt")

awk -v n="$records" -v runs="$runs" -v s="$start_us" -v u="$unlock_us" -v o="$open_ms" \
  -v w="$window_kb" -v c="$cli_kb" 'BEGIN {
  printf "records: %d, runs: %d (medians)\n", n, runs
  printf "start to lock screen:  %8.1f ms\n", s / 1000
  printf "unlock to ready:       %8.1f ms\n", u / 1000
  printf "BM_OpenWallet/%d:  %8.1f ms\n", n, o
  printf "unlock / open:         %8.2f (target <= 1.5)\n", (u / 1000) / o
  printf "peak memory, window:   %8.1f MB\n", w / 1024
  printf "peak memory, cli ls:   %8.1f MB\n", c / 1024
  printf "window / cli ls:       %8.2f (target <= 1.5)\n", w / c
}'
