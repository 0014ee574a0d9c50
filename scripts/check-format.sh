#!/usr/bin/env bash
# Checks that every tracked C and C++ file is laid out as .clang-format says (clang-format 14, the
# one Debian 12 ships; other versions lay some constructs out differently).
# Usage: scripts/check-format.sh          report the misformatted files, exit 1 if there are any
#        scripts/check-format.sh --fix    reformat them in place
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fmt=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$fmt" ]; then
  echo "check-format: clang-format is not installed (Debian package clang-format)" >&2
  exit 1
fi
if ! "$fmt" --version | grep -q 'version 14\.'; then
  echo "check-format: $("$fmt" --version) is not clang-format 14; its layout would differ" >&2
  exit 1
fi
mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp')
if [ "${1:-}" = "--fix" ]; then
  "$fmt" -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  "$fmt" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if ((${#bad[@]})); then
  echo "check-format: these files are not formatted as .clang-format says:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "Run 'bash scripts/check-format.sh --fix' (or clang-format -i on them) and commit the result." >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
