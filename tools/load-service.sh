#!/usr/bin/env bash
# A bounded load on tovrin-service over loopback TLS, as many wallets would make it: each client
# signs up, then per round logs in, takes a token, asks for the copy's status, uploads a small copy
# and downloads it again. Prints requests per second and latency percentiles (p99 included).
# Not run by ./test.sh.
#   tools/load-service.sh [CLIENTS] [ROUNDS] [COPY_BYTES]      (defaults: 16 5 40000)
# TOVRIN_SERVICE=BIN measures another tovrin-service binary; TOVRIN_COMPARE=BIN runs the same load
# on that one too, right after, for a comparison made in one run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
clients=${1:-16}
rounds=${2:-5}
copy_bytes=${3:-40000}

"$root/scripts/deps.sh"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- tovrin-service tovrin-service-load
bin="$root/build/bin"

work=$(mktemp -d)
. "$root/tools/service-process.sh"
trap 'stop_service; rm -rf "$work"' EXIT

# Runs the load on the service binary $1, with a folder of its own.
measure() {
  local folder status=0
  folder=$(mktemp -d -p "$work")
  # Enough threads for every client's connection (a front end that holds a thread per
  # connection needs them); log-in throttling is per address and every client here shares one.
  start_service "$1" "$folder" --threads $((clients + 16)) --login-failures-address 1000000
  echo "== $1 at $service_url ($(nproc) cores)"
  "$bin/tovrin-service-load" --url "$service_url" --ca "$service_ca" --clients "$clients" \
    --rounds "$rounds" --copy-bytes "$copy_bytes" || status=$?
  stop_service
  return $status
}

status=0
measure "${TOVRIN_SERVICE:-$bin/tovrin-service}" || status=$?
if [ -n "${TOVRIN_COMPARE:-}" ]; then
  measure "$TOVRIN_COMPARE" || status=$?
fi
exit $status
