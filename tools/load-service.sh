#!/usr/bin/env bash
# A bounded load on tovrin-service over loopback TLS, as many wallets would make it: each client
# signs up, then per round logs in, takes a token, asks for the copy's status, uploads a small copy
# and downloads it again. Prints requests per second and latency percentiles (p99 included).
# Not run by ./test.sh.
#   tools/load-service.sh [CLIENTS] [ROUNDS] [COPY_BYTES]      (defaults: 16 5 40000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
clients=${1:-16}
rounds=${2:-5}
copy_bytes=${3:-40000}

"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- tovrin-service tovrin-service-load
bin="$root/build/bin"

work=$(mktemp -d)
service_pid=""
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid"
    wait "$service_pid" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$root/tools/dev-cert.sh" "$work/tls" >/dev/null
# Enough threads for every client's keep-alive connection; log-in throttling is per address and
# every client here shares one.
"$bin/tovrin-service" --listen 127.0.0.1:0 --data-dir "$work/data" \
  --cert "$work/tls/server.pem" --key "$work/tls/server.key" \
  --threads $((clients + 16)) --login-failures-address 1000000 >"$work/out" 2>"$work/err" &
service_pid=$!
for _ in $(seq 1 300); do
  grep -q '^listening on ' "$work/out" 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$work/err"; exit 1; }
  sleep 0.1
done
url=$(sed -n 's/^listening on //p' "$work/out")
[ -n "$url" ] || { echo "tovrin-service did not start"; cat "$work/err"; exit 1; }
echo "tovrin-service at $url ($(nproc) cores)"

"$bin/tovrin-service-load" --url "$url" --ca "$work/tls/ca.pem" --clients "$clients" \
  --rounds "$rounds" --copy-bytes "$copy_bytes"
