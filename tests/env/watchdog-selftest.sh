#!/usr/bin/env bash
# The watchdog of tests/env/fresh-home.sh: a program past its time and a program that dies on a
# signal each leave their stacks in the output and fail; a program that ends keeps its status.
# Usage: tests/env/watchdog-selftest.sh WORK_FOLDER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
failed=0
check() {   # NAME STATUS LIMIT PROGRAM... -- PATTERN...
  local name=$1 status=$2 limit=$3 out rc
  shift 3
  local program=()
  while [ "$1" != -- ]; do program+=("$1"); shift; done
  shift
  out=$(bash "$here/fresh-home.sh" "$work/$name" "$limit" "${program[@]}" 2>&1)
  rc=$?
  [ "$rc" = "$status" ] || { echo "FAIL: $name: exit status $rc, not $status"; failed=1; }
  for pattern in "$@"; do
    grep -q -E -- "$pattern" <<<"$out" || { echo "FAIL: $name: no line matching '$pattern' in:"; echo "$out"; failed=1; }
  done
  [ ! -e "$work/$name/core" ] || { echo "FAIL: $name: the core file is left"; failed=1; }
}
check hang 1 1 sleep 60 -- '^watchdog: sleep still running after 1s' '^#0 .*nanosleep' '^watchdog: sleep killed'
check crash 139 30 sh -c 'kill -SEGV $$' -- '^watchdog: sh died on signal 11 \(SEGV\)' '^watchdog: the stacks' '^#0 .* in .*kill'
check plain 3 30 sh -c 'exit 3' --
((failed)) || echo "PASS: watchdog"
exit "$failed"
