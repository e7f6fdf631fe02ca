#!/usr/bin/env bash
# Times tovrin-wallet on a wallet of N records (default 100,000), offscreen, from the program's
# own milestone traces, median of RUNS (default 5):
#   start to lock screen   from the moment the program is started to the lock screen's first paint
#   unlock to ready        from pressing Unlock to the end of the first frame of the unlocked window
#                          drawn with its Types, Tags and Records lists filled and the first record
#                          selected; "of which the open" ends when the wallet is open
# each as wall time and as the processor time the program used meanwhile (a shared machine
# disturbs the latter less). The unlock is compared, in the same run, with two references:
#   open in a fresh process  the open the unlock does (WalletDB::open: the key derived from the
#                          password, wallet.db read from disk, decrypted, inflated and split into
#                          lines), alone, once, in a new process (bench/open_timing.cpp) as the
#                          program's first unlock is: like with like (target: at most 1.5)
#   BM_OpenWallet          the stream read from memory with a key derived beforehand, in a
#                          benchmark process whose heap earlier iterations have already grown:
#                          no key, no file and no fresh memory; shown for comparison
# The references run between the program's runs, so that all see the same load of a shared
# machine. Also the peak memory (maximum resident set) of the program with the wallet open and its
# lists filled, against that of "tovrin-cli ls" listing the same wallet (target: at most 1.5).
#   tools/gui-timing.sh [N] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
records=${1:-100000}
runs=${2:-5}
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- \
  tovrin-wallet tovrin-cli gui-timing-driver write-bench-wallet open-timing tovr_bench >/dev/null
bin="$root/build/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/data"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen TOVRIN_TRACE=1
export TOVR_TIMING_PASSWORD="timing password"
"$bin/write-bench-wallet" "$work/data/wallet.db" "$records" "$TOVR_TIMING_PASSWORD"

# sort -g: the benchmark prints times such as 5.7e+01.
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# The wall clock (field 3) or the processor time (field 4) of a milestone, in nanoseconds.
milestone() { awk -v name="$1" -v f="${3:-3}" '$1 == "milestone" && $2 == name {print $f; exit}' "$2"; }

: >"$work/start.txt"
for f in unlock unlock-cpu open open-cpu fresh fresh-cpu bm bm-cpu rss-window rss-cli; do
  : >"$work/$f.txt"
done
for ((i = 1; i <= runs; i++)); do
  "$bin/tovr_bench" --benchmark_filter="^BM_OpenWallet/${records}\$" --benchmark_format=json \
    2>/dev/null >"$work/bm.json"
  awk -F'[:,]' '/"real_time"/ {gsub(/ /, "", $2); print $2; exit}' "$work/bm.json" >>"$work/bm.txt"
  awk -F'[:,]' '/"cpu_time"/ {gsub(/ /, "", $2); print $2; exit}' "$work/bm.json" >>"$work/bm-cpu.txt"

  "$bin/open-timing" "$work/data/wallet.db" "$TOVR_TIMING_PASSWORD" >"$work/fresh.out"
  awk '$1 == "open" {print $2 / 1e6}' "$work/fresh.out" >>"$work/fresh.txt"
  awk '$1 == "open" {print $3 / 1e6}' "$work/fresh.out" >>"$work/fresh-cpu.txt"

  launched=$(date +%s%N)
  /usr/bin/time -f %M -a -o "$work/rss-window.txt" \
    "$bin/gui-timing-driver" --data-dir "$work/data" 2>"$work/trace.txt" >/dev/null
  printf '%s\n' "$TOVR_TIMING_PASSWORD" | /usr/bin/time -f %M -a -o "$work/rss-cli.txt" \
    "$bin/tovrin-cli" --data-dir "$work/data" --password-stdin ls >/dev/null
  lock=$(milestone lock-screen "$work/trace.txt")
  pressed=$(milestone unlock-start "$work/trace.txt")
  opened=$(milestone unlocked "$work/trace.txt")
  ready=$(milestone ready "$work/trace.txt")
  if [ -z "$lock" ] || [ -z "$pressed" ] || [ -z "$opened" ] || [ -z "$ready" ]; then
    echo "run $i: a milestone is missing:" >&2
    cat "$work/trace.txt" >&2
    exit 1
  fi
  pressed_cpu=$(milestone unlock-start "$work/trace.txt" 4)
  opened_cpu=$(milestone unlocked "$work/trace.txt" 4)
  ready_cpu=$(milestone ready "$work/trace.txt" 4)
  echo "$(( (lock - launched) / 1000 ))" >>"$work/start.txt"
  echo "$(( (ready - pressed) / 1000 ))" >>"$work/unlock.txt"
  echo "$(( (ready_cpu - pressed_cpu) / 1000 ))" >>"$work/unlock-cpu.txt"
  echo "$(( (opened - pressed) / 1000 ))" >>"$work/open.txt"
  echo "$(( (opened_cpu - pressed_cpu) / 1000 ))" >>"$work/open-cpu.txt"
done
m() { median <"$work/$1.txt"; }

awk -v n="$records" -v runs="$runs" -v s="$(m start)" -v u="$(m unlock)" -v uc="$(m unlock-cpu)" \
  -v o="$(m open)" -v oc="$(m open-cpu)" -v f="$(m fresh)" -v fc="$(m fresh-cpu)" \
  -v b="$(m bm)" -v bc="$(m bm-cpu)" -v w="$(m rss-window)" -v c="$(m rss-cli)" 'BEGIN {
  printf "records: %d, runs: %d (medians; wall time, then processor time)\n", n, runs
  printf "start to lock screen:        %8.1f ms\n", s / 1000
  printf "unlock to ready:             %8.1f ms  %8.1f ms\n", u / 1000, uc / 1000
  printf "  of which the open:         %8.1f ms  %8.1f ms\n", o / 1000, oc / 1000
  printf "open in a fresh process:     %8.1f ms  %8.1f ms\n", f, fc
  printf "BM_OpenWallet/%d:       %8.1f ms  %8.1f ms\n", n, b, bc
  printf "unlock / fresh open:         %8.2f     %8.2f     (target <= 1.5)\n", (u / 1000) / f, (uc / 1000) / fc
  printf "unlock / BM_OpenWallet:      %8.2f     %8.2f\n", (u / 1000) / b, (uc / 1000) / bc
  printf "peak memory, window:         %8.1f MB\n", w / 1024
  printf "peak memory, cli ls:         %8.1f MB\n", c / 1024
  printf "window / cli ls:             %8.2f        (target <= 1.5)\n", w / c
}'
