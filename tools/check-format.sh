#!/usr/bin/env bash
# Fails when clang-format (the project's .clang-format) would change a C++ source file of the
# project, and says which files and the command that formats them. Run by ./test.sh first.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1
format=$(command -v clang-format-14 || command -v clang-format) || {
  echo "format: clang-format is missing (scripts/deps.sh installs it)"
  exit 1
}
mapfile -t files < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp')
mapfile -t changed < <("$format" --dry-run "${files[@]}" 2>&1 |
  sed -nE 's/^([^:]+\.(h|cpp)):[0-9]+:[0-9]+: (warning|error): code should be clang-formatted.*/\1/p' |
  sort -u)
if [ ${#changed[@]} -gt 0 ]; then
  echo "format: clang-format would change ${#changed[@]} file(s):"
  printf '  %s\n' "${changed[@]}"
  echo "format them with:"
  echo "  (cd $root && $(basename "$format") -i ${changed[*]})"
  exit 1
fi
echo "format: ok (${#files[@]} files)"
