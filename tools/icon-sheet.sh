#!/usr/bin/env bash
# Builds tovrin-icon-sheet and renders the contact sheet of every picture in res/:
#   tools/icon-sheet.sh OUT.png [--only PREFIX] [--zoom N] [--columns N]
# Fails when a picture does not render or makes QtSvg warn (an unsupported feature).
# BUILD_DIR (default build) picks the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 OUT.png [--only PREFIX] [--zoom N] [--columns N]" >&2; exit 2; }
out=$(realpath -m "$1"); shift
build=${BUILD_DIR:-build}
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- tovrin-icon-sheet
mkdir -p "$(dirname "$out")"
QT_QPA_PLATFORM=offscreen "$root/$build/bin/tovrin-icon-sheet" "$out" "$@"
