#!/usr/bin/env bash
# Measures how tovrin-service holds up against abusive clients, over loopback TLS and bounded in
# time (about five minutes). Not run by ./test.sh.
#   tools/abuse-service.sh [CONNECTIONS] [WAITERS]       (defaults: 50 2000)
# 1. 16 ordinary wallets syncing alone, then beside CONNECTIONS clients each sending a header line
#    without end, 10 000 headers, or nothing: how soon each kind is cut off, the service's memory,
#    the wallets' latencies both times.
# 2. slowhttptest in its slowloris mode (500 connections, a header line every 10 s) and in its
#    slow-body mode, each for 60 s, while a probe asks for the time every second.
# 3. WAITERS relay receives waiting at once: the service's memory and threads, and their answers.
# TOVRIN_SERVICE=BIN measures another tovrin-service binary (an older build, say);
# TOVRIN_ABUSE_PARTS="1 3" runs only those parts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
connections=${1:-50}
waiters=${2:-2000}

"$root/scripts/deps.sh" slowhttptest curl
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- \
  tovrin-service tovrin-service-load tovrin-service-abuse
bin="$root/build/bin"
service=${TOVRIN_SERVICE:-$bin/tovrin-service}

work=$(mktemp -d)
. "$root/tools/service-process.sh"
trap 'stop_service; rm -rf "$work"' EXIT

# The wallets of the load all log in from one address.
start_service "$service" "$work" --login-failures-address 1000000
url=$service_url
ca=$service_ca
echo "$service at $url ($(nproc) cores), pid $service_pid"

rss() { awk '/^VmRSS:/ { printf "%.1f MB", $2 / 1024 }' "/proc/$service_pid/status"; }

# Asks for the time every second while slowhttptest runs; counts the answers that did not come
# within 3 s.
probe() {
  local seconds=$1 failed=0 slowest=0 t
  for _ in $(seq 1 "$seconds"); do
    t=$(curl -s -o /dev/null -m 3 --cacert "$ca" -w '%{http_code} %{time_total}' \
      "$url/time/utc_now" || true)
    if [ "${t%% *}" != 200 ]; then failed=$((failed + 1)); fi
    slowest=$(awk -v a="$slowest" -v b="${t##* }" 'BEGIN { print (b > a ? b : a) }')
    sleep 1
  done
  echo "probe: $seconds asked, $failed unanswered within 3 s, slowest $slowest s; service memory $(rss)"
}

parts=${TOVRIN_ABUSE_PARTS:-1 2 3}
part() { [[ " $parts " == *" $1 "* ]]; }

status=0
if part 1; then
  echo "== 1. 16 wallets alone, then beside hostile connections ($connections of each kind)"
  "$bin/tovrin-service-load" --url "$url" --ca "$ca" --clients 16 --rounds 8 >"$work/load" 2>&1 ||
    status=1
  grep -E '^(requests|latency|failed)' "$work/load" | sed 's/^/alone: /'
  "$bin/tovrin-service-load" --url "$url" --ca "$ca" --clients 16 --rounds 8 >"$work/load" 2>&1 &
  load_pid=$!
  "$bin/tovrin-service-abuse" hostile --url "$url" --ca "$ca" --pid "$service_pid" \
    --connections "$connections" || status=1
  wait "$load_pid" || status=1
  grep -E '^(requests|latency|failed)' "$work/load" | sed 's/^/beside them: /'
fi

for mode in slowloris slow-body; do
  part 2 || break
  echo "== 2. slowhttptest $mode, 500 connections, 60 s"
  if [ $mode = slowloris ]; then
    args=(-H -t GET -u "$url/time/utc_now")
  else
    args=(-B -t POST -u "$url/auth/token" -s 8192 -f application/json)
  fi
  slowhttptest "${args[@]}" -c 500 -i 10 -r 200 -x 24 -p 3 -l 60 >"$work/slow" 2>&1 &
  slow_pid=$!
  probe 62
  wait "$slow_pid" || true
  # Its last status, and how it ended: it stops early once the service closed every connection.
  sed 's/\x1b\[[0-9;]*m//g' "$work/slow" |
    grep -aE 'status on|service available|closed:|connected:|Test ended|Exit status' | tail -6 |
    tr -s ' \t'
done

if part 3; then
  echo "== 3. $waiters relay receives waiting"
  "$bin/tovrin-service-abuse" waiters --url "$url" --ca "$ca" --pid "$service_pid" \
    --count "$waiters" --wait 20 || status=1
fi
exit $status
