#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application.
#   ./run.sh              build and start what the project can run
#   ./run.sh --service    build and start tovrin-service for local use (plain HTTP on loopback)
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
bin="$root/build/bin"

if [ "${1:-}" = "--service" ]; then
  shift
  data="${TOVRIN_SERVICE_DATA:-$root/build/service-data}"
  mkdir -p "$data"
  exec "$bin/tovrin-service" --listen 127.0.0.1:8080 --data-dir "$data" --plain-http "$@"
fi

if [ -x "$bin/tovrin-wallet" ]; then
  exec "$bin/tovrin-wallet" "$@"
elif [ -x "$bin/tovrin-cli" ]; then
  exec "$bin/tovrin-cli" --help
fi
echo "Built. What the project can run so far:"
for f in "$bin"/*; do [ -x "$f" ] && echo "  ${f#$root/}"; done
echo "Run the tests with ./test.sh"
