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

"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- tovrin-service tovrin-service-load
bin="$root/build/bin"

work=$(mktemp -d)
service_pid=""
stop_service() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid"
    wait "$service_pid" || true
  fi
  service_pid=""
}
trap 'stop_service; rm -rf "$work"' EXIT

"$root/tools/dev-cert.sh" "$work/tls" >/dev/null

# Runs the load on the service binary $1, with a data folder of its own.
measure() {
  local service=$1 data
  data=$(mktemp -d -p "$work")
  # Enough threads for every client's connection (a front end that holds a thread per
  # connection needs them); log-in throttling is per address and every client here shares one.
  "$service" --listen 127.0.0.1:0 --data-dir "$data/data" \
    --cert "$work/tls/server.pem" --key "$work/tls/server.key" \
    --threads $((clients + 16)) --login-failures-address 1000000 >"$data/out" 2>"$data/err" &
  service_pid=$!
  for _ in $(seq 1 300); do
    grep -q '^listening on ' "$data/out" 2>/dev/null && break
    kill -0 "$service_pid" 2>/dev/null || { cat "$data/err"; exit 1; }
    sleep 0.1
  done
  local url
  url=$(sed -n 's/^listening on //p' "$data/out")
  [ -n "$url" ] || { echo "tovrin-service did not start"; cat "$data/err"; exit 1; }
  echo "== $service at $url ($(nproc) cores)"
  local status=0
  "$bin/tovrin-service-load" --url "$url" --ca "$work/tls/ca.pem" --clients "$clients" \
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
