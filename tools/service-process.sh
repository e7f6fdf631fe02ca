# Starts and stops a tovrin-service for the measuring scripts (sourced by load-service.sh and
# abuse-service.sh).
#   start_service BIN FOLDER [OPTIONS...]   HTTPS on a free loopback port, data in FOLDER/data, a
#                                           development CA in FOLDER/tls; sets service_pid,
#                                           service_url and service_ca
#   stop_service                            SIGTERM, then waits for it
service_pid=""

start_service() {
  local binary=$1 folder=$2
  shift 2
  "$(dirname "${BASH_SOURCE[0]}")/dev-cert.sh" "$folder/tls" >/dev/null
  service_ca="$folder/tls/ca.pem"
  "$binary" --listen 127.0.0.1:0 --data-dir "$folder/data" \
    --cert "$folder/tls/server.pem" --key "$folder/tls/server.key" "$@" \
    >"$folder/out" 2>"$folder/err" &
  service_pid=$!
  for _ in $(seq 1 300); do
    grep -q '^listening on ' "$folder/out" 2>/dev/null && break
    kill -0 "$service_pid" 2>/dev/null || { cat "$folder/err"; exit 1; }
    sleep 0.1
  done
  service_url=$(sed -n 's/^listening on //p' "$folder/out")
  [ -n "$service_url" ] || { echo "tovrin-service did not start"; cat "$folder/err"; exit 1; }
}

stop_service() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid"
    wait "$service_pid" || true
  fi
  service_pid=""
}
