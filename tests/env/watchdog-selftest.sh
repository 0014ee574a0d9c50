#!/usr/bin/env bash
# The watchdog of tests/env/fresh-home.sh: a program past its time and a program that dies on a
# signal each leave their stacks in the output and fail; a program that ends keeps its status;
# whatever a program started, and its temporary files, are gone once it has ended, however it ended.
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
# A child each, marked by its command line, still running when the program ends, and a temporary folder.
for end in "hang 1 1 sleep 60" "crash 139 30 kill -SEGV \$\$" "plain 0 30 exit 0"; do
  set -- $end
  marker="zv-watchdog-child-$1-$$"
  check "child-$1" "$2" "$3" sh -c "bash -c 'exec -a $marker sleep 300' >/dev/null 2>&1 & mktemp -d >'$work/child-$1/$1.tmp'
    sleep 0.2; ${*:4}" -- "^watchdog: left running, killed: [0-9]+ .*$marker"
  tmp=$(cat "$work/child-$1/$1.tmp")
  [ -n "$tmp" ] && [ ! -e "$tmp" ] || { echo "FAIL: child-$1: its temporary folder '$tmp' is left"; failed=1; rm -rf "$tmp"; }
  for cmdline in /proc/[0-9]*/cmdline; do
    if { tr '\0' ' ' <"$cmdline"; } 2>/dev/null | grep -q -e "$marker"; then
      echo "FAIL: child-$1: the program's child is still running (${cmdline%/cmdline})"
      failed=1
      kill -KILL "$(basename "$(dirname "$cmdline")")" 2>/dev/null
    fi
  done
done
# The second temporary folder, on another file system, goes too.
ZV_TEST_OTHER_FS_TMP=1 check other-fs 137 30 sh -c "echo \$ZV_TEST_OTHER_FS_TMP >'$work/other-fs/other-fs.tmp'; kill -KILL \$\$" --
other=$(cat "$work/other-fs/other-fs.tmp")
[ -n "$other" ] && [ ! -e "$other" ] || { echo "FAIL: other-fs: its folder '$other' is left"; failed=1; rm -rf "$other"; }
((failed)) || echo "PASS: watchdog"
exit "$failed"
