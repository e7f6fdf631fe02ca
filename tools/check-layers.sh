#!/usr/bin/env bash
# Checks that every subsystem includes only its own headers and those of the subsystems below it,
# and that the logic libraries never include Qt. Run by CTest as the "layering" test.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root/src" || exit 1

allowed() {
  case $1 in
    core) echo "core" ;;
    wallet) echo "core wallet" ;;
    service) echo "core wallet service" ;;
    session) echo "core wallet service session" ;;
    exchange) echo "core wallet service session exchange" ;;
    app) echo "core wallet service session exchange app" ;;
    ui) echo "core wallet service session exchange app ui" ;;
    cli) echo "core wallet service session exchange app cli" ;;
  esac
}

status=0
for dir in */; do
  sub=${dir%/}
  ok=$(allowed "$sub")
  [ -n "$ok" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    inc=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$line")
    case " $ok " in *" $inc "*) ;; *)
      echo "layering: $file includes $inc/ (allowed: $ok)"; status=1 ;;
    esac
  done < <(grep -rHE '^#include "[a-z_]+/' "$sub" --include='*.h' --include='*.cpp' || true)
  case $sub in core|wallet|service|session|exchange)
    if grep -rlE '#include <Q|#include "Q' "$sub" --include='*.h' --include='*.cpp'; then
      echo "layering: $sub must not include Qt"; status=1
    fi ;;
  esac
done
[ $status -eq 0 ] && echo "layering: ok"
exit $status
