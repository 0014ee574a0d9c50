#!/usr/bin/env bash
# A test program run by hand, outside the home its runner gives it, refuses to start and leaves the
# program's data folders as they were; through tests/env/fresh-home.sh it runs.
# Usage: tests/env/home-guard-selftest.sh WORK_FOLDER TEST_PROGRAM
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 program=$2
failed=0
rm -rf "$work" && mkdir -p "$work/user/.local/share/Zavrion/db" "$work/elsewhere" || exit 1
store="$work/user/.local/share/Zavrion/db/zavrion.db"
echo "a user's device store" >"$store"

refused() {   # NAME ENV...
  local name=$1 rc
  shift
  env -u ZV_TEST_HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
    QT_QPA_PLATFORM=offscreen "$@" "$program" >"$work/$name.out" 2>&1
  rc=$?
  [ "$rc" = 2 ] || { echo "FAIL: $name: exit status $rc, not 2"; cat "$work/$name.out"; failed=1; }
  grep -q 'run it through ctest' "$work/$name.out" || { echo "FAIL: $name: no reason given"; failed=1; }
}
refused "by hand" HOME="$work/user"
refused "another home" HOME="$work/user" ZV_TEST_HOME="$work/elsewhere"
refused "data elsewhere" HOME="$work/user" ZV_TEST_HOME="$work/user" XDG_DATA_HOME="$work/elsewhere"
[ "$(cat "$store")" = "a user's device store" ] || { echo "FAIL: the user's device store changed"; failed=1; }

home="$work/runner"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_STATE_HOME="$home/state" QT_QPA_PLATFORM=offscreen bash "$here/fresh-home.sh" "$home" 60 "$program" -functions \
  >"$work/runner.out" 2>&1 || { echo "FAIL: refused in its runner's home:"; cat "$work/runner.out"; failed=1; }

((failed)) || echo "home guard: ok"
exit "$failed"
